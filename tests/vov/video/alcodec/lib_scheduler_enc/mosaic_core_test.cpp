// The simulated encoder's mosaic core behind the command words and the slice-header writer:
// decoders that stop at the first error read its HEVC and AVC CAVLC streams and rebuild exactly
// the rec the core wrote, and the status, as the library reads it, counts what the rec holds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "tests/vov/video/alcodec/support/ffmpeg_header_trace.h"
#include "tests/vov/video/alcodec/support/mosaic_stream.h"
#include "tests/vov/video/alcodec/support/zvpu_fixture.h"

namespace {

using alcodec_test::Decoded;
using alcodec_test::MosaicEncoder;
using alcodec_test::MosaicOptions;
using alcodec_test::MosaicPicture;
using alcodec_test::smooth;
using alcodec_test::Yuv;
using plat::sim::ZvpuConfig;

// 32x32 blocks of constant luma on the 32-pixel grid, moving left by one block a picture, over
// flat chroma: every DC level lands exactly.
Yuv blocks(int width, int height, int n)
{
	Yuv yuv(width, height);
	for (int y = 0; y < height; y++)
		for (int x = 0; x < width; x++) {
			uint32_t k = uint32_t(x / 32 + n) * 2654435761u ^ uint32_t(y / 32) * 40503u;
			yuv.y(x, y) = uint8_t(16 + (k >> 7) % 220);
		}
	for (int y = 0; y < yuv.ch(); y++)
		for (int x = 0; x < yuv.cw(); x++)
			yuv.c(x, y, 0) = yuv.c(x, y, 1) = 128;
	return yuv;
}

struct Coded {
	std::vector<MosaicPicture> pictures;
	std::vector<Yuv> sources;
	Decoded decoded;
	// HEVC: the second decoder's.
	Decoded second;
	std::vector<uint8_t> stream;
};

class MosaicCoreTest : public alcodec_test::ZvpuTest {
protected:
	MosaicCoreTest() { use_mosaic_device(); }

