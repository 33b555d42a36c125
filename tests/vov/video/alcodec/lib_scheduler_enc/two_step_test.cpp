// Two-step AVC on the simulated encoder's pattern core, driven through the core managers: the
// first step on every core writes its status and its rows of the rec and hands each slice over,
// but writes no stream; the second runs on the first min(cores, slices) cores from their share's
// first block and writes every slice once, in order, into its window, with its status in the
// second step's words.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/zvpu_status.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_utils.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/core_manager.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/enc_slice_param.h"
#include "tests/vov/video/alcodec/lib_scheduler_enc/core_ends.h"
#include "tests/vov/video/alcodec/lib_scheduler_enc/pattern_reading.h"
#include "tests/vov/video/alcodec/support/dma_buffer.h"
#include "tests/vov/video/alcodec/support/zvpu_fixture.h"

namespace {

using alcodec_test::DmaBuffer;
using alcodec_test::Ends;
using alcodec_test::kZvpuPath;
using alcodec_test::ZvpuTest;
using plat::sim::ZvpuConfig;
using testing::ElementsAreArray;

// Four macroblocks wide; one macroblock row per slice.
constexpr uint32_t kTwoStepWidth = 64;
constexpr uint32_t kMacroblocks = kTwoStepWidth / 16;
constexpr uint32_t kSlotBytes = 32;
constexpr uint32_t kHeaderBytes = 32;
constexpr uint32_t kBlockBytes = plat::zvpu::kEntryBytes;

std::string text(const char *format, uint32_t a, uint32_t b)
{
	char buffer[96];
	std::snprintf(buffer, sizeof buffer, format, a, b);
	return buffer;
}

// A picture coded in two steps: every core's list holds one first-step block per slice, and
// block `SliceShareEnd`(cores, slices, k) of core k mod cores carries slice k's second step.
// Slice k's window of ROOM bytes follows the 32 bytes software keeps in front of it for the slice's
// header, in a buffer of its own when asked.
class TwoStepPicture {
public:
	TwoStepPicture(int cores, int slices, uint32_t room, bool buffer_per_slice)
	        : cores_(cores), slices_(slices), room_(room),
	          source_(size_t(kTwoStepWidth) * height() * 3 / 2),
	          rec_(size_t(kTwoStepWidth) * height() * 3 / 2),
	          handover_(size_t(kSlotBytes) * uint32_t(cores * slices)),
	          stream_(size_t(window(slices)), 0xEE)
	{
		for (size_t i = 0; i < source_.bytes().size(); i++)
			source_.data()[i] = uint8_t(i * 7 + 1);
		for (int core = 0; core < cores; core++)
			lists_.push_back(std::make_unique<DmaBuffer>(size_t(slices) * kBlockBytes));
		for (int core = 0; core < cores; core++)
			for (int k = 0; k < slices; k++)
				put_first_step(core, k);
		for (int k = 0; k < slices; k++)
			put_second_step(k, buffer_per_slice);
	}

