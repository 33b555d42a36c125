// A channel whose size changes between pictures: the change starts with an IDR picture and new
// parameter sets, a size met before takes its parameter-set id back, a size past those the encoder
// keeps takes the first id, and a decoder that keeps every picture at its own size rebuilds each
// rec.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "src/vov/video/alcodec/lib_encode/encoder.h"
#include "tests/vov/video/alcodec/lib_encode/library_stream_rig.h"
#include "tests/vov/video/alcodec/support/ffmpeg_header_trace.h"
#include "tests/vov/video/alcodec/support/tool_run.h"

namespace alcodec_test {
namespace {

struct Size {
	int width;
	int height;
};

class ResolutionChangeStreamTest : public LibraryStreamRig {
protected:
	void expect_walk(std::span<const DecodableCodec> codecs, const std::vector<Size> &sizes,
	                 const std::vector<int64_t> &ids);
};

const char *format_of(int codec)
{
	return codec == 0 ? "h264" : "hevc";
}

// The id of every sequence parameter set in the stream's packets, in order (the trace shows the
// first ones once more before, as the stream's extradata).
std::vector<int64_t> sps_ids(const std::vector<uint8_t> &stream, int codec)
{
	FfmpegStreamTrace trace = ffmpeg_stream_trace(stream, codec);
	EXPECT_EQ(trace.error, "");
	std::vector<int64_t> ids;
	bool packets = false;
	for (const FfmpegUnitTrace &unit : trace.units) {
		packets |= unit.title.rfind("Packet", 0) == 0;
		if (packets && unit.title.find("Sequence Parameter Set") != std::string::npos)
			for (int64_t id : unit.all(codec == 0 ? "seq_parameter_set_id"
			                                      : "sps_seq_parameter_set_id"))
				ids.push_back(id);
	}
	return ids;
}

bool same(Size a, Size b)
{
	return a.width == b.width && a.height == b.height;
}

// Codes one picture at each of SIZES on a channel made at the first, changing the size between
// pictures where it differs, with each of CODECS. Each picture decodes at the size it
// was coded at to its rec, each change starts with an IDR picture, and the stream's sequence
// parameter sets have IDS in order.
void ResolutionChangeStreamTest::expect_walk(std::span<const DecodableCodec> codecs,
                                             const std::vector<Size> &sizes,
                                             const std::vector<int64_t> &ids)
{
	for (const DecodableCodec &c : codecs) {
		SCOPED_TRACE(c.name);
		const int codec = c.profile == kHevcMain ? 1 : 0;
		std::vector<Yuv> sources;
		for (size_t n = 0; n < sizes.size(); n++)
			sources.push_back(smooth(sizes[n].width, sizes[n].height, int(n)));
		Made made = make(channel(c.profile, sizes[0].width, sizes[0].height), sources,
		                 c.align, {}, [&](AL_HEncoder encoder, size_t n) {
			                 if (n == 0 || same(sizes[n], sizes[n - 1]))
				                 return;
			                 EXPECT_TRUE(AL_Encoder_SetInputResolution(
			                         encoder, uint32_t(sizes[n].width),
			                         uint32_t(sizes[n].height)))
			                         << "picture " << n;
		                 });
		EXPECT_EQ(made.errors, 0u);
		ASSERT_EQ(made.recs.size(), sizes.size());
		for (size_t n = 0; n < sizes.size(); n++) {
			EXPECT_EQ(made.recs[n].width, sizes[n].width) << "picture " << n;
			EXPECT_EQ(made.recs[n].height, sizes[n].height) << "picture " << n;
		}
		const std::vector<uint8_t> stream = gather(made.streams);

		// Every picture at the size it was coded at, not scaled to the first one's.
		ToolRun decoded = run_tool(kFfmpeg,
		                           std::string("-nostdin -v error -xerror -err_detect "
		                                       "+explode -f ") +
		                                   format_of(codec) + " -i",
		                           stream,
		                           std::string("-autoscale 0 -f rawvideo") +
		                                   (codec == 0 ? " -pix_fmt yuv420p" : "") + " -");
		if (!decoded.ran)
			continue;
		EXPECT_EQ(decoded.status, 0) << decoded.errors;
		EXPECT_EQ(decoded.errors, "");
		std::span<const uint8_t> frames(decoded.output);
		size_t at = 0;
		for (size_t n = 0; n < sizes.size(); n++) {
			const Yuv &rec = made.recs[n];
			ASSERT_LE(at + rec.bytes.size(), frames.size()) << "picture " << n;
			EXPECT_TRUE(std::equal(rec.bytes.begin(), rec.bytes.end(),
			                       frames.begin() + long(at)))
			        << "picture " << n;
			at += rec.bytes.size();
		}
		EXPECT_EQ(at, frames.size());

		EXPECT_THAT(sps_ids(stream, codec), testing::ElementsAreArray(ids));
		ToolRun probed = run_tool(
		        kFfprobe,
		        std::string("-v error -f ") + format_of(codec) +
		                " -show_entries frame=key_frame,pict_type,width,height -of "
		                "compact=p=0:nk=1",
		        stream, "</dev/null");
		EXPECT_EQ(probed.status, 0) << probed.errors;
		std::string want;
		for (size_t n = 0; n < sizes.size(); n++) {
			const bool idr = n == 0 || !same(sizes[n], sizes[n - 1]);
			want += std::string(idr ? "1" : "0") + "|" +
			        std::to_string(sizes[n].width) + "|" +
			        std::to_string(sizes[n].height) + "|" + (idr ? "I" : "P") + "\n";
		}
		EXPECT_EQ(std::string(probed.output.begin(), probed.output.end()), want);
	}
	EXPECT_THAT(device().violations(), testing::IsEmpty());
}

// An IDR and a P picture at each size: the smaller size's parameter sets take the next id, the
// size the channel was made at its own again.
TEST_F(ResolutionChangeStreamTest, ToASmallerSizeAndBack)
{
	constexpr Size kMade{1280, 720};
	constexpr Size kSmaller{640, 480};
	expect_walk(kDecodableCodecs, {kMade, kMade, kSmaller, kSmaller, kMade, kMade}, {0, 1, 0});
}

// The encoder keeps the ids of fifteen sizes: a sixteenth distinct size takes the first entry
// back, and the stream still decodes. The ids do not depend on the entropy coder, so AVC runs in
// one mode only: each decoder run costs more than the pictures.
TEST_F(ResolutionChangeStreamTest, ASixteenthSizeTakesTheFirstEntry)
{
	std::vector<Size> sizes;
	std::vector<int64_t> ids;
	for (int n = 0; n < 16; n++) {
		sizes.push_back({128 - 16 * (n % 4), 96 - 16 * (n / 4)});
		ids.push_back(n % 15);
	}
	// HEVC and AVC CAVLC.
	expect_walk(std::span(kDecodableCodecs).first(2), sizes, ids);
}

} // namespace
} // namespace alcodec_test
