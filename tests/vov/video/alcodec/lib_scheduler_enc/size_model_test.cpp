// The simulated encoder's size model: each AVC or HEVC slice the mosaic core codes is followed by
// zero bytes up to the modelled size, which halves every 6 QP, counted in its status and never
// beyond its usable room; decoders give back the pictures of the unpadded stream. With its content
// term the size follows what each picture shows and how it changed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "src/vov/video/alcodec/lib_common_enc/enc_pic_status.h"
#include "tests/vov/video/alcodec/support/mosaic_stream.h"
#include "tests/vov/video/alcodec/support/scheduler_rig.h"
#include "tests/vov/video/alcodec/support/zvpu_fixture.h"

namespace {

using alcodec_test::Decoded;
using alcodec_test::MosaicEncoder;
using alcodec_test::MosaicOptions;
using alcodec_test::MosaicPicture;
using alcodec_test::smooth;
using alcodec_test::Yuv;
using plat::sim::ZvpuConfig;
using plat::sim::ZvpuSizeModel;

constexpr int kPictures = 3;
constexpr int kAvc = 0;
constexpr int kHevc = 1;

struct Encoded {
	std::vector<MosaicPicture> pictures;
	std::vector<uint8_t> stream;
	Decoded decoded;
	Decoded dec265;
};

class SizeModelTest : public alcodec_test::ZvpuTest {
protected:
	Encoded run(const MosaicOptions &options, const ZvpuSizeModel &model)
	{
		use_device({.work = ZvpuConfig::Work::mosaic,
		            .timing = ZvpuConfig::Timing::manual,
		            .size_model = model});
		Encoded out;
		MosaicEncoder encoder(device(), options);
		for (int n = 0; n < kPictures; n++)
			out.pictures.push_back(
			        encoder.encode(smooth(options.width, options.height, n)));
		out.stream = encoder.stream();
		out.decoded = alcodec_test::decode_ffmpeg(out.stream, options.codec, options.width,
		                                          options.height);
		if (options.codec == kHevc)
			out.dec265 = alcodec_test::decode_dec265(out.stream, options.width,
			                                         options.height);
		return out;
	}
};

TEST_F(SizeModelTest, PaddedSlicesDecodeToTheSamePictures)
{
	// At QP 16 the model asks for more than the room, at 30 for more than the coder makes, at
	// 44 for about as much.
	ZvpuSizeModel model{.enabled = true, .scale = 8};
	struct Row {
		int codec, width, height, slices, qp;
	};
	for (const Row &row : std::vector<Row>{{kAvc, 320, 240, 2, 16},
	                                       {kAvc, 208, 120, 3, 30},
	                                       {kAvc, 208, 120, 1, 44},
	                                       {kHevc, 320, 224, 2, 16},
	                                       {kHevc, 208, 120, 3, 30},
	                                       {kHevc, 208, 120, 1, 44}}) {
		SCOPED_TRACE(testing::Message()
		             << (row.codec == kHevc ? "HEVC " : "AVC ") << row.width << "x"
		             << row.height << ", " << row.slices << " slices, QP " << row.qp);
		MosaicOptions options{.codec = row.codec,
		                      .width = row.width,
		                      .height = row.height,
		                      .slices = row.slices,
		                      .qp = row.qp};
		Encoded plain = run(options, {});
		Encoded padded = run(options, model);
		// Macroblocks, or the channel's 32x32 CTBs.
		const int lcu = row.codec == kHevc ? 32 : 16;
		const int lcu_width = (row.width + lcu - 1) / lcu;
		const int lcu_height = (row.height + lcu - 1) / lcu;
		for (size_t n = 0; n < kPictures; n++) {
			ASSERT_EQ(padded.pictures[n].bytes.size(), size_t(row.slices));
			double factor = n == 0 ? model.type_factor[2] : model.type_factor[1];
			for (int k = 0; k < row.slices; k++) {
				int rows = lcu_height * (k + 1) / row.slices -
				           lcu_height * k / row.slices;
				double raw = double(rows * lcu_width) * lcu * lcu * 3 / 2;
				auto room = uint64_t(int64_t(raw) / 32 * 32);
				auto modelled = uint64_t(model.scale * raw *
				                         std::exp2(-row.qp / 6.0) * factor);
				uint64_t bytes = plain.pictures[n].bytes[size_t(k)];
				EXPECT_EQ(padded.pictures[n].bytes[size_t(k)],
				          std::max(bytes, std::min(modelled, room - 64)))
				        << "picture " << n << " slice " << k;
			}
			EXPECT_FALSE(padded.pictures[n].overflow);
			EXPECT_TRUE(padded.pictures[n].outside_untouched);
			EXPECT_TRUE(padded.pictures[n].rec.bytes == plain.pictures[n].rec.bytes);
		}
		EXPECT_GT(padded.stream.size(), plain.stream.size());
		for (auto [plain_decoded, padded_decoded] :
		     {std::pair{&plain.decoded, &padded.decoded},
		      std::pair{&plain.dec265, &padded.dec265}}) {
			if (!plain_decoded->ran)
				continue;
			EXPECT_EQ(padded_decoded->status, 0);
			// dec265 reports its frame count and speed.
			if (padded_decoded == &padded.decoded) {
				EXPECT_EQ(padded_decoded->errors, "");
			}
			ASSERT_EQ(padded_decoded->frames.size(), size_t(kPictures));
			ASSERT_EQ(plain_decoded->frames.size(), size_t(kPictures));
			for (size_t n = 0; n < kPictures; n++)
				EXPECT_TRUE(padded_decoded->frames[n].bytes ==
				            plain_decoded->frames[n].bytes)
				        << "picture " << n;
		}
	}
}

// A picture of SQUARE x SQUARE squares AMPLITUDE levels around mid-grey, starting high when PHASE
// is 0; an amplitude of 0 is flat.
Yuv checkerboard(int width, int height, int amplitude, int phase, int square)
{
	Yuv yuv(width, height);
	std::fill(yuv.bytes.begin(), yuv.bytes.end(), uint8_t(128));
	for (int y = 0; y < height; y++)
		for (int x = 0; x < width; x++)
			yuv.y(x, y) =
			        uint8_t(128 + ((x / square + y / square + phase) % 2 ? -amplitude
			                                                             : amplitude));
	return yuv;
}

// Each slice's bytes for every picture of SOURCES, coded at one QP with the content term on.
class ContentSizeModelTest : public alcodec_test::ZvpuTest,
                             public testing::WithParamInterface<int> {
protected:
	static constexpr int kWidth = 64;
	static constexpr int kHeight = 64;
	static constexpr ZvpuSizeModel kContentModel{.enabled = true, .scale = 8, .content = true};

	std::vector<std::vector<uint32_t>> bytes_of(const std::vector<Yuv> &sources,
	                                            const ZvpuSizeModel &model = kContentModel)
	{
		use_device({.work = ZvpuConfig::Work::mosaic,
		            .timing = ZvpuConfig::Timing::manual,
		            .size_model = model});
		MosaicEncoder encoder(
		        device(),
		        {.codec = GetParam(), .width = kWidth, .height = kHeight, .qp = 30});
		std::vector<std::vector<uint32_t>> bytes;
		for (const Yuv &source : sources)
			bytes.push_back(encoder.encode(source).bytes);
		stream_ = encoder.stream();
		return bytes;
	}

	std::vector<uint8_t> stream_;
};

// Squares smaller than an LCU are texture to an intra picture.
TEST_P(ContentSizeModelTest, FlatIntraPictureCostsLessThanTexturedOne)
{
	const auto flat = bytes_of({checkerboard(kWidth, kHeight, 0, 0, 8)});
	const auto textured = bytes_of({checkerboard(kWidth, kHeight, 16, 0, 8)});
	EXPECT_LT(flat[0][0], textured[0][0]);
}

// The P pictures before the cut repeat their reference; the first after it differs everywhere.
// Squares of the HEVC CTB's size keep the mosaic core's rec close to its source.
TEST_P(ContentSizeModelTest, PictureAfterACutCostsMoreThanOneBefore)
{
	const Yuv before = checkerboard(kWidth, kHeight, 16, 0, 32);
	const Yuv after = checkerboard(kWidth, kHeight, 16, 1, 32);
	const auto bytes = bytes_of({before, before, before, after});
	EXPECT_LT(bytes[2][0], bytes[3][0]);
}

TEST_P(ContentSizeModelTest, ModelOffPadsNothing)
{
	const std::vector<Yuv> sources = {checkerboard(kWidth, kHeight, 16, 0, 8),
	                                  checkerboard(kWidth, kHeight, 16, 1, 8)};
	ZvpuSizeModel off = kContentModel;
	off.enabled = false;
	EXPECT_EQ(bytes_of(sources, off), bytes_of(sources, {}));
}

TEST_P(ContentSizeModelTest, SameInputGivesTheSameBytes)
{
	const std::vector<Yuv> sources = {smooth(kWidth, kHeight, 0), smooth(kWidth, kHeight, 1),
	                                  checkerboard(kWidth, kHeight, 16, 0, 8)};
	const auto first = bytes_of(sources);
	const std::vector<uint8_t> first_stream = stream_;
	EXPECT_EQ(bytes_of(sources), first);
	EXPECT_EQ(stream_, first_stream);
}

INSTANTIATE_TEST_SUITE_P(Codecs, ContentSizeModelTest, testing::Values(kAvc, kHevc),
                         [](const testing::TestParamInfo<int> &info) {
	                         return std::string(info.param == kHevc ? "Hevc" : "Avc");
                         });

// Closed-loop constant rate through the channel manager: with the model the pictures' sizes follow
// QP, and 640x480 at 4 Mbit/s and 25 pictures/s holds its rate within 10% over 2 s.
TEST_F(SizeModelTest, ConstantRateHoldsItsTarget)
{
	use_device({.work = ZvpuConfig::Work::mosaic, .size_model = {.enabled = true}});
	alcodec_test::SchedulerRig rig;
	TEncChanParam param = alcodec_test::channel_param(AL_PROFILE_AVC_MAIN, 640, 480);
	param.eEntropyMode = 0;
	param.tRCParam.eRCMode = 1;
	param.tRCParam.uTargetBitRate = param.tRCParam.uMaxBitRate = 4000000;
	param.tRCParam.uFrameRate = 25;
	param.tRCParam.uClkRatio = 1000;
	param.tGopParam.uNumB = 0;
	uint32_t error = 0;
	uint8_t id = rig.create(param, &error);
	ASSERT_NE(id, AL_SCHEDULER_NO_CHANNEL) << error;
	rig.add_stream_buffers(id, 4, 512 * 1024);
	constexpr uint32_t kPictures = 50;
	uint32_t sent = 0;
	uint64_t bytes = 0;
	size_t seen = 0;
	size_t pictures = 0;
	while (pictures < kPictures) {
		while (sent < kPictures && rig.encode(id, sent))
			sent++;
		size_t known = rig.outputs().size();
		if (seen == known) {
			ASSERT_TRUE(
			        rig.wait([&](const auto &outs) { return outs.size() > known; }));
		}
		auto outs = rig.outputs();
		for (; seen < outs.size(); seen++) {
			const alcodec_test::Output &out = outs[seen];
			if (out.channel != id || out.end_of_stream || out.destroyed)
				continue;
			EXPECT_EQ(out.status.eErrorCode, 0u);
			const auto &buffer = rig.stream_buffer(id, out.tag1);
			for (int k = 0; k < out.status.iNumParts; k++) {
				TStreamPart part;
				std::memcpy(&part,
				            buffer.virt() + out.status.uStreamPartOffset +
				                    k * sizeof part,
				            sizeof part);
				bytes += uint64_t(part.iSize);
			}
			pictures++;
			rig.requeue(out);
		}
	}
	double rate = double(bytes) * 8 / (kPictures / 25.0);
	EXPECT_NEAR(rate, 4e6, 0.4e6);
}

} // namespace
