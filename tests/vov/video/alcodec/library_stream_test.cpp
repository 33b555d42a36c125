// Streams the whole encoder library makes (encoder object, CPU scheduler, channel manager) on the
// simulated encoder's mosaic core: a decoder that stops at the first error reads them and rebuilds
// exactly the rec the core wrote, which the channel hands out as its reconstructed pictures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/sim/zvpu/sample_plane.h"
#include "src/vov/video/alcodec/lib_codec/codec_object.h"
#include "src/vov/video/alcodec/lib_common/pixmap_buffer.h"
#include "src/vov/video/alcodec/lib_common/stream_meta.h"
#include "src/vov/video/alcodec/lib_common_enc/settings.h"
#include "src/vov/video/alcodec/lib_fpga/board.h"
#include "src/vov/video/alcodec/lib_fpga/board_mips.h"
#include "tests/vov/video/alcodec/codec_rig.h"
#include "tests/vov/video/alcodec/md5.h"
#include "tests/vov/video/alcodec/mosaic_stream.h"
#include "tests/vov/video/alcodec/tool_run.h"

namespace alcodec_test {
namespace {

constexpr uint32_t kHevc = 0x1000001;
constexpr uint32_t kAvcBaseline = 66;
// The channel hands out its reconstructed pictures.
constexpr uint32_t kRecOut = 0x40;
constexpr uint32_t kLoopFilter = 1u << 2;
constexpr int kHevcMinCu = 8;
constexpr int kMacroblock = 16;
// The suffix message of an HEVC picture's hash, and its MD5 kind.
constexpr int kPictureHash = 132;
constexpr uint8_t kHashMd5 = 0;

#ifdef ZERCAM_FFMPEG
constexpr const char *kFfmpeg = ZERCAM_FFMPEG;
#else
constexpr const char *kFfmpeg = "";
#endif
#ifdef ZERCAM_DEC265
constexpr const char *kDec265 = ZERCAM_DEC265;
#else
constexpr const char *kDec265 = "";
#endif

plat::sim::ZvpuConfig mosaic_config()
{
	plat::sim::ZvpuConfig config;
	config.work = plat::sim::ZvpuConfig::Work::mosaic;
	return config;
}

// Keeps each finished picture's stream buffer, in coding order.
struct Ends {
	std::mutex mutex;
	std::condition_variable changed;
	std::vector<TBuffer *> streams;
	bool flushed = false;
	uint32_t errors = 0;
	AL_HEncoder encoder = nullptr;

	static void on_end(void *user, TBuffer *stream, TBuffer const *source, int)
	{
		auto *self = static_cast<Ends *>(user);
		std::lock_guard lock(self->mutex);
		self->changed.notify_all();
		if (!stream && !source)
			self->flushed = true;
		if (!stream || !source)
			return;
		self->errors |= AL_Encoder_GetLastError(self->encoder);
		self->streams.push_back(stream);
	}
	bool wait(size_t count)
	{
		std::unique_lock lock(mutex);
		return changed.wait_for(lock, std::chrono::seconds(60),
		                        [&] { return streams.size() >= count; });
	}
	bool wait_flushed()
	{
		std::unique_lock lock(mutex);
		return changed.wait_for(lock, std::chrono::seconds(60), [&] { return flushed; });
	}
};

// The sections of STREAMS one after the other.
std::vector<uint8_t> gather(const std::vector<TBuffer *> &streams)
{
	std::vector<uint8_t> bytes;
	for (TBuffer *stream : streams) {
		auto *meta = reinterpret_cast<TStreamMetaData *>(
		        AL_Buffer_GetMetaData(stream, AL_META_TYPE_STREAM));
		const uint8_t *data = AL_Buffer_GetData(stream);
		for (int i = 0; meta && i < meta->uNumSection; i++) {
			const TStreamSection &section = meta->pSections[i];
			bytes.insert(bytes.end(), data + section.uOffset,
			             data + section.uOffset + section.uLength);
		}
	}
	return bytes;
}

int round_up(int value, int step)
{
	return (value + step - 1) / step * step;
}

// The top-left WIDTH x HEIGHT of PICTURE.
Yuv crop(const Yuv &picture, int width, int height)
{
	Yuv out(width, height);
	for (int y = 0; y < height; y++)
		for (int x = 0; x < width; x++)
			out.y(x, y) = picture.y(x, y);
	for (int y = 0; y < out.ch(); y++)
		for (int x = 0; x < out.cw(); x++)
			for (int plane = 0; plane < 2; plane++)
				out.c(x, y, plane) = picture.c(x, y, plane);
	return out;
}

// WIDTH x HEIGHT samples of a reconstructed picture, whose planes hold the core's tiles.
Yuv rec_of(const TBuffer *picture, int width, int height)
{
	Yuv yuv(width, height);
	plat::sim::SamplePlane luma{AL_PixMapBuffer_GetPlaneAddress(picture, AL_PLANE_Y),
	                            uint64_t(AL_PixMapBuffer_GetPlanePitch(picture, AL_PLANE_Y)),
	                            true};
	plat::sim::SamplePlane chroma{AL_PixMapBuffer_GetPlaneAddress(picture, AL_PLANE_UV),
	                              uint64_t(AL_PixMapBuffer_GetPlanePitch(picture, AL_PLANE_UV)),
	                              true};
	for (int y = 0; y < height; y++)
		for (int x = 0; x < width; x++)
			yuv.y(x, y) = luma.at(uint64_t(x), uint64_t(y));
	for (int y = 0; y < yuv.ch(); y++)
		for (int x = 0; x < yuv.cw(); x++)
			for (int plane = 0; plane < 2; plane++)
				yuv.c(x, y, plane) =
				        chroma.at(uint64_t(2 * x + plane), uint64_t(y));
	return yuv;
}

// What a channel made of its pictures, in coding order: the stream buffers and the recs at the
// coded size.
struct Made {
	std::vector<TBuffer *> streams;
	std::vector<Yuv> recs;
	uint32_t errors = 0;
};

// Runs on each finished picture's stream buffer and rec while the encoder still lives.
using Finish = std::function<void(AL_HEncoder, TBuffer *stream, const Yuv &rec)>;

class LibraryStreamTest : public testing::Test {
protected:
	LibraryStreamTest()
	        : board_(AL_Board_Create("/dev/zvpu")), dma_(createDmaAllocator("/dev/zvpu")),
	          scheduler_(AL_SchedulerCpu_Create(board_, dma_))
	{}
	~LibraryStreamTest() override
	{
		for (TBuffer *buffer : buffers_)
			AL_Buffer_Destroy(buffer);
		AL_SchedulerCpu_Destroy(scheduler_);
		AL_Board_Destroy(board_);
	}

