// The road from the simulated sensor to the encoder channels' readers over the encoder library,
// whose simulated core codes every picture so that a decoder shows it: each decoded picture
// carries its sensor frame's barcode.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "al_enc_settings.h"
#include "platform/device.h"
#include "platform/sim/zvpu/encoder_device.h"
#include "tests/support/reserved_memory_board.h"
#include "tests/support/video/barcode.h"
#include "tests/support/video/pipeline_rig.h"

namespace zercam::test::video {
namespace {

constexpr uint32_t kFrames = 25;
constexpr const char *kZvpu = "/dev/zvpu";

bool kept(uint32_t seq)
{
	constexpr uint32_t kKept[] = {0, 2, 3, 5, 7, 8, 10, 12, 13, 15, 17, 18, 20, 22, 23};
	for (uint32_t position : kKept)
		if (seq % 25 == position)
			return true;
	return false;
}

// The pictures ffmpeg decodes from an H.264 stream, as NV12; none when it fails.
std::optional<std::vector<uint8_t>> decode(const std::vector<uint8_t> &stream)
{
	char path[] = "/tmp/pipeline_stream.XXXXXX";
	const int fd = mkstemp(path);
	if (fd < 0)
		return std::nullopt;
	const bool written = write(fd, stream.data(), stream.size()) == ssize_t(stream.size());
	close(fd);
	std::optional<std::vector<uint8_t>> out;
	const std::string command = std::string(ZERCAM_FFMPEG) + " -v error -f h264 -i " + path +
	                            " -f rawvideo -pix_fmt nv12 -";
	if (FILE *pipe = written ? popen(command.c_str(), "r") : nullptr) {
		std::vector<uint8_t> bytes;
		uint8_t chunk[65536];
		for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;)
			bytes.insert(bytes.end(), chunk, chunk + n);
		if (pclose(pipe) == 0)
			out = std::move(bytes);
	}
	unlink(path);
	return out;
}

// The simulated core codes AVC pictures with CAVLC, which the baseline profile implies.
PipelineConfig baseline()
{
	PipelineConfig config;
	config.profile = AL_PROFILE_AVC_BASELINE;
	return config;
}

class PipelineLibraryTest : public PipelineRig {
protected:
	PipelineLibraryTest() : PipelineRig(baseline()) {}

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

	// The barcodes of the pictures channel CHN's decoded STREAM holds; -1 for an unreadable
	// one.
	std::vector<int> barcodes(int chn, const std::vector<uint8_t> &stream)
	{
		std::vector<int> codes;
		std::optional<std::vector<uint8_t>> pictures = decode(stream);
		EXPECT_TRUE(pictures.has_value()) << "ffmpeg failed on channel " << chn;
		if (!pictures)
			return codes;
		const size_t w = size_t(channel_width(chn)), h = size_t(channel_height(chn));
		const size_t picture = w * h * 3 / 2;
		for (size_t at = 0; at + picture <= pictures->size(); at += picture) {
			auto code = read_barcode(pictures->data() + at, int(w), int(h),
			                         config().sensor_height);
			codes.push_back(code ? int(*code) : -1);
		}
		return codes;
	}

	std::shared_ptr<plat::sim::EncoderDevice> device_;
};

TEST_F(PipelineLibraryTest, FfmpegDecodesBothChannelsWithBarcodesInSensorOrder)
{
	std::vector<uint8_t> streams[2];
	std::vector<int> want[2];
	for (uint32_t seq = 0; seq < kFrames; seq++) {
		ASSERT_NO_FATAL_FAILURE(step());
		for (int chn = 0; chn < 2; chn++) {
			if (chn == 1 && !kept(seq))
				continue;
			std::optional<TakenStream> got = take(chn);
			ASSERT_TRUE(got.has_value()) << "frame " << seq << " channel " << chn;
			streams[chn].insert(streams[chn].end(), got->bytes.begin(),
			                    got->bytes.end());
			want[chn].push_back(int(seq));
		}
	}
	EXPECT_THAT(device_->violations(), testing::IsEmpty()) << "the core left a slice uncoded";
	for (int chn = 0; chn < 2; chn++)
		EXPECT_EQ(barcodes(chn, streams[chn]), want[chn]) << "channel " << chn;
}

} // namespace
} // namespace zercam::test::video
