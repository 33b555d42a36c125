// Wavefront rows and tile columns as the whole encoder library lays them out, on the simulated
// encoder's mosaic cores: both decoders rebuild the recs from the library's streams, and the
// parameter sets and slice headers carry the layout the channel chose and the sizes the cores
// reported.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "platform/sim/zvpu/phys_bus.h"
#include "src/vov/video/alcodec/lib_encode/enc_ctx.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_trace.h"
#include "tests/vov/video/alcodec/lib_encode/library_stream_rig.h"
#include "tests/vov/video/alcodec/support/ffmpeg_header_trace.h"

namespace alcodec_test {
namespace {

constexpr uint32_t kWpp = 1u << 0;
// The command word that holds the address of a slice's stream-size words.
constexpr size_t kStreamSizesWord = 47;
constexpr int kCtb = 32;
constexpr int kPictures = 3;
// The stream-size word's fields: bytes, first column, row.
constexpr uint32_t kRowBytes = 0xFFFF;
constexpr int kRowShift = 24;

int ctbs(int pixels)
{
	return (pixels + kCtb - 1) / kCtb;
}

// What ffmpeg's header trace says of each picture's slices, in stream order.
struct TracedSlice {
	int64_t address = 0;
	std::vector<int64_t> entry_points;
};
struct TracedStream {
	std::vector<std::vector<TracedSlice>> pictures;
	std::vector<std::vector<int64_t>> pps_column_widths;
};

TracedStream trace_stream(const std::vector<uint8_t> &stream)
{
	TracedStream traced;
	FfmpegStreamTrace trace = ffmpeg_stream_trace(stream, 1);
	EXPECT_EQ(trace.error, "");
	for (const FfmpegUnitTrace &unit : trace.units) {
		if (unit.title.find("Picture Parameter Set") != std::string::npos) {
			std::vector<int64_t> widths;
			for (int64_t w : unit.all("column_width_minus1"))
				widths.push_back(w + 1);
			traced.pps_column_widths.push_back(widths);
			continue;
		}
		if (unit.title.find("Slice") == std::string::npos)
			continue;
		if (unit.all("first_slice_segment_in_pic_flag") == std::vector<int64_t>{1})
			traced.pictures.emplace_back();
		if (traced.pictures.empty()) {
			ADD_FAILURE() << "a picture begins with a slice that is not its first";
			continue;
		}
		TracedSlice slice;
		std::vector<int64_t> address = unit.all("slice_segment_address");
		slice.address = address.empty() ? 0 : address.front();
		for (int64_t offset : unit.all("entry_point_offset_minus1"))
			slice.entry_points.push_back(offset + 1);
		traced.pictures.back().push_back(slice);
	}
	return traced;
}

// The stream-size words (word 47) a one-core channel's slices got from the core, read where the
// core wrote them as the channel ends each picture: per picture and slice, as many words as the
// picture has CTB rows from the slice's first, of which the slice's own come first.
class RowWords {
public:
	// From now on the channel of ENCODER shows its finished pictures to this, in place of the
	// encoder's own trace callback, which writes nothing unless asked to.
	void watch(TScheduler *scheduler, AL_HEncoder encoder, int ctb_rows)
	{
		{
			std::lock_guard lock(mutex_);
			ctb_rows_ = ctb_rows;
		}
		scheduler->vtable->SetTraceCallBack(scheduler, encoder->pCtx->tLayerCtx[0].hChannel,
		                                    on_trace, this);
	}
	std::vector<std::vector<std::vector<uint32_t>>> pictures()
	{
		std::lock_guard lock(mutex_);
		return pictures_;
	}

private:
	static void on_trace(const TTraceRecord *record, int32_t)
	{
		if (record->iStage != alcodec::kTraceStageEnd)
			return;
		auto *self = static_cast<RowWords *>(record->pUser);
		std::lock_guard lock(self->mutex_);
		std::vector<std::vector<uint32_t>> slices;
		for (int k = 0; k < record->iNumSlices; k++) {
			uint32_t table;
			std::memcpy(&table,
			            record->pCmdList->pVirtualAddr[record->iCore] +
			                    size_t(k) * AL_CMD_LIST_BLOCK_SIZE +
			                    4 * kStreamSizesWord,
			            4);
			const size_t count = size_t(self->ctb_rows_);
			const uint8_t *words = self->bus_.at(table, count * 4);
			if (!words) {
				ADD_FAILURE() << "slice " << k << "'s stream sizes are off the bus";
				return;
			}
			slices.emplace_back(count);
			std::memcpy(slices.back().data(), words, count * 4);
		}
		self->pictures_.push_back(slices);
	}