	TBuffer *keep(TBuffer *buffer)
	{
		buffers_.push_back(buffer);
		return buffer;
	}
	TBuffer *stream_buffer(uint32_t bytes)
	{
		TBuffer *buffer = AL_Buffer_Create_And_AllocateNamed(dma_, bytes, 0, nullptr,
		                                                     nullptr, "stream");
		AL_Buffer_AddMetaData(buffer, &AL_StreamMetaData_Create(64)->tMeta);
		return keep(buffer);
	}
	// An NV12 source of YUV whose rows and columns up to CODED_WIDTH x CODED_HEIGHT repeat
	// its last ones.
	TBuffer *source(const Yuv &yuv, int coded_width, int coded_height)
	{
		const int pitch = round_up(coded_width, 16);
		TBuffer *buffer =
		        AL_PixMapBuffer_Create(dma_, nullptr, TDimension{yuv.width, yuv.height},
		                               AL_FOURCC('N', 'V', '1', '2'));
		const int32_t luma = pitch * coded_height;
		TPlaneDescription planes[2] = {{AL_PLANE_Y, 0, pitch, luma},
		                               {AL_PLANE_UV, luma, pitch, luma / 2}};
		AL_PixMapBuffer_Allocate_And_AddPlanes(buffer, uint32_t(luma * 3 / 2), 0, nullptr,
		                                       planes, 2, "source");
		uint8_t *data = AL_PixMapBuffer_GetPlaneAddress(buffer, AL_PLANE_Y);
		for (int y = 0; y < coded_height; y++)
			for (int x = 0; x < coded_width; x++)
				data[y * pitch + x] = yuv.y(std::min(x, yuv.width - 1),
				                            std::min(y, yuv.height - 1));
		for (int y = 0; y < coded_height / 2; y++)
			for (int x = 0; x < coded_width / 2; x++)
				for (int plane = 0; plane < 2; plane++)
					data[luma + y * pitch + 2 * x + plane] =
					        yuv.c(std::min(x, yuv.cw() - 1),
					              std::min(y, yuv.ch() - 1), plane);
		return keep(buffer);
	}