	uint32_t height() const { return 16 * uint32_t(slices_); }
	DmaBuffer &list(int core) { return *lists_[size_t(core)]; }
	uint32_t *block(int core, int index)
	{
		return list(core).words(size_t(index) * kBlockBytes);
	}
	// The block of core K that carries slice K's second step.
	uint32_t *second_step_block(int k)
	{
		return block(k % cores_,
		             SliceShareEnd(uint8_t(cores_), uint16_t(slices_), uint16_t(k)));
	}
	int first_second_step_block(int core) const
	{
		return SliceShareEnd8(uint8_t(cores_), uint16_t(slices_), uint8_t(core));
	}
	uint32_t source_crc()
	{
		return alcodec_test::crc32_of(
		        {source_.data(), source_.data() + source_.bytes().size()});
	}
	DmaBuffer &stream() { return stream_; }
	// The rec bytes of macroblock row ROW, luma then chroma.
	std::vector<uint8_t> rec_row(int row)
	{
		std::vector<uint8_t> bytes(24 * kTwoStepWidth);
		std::memcpy(bytes.data(), rec_.data() + size_t(row) * 16 * kTwoStepWidth,
		            16 * kTwoStepWidth);
		std::memcpy(bytes.data() + 16 * kTwoStepWidth,
		            rec_.data() + size_t(kTwoStepWidth) * height() +
		                    size_t(row) * 8 * kTwoStepWidth,
		            8 * kTwoStepWidth);
		return bytes;
	}
	uint32_t window(int k) const { return (kHeaderBytes + room_) * uint32_t(k) + kHeaderBytes; }

private:
	TSliceParam slice_param(int k) const
	{
		TSliceParam sp{};
		sp.Codec = 0;
		sp.MinCuSize = 3;
		sp.MaxCuSize = 4;
		sp.MinTuSize = 2;
		sp.MaxTuSize = 2;
		sp.PicWidth = uint16_t(kTwoStepWidth / 8);
		sp.PicHeight = uint16_t(height() / 8);
		sp.LcuWidth = uint16_t(kMacroblocks);
		sp.LcuHeight = uint16_t(slices_);
		sp.LumaBitDepth = sp.ChromaBitDepth = 8;
		sp.ChromaMode = 1;
		sp.SliceQp = 30;
		sp.SliceType = 2;
		sp.UseAllCores = 1;
		sp.NumCore = uint8_t(cores_);
		sp.SliceFirstLcu = uint32_t(k) * kMacroblocks;
		sp.SliceNumRows = 1;
		sp.TileWidth = uint16_t(kMacroblocks);
		sp.NumLcu = kMacroblocks;
		sp.LastSlice = k == slices_ - 1;
		return sp;
	}
	void put_first_step(int core, int k)
	{
		TSliceParam sp = slice_param(k);
		sp.CoreIdx = uint8_t(core);
		uint32_t *w = block(core, k);
		SliceParamToCmdRegsEnc1(&sp, w, nullptr);
		w[32] = source_.phys();
		w[33] = source_.phys() + kTwoStepWidth * height();
		w[34] = kTwoStepWidth;
		w[36] = rec_.phys();
		w[37] = rec_.phys() + kTwoStepWidth * height();
		// One 64x4 tile per pitch.
		w[38] = kTwoStepWidth * 4;
		w[48] = stream_.phys();
		w[52] = handover_.phys() + kSlotBytes * uint32_t(k * cores_ + core);
	}
	void put_second_step(int k, bool buffer_per_slice)
	{
		TSliceParam sp = slice_param(k);
		uint32_t *w = second_step_block(k);
		SliceParamToCmdRegsEnc2(&sp, w);
		w[58] = handover_.phys() + kSlotBytes * uint32_t(k * cores_);
		// Slice k's window either way; with buffers of their own each slice's starts it.
		uint32_t base = buffer_per_slice ? window(k) : 0;
		w[60] = stream_.phys() + base;
		w[61] = uint32_t(stream_.bytes().size()) - base;
		w[62] = window(k) - base;
		w[63] = room_;
	}

	int cores_;
	int slices_;
	uint32_t room_;
	DmaBuffer source_;
	DmaBuffer rec_;
	DmaBuffer handover_;
	DmaBuffer stream_;
	std::vector<std::unique_ptr<DmaBuffer>> lists_;
};

class TwoStepTest : public ZvpuTest {
protected:
	~TwoStepTest() override { destroy_board(); }

	void make_board(int cores, ZvpuConfig::Timing timing = ZvpuConfig::Timing::immediate,
	                bool strict = true)
	{
		destroy_board();
		use_device({.encoder_cores = cores,
		            .work = ZvpuConfig::Work::pattern,
		            .timing = timing,
		            .strict = strict});
		board_ = AL_Board_Create(kZvpuPath);
		ASSERT_NE(board_, nullptr);
		ends_.board = board_;
		regs_mutex_ = Rtos_CreateMutex();
		managers_.assign(size_t(cores), TCoreManager{});
		for (int core = 0; core < cores; core++) {
			AL_CoreManager_InitEnc(&managers_[size_t(core)], {Ends::callback, &ends_},
			                       board_, uint8_t(core), regs_mutex_);
			AL_CoreManager_ClockOn(&managers_[size_t(core)]);
		}
	}
	void destroy_board()
	{
		if (!board_)
			return;
		for (TCoreManager &manager : managers_)
			AL_CoreManager_Deinit(&manager);
		AL_Board_Destroy(board_);
		Rtos_DeleteMutex(regs_mutex_);
		board_ = nullptr;
		std::lock_guard lock(ends_.mutex);
		ends_.ends.clear();
	}
	void start_first_steps(TwoStepPicture &picture, int cores)
	{
		for (int core = 0; core < cores; core++) {
			AL_CoreManager_EnableEnc1Int(&managers_[size_t(core)]);
			StartEncodeWithCommandList(&managers_[size_t(core)],
			                           picture.list(core).phys(),
			                           picture.list(core).data(), 0);
		}
	}
	void start_second_steps(TwoStepPicture &picture, int cores)
	{
		for (int core = 0; core < cores; core++) {
			uint32_t offset =
			        uint32_t(picture.first_second_step_block(core)) * kBlockBytes;
			AL_CoreManager_EnableEnc2Int(&managers_[size_t(core)]);
			AL_CoreManager_StartEnc2(&managers_[size_t(core)],
			                         picture.list(core).phys() + offset,
			                         picture.list(core).data() + offset);
		}
	}
	// The device's log lines that start with PREFIX, in order.
	std::vector<std::string> logged_with(const std::string &prefix)
	{
		std::vector<std::string> lines;
		for (const std::string &line : device().log().texts())
			if (line.rfind(prefix, 0) == 0)
				lines.push_back(line);
		return lines;
	}