	// A mosaic device of CORES encoder cores coding HEVC with CUs of 2^LOG2_CU.
	void use_mosaic_device(uint32_t log2_cu = 4, int cores = 1)
	{
		use_device({.encoder_cores = cores,
		            .work = ZvpuConfig::Work::mosaic,
		            .timing = ZvpuConfig::Timing::manual,
		            .implied = {.hevc_log2_cu = log2_cu}});
	}

public:
	// Codes PICTURES pictures of CONTENT; SWAP_AT swaps the references of that picture on.
	Coded run(const MosaicOptions &options, int pictures, Yuv (*content)(int, int, int),
	          int swap_at = -1)
	{
		Coded out;
		MosaicEncoder encoder(device(), options);
		for (int n = 0; n < pictures; n++) {
			out.sources.push_back(content(options.width, options.height, n));
			out.pictures.push_back(
			        encoder.encode(out.sources.back(), swap_at >= 0 && n >= swap_at));
		}
		out.stream = encoder.stream();
		out.decoded = alcodec_test::decode_ffmpeg(encoder.stream(), options.codec,
		                                          options.width, options.height);
		if (options.codec == 1)
			out.second = alcodec_test::decode_dec265(encoder.stream(), options.width,
			                                         options.height);
		return out;
	}
};

// Where A and B first differ, for the failure message.
std::string first_difference(const Yuv &a, const Yuv &b)
{
	for (size_t i = 0; i < a.bytes.size() && i < b.bytes.size(); i++) {
		if (a.bytes[i] == b.bytes[i])
			continue;
		size_t luma = size_t(a.width * a.height);
		size_t plane = i < luma ? 0 : 1 + (i - luma) / size_t(a.cw() * a.ch());
		size_t at = plane == 0 ? i : (i - luma) % size_t(a.cw() * a.ch());
		size_t width = size_t(plane == 0 ? a.width : a.cw());
		return testing::PrintToString(std::vector<size_t>{plane, at % width, at / width}) +
		       ": " + std::to_string(a.bytes[i]) + " against " + std::to_string(b.bytes[i]);
	}
	return a.bytes.size() == b.bytes.size() ? "none" : "sizes";
}

// DECODED holds every picture's rec, and the decoder said nothing but what QUIET matches.
void expect_frames_are_recs(const Coded &run, const Decoded &decoded,
                            const testing::Matcher<std::string> &quiet)
{
	if (!decoded.ran)
		return;
	EXPECT_EQ(decoded.status, 0);
	EXPECT_THAT(decoded.errors, quiet);
	ASSERT_EQ(decoded.frames.size(), run.pictures.size());
	for (size_t n = 0; n < run.pictures.size(); n++)
		EXPECT_TRUE(decoded.frames[n].bytes == run.pictures[n].rec.bytes)
		        << "picture " << n << " at (plane, x, y) "
		        << first_difference(decoded.frames[n], run.pictures[n].rec);
}

// The decoders accept every picture without a word and give back the rec; the status's SSE is
// the rec's against the source.
void expect_decoded_as_rec(const Coded &run)
{
	for (size_t n = 0; n < run.pictures.size(); n++) {
		EXPECT_EQ(run.pictures[n].sse, run.pictures[n].rec.luma_sse(run.sources[n]))
		        << "picture " << n;
		EXPECT_FALSE(run.pictures[n].overflow) << "picture " << n;
	}
	{
		SCOPED_TRACE("ffmpeg");
		expect_frames_are_recs(run, run.decoded, testing::IsEmpty());
	}
	// dec265 reports its count and speed (padded to five places), and nothing else.
	const Yuv &source = run.sources.front();
	SCOPED_TRACE("dec265");
	expect_frames_are_recs(
	        run, run.second,
	        testing::MatchesRegex("nFrames decoded: " + std::to_string(run.pictures.size()) +
	                              " \\(" + std::to_string(source.width) + "x" +
	                              std::to_string(source.height) + " @ +[0-9.]+ fps\\)\n"));
}

TEST_F(MosaicCoreTest, DecodersRebuildTheRecAtEverySize)
{
	struct Row {
		int width, height, slices, pictures, qp;
	};
	for (const Row &row : std::vector<Row>{
	             {1920, 1080, 1, 2, 30},
	             {1920, 1080, 3, 2, 26},
	             {1280, 720, 3, 3, 34},
	             {320, 240, 1, 4, 22},
	             {320, 240, 3, 4, 40},
	             {208, 120, 1, 4, 30},
	             {208, 120, 3, 4, 18},
	             {16, 8, 1, 3, 30},
	     }) {
		SCOPED_TRACE(testing::Message() << row.width << "x" << row.height << ", "
		                                << row.slices << " slices, QP " << row.qp);
		expect_decoded_as_rec(run({.width = row.width,
		                           .height = row.height,
		                           .slices = row.slices,
		                           .qp = row.qp},
		                          row.pictures, smooth));
	}
}

// Each picture size's HEVC run, decoded by both decoders.
struct SizeRow {
	int width, height, slices, pictures, qp;
};

void expect_hevc_sizes_decode(MosaicCoreTest &test, const std::vector<SizeRow> &rows)
{
	for (const SizeRow &row : rows) {
		SCOPED_TRACE(testing::Message() << row.width << "x" << row.height << ", "
		                                << row.slices << " slices, QP " << row.qp);
		expect_decoded_as_rec(test.run({.codec = 1,
		                                .width = row.width,
		                                .height = row.height,
		                                .slices = row.slices,
		                                .qp = row.qp},
		                               row.pictures, smooth));
	}
}

// The large sizes and the small ones run apart, each well within a test's time under load.
TEST_F(MosaicCoreTest, HevcDecodersRebuildTheRecAtLargeSizes)
{
	expect_hevc_sizes_decode(*this, {
	                                        {1920, 1080, 1, 2, 30},
	                                        {1920, 1080, 3, 2, 26},
	                                        {1280, 720, 3, 3, 34},
	                                });
}

TEST_F(MosaicCoreTest, HevcDecodersRebuildTheRecAtSmallSizes)
{
	expect_hevc_sizes_decode(*this, {
	                                        {320, 240, 1, 4, 22},
	                                        {320, 240, 3, 4, 40},
	                                        {208, 120, 1, 4, 30},
	                                        {208, 120, 3, 4, 18},
	                                        {16, 16, 1, 3, 30},
	                                });
}

// Tiles over 2 to 4 cores, one column each, cut on 64-pixel bounds (30/30, 20/20/20 and
// 16/14/16/14 at 1920), over the slices' rows, up to 22 (level 6): each
// core codes its column from fresh contexts and its own place, the stream puts them one after the
// other behind the slice header, and the decoders rebuild the rec. ffmpeg's trace of the PPS
// lists the grid, and each slice header one entry point per tile but the last, each the size of
// its tile.
TEST_F(MosaicCoreTest, TilesOnSeveralCoresDecode)
{
	struct Row {
		int cores, width, height, slices, pictures;
		std::vector<int64_t> widths;
	};
	for (const Row &row : std::vector<Row>{
	             {2, 640, 240, 2, 3, {10}},
	             {2, 1920, 128, 2, 1, {30}},
	             {3, 1920, 192, 3, 1, {20, 20}},
	             {4, 1920, 128, 2, 2, {16, 14, 16}},
	             // Level 6's most tile rows, on a small picture.
	             {4, 256, 704, 22, 1, {2, 2, 2}},
	     }) {
		SCOPED_TRACE(testing::Message() << row.cores << " cores, " << row.width << "x"
		                                << row.height << ", " << row.slices << " slices");
		use_mosaic_device(4, row.cores);
		MosaicOptions options{.codec = 1,
		                      .width = row.width,
		                      .height = row.height,
		                      .slices = row.slices,
		                      .cores = row.cores};
		Coded coded = run(options, row.pictures, smooth);
		// dec265 reads no more than 10 tile rows.
		if (row.slices > 10)
			coded.second.ran = false;
		expect_decoded_as_rec(coded);
		if (!have_tool(alcodec_test::kFfmpeg))
			continue;
		alcodec_test::FfmpegStreamTrace trace =
		        alcodec_test::ffmpeg_stream_trace(coded.stream, 1);
		ASSERT_EQ(trace.error, "");
		std::vector<std::vector<int64_t>> entry_points, tile_sizes;
		for (const MosaicPicture &picture : coded.pictures)
			for (const std::vector<uint32_t> &slice : picture.entry_points)
				tile_sizes.emplace_back(slice.begin(), slice.end());
		for (const alcodec_test::FfmpegUnitTrace &unit : trace.units) {
			if (unit.title.find("Picture Parameter Set") != std::string::npos) {
				std::vector<int64_t> widths;
				for (int64_t w : unit.all("column_width_minus1"))
					widths.push_back(w + 1);
				EXPECT_EQ(widths, row.widths);
				EXPECT_EQ(unit.all("num_tile_rows_minus1"),
				          std::vector<int64_t>{row.slices - 1});
				int64_t ctb_rows = (row.height + 31) / 32;
				std::vector<int64_t> heights;
				for (int64_t k = 0; k + 1 < row.slices; k++)
					heights.push_back((k + 1) * ctb_rows / row.slices -
					                  k * ctb_rows / row.slices - 1);
				EXPECT_EQ(unit.all("row_height_minus1"), heights);
			} else if (unit.title.find("Slice") != std::string::npos) {
				EXPECT_EQ(unit.all("num_entry_point_offsets"),
				          std::vector<int64_t>{row.cores - 1});
				entry_points.push_back({});
				for (int64_t offset : unit.all("entry_point_offset_minus1"))
					entry_points.back().push_back(offset + 1);
			}
		}
		ASSERT_EQ(tile_sizes.size(), size_t(row.slices * row.pictures));
		EXPECT_EQ(entry_points, tile_sizes);
	}
}

// The tools the parameter sets and the words turn on change the syntax the core writes: PCM flags
// on CTB-size intra CUs, transform-skip flags on 4x4 chroma blocks of 8x8 CUs, the other
// initialisation of P contexts, CU QP deltas in the first coded block of each group.
TEST_F(MosaicCoreTest, HevcToolsDecode)
{
	constexpr uint32_t kTransformSkip = 1u << 7;
	constexpr uint32_t kPcm = 1u << 11;
	struct Row {
		const char *name;
		uint32_t log2_cu;
		MosaicOptions options;
	};
	for (const Row &row : std::vector<Row>{
	             {"PCM, CTB-size CUs", 5, {.tools = kPcm}},
	             {"PCM, 16x16 CUs", 4, {.tools = kPcm}},
	             {"transform skip, 8x8 CUs", 3, {.tools = kTransformSkip}},
	             {"transform skip, 16x16 CUs", 4, {.tools = kTransformSkip}},
	             {"cabac_init_flag", 4, {.cabac_init = true}},
	             {"CU QP deltas per CTB, 8x8 CUs", 3, {.cu_qp_delta = true}},
	             {"CU QP deltas per 16x16, 8x8 CUs",
	              3,
	              {.cu_qp_delta = true, .cu_qp_delta_depth = 1}},
	             {"CU QP deltas per 8x8, 16x16 CUs",
	              4,
	              {.cu_qp_delta = true, .cu_qp_delta_depth = 2}},
	     }) {
		SCOPED_TRACE(row.name);
		use_mosaic_device(row.log2_cu);
		MosaicOptions options = row.options;
		options.codec = 1;
		options.width = 200;
		options.height = 72;
		options.slices = 2;
		options.qp = 27;
		expect_decoded_as_rec(run(options, 3, smooth));
	}
}

// Wavefront rows: each row of a slice after its first starts from the contexts after the second
// CTB above (a picture one CTB wide, or two, has it at its edge) and is a substream of its own,
// whose start the decoders find from the slice header's entry points. The core's stream-size words,
// one a row, give those entry points and cover the slice's bytes.
TEST_F(MosaicCoreTest, WavefrontRowsDecodeFromTheirEntryPoints)
{
	constexpr uint32_t kWpp = 1u << 0;
	struct Row {
		const char *name;
		uint32_t log2_cu;
		MosaicOptions options;
	};
	for (const Row &row : std::vector<Row>{
	             {"one slice of every row", 4, {.width = 200, .height = 120}},
	             {"8x8 CUs with CU QP deltas",
	              3,
	              {.width = 136, .height = 96, .cu_qp_delta = true}},
	             {"one CTB wide", 4, {.width = 32, .height = 128}},
	             {"two CTBs wide", 3, {.width = 48, .height = 96}},
	             {"three slices, two references",
	              4,
	              {.width = 128, .height = 224, .slices = 3, .num_ref = 2}},
	     }) {
		SCOPED_TRACE(row.name);
		use_mosaic_device(row.log2_cu);
		MosaicOptions options = row.options;
		options.codec = 1;
		options.tools = kWpp;
		Coded coded = run(options, 3, smooth);
		expect_decoded_as_rec(coded);
		int lcu_rows = (options.height + 31) / 32;
		for (const MosaicPicture &picture : coded.pictures) {
			ASSERT_EQ(picture.row_words.size(), size_t(options.slices));
			ASSERT_EQ(picture.row_entry_points.size(), size_t(options.slices));
			for (int k = 0; k < options.slices; k++) {
				const std::vector<uint32_t> &words = picture.row_words[size_t(k)];
				int first = lcu_rows * k / options.slices;
				ASSERT_EQ(words.size(),
				          size_t(lcu_rows * (k + 1) / options.slices - first));
				uint64_t bytes = 0;
				std::vector<int64_t> rows;
				for (size_t r = 0; r < words.size(); r++) {
					EXPECT_EQ(words[r] >> 16, uint32_t(first + int(r)) << 8)
					        << "row " << r << " of slice " << k;
					bytes += words[r] & 0xFFFF;
					if (r + 1 < words.size())
						rows.push_back(words[r] & 0xFFFF);
				}
				EXPECT_EQ(bytes, picture.bytes[size_t(k)]) << "slice " << k;
				EXPECT_EQ(picture.row_entry_points[size_t(k)], rows)
				        << "slice " << k;
			}
		}
	}
}

// Custom lists whose DC weights all differ from 16: the core reads them from the EP1 table the
// library writes, as the decoders read them from the parameter sets.
TEST_F(MosaicCoreTest, ScalingListsDecode)
{
	for (int codec : {0, 1})
		for (uint32_t log2_cu : {3u, 4u, 5u}) {
			SCOPED_TRACE(testing::Message()
			             << (codec ? "HEVC" : "AVC") << ", CUs of " << (1 << log2_cu));
			use_mosaic_device(log2_cu);
			Coded out = run({.codec = codec,
			                 .width = 128,
			                 .height = 96,
			                 .qp = 20,
			                 .scaling_lists = true},
			                3, smooth);
			// dec265 1.0.11 rebuilds 32x32 inter blocks with another weight than the
			// parameter sets' DC, where ffmpeg agrees with the core: only its I picture
			// counts.
			if (codec == 1 && log2_cu == 5 && out.second.ran) {
				ASSERT_EQ(out.second.frames.size(), 3u);
				EXPECT_TRUE(out.second.frames[0].bytes ==
				            out.pictures[0].rec.bytes);
				out.second = {};
			}
			expect_decoded_as_rec(out);
			if (codec == 0)
				break;
		}
}

// Blocks on the grid at a fine QP come back exactly, in I and in P pictures; HEVC codes CUs of
// the CTB's size, whose DC prediction has no edge filter.
TEST_F(MosaicCoreTest, BlockFixtureDecodesToTheSource)
{
	for (int codec : {0, 1}) {
		SCOPED_TRACE(codec ? "HEVC" : "AVC");
		use_mosaic_device(5);
		Coded out =
		        run({.codec = codec, .width = 640, .height = 480, .slices = 1, .qp = 12}, 4,
		            blocks);
		expect_decoded_as_rec(out);
		for (size_t n = 0; n < out.pictures.size(); n++) {
			EXPECT_TRUE(out.pictures[n].rec.bytes == out.sources[n].bytes)
			        << "picture " << n << " at (plane, x, y) "
			        << first_difference(out.pictures[n].rec, out.sources[n]);
			EXPECT_EQ(out.pictures[n].sse, 0u) << "picture " << n;
		}
	}
}

// With two references a block in two takes the older one: the decoders agree only while the
// core reads each reference where the command words put it.
TEST_F(MosaicCoreTest, TwoReferencesAreBothReadWhereTheWordsSay)
{
	for (int codec : {0, 1}) {
		SCOPED_TRACE(codec ? "HEVC" : "AVC");
		MosaicOptions options{.codec = codec,
		                      .width = 64,
		                      .height = 48,
		                      .slices = 1,
		                      .qp = 24,
		                      .num_ref = 2};
		expect_decoded_as_rec(run(options, 5, smooth));

		Coded swapped = run(options, 5, smooth, 2);
		for (const Decoded *decoded : {&swapped.decoded, &swapped.second}) {
			if (!decoded->ran)
				continue;
			ASSERT_EQ(decoded->frames.size(), 5u);
			for (size_t n = 0; n < 5; n++)
				EXPECT_EQ(decoded->frames[n].bytes == swapped.pictures[n].rec.bytes,
				          n < 2)
				        << "picture " << n;
		}
	}
}

TEST_F(MosaicCoreTest, ChromaOffsetsDecode)
{
	for (int codec : {0, 1})
		for (auto [cb, cr] : {std::pair{5, -4}, std::pair{-12, 12}}) {
			SCOPED_TRACE(testing::Message()
			             << (codec ? "HEVC" : "AVC") << ", Cb " << cb << ", Cr " << cr);
			expect_decoded_as_rec(run({.codec = codec,
			                           .width = 96,
			                           .height = 64,
			                           .slices = 2,
			                           .qp = 30,
			                           .cb_offset = cb,
			                           .cr_offset = cr},
			                          3, smooth));
		}
}

// AVC CABAC for each initialisation table, its macroblocks reading their neighbours' reference
// indices (two references, one a macroblock in turn: an odd count of columns puts the other one
// both left and above) and coded blocks across slice edges;
// levels above the prefix's 14 bins on the block fixture; a picture of one macroblock.
TEST_F(MosaicCoreTest, AvcCabacDecodes)
{
	struct Row {
		const char *name;
		uint8_t cabac_init_idc;
		int width, height, slices, qp, num_ref, pictures;
		Yuv (*content)(int, int, int);
	};
	for (const Row &row : std::vector<Row>{
	             {"two references", 0, 80, 48, 1, 24, 2, 5, smooth},
	             {"two references, 3 slices", 1, 208, 120, 3, 30, 2, 4, smooth},
	             {"two references, fine QP", 2, 112, 64, 2, 14, 2, 4, smooth},
	             {"large levels", 1, 640, 480, 1, 12, 1, 3, blocks},
	             {"one macroblock", 2, 16, 8, 1, 30, 1, 3, smooth},
	     }) {
		SCOPED_TRACE(testing::Message()
		             << row.name << ", cabac_init_idc " << int(row.cabac_init_idc));
		Coded out = run({.codec = 0,
		                 .width = row.width,
		                 .height = row.height,
		                 .slices = row.slices,
		                 .qp = row.qp,
		                 .num_ref = row.num_ref,
		                 .cabac_init = row.cabac_init_idc,
		                 .avc_cabac = true},
		                row.pictures, row.content);
		expect_decoded_as_rec(out);
	}
	EXPECT_THAT(device().violations(), testing::IsEmpty());
}

// AVC B pictures from two earlier references, the newer in L0 and the older in L1, in both entropy
// modes and across a slice edge: each macroblock from the list, or the rounded average of both, of
// least SAD, or L0, L1 and both in turn, so that each occurs.
TEST_F(MosaicCoreTest, AvcBPicturesDecode)
{
	struct Row {
		const char *name;
		bool cabac;
		uint8_t cabac_init_idc;
		bool rotate;
	};
	for (const Row &row : std::vector<Row>{
	             {"CAVLC", false, 0, false},
	             {"CABAC, cabac_init_idc 0", true, 0, false},
	             {"CAVLC, rotated", false, 0, true},
	             {"CABAC, cabac_init_idc 1, rotated", true, 1, true},
	             {"CABAC, cabac_init_idc 2, rotated", true, 2, true},
	     }) {
		SCOPED_TRACE(row.name);
		use_device({.encoder_cores = 1,
		            .work = ZvpuConfig::Work::mosaic,
		            .timing = ZvpuConfig::Timing::manual,
		            .implied = {.rotate_b = row.rotate}});
		Coded out = run({.codec = 0,
		                 .width = 80,
		                 .height = 64,
		                 .slices = 2,
		                 .qp = 24,
		                 .num_ref = 2,
		                 .b_pictures = true,
		                 .cabac_init = row.cabac_init_idc,
		                 .avc_cabac = row.cabac},
		                5, smooth);
		expect_decoded_as_rec(out);
		plat::sim::InterPredictions total;
		for (const plat::sim::InterPredictions &picture : device().predictions())
			total += picture;
		EXPECT_GT(total.a, 0u);
		if (row.rotate) {
			EXPECT_GT(total.b, 0u);
			EXPECT_GT(total.both, 0u);
		}
		EXPECT_THAT(device().violations(), testing::IsEmpty());
	}
}

// The parameters the device takes for granted are those the library's parameter sets carry.
TEST_F(MosaicCoreTest, ImpliedRowsMatchTheParameterSets)
{
	for (auto [cb, cr] : {std::pair{0, 0}, std::pair{5, -4}, std::pair{-12, 12}}) {
		SCOPED_TRACE(testing::Message() << "Cb " << cb << ", Cr " << cr);
		MosaicOptions options{
		        .width = 64, .height = 32, .qp = 33, .cb_offset = cb, .cr_offset = cr};
		MosaicEncoder encoder(device(), options);
		encoder.encode(smooth(64, 32, 0));
		const alcodec_test::HdrChannel &channel = encoder.channel();
		auto flag = [](const alcodec_test::Trace &trace, const char *name) {
			return trace.has(name) ? trace[name] : 0;
		};
		char row[256];
		std::snprintf(
		        row, sizeof row,
		        "implied core 0: init_qp %lld slice_qp %d transform_8x8_mode_flag %lld "
		        "scaling_matrix_present_flag %lld chroma_qp_index_offset %lld "
		        "second_chroma_qp_index_offset %lld",
		        static_cast<long long>(26 + channel.pps["pic_init_qp_minus26"]), options.qp,
		        static_cast<long long>(flag(channel.pps, "transform_8x8_mode_flag")),
		        static_cast<long long>(
		                flag(channel.sps, "seq_scaling_matrix_present_flag") |
		                flag(channel.pps, "pic_scaling_matrix_present_flag")),
		        static_cast<long long>(channel.pps["chroma_qp_index_offset"]),
		        static_cast<long long>(
		                channel.pps.has("second_chroma_qp_index_offset")
		                        ? channel.pps["second_chroma_qp_index_offset"]
		                        : channel.pps["chroma_qp_index_offset"]));
		EXPECT_THAT(device().log().texts(), testing::Contains(std::string(row)));
	}
}

TEST_F(MosaicCoreTest, HevcImpliedRowsMatchTheParameterSets)
{
	constexpr uint32_t kTransformSkip = 1u << 7;
	constexpr uint32_t kPcm = 1u << 11;
	for (const MosaicOptions &options : std::vector<MosaicOptions>{
	             {.codec = 1, .width = 64, .height = 32, .qp = 33},
	             {.codec = 1,
	             .width = 64,
	             .height = 32,
	             .qp = 21,
	             .cb_offset = 5,
	             .cr_offset = -7,
	             .tools = kTransformSkip | kPcm,
	             .cabac_init = true,
	             .scaling_lists = true,
	             .cu_qp_delta = true,
	             .cu_qp_delta_depth = 1},
	     }) {
		SCOPED_TRACE(testing::Message() << "QP " << options.qp);
		MosaicEncoder encoder(device(), options);
		encoder.encode(smooth(64, 32, 0));
		encoder.encode(smooth(64, 32, 1));
		const alcodec_test::HdrChannel &channel = encoder.channel();
		auto field = [](const alcodec_test::Trace &trace, const char *name) {
			return static_cast<long long>(trace.has(name) ? trace[name] : 0);
		};
		const alcodec_test::Trace &sps = channel.sps;
		const alcodec_test::Trace &pps = channel.pps;
		char row[512];
		std::snprintf(row, sizeof row,
		              "implied core 0: init_qp %lld slice_qp %d cabac_init_flag %lld "
		              "cu_qp_delta_enabled_flag %lld diff_cu_qp_delta_depth %lld "
		              "transform_skip_enabled_flag %lld pcm_enabled_flag %lld "
		              "scaling_list_enabled_flag %lld cb_qp_offset %lld cr_qp_offset %lld "
		              "max_transform_hierarchy_depth_intra %lld "
		              "max_transform_hierarchy_depth_inter %lld",
		              26 + field(pps, "init_qp_minus26"), options.qp,
		              static_cast<long long>(field(pps, "cabac_init_present_flag") &&
		                                     options.cabac_init),
		              field(pps, "cu_qp_delta_enabled_flag"),
		              field(pps, "diff_cu_qp_delta_depth"),
		              field(pps, "transform_skip_enabled_flag"),
		              field(sps, "pcm_enabled_flag"),
		              field(sps, "scaling_list_enabled_flag"),
		              field(pps, "pps_cb_qp_offset"), field(pps, "pps_cr_qp_offset"),
		              field(sps, "max_transform_hierarchy_depth_intra"),
		              field(sps, "max_transform_hierarchy_depth_inter"));
		EXPECT_THAT(device().log().texts(), testing::Contains(std::string(row)));
	}
}

// ffprobe counts every picture, an IDR picture then P pictures, in the pixel format the
// parameter sets give (full range for HEVC).
TEST_F(MosaicCoreTest, ProbedFramesAndTypes)
{
	for (int codec : {0, 1}) {
		SCOPED_TRACE(codec ? "HEVC" : "AVC");
		MosaicEncoder encoder(device(), {.codec = codec, .width = 96, .height = 64});
		for (int n = 0; n < 4; n++)
			encoder.encode(smooth(96, 64, n));
		alcodec_test::Probed probed = alcodec_test::probe_ffprobe(encoder.stream(), codec);
		if (!probed.ran)
			return;
		EXPECT_EQ(probed.status, 0) << probed.json;
		std::string compact;
		std::copy_if(probed.json.begin(), probed.json.end(), std::back_inserter(compact),
		             [](char c) { return !std::isspace(static_cast<unsigned char>(c)); });
		std::string frames;
		for (int n = 0; n < 4; n++)
			frames += std::string(n ? "," : "") + "{\"key_frame\":" + (n ? "0" : "1") +
			          ",\"pict_type\":\"" + (n ? "P" : "I") + "\"}";
		EXPECT_THAT(compact, testing::HasSubstr("\"frames\":[" + frames + "]"));
		EXPECT_THAT(compact, testing::HasSubstr(std::string("\"pix_fmt\":\"") +
		                                        (codec ? "yuvj420p" : "yuv420p") + "\""));
	}
}

// A window too small for the slice: the core cuts the slice at its end and says so, and writes
// nothing beyond it.
TEST_F(MosaicCoreTest, SmallWindowIsCutAndReportedFull)
{
	for (int codec : {0, 1}) {
		SCOPED_TRACE(codec ? "HEVC" : "AVC");
		MosaicEncoder encoder(
		        device(),
		        {.codec = codec, .width = 128, .height = 64, .slices = 2, .room = 96});
		MosaicPicture picture = encoder.encode(smooth(128, 64, 0));
		EXPECT_TRUE(picture.overflow);
		EXPECT_THAT(picture.bytes, testing::Each(96u));
		EXPECT_TRUE(picture.outside_untouched);
	}
}

// A window the slice fits but within the reserve: the core reports it full at the window's size
// and reads nothing past the slice it made.
TEST_F(MosaicCoreTest, AWindowWithinTheReserveIsReportedFull)
{
	for (int codec : {0, 1}) {
		SCOPED_TRACE(codec ? "HEVC" : "AVC");
		MosaicOptions options{.codec = codec, .width = 32, .height = 32};
		uint32_t fits =
		        MosaicEncoder(device(), options).encode(smooth(32, 32, 0)).bytes.at(0);
		options.room = int32_t(fits) + 32;
		MosaicPicture picture = MosaicEncoder(device(), options).encode(smooth(32, 32, 0));
		EXPECT_TRUE(picture.overflow);
		EXPECT_THAT(picture.bytes, testing::ElementsAre(uint32_t(options.room)));
		EXPECT_TRUE(picture.outside_untouched);
	}
}

// The AVC header's bytes in front of the window may end in zeros, which the core's escaping of
// the slice data has to continue from; an HEVC header, written after the job, replaces the stale
// zeros in front of its window, which the core must not count.
TEST_F(MosaicCoreTest, SliceDataContinuesTheEscapingOfTheBytesInFront)
{
	// 14 macroblock rows in two slices: the second slice's first_mb_in_slice of 7 and the
	// 16 zero bits of the IDR picture's pic_order_cnt_lsb, its marking and QP delta of 25
	// put 16 zero bits at the end of its front part, the first slice 14.
	MosaicOptions avc{.width = 16, .height = 224, .slices = 2, .qp = 51, .poc_bits = 16};
	struct Case {
		const char *name;
		MosaicOptions options;
		// The last two bytes in front of each slice's window in the first picture.
		std::vector<std::vector<uint8_t>> ends;
	} cases[] = {
	        {"AVC CAVLC", avc, {{0xFF, 0x00}, {0x00, 0x00}}},
	        {"HEVC", {.codec = 1, .width = 64, .height = 64, .slices = 2, .qp = 51}, {}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Coded coded = run(c.options, 2, smooth);
		expect_decoded_as_rec(coded);
		for (size_t k = 0; k < c.ends.size(); k++) {
			const std::vector<uint8_t> &header = coded.pictures[0].headers[k];
			ASSERT_GE(header.size(), 2u);
			std::vector<uint8_t> end(header.end() - 2, header.end());
			// Any non-zero byte stands for 0xFF.
			if (end[0] != 0)
				end[0] = 0xFF;
			EXPECT_EQ(end, c.ends[k]) << "slice " << k;
		}
	}
}

} // namespace
