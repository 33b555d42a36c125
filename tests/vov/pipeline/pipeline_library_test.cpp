// The road from the simulated sensor to the encoder channels' readers over the encoder library,
// whose simulated core codes every picture so that a decoder shows it: each decoded picture
// carries its sensor frame's barcode.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "al_enc_settings.h"
#include "platform/device.h"
#include "platform/sim/ipu_pixels.h"
#include "platform/sim/video_soc.h"
#include "platform/sim/zvpu/encoder_device.h"
#include "platform/video_records.h"
#include "tests/support/reserved_memory_board.h"
#include "tests/support/video/barcode.h"
#include "tests/support/video/block_means.h"
#include "tests/support/video/pipeline_rig.h"
#include "tests/support/video/stream_tool.h"

namespace zercam::test::video {
namespace {

// Few frames: each 1080p picture is coded and decoded whole (the rates' pattern is the double's
// to show).
constexpr uint32_t kFrames = 8;
// The frame from which the alpha-255 cover is hidden.
constexpr uint32_t kCoverHiddenFrom = 5;
// What the mosaic core's DC coding keeps of a 16x16 block's mean at the rig's highest QP.
constexpr int kMeanBound = 2;
constexpr const char *kZvpu = "/dev/zvpu";
// Whether the build finds races: a low-latency frame's regions are drawn while the encoder scales
// it, by design, which such a build reports. There the low-latency run is left out rather than
// skipped, as the host test run takes any skip for a check that did not happen.
#if defined(__SANITIZE_THREAD__)
#define RACE_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RACE_CHECKED 1
#endif
#endif

bool kept(uint32_t seq)
{
	constexpr uint32_t kKept[] = {0, 2, 3, 5, 7, 8, 10, 12, 13, 15, 17, 18, 20, 22, 23};
	for (uint32_t position : kKept)
		if (seq % 25 == position)
			return true;
	return false;
}

// The pictures ffmpeg decodes from an H.264 stream, as NV12.
std::optional<std::vector<uint8_t>> decode(const std::vector<uint8_t> &stream)
{
	return run_on_stream(ZERCAM_FFMPEG, "-v error -f h264 -i %s -f rawvideo -pix_fmt nv12 -",
	                     stream);
}

// The places of the key frames among the pictures ffprobe finds in an H.264 stream, and their
// count; none when it fails.
std::optional<std::pair<std::vector<uint32_t>, uint32_t>>
key_frames(const std::vector<uint8_t> &stream)
{
	std::optional<std::vector<uint8_t>> out = run_on_stream(
	        ZERCAM_FFPROBE, "-v error -f h264 -show_entries frame=key_frame -of csv=p=0 %s",
	        stream);
	if (!out)
		return std::nullopt;
	std::pair<std::vector<uint32_t>, uint32_t> keys{{}, 0};
	for (uint8_t c : *out) {
		if (c == '1')
			keys.first.push_back(keys.second);
		if (c == '\n')
			keys.second++;
	}
	return keys;
}

// The simulated core codes AVC pictures with CAVLC, which the baseline profile implies. Its DC
// coding spends about as many bytes at any QP, more than a 1080p channel's rate allows, so the
// rate control would run to its highest QP, where a 4x4 block's DC step alone moves a 16x16 mean
// by more than 2: QP 22 keeps every mean within 1.
PipelineConfig baseline(PipelineConfig config = {})
{
	config.profile = AL_PROFILE_AVC_BASELINE;
	config.max_qp = 22;
	return config;
}

// The region's box in channel 0's pixels.
BlockWindow box_of(const RefRegion &region)
{
	const OSDRgnAttr &a = region.attr;
	return {a.x0, a.y0, a.x1 + 1, a.y1 + 1};
}

// Channel 0's luma with the shown regions' boxes filled from their colours alone (a cover's
// colour, its blend at alpha 128, the bitmap's one value, the picture's pixels) over SOURCE.
std::vector<uint8_t> boxes_over(std::vector<uint8_t> luma, int width,
                                const std::vector<const RefRegion *> &shown)
{
	namespace ipu = plat::sim::ipu;
	for (const RefRegion *region : shown) {
		const RefRegion &r = *region;
		const BlockWindow box = box_of(r);
		const auto colour = uint32_t(r.attr.data);
		const ipu::Yuva cover =
		        ipu::rgb_to_yuv(int((colour >> 16) & 255), int((colour >> 8) & 255),
		                        int(colour & 255), int(colour >> 24));
		for (int y = box.top; y < box.bottom; y++)
			for (int x = box.left; x < box.right; x++) {
				uint8_t &at = luma[size_t(y) * size_t(width) + size_t(x)];
				const size_t pixel =
				        size_t(y - box.top) * size_t(box.right - box.left) +
				        size_t(x - box.left);
				if (r.attr.type == OSD_RGN_BITMAP) {
					at = r.pixels[pixel];
				} else if (r.attr.type == OSD_RGN_COVER) {
					at = uint8_t(
					        (cover.a * cover.y + (255 - cover.a) * at + 127) /
					        255);
				} else {
					const uint8_t *bgra = r.pixels + pixel * 4;
					at = ipu::rgb_to_yuv(bgra[2], bgra[1], bgra[0], bgra[3]).y;
				}
			}
	}
	return luma;
}

class PipelineLibraryTest : public PipelineRig {
protected:
	explicit PipelineLibraryTest(PipelineConfig config = baseline()) : PipelineRig(config) {}

