// Streams the whole encoder library makes (encoder object, CPU scheduler, channel manager) on the
// simulated encoder's mosaic core: a decoder that stops at the first error reads them and rebuilds
// exactly the rec the core wrote, which the channel hands out as its reconstructed pictures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "src/vov/video/alcodec/lib_encode/encoder.h"
#include "tests/vov/video/alcodec/lib_encode/library_stream_rig.h"
#include "tests/vov/video/alcodec/lib_encode/md5.h"
#include "tests/vov/video/alcodec/support/tool_run.h"

namespace alcodec_test {
namespace {

// The suffix message of an HEVC picture's hash, and its MD5 kind.
constexpr int kPictureHash = 132;
constexpr uint8_t kHashMd5 = 0;

using LibraryStreamTest = LibraryStreamRig;

// The payload of an HEVC decoded-picture-hash message with the MD5 of each plane of REC.
std::vector<uint8_t> md5_payload(const Yuv &rec)
{
	const size_t luma = size_t(rec.width) * size_t(rec.height);
	const size_t chroma = size_t(rec.cw()) * size_t(rec.ch());
	const std::span<const uint8_t> bytes(rec.bytes);
	std::vector<uint8_t> payload{kHashMd5};
	for (std::span<const uint8_t> plane :
	     {bytes.subspan(0, luma), bytes.subspan(luma, chroma), bytes.subspan(luma + chroma)}) {
		std::array<uint8_t, 16> digest = md5(plane);
		payload.insert(payload.end(), digest.begin(), digest.end());
	}
	return payload;
}

void sub_frame(TEncChanParam &ch)
{
	ch.bSubframeLatency = 1;
	ch.uNumSlices = 3;
}

int exit_code(const ToolRun &run)
{
	return WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1;
}

TEST_F(LibraryStreamTest, FfmpegRebuildsTheCoresRecFromTheLibrarysStream)
{
	// clang-format off
	struct Case {
		const char *name;
		uint32_t profile;
		int width;
		int height;
		std::function<void(TEncChanParam &)> adjust;
	} cases[] = {
	        // Its PPS announces one reference more than the GOP uses, and QP deltas for the
	        // automatic QP control.
	        {"HEVC",                 kHevcMain,    192, 128, [](TEncChanParam &) {}},
	        // Its slices must say that they are not deblocked.
	        {"AVC CAVLC",            kAvcBaseline, 192, 128, [](TEncChanParam &) {}},
	        {"HEVC, marked",         kHevcMain,    192, 128, [](TEncChanParam &ch) { ch.bEnableWatermark = 1; }},
	        {"AVC CAVLC, marked",    kAvcBaseline, 192, 128, [](TEncChanParam &ch) { ch.bEnableWatermark = 1; }},
	        // Coded at 200x120 and 208x128, shown cropped.
	        {"HEVC, cropped",        kHevcMain,    196, 116, [](TEncChanParam &) {}},
	        {"AVC CAVLC, cropped",   kAvcBaseline, 200, 120, [](TEncChanParam &) {}},
	        // Each slice in a stream buffer of its own, a filler unit ending each picture.
	        {"HEVC, sub-frame",      kHevcMain,    192, 128, sub_frame},
	        {"AVC CAVLC, sub-frame", kAvcBaseline, 192, 128, sub_frame},
	};
	// clang-format on
	constexpr int kPictures = 3;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		TEncSettings settings = channel(c.profile, c.width, c.height);
		c.adjust(settings.tChParam[0]);
		const bool hevc = c.profile == kHevcMain;
		Made made = make(settings, smooth_pictures(c.width, c.height, kPictures),
		                 hevc ? kHevcMinCu : kMacroblock);
		EXPECT_EQ(made.errors, 0u);
		ASSERT_EQ(made.recs.size(), size_t(kPictures));
		const TEncChanParam &ch = settings.tChParam[0];
		EXPECT_EQ(made.streams.size(),
		          size_t(kPictures) * (ch.bSubframeLatency ? ch.uNumSlices : 1u));
		expect_decoded_as_recs(made, hevc ? 1 : 0, c.width, c.height);
	}
	EXPECT_THAT(device().violations(), testing::IsEmpty());
}

// From its hundredth picture dec265 writes progress lines among its report, which a stream of that
// length must pass through; small pictures keep the run short.
TEST_F(LibraryStreamTest, Dec265RebuildsEveryPictureOfALongStream)
{
	constexpr int kWidth = 64;
	constexpr int kHeight = 64;
	constexpr int kPictures = 120;
	Made made = make(channel(kHevcMain, kWidth, kHeight),
	                 smooth_pictures(kWidth, kHeight, kPictures), kHevcMinCu);
	EXPECT_EQ(made.errors, 0u);
	ASSERT_EQ(made.recs.size(), size_t(kPictures));
	expect_dec265_decoded_as_recs(made, kWidth, kHeight);
}

TEST_F(LibraryStreamTest, DecodersCheckAnMd5PictureHashOverTheCodedRec)
{
	// 196x116 is coded at 200x120: the hash covers the columns and rows the crop hides.
	constexpr int kWidth = 196;
	constexpr int kHeight = 116;
	struct Case {
		const char *name;
		bool wrong;
		int ffmpeg_exit;
		int dec265_exit;
	} cases[] = {
	        {"right hash", false, 0, 0},
	        {"wrong hash", true, 1, 10},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Made made = make(channel(kHevcMain, kWidth, kHeight),
		                 smooth_pictures(kWidth, kHeight, 2), kHevcMinCu,
		                 [&](AL_HEncoder encoder, TBuffer *stream, const Yuv &rec) {
			                 std::vector<uint8_t> payload = md5_payload(rec);
			                 if (c.wrong)
				                 payload.back() ^= 1;
			                 EXPECT_GE(AL_Common_Encoder_InsertSeiSection(
			                                   encoder, stream, 0, kPictureHash,
			                                   payload.data(), int(payload.size()), 0),
			                           0);
		                 });
		ASSERT_EQ(made.recs.size(), size_t(2));
		const std::vector<uint8_t> stream = gather(made.streams);
		ToolRun ffmpeg = run_tool(kFfmpeg,
		                          "-nostdin -v error -err_detect crccheck+explode -xerror "
		                          "-f hevc -i",
		                          stream, "-f null -");
		if (ffmpeg.ran) {
			EXPECT_EQ(exit_code(ffmpeg), c.ffmpeg_exit) << ffmpeg.errors;
		}
		ToolRun dec265 = run_tool(kDec265, "-q -c", stream, "</dev/null");
		if (dec265.ran) {
			EXPECT_EQ(exit_code(dec265), c.dec265_exit) << dec265.errors;
		}
	}
}

} // namespace
} // namespace alcodec_test