	TIpCtrl *board_ = nullptr;
	AL_Mutex regs_mutex_ = nullptr;
	std::vector<TCoreManager> managers_;
	Ends ends_;
};

TEST_F(TwoStepTest, SecondStepWritesEverySliceOnceInOrder)
{
	struct Row {
		int cores, slices;
		bool buffer_per_slice;
		uint32_t room;
	};
	for (const Row &row : std::vector<Row>{
	             {2, 4, false, 512},
	             {2, 3, false, 512},
	             // Two slices on three cores: the second step runs on two.
	             {3, 2, false, 512},
	             {4, 1, false, 512},
	             // A buffer per slice: an interrupt per slice of the second step.
	             {2, 4, true, 512},
	             // Windows too small for the slices: cut at their room, bit 31 set.
	             {2, 2, false, 96},
	     }) {
		SCOPED_TRACE(
		        text("%u cores, %u slices", uint32_t(row.cores), uint32_t(row.slices)));
		SCOPED_TRACE(row.buffer_per_slice ? "buffer per slice" : "one buffer");
		make_board(row.cores);
		TwoStepPicture picture(row.cores, row.slices, row.room, row.buffer_per_slice);
		start_first_steps(picture, row.cores);
		ASSERT_TRUE(ends_.wait_count(size_t(row.cores)));
		int second = std::min(row.cores, row.slices);
		start_second_steps(picture, second);
		size_t second_ends = row.buffer_per_slice ? size_t(row.slices) : size_t(second);
		ASSERT_TRUE(ends_.wait_count(size_t(row.cores) + second_ends));

		std::vector<std::string> starts;
		for (int core = 0; core < row.cores; core++)
			starts.push_back(text("start core %u list 0x%08x", uint32_t(core),
			                      picture.list(core).phys()));
		for (int core = 0; core < second; core++)
			starts.push_back(
			        text("start second step core %u list 0x%08x", uint32_t(core),
			             picture.list(core).phys() +
			                     uint32_t(picture.first_second_step_block(core)) *
			                             kBlockBytes));
		EXPECT_THAT(logged_with("start"), ElementsAreArray(starts));
		{
			std::lock_guard lock(ends_.mutex);
			ASSERT_EQ(ends_.ends.size(), size_t(row.cores) + second_ends);
			for (size_t i = 0; i < ends_.ends.size(); i++) {
				bool first_step = i < size_t(row.cores);
				EXPECT_EQ(ends_.ends[i].slot, first_step ? 0 : 1) << i;
				EXPECT_LT(ends_.ends[i].core, first_step ? row.cores : second) << i;
			}
		}
		// Core c's first step, the device's start c + 1, fills the rows r with r mod cores
		// = c.
		for (int k = 0; k < row.slices; k++)
			EXPECT_THAT(picture.rec_row(k), testing::Each(uint8_t(k % row.cores + 1)))
			        << "macroblock row " << k;
		for (int core = 0; core < row.cores; core++)
			for (int k = 0; k < row.slices; k++)
				EXPECT_EQ(picture.block(core, k)[plat::zvpu::kStatusStreamSize / 4],
				          0u)
				        << "the first step writes no stream";

		for (int k = 0; k < row.slices; k++) {
			SCOPED_TRACE(text("slice %u of %u", uint32_t(k), uint32_t(row.slices)));
			uint32_t status =
			        picture.second_step_block(k)[plat::zvpu::kStatusEnc2StreamSize / 4];
			uint32_t bytes = status & plat::zvpu::kStreamBytesMask;
			// The pattern's 64 bytes and their escapes leave less than 64 of a small
			// room.
			bool cut = row.room < 256;
			EXPECT_EQ((status & plat::zvpu::kStreamOverflowBit) != 0, cut);
			if (cut)
				EXPECT_EQ(bytes, row.room);
			else
				EXPECT_GE(bytes, 64u);
			auto window = picture.stream().bytes().subspan(picture.window(k), row.room);
			uint32_t tail = 0;
			plat::sim::PatternTag tag = alcodec_test::read_tag(
			        alcodec_test::unescape(window.first(bytes), 0), 0, tail);
			EXPECT_EQ(tag.magic, plat::sim::kPatternTagMagic);
			EXPECT_EQ(tag.slice, uint32_t(k));
			EXPECT_EQ(tag.source_crc, picture.source_crc());
			EXPECT_TRUE(std::all_of(window.begin() + bytes, window.end(),
			                        [](uint8_t b) { return b == 0xEE; }))
			        << "nothing past the slice";
		}
		std::vector<std::string> latches = logged_with("latch ");
		EXPECT_EQ(std::count_if(latches.begin(), latches.end(),
		                        [](const std::string &line) {
			                        return std::stoi(line.substr(6)) % 4 == 2;
		                        }),
		          long(second_ends))
		        << "one second-step interrupt per core, or per slice";
	}
}

// Sub-frame latency: six slices in buffers of their own on two cores, core 1 stepped first.
// Each core's second step interrupts once per slice, each end latched once the one before is
// collected, so none merges; the step shows running until its last end.
TEST_F(TwoStepTest, SliceEndsOfTwoCoresAreEachDelivered)
{
	make_board(2, ZvpuConfig::Timing::manual);
	TwoStepPicture picture(2, 6, 512, true);
	start_first_steps(picture, 2);
	ASSERT_TRUE(device().step(1));
	ASSERT_TRUE(device().step(0));
	ASSERT_TRUE(ends_.wait_count(2));
	start_second_steps(picture, 2);
	ASSERT_TRUE(device().step(1));
	ASSERT_TRUE(device().wait_for_event("deliver 6"));
	ASSERT_TRUE(device().step(0));
	ASSERT_TRUE(ends_.wait_count(8));
	ASSERT_TRUE(device().wait_for_log([](const std::vector<std::string> &texts) {
		return std::count(texts.begin(), texts.end(), "deliver 2") == 3 &&
		       std::count(texts.begin(), texts.end(), "deliver 6") == 3;
	}));
	std::lock_guard lock(ends_.mutex);
	ASSERT_EQ(ends_.ends.size(), 8u);
	EXPECT_EQ(ends_.ends[2].core, 1) << "core 1, stepped first, ends first";
	for (int core : {0, 1}) {
		std::vector<uint32_t> running;
		for (const Ends::End &end : ends_.ends)
			if (end.core == core && end.slot == 1)
				running.push_back(end.running);
		ASSERT_EQ(running.size(), 3u) << core;
		EXPECT_EQ(running[0] & 0x10u, 0x10u) << "its last slice is still to come";
		EXPECT_EQ(running[2] & 0x10u, 0u);
	}
	for (int k = 0; k < 6; k++) {
		uint32_t status =
		        picture.second_step_block(k)[plat::zvpu::kStatusEnc2StreamSize / 4];
		EXPECT_GE(status & plat::zvpu::kStreamBytesMask, 64u) << k;
	}
}

// A second step started before every core's first step handed its slices over writes nothing
// and reports each slice cut, so the picture fails rather than carrying empty slices.
TEST_F(TwoStepTest, SecondStepWithoutTheFirstReportsTheSlicesCut)
{
	make_board(2, ZvpuConfig::Timing::immediate, false);
	TwoStepPicture picture(2, 2, 512, false);
	// Core 1's first step never runs.
	AL_CoreManager_EnableEnc1Int(&managers_[0]);
	StartEncodeWithCommandList(&managers_[0], picture.list(0).phys(), picture.list(0).data(),
	                           0);
	ASSERT_TRUE(ends_.wait_count(1));
	start_second_steps(picture, 2);
	ASSERT_TRUE(ends_.wait_count(3));
	for (int k = 0; k < 2; k++) {
		uint32_t status =
		        picture.second_step_block(k)[plat::zvpu::kStatusEnc2StreamSize / 4];
		EXPECT_EQ(status, plat::zvpu::kStreamOverflowBit) << k;
	}
	EXPECT_EQ(logged_with("ignored: core 0: second step of a slice the first step of core 1 "
	                      "did not hand over")
	                  .size(),
	          1u);
	EXPECT_TRUE(std::all_of(picture.stream().bytes().begin(), picture.stream().bytes().end(),
	                        [](uint8_t b) { return b == 0xEE; }));
}

} // namespace