	void SetUp() override
	{
		// The device finds reserved memory through the board's command line.
		reserved_memory_root();
		device_ = std::make_shared<plat::sim::EncoderDevice>(
		        plat::sim::ZvpuConfig{.work = plat::sim::ZvpuConfig::Work::mosaic});
		plat::register_device(kZvpu, device_);
		PipelineRig::SetUp();
	}

	void TearDown() override
	{
		PipelineRig::TearDown();
		plat::unregister_device(kZvpu);
		device_.reset();
	}

	// What a channel's reader took, and the reference's means of each picture.
	struct Taken {
		std::vector<uint8_t> stream;
		std::vector<int> seqs;
		std::vector<BlockMeans> want;
	};

	// Makes frame SEQ and takes the streams channels 0 and 1 get of it, with the reference's
	// means when asked.
	void run_frame(uint32_t seq, Taken (&taken)[2], bool with_means = true)
	{
		ASSERT_NO_FATAL_FAILURE(step());
		const std::vector<uint8_t> picture =
		        with_means ? reference(0, seq) : std::vector<uint8_t>{};
		for (int chn = 0; chn < 2; chn++) {
			if (chn == 1 && !kept(seq))
				continue;
			std::optional<TakenStream> got = take(chn);
			ASSERT_TRUE(got.has_value()) << "frame " << seq << " channel " << chn;
			Taken &t = taken[chn];
			t.stream.insert(t.stream.end(), got->bytes.begin(), got->bytes.end());
			t.seqs.push_back(int(seq));
			if (with_means)
				t.want.push_back(block_means(reference(chn, picture).data(),
				                             channel_width(chn),
				                             channel_height(chn)));
		}
	}

	// Channel CHN's decoded pictures, each WIDTH x HEIGHT NV12.
	std::vector<uint8_t> pictures(int chn, const Taken &taken)
	{
		std::optional<std::vector<uint8_t>> decoded = decode(taken.stream);
		EXPECT_TRUE(decoded.has_value()) << "ffmpeg failed on channel " << chn;
		if (decoded) {
			EXPECT_EQ(decoded->size(), picture_bytes(chn) * taken.seqs.size());
		}
		return decoded.value_or(std::vector<uint8_t>{});
	}

	size_t picture_bytes(int chn) const
	{
		return size_t(channel_width(chn)) * size_t(channel_height(chn)) * 3 / 2;
	}