	// Codes SOURCES one picture at a time on a channel of SETTINGS whose coded size is a
	// multiple of ALIGN, and takes the recs the channel hands out after each picture and
	// after the flush, which empties its DPB. FINISH runs on each picture before the encoder
	// goes.
	Made make(TEncSettings settings, const std::vector<Yuv> &sources, int align,
	          const Finish &finish = {})
	{
		Made made;
		TEncChanParam &ch = settings.tChParam[0];
		ch.eEncOptions |= kRecOut;
		const int coded_width = round_up(ch.uEncWidth, align);
		const int coded_height = round_up(ch.uEncHeight, align);
		Ends ends;
		if (AL_Encoder_Create(&ends.encoder, scheduler_, dma_, &settings, Ends::on_end,
		                      &ends) != 0) {
			ADD_FAILURE() << "the encoder was not created";
			return made;
		}
		const uint32_t bytes = 4096 + AL_ChannelMngr_GetStreamPartReserve(&ch) +
		                       uint32_t(coded_width * coded_height * 2);
		auto take_recs = [&] {
			TRecPic rec{};
			while (made.recs.size() < sources.size() &&
			       AL_Encoder_GetRecPicture(ends.encoder, &rec)) {
				made.recs.push_back(
				        rec_of(rec.pPicture, coded_width, coded_height));
				AL_Encoder_ReleaseRecPicture(ends.encoder, &rec);
			}
		};
		for (size_t n = 0; n < sources.size(); n++) {
			EXPECT_TRUE(AL_Encoder_PutStreamBuffer(ends.encoder, stream_buffer(bytes)));
			EXPECT_TRUE(AL_Encoder_Process(
			        ends.encoder, source(sources[n], coded_width, coded_height),
			        nullptr));
			EXPECT_TRUE(ends.wait(n + 1)) << "picture " << n << " never ended";
			take_recs();
		}
		EXPECT_TRUE(AL_Encoder_Process(ends.encoder, nullptr, nullptr));
		EXPECT_TRUE(ends.wait_flushed());
		take_recs();
		{
			std::lock_guard lock(ends.mutex);
			made.streams = ends.streams;
			made.errors = ends.errors;
		}
		for (size_t n = 0; finish && n < made.streams.size() && n < made.recs.size(); n++)
			finish(ends.encoder, made.streams[n], made.recs[n]);
		AL_Encoder_Destroy(ends.encoder);
		return made;
	}

	CodecDevice device_{mosaic_config()};
	TIpCtrl *board_;
	TAllocator *dma_;
	TScheduler *scheduler_;
	std::vector<TBuffer *> buffers_;
};

// The settings of a WIDTH x HEIGHT channel of PROFILE without the loop filter, which the core
// does not run.
TEncSettings channel(uint32_t profile, int width, int height)
{
	AL_CodecParam param = small_param(profile, width, height);
	AL_Settings_SetDefaultParam(&param.tEncSettings);
	param.tEncSettings.tChParam[0].eEncTools &= ~kLoopFilter;
	return param.tEncSettings;
}

std::vector<Yuv> smooth_pictures(int width, int height, int count)
{
	std::vector<Yuv> pictures;
	for (int n = 0; n < count; n++)
		pictures.push_back(smooth(width, height, n));
	return pictures;
}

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

int exit_code(const ToolRun &run)
{
	return WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1;
}

TEST_F(LibraryStreamTest, FfmpegRebuildsTheCoresRecFromTheLibrarysStream)
{
	struct Case {
		const char *name;
		uint32_t profile;
		int width;
		int height;
		std::function<void(TEncChanParam &)> adjust;
	} cases[] = {
	        // Its PPS announces one reference more than the GOP uses, and QP deltas for the
	        // automatic QP control.
	        {"HEVC", kHevc, 192, 128, [](TEncChanParam &) {}},
	        // Its slices must say that they are not deblocked.
	        {"AVC CAVLC", kAvcBaseline, 192, 128,
	         [](TEncChanParam &ch) { ch.eEntropyMode = 0; }},
	        {"HEVC, marked", kHevc, 192, 128,
	         [](TEncChanParam &ch) { ch.bEnableWatermark = 1; }},
	        {"AVC CAVLC, marked", kAvcBaseline, 192, 128,
	         [](TEncChanParam &ch) {
		         ch.eEntropyMode = 0;
		         ch.bEnableWatermark = 1;
	         }},
	        // Coded at 200x120 and 208x128, shown cropped.
	        {"HEVC, cropped", kHevc, 196, 116, [](TEncChanParam &) {}},
	        {"AVC CAVLC, cropped", kAvcBaseline, 200, 120,
	         [](TEncChanParam &ch) { ch.eEntropyMode = 0; }},
	};
	constexpr int kPictures = 3;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		TEncSettings settings = channel(c.profile, c.width, c.height);
		c.adjust(settings.tChParam[0]);
		const bool hevc = c.profile == kHevc;
		Made made = make(settings, smooth_pictures(c.width, c.height, kPictures),
		                 hevc ? kHevcMinCu : kMacroblock);
		EXPECT_EQ(made.errors, 0u);
		ASSERT_EQ(made.recs.size(), size_t(kPictures));
		Decoded decoded =
		        decode_ffmpeg(gather(made.streams), hevc ? 1 : 0, c.width, c.height);
		if (!decoded.ran)
			continue;
		EXPECT_EQ(decoded.status, 0) << decoded.errors;
		EXPECT_EQ(decoded.errors, "");
		ASSERT_EQ(decoded.frames.size(), size_t(kPictures));
		for (int n = 0; n < kPictures; n++)
			EXPECT_TRUE(decoded.frames[size_t(n)].bytes ==
			            crop(made.recs[size_t(n)], c.width, c.height).bytes)
			        << "picture " << n;
	}
	EXPECT_THAT(device_.device().violations(), testing::IsEmpty());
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
		Made made =
		        make(channel(kHevc, kWidth, kHeight), smooth_pictures(kWidth, kHeight, 2),
		             kHevcMinCu, [&](AL_HEncoder encoder, TBuffer *stream, const Yuv &rec) {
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