	std::mutex mutex_;
	plat::sim::PhysBus bus_{plat::sim::ZvpuBusWindow::from_root()};
	int ctb_rows_ = 0;
	std::vector<std::vector<std::vector<uint32_t>>> pictures_;
};

using WavefrontStreamTest = LibraryStreamRig;

// One core codes every row: each row after a slice's first starts from the contexts after the
// second CTB above, and the slice header's entry points, which the channel takes from the core's
// stream-size words, let a decoder find each row's substream. The channel cuts about one slice
// per CTB row, so only slices of two rows carry an entry point; heights between CTB rows make
// some.
TEST_F(WavefrontStreamTest, BothDecodersRebuildTheRecsAndFindEachRowFromItsEntryPoint)
{
	struct Case {
		const char *name;
		int width;
		int height;
		size_t slices;
	} cases[] = {
	        // 4 rows in 3 slices.
	        {"200x120", 200, 120, 3},
	        // 8 rows in 7 slices, the last row 8 lines high.
	        {"136x232", 136, 232, 7},
	        // The narrowest picture the scheduler gives a wavefront channel.
	        {"136x88", 136, 88, 2},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		TEncSettings settings = channel(kHevcMain, c.width, c.height);
		settings.tChParam[0].eEncTools |= kWpp;
		settings.tChParam[0].uNumCore = 1;
		RowWords row_words;
		Made made =
		        make(settings, smooth_pictures(c.width, c.height, kPictures), kHevcMinCu,
		             {}, [&](AL_HEncoder encoder, size_t n) {
			             if (n == 0)
				             row_words.watch(scheduler(), encoder, ctbs(c.height));
		             });
		EXPECT_EQ(made.errors, 0u);
		ASSERT_EQ(made.recs.size(), size_t(kPictures));
		expect_decoded_as_recs(made, 1, c.width, c.height);
		expect_dec265_decoded_as_recs(made, c.width, c.height);
		if (!have_tool(kFfmpeg))
			continue;
		const TracedStream traced = trace_stream(gather(made.streams));
		const auto words = row_words.pictures();
		ASSERT_EQ(traced.pictures.size(), size_t(kPictures));
		ASSERT_EQ(words.size(), size_t(kPictures));
		const int64_t width = ctbs(c.width);
		for (size_t n = 0; n < traced.pictures.size(); n++) {
			const std::vector<TracedSlice> &slices = traced.pictures[n];
			ASSERT_EQ(slices.size(), c.slices) << "picture " << n;
			ASSERT_EQ(words[n].size(), c.slices) << "picture " << n;
			for (size_t k = 0; k < slices.size(); k++) {
				const int64_t first = slices[k].address / width;
				const int64_t end = k + 1 < slices.size()
				                            ? slices[k + 1].address / width
				                            : int64_t(ctbs(c.height));
				std::vector<int64_t> rows, sizes;
				for (int64_t r = first; r < end; r++) {
					const uint32_t word = words[n][k][size_t(r - first)];
					rows.push_back(word >> kRowShift);
					if (r + 1 < end)
						sizes.push_back(word & kRowBytes);
				}
				std::vector<int64_t> expected_rows;
				for (int64_t r = first; r < end; r++)
					expected_rows.push_back(r);
				EXPECT_EQ(rows, expected_rows)
				        << "picture " << n << ", slice " << k;
				EXPECT_EQ(slices[k].entry_points, sizes)
				        << "picture " << n << ", slice " << k;
			}
		}
	}
	EXPECT_THAT(device().violations(), testing::IsEmpty());
}

// A channel of CORES tile columns on a device of as many mosaic cores, which code tiles.
struct TileLayout {
	const char *name;
	int cores;
	int width;
	int height;
	uint16_t slices;
	// The PPS's column widths, all but the last, in CTBs: cut on 64-pixel bounds.
	std::vector<int64_t> widths;
};

void PrintTo(const TileLayout &layout, std::ostream *out)
{
	*out << layout.name;
}

plat::sim::ZvpuConfig mosaic_cores(int cores)
{
	plat::sim::ZvpuConfig config = mosaic_config();
	config.encoder_cores = cores;
	return config;
}

class TiledStreamTest : public LibraryStreamRig, public testing::WithParamInterface<TileLayout> {
protected:
	TiledStreamTest() : LibraryStreamRig(mosaic_cores(GetParam().cores)) {}
};

// Each core codes its column of every slice from fresh contexts at its own place in the slice's
// window; the channel puts the columns one after the other behind the slice header, whose entry
// points give each column's start, and the PPS lists the grid the channel laid out.
TEST_P(TiledStreamTest, BothDecodersRebuildTheRecsFromTheChannelsColumns)
{
	const TileLayout &layout = GetParam();
	TEncSettings settings = channel(kHevcMain, layout.width, layout.height);
	settings.tChParam[0].uNumCore = uint8_t(layout.cores);
	settings.tChParam[0].uNumSlices = layout.slices;
	Made made =
	        make(settings, smooth_pictures(layout.width, layout.height, kPictures), kHevcMinCu);
	EXPECT_EQ(made.errors, 0u);
	ASSERT_EQ(made.recs.size(), size_t(kPictures));
	expect_decoded_as_recs(made, 1, layout.width, layout.height);
	expect_dec265_decoded_as_recs(made, layout.width, layout.height);
	EXPECT_THAT(device().violations(), testing::IsEmpty());
	if (!have_tool(kFfmpeg))
		return;
	const TracedStream traced = trace_stream(gather(made.streams));
	ASSERT_FALSE(traced.pps_column_widths.empty());
	for (const std::vector<int64_t> &widths : traced.pps_column_widths)
		EXPECT_EQ(widths, layout.widths);
	ASSERT_EQ(traced.pictures.size(), size_t(kPictures));
	for (const std::vector<TracedSlice> &slices : traced.pictures) {
		ASSERT_EQ(slices.size(), size_t(layout.slices));
		for (const TracedSlice &slice : slices)
			EXPECT_EQ(slice.entry_points.size(), size_t(layout.cores - 1));
	}
}

INSTANTIATE_TEST_SUITE_P(
        Layouts, TiledStreamTest,
        testing::Values(TileLayout{"two_columns_of_10", 2, 640, 240, 2, {10}},
                        TileLayout{"two_columns_at_1920", 2, 1920, 128, 1, {30}},
                        TileLayout{"three_columns_at_1920", 3, 1920, 128, 2, {20, 20}},
                        // 15 CTBs a column would not be 64-pixel bounds.
                        TileLayout{"four_columns_at_1920", 4, 1920, 96, 1, {16, 14, 16}}),
        [](const testing::TestParamInfo<TileLayout> &info) { return info.param.name; });

class TwoCoreStreamTest : public LibraryStreamRig {
protected:
	TwoCoreStreamTest() : LibraryStreamRig(mosaic_cores(2)) {}
};

bool is_slice(const Unit &unit)
{
	// HEVC's coded-slice unit types.
	return unit.nal_unit_type <= 21;
}

// Sub-frame latency with two tile columns: each slice, both its columns, goes out in a stream
// buffer of its own as soon as both cores have coded it, every slice once and in picture order.
TEST_F(TwoCoreStreamTest, SubFrameTilesSendEachSliceOnceAndInOrder)
{
	constexpr int kWidth = 640;
	constexpr int kHeight = 240;
	constexpr uint16_t kSlices = 3;
	TEncSettings settings = channel(kHevcMain, kWidth, kHeight);
	TEncChanParam &ch = settings.tChParam[0];
	ch.uNumCore = 2;
	ch.uNumSlices = kSlices;
	ch.bSubframeLatency = 1;
	Made made = make(settings, smooth_pictures(kWidth, kHeight, kPictures), kHevcMinCu);
	EXPECT_EQ(made.errors, 0u);
	ASSERT_EQ(made.recs.size(), size_t(kPictures));
	ASSERT_EQ(made.streams.size(), size_t(kPictures) * kSlices);
	for (size_t b = 0; b < made.streams.size(); b++) {
		const std::vector<Unit> units = split_units(gather({made.streams[b]}), 1);
		EXPECT_EQ(std::count_if(units.begin(), units.end(), is_slice), 1)
		        << "stream buffer " << b;
	}
	expect_decoded_as_recs(made, 1, kWidth, kHeight);
	expect_dec265_decoded_as_recs(made, kWidth, kHeight);
	EXPECT_THAT(device().violations(), testing::IsEmpty());
	if (!have_tool(kFfmpeg))
		return;
	const TracedStream traced = trace_stream(gather(made.streams));
	ASSERT_EQ(traced.pictures.size(), size_t(kPictures));
	for (const std::vector<TracedSlice> &slices : traced.pictures) {
		ASSERT_EQ(slices.size(), size_t(kSlices));
		for (size_t k = 0; k < slices.size(); k++) {
			if (k > 0) {
				EXPECT_GT(slices[k].address, slices[k - 1].address)
				        << "slice " << k;
			}
			EXPECT_EQ(slices[k].entry_points.size(), 1u) << "slice " << k;
		}
	}
}

} // namespace
} // namespace alcodec_test