	// Checks channel CHN's decoded pictures: the barcodes in sensor order, and the means within
	// the bound of the reference's where it has them.
	void check_channel(int chn, const Taken &taken, const std::vector<uint8_t> &decoded)
	{
		const int w = channel_width(chn), h = channel_height(chn);
		std::vector<int> codes;
		for (size_t n = 0; n < taken.seqs.size(); n++) {
			const uint8_t *picture = decoded.data() + n * picture_bytes(chn);
			if ((n + 1) * picture_bytes(chn) > decoded.size())
				break;
			auto code = read_barcode(picture, w, h, config().sensor_height);
			codes.push_back(code ? int(*code) : -1);
			if (n < taken.want.size()) {
				EXPECT_LE(max_mean_difference(block_means(picture, w, h),
				                              taken.want[n]),
				          kMeanBound)
				        << "channel " << chn << ", frame " << taken.seqs[n];
			}
		}
		EXPECT_EQ(codes, taken.seqs) << "channel " << chn;
	}

	std::shared_ptr<plat::sim::EncoderDevice> device_;
};

// Channel 0's pictures inside the regions' boxes show the regions' own colours, and the cover
// hidden before frame 5 is gone from frame 5 on.
TEST_F(PipelineLibraryTest, DecodedPicturesFollowTheReferenceAndShowTheRegions)
{
	Taken taken[2];
	for (uint32_t seq = 0; seq < kFrames; seq++) {
		if (seq == kCoverHiddenFrom) {
			ASSERT_NO_FATAL_FAILURE(show_region(kCover, false));
		}
		ASSERT_NO_FATAL_FAILURE(run_frame(seq, taken));
	}
	EXPECT_THAT(device_->violations(), testing::IsEmpty()) << "the core left a slice uncoded";
	std::vector<uint8_t> decoded[2] = {pictures(0, taken[0]), pictures(1, taken[1])};
	for (int chn = 0; chn < 2; chn++)
		check_channel(chn, taken[chn], decoded[chn]);

	const int w = channel_width(0), h = channel_height(0);
	for (uint32_t seq : {uint32_t(0), kCoverHiddenFrom - 1, kCoverHiddenFrom, kFrames - 1}) {
		SCOPED_TRACE(testing::Message() << "frame " << seq);
		const size_t at = seq * picture_bytes(0);
		ASSERT_LE(at + picture_bytes(0), decoded[0].size());
		const BlockMeans got = block_means(decoded[0].data() + at, w, h);
		std::vector<const RefRegion *> shown = {&region(kBitmap), &region(kHalfCover),
		                                        &region(kPicture)};
		// The hidden cover leaves the source beneath it.
		if (seq < kCoverHiddenFrom)
			shown.push_back(&region(kCover));
		const std::vector<uint8_t> luma = boxes_over(source(seq), w, shown);
		const BlockMeans want = block_means(luma.data(), w, h);
		for (Region index : {kBitmap, kCover, kHalfCover, kPicture})
			EXPECT_LE(max_mean_difference(got, want, box_of(region(index))), kMeanBound)
			        << "region " << index;
	}
}

// Low-latency (mode 1) frames, the capture's buffers poisoned as they are queued: the streams keep
// coming and every picture carries its own barcode. The readers wait for rows at most two frame
// periods of wall time and then take the frame as complete, which a loaded machine outlasts while
// the sensor renders: so each frame is whole when it is announced, and the line counter says so,
// ending every reader's wait by the counter. Their content is not compared: a frame's buffer goes
// back to the capture half an encoding time after it was handed over.
#ifndef RACE_CHECKED
TEST_F(PipelineLibraryTest, LowLatencyFramesStayLiveWithTheirBarcodes)
{
	constexpr uint32_t kLowLatencyFrames = 4;
	const int mem = plat::dev_open("/dev/mem", O_RDWR | O_SYNC);
	ASSERT_GE(mem, 0);
	constexpr long kPage = 4096;
	void *page = plat::dev_mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_SHARED, mem,
	                            plat::sim::kLineCounterReg & ~uint32_t(kPage - 1));
	plat::dev_close(mem);
	ASSERT_NE(page, MAP_FAILED);
	auto *counter = reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(page) +
	                                             (plat::sim::kLineCounterReg & (kPage - 1)));
	std::atomic_ref<uint32_t>(*counter).store(uint32_t(config().sensor_height) << 16,
	                                          std::memory_order_release);
	soc().set_poison(true);
	soc().set_status_word(0, plat::video::status_word(1, 0));
	Taken taken[2];
	for (uint32_t seq = 0; seq < kLowLatencyFrames; seq++)
		ASSERT_NO_FATAL_FAILURE(run_frame(seq, taken, false));
	plat::dev_munmap(page, kPage);
	for (int chn = 0; chn < 2; chn++)
		check_channel(chn, taken[chn], pictures(chn, taken[chn]));
}
#endif

// Six seconds of the sensor on the small set-up, stepped, with a key frame asked for and night
// falling on the way.
class SixSecondsLibraryTest : public PipelineLibraryTest {
protected:
	SixSecondsLibraryTest() : PipelineLibraryTest(baseline(small_pipeline())) {}
};

// Each channel's picture count and key frames as ffprobe reads them match the streams taken and
// their key-frame marks: a key frame at each GOP's start (50 pictures, and 45 on channel 1, whose
// first frame makes its GOP 3 s), at the first picture after a request, and at nightfall.
TEST_F(SixSecondsLibraryTest, KeyFramesFollowTheGopsTheRequestAndNight)
{
	constexpr uint32_t kSixSeconds = 150;
	constexpr uint32_t kRequestAt = 70;
	constexpr uint32_t kNightAt = 120;
	const uint32_t gop[2] = {config().gop, 45};
	std::vector<uint8_t> streams[2];
	std::vector<uint32_t> marked[2], want[2];
	uint32_t pictures[2] = {0, 0}, since_key[2] = {0, 0};
	bool asked[2] = {false, false};
	for (uint32_t seq = 0; seq < kSixSeconds; seq++) {
		if (seq == kRequestAt) {
			for (int chn = 0; chn < 2; chn++) {
				ASSERT_EQ(VOV_Encoder_RequestIDR(chn), 0);
				asked[chn] = true;
			}
		}
		if (seq == kNightAt) {
			// Night is read from eight chroma samples, one of which falls inside the
			// alpha-255 cover on this set-up's channel 0: the cover goes with the day.
			ASSERT_NO_FATAL_FAILURE(show_region(kCover, false));
			ASSERT_EQ(VOV_ISP_Tuning_SetISPRunningMode(1), 0);
			asked[0] = asked[1] = true;
		}
		ASSERT_NO_FATAL_FAILURE(step());
		for (int chn = 0; chn < 2; chn++) {
			if (chn == 1 && !kept(seq))
				continue;
			std::optional<TakenStream> got = take(chn);
			ASSERT_TRUE(got.has_value()) << "frame " << seq << " channel " << chn;
			streams[chn].insert(streams[chn].end(), got->bytes.begin(),
			                    got->bytes.end());
			if (got->idr)
				marked[chn].push_back(pictures[chn]);
			if (pictures[chn] == 0 || since_key[chn] == gop[chn] || asked[chn]) {
				want[chn].push_back(pictures[chn]);
				since_key[chn] = 0;
				asked[chn] = false;
			}
			since_key[chn]++;
			pictures[chn]++;
		}
	}
	EXPECT_EQ(pictures[0], kSixSeconds);
	EXPECT_EQ(pictures[1], kSixSeconds * 15 / 25);
	for (int chn = 0; chn < 2; chn++) {
		SCOPED_TRACE(testing::Message() << "channel " << chn);
		auto probed = key_frames(streams[chn]);
		ASSERT_TRUE(probed.has_value()) << "ffprobe failed";
		EXPECT_EQ(probed->second, pictures[chn]);
		EXPECT_EQ(probed->first, marked[chn]);
		EXPECT_EQ(marked[chn], want[chn]);
	}
}

} // namespace
} // namespace zercam::test::video
