// The core managers on the simulated encoder: the register sequences they write, the interrupt
// that ends a zero-work command list, the status read back, and the interrupt mask under two
// threads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/sim/phys_memory.h"
#include "platform/zvpu_status.h"
#include "src/vov/video/alcodec/lib_fpga/board_mips.h"
#include "src/vov/video/alcodec/lib_fpga/ip_ctrl.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/clock_group.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/core_manager.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/core_resource.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/core_setup.h"
#include "tests/vov/video/alcodec/lib_scheduler_enc/core_ends.h"
#include "tests/vov/video/alcodec/support/zvpu_fixture.h"

namespace {

using alcodec_test::Ends;
using alcodec_test::kZvpuPath;
using alcodec_test::ZvpuTest;
using plat::sim::ZvpuConfig;
using testing::ElementsAre;
using testing::ElementsAreArray;

// Runs encoder and JPEG core managers against a simulated device and compares its event log,
// register values and end callbacks with what each call should cause. A test makes the board,
// initialises a manager on it, turns its clock on, unmasks its interrupt and starts a list or a
// JPEG block. With manual timing the test then steps the core to end the job, and Ends collects
// the callbacks it waits for. Interrupts are latched first and delivered once unmasked, so the log
// tells the two apart. Core lists, clock groups, core resources and interrupt release are checked
// without the device.
std::string hex_event(const char *format, uint32_t value)
{
	char text[64];
	std::snprintf(text, sizeof text, format, value);
	return text;
}

// A command list in contiguous memory, one 512-byte entry per slice.
class CmdList {
public:
	// The memory is cleared, so a word the test does not set reads as 0 and no entry carries the
	// last-slice bit until a test puts it there.
	explicit CmdList(int entries)
	        : allocator_(createDmaAllocator(kZvpuPath)),
	          handle_(allocator_->vtable->pfnAlloc(allocator_, size_t(entries) * 512)),
	          entries_(entries)
	{
		std::memset(virt(), 0, size_t(entries) * 512);
	}
	~CmdList() { allocator_->vtable->pfnFree(allocator_, handle_); }

	uint8_t *virt() { return allocator_->vtable->pfnGetVirtualAddr(allocator_, handle_); }
	uint32_t phys() { return allocator_->vtable->pfnGetPhysicalAddr(allocator_, handle_); }
	// Entries are 512 bytes apart, so entry 2 starts at byte 1024, word 256 of the list. The index
	// is not checked against entries().
	uint32_t *words(int entry) { return reinterpret_cast<uint32_t *>(virt() + 512 * entry); }
	int entries() const { return entries_; }

private:
	// Must stay declared before handle_, whose initialiser allocates through it.
	TAllocator *allocator_;
	AL_HANDLE handle_;
	int entries_;
};

// Holds one board, one manager and the end callbacks for a test; the device itself comes from the
// base fixture.
class CoreManagerTest : public ZvpuTest {
protected:
	void make_board()
	{
		board_ = AL_Board_Create(kZvpuPath);
		ASSERT_NE(board_, nullptr);
		// Ends::callback reads the running register through this pointer, so it has to be set
		// before an interrupt can arrive.
		ends_.board = board_;
		regs_mutex_ = Rtos_CreateMutex();
	}
	~CoreManagerTest() override
	{
		if (board_) {
			// The manager gives up its interrupts through the board, so it goes first; the mutex
			// both used goes last.
			AL_CoreManager_Deinit(&manager_);
			AL_Board_Destroy(board_);
		}
		if (regs_mutex_)
			Rtos_DeleteMutex(regs_mutex_);
	}
	void init_encoder()
	{
		make_board();
		AL_CoreManager_InitEnc(&manager_, {Ends::callback, &ends_}, board_, 0, regs_mutex_);
		AL_CoreManager_ClockOn(&manager_);
	}
	// first is the log's length at an earlier moment, so the result holds what was logged after
	// it.
	std::vector<std::string> log_since(size_t first)
	{
		auto texts = device().log().texts();
		return {texts.begin() + long(first), texts.end()};
	}

	// Creates the mutex on first use, for tests that build their own boards and managers; the
	// destructor deletes it.
	AL_Mutex regs_mutex()
	{
		if (!regs_mutex_)
			regs_mutex_ = Rtos_CreateMutex();
		return regs_mutex_;
	}

	TIpCtrl *board_ = nullptr;
	AL_Mutex regs_mutex_ = nullptr;
	TCoreManager manager_ = {};
	Ends ends_;
};

TEST_F(CoreManagerTest, InitEncResetsAndClears)
{
	make_board();
	// Taken after the board exists, so that writes made while creating it stay out of the
	// comparison.
	size_t first = device().log().texts().size();
	AL_CoreManager_InitEnc(&manager_, {Ends::callback, &ends_}, board_, 0, regs_mutex_);
	// Core 0's registers start at 0x8200, so 0x83f0 is its offset 0x1F0, written three times in
	// this order. The last two writes go to registers below the range of the cores.
	EXPECT_THAT(log_since(first),
	            ElementsAre("write 0x83f0 = 0x1", "write 0x83f0 = 0x2", "write 0x83f0 = 0x4",
	                        "write 0x8018 = 0xffffff", "write 0x8054 = 0x80"));
	EXPECT_THAT(std::vector<int32_t>(manager_.iCodecs, manager_.iCodecs + manager_.iNumCodecs),
	            ElementsAre(1, 0));
}

// With one encoder core the JPEG core is index 1: registers 0x8400 on, interrupt 4.
TEST_F(CoreManagerTest, JpegCoreRunsOnIndexOne)
{
	make_board();
	size_t first = device().log().texts().size();
	AL_CoreManager_InitJpeg(&manager_, {Ends::callback, &ends_}, board_, 1, 1, regs_mutex_);
	EXPECT_THAT(log_since(first), ElementsAre()) << "the JPEG core is set up without writes";
	AL_CoreManager_ClockOn(&manager_);
	CmdList block(1);
	// Different values show that word i goes to register 0x8400 + 4i and that none are swapped.
	for (int i = 0; i < 11; i++)
		block.words(0)[i] = 0x100 + i;
	AL_CoreManager_EnableEnc1Int(&manager_);
	// Taken again after unmasking, so that the mask write is not part of the start sequence.
	first = device().log().texts().size();
	AL_CoreManager_StartJpeg(&manager_, block.words(0));
	// The order matters: 0x85f0 is written first, then the eleven words, and 0x85e4 last, because
	// that write starts the core.
	std::vector<std::string> expected = {"write 0x85f0 = 0x1"};
	for (int i = 0; i < 11; i++)
		expected.push_back(hex_event("write 0x84%02x", 4 * i) +
		                   hex_event(" = 0x%x", 0x100 + i));
	expected.push_back("write 0x85e4 = 0x1");
	expected.push_back("start jpeg core 1");
	EXPECT_THAT(log_since(first), ElementsAreArray(expected));
	ASSERT_TRUE(device().step(1));
	ASSERT_TRUE(ends_.wait_count(1));
	EXPECT_EQ(ends_.ends[0].core, 1);
	EXPECT_EQ(ends_.ends[0].slot, 0);
	TEncHwStatus status;
	AL_EncHwStatus_Reset(&status);
	// Set beforehand to show that reading the status clears it.
	status.bStreamFull = 1;
	AL_CoreManager_ReadJpegStatus(&manager_, &status);
	EXPECT_EQ(status.uNumBytes, 0u);
	EXPECT_EQ(status.bStreamFull, 0);
	EXPECT_EQ(logged("deliver 4"), 1u);
}

// With N encoder cores each ends its list on interrupt 4c and the JPEG core is index N: registers
// 0x8200 + 0x200 N, interrupt 4N. A fifth encoder core does not exist.
TEST_F(CoreManagerTest, EncoderCoresAndTheJpegCoreAfterThem)
{
	for (int n = 1; n <= 4; n++) {
		SCOPED_TRACE(n);
		// Each pass gets a device of its own with n encoder cores, so the delivery counts below
		// start from zero.
		use_device({.encoder_cores = n, .timing = ZvpuConfig::Timing::manual});
		TIpCtrl *board = AL_Board_Create(kZvpuPath);
		ASSERT_NE(board, nullptr);
		Ends ends;
		ends.board = board;
		std::vector<TCoreManager> managers(size_t(n) + 1);
		// One list serves all encoder cores, as each core is given the same address and the list
		// holds a single last slice.
		CmdList list(1);
		list.words(0)[0] = plat::zvpu::kLastSliceBit;
		for (int c = 0; c < n; c++) {
			AL_CoreManager_InitEnc(&managers[c], {Ends::callback, &ends}, board,
			                       uint8_t(c), regs_mutex());
			AL_CoreManager_ClockOn(&managers[c]);
			AL_CoreManager_EnableEnc1Int(&managers[c]);
			StartEncodeWithCommandList(&managers[c], list.phys(), list.virt(), 0);
		}
		TCoreManager &jpeg = managers[size_t(n)];
		AL_CoreManager_InitJpeg(&jpeg, {Ends::callback, &ends}, board, n, uint8_t(n),
		                        regs_mutex());
		AL_CoreManager_ClockOn(&jpeg);
		AL_CoreManager_EnableEnc1Int(&jpeg);
		CmdList block(1);
		size_t first = device().log().texts().size();
		AL_CoreManager_StartJpeg(&jpeg, block.words(0));
		auto texts = log_since(first);
		EXPECT_THAT(texts,
		            testing::Contains(hex_event("write 0x%04x = 0x1",
		                                        0x8200 + 0x200 * uint32_t(n) + 0x1E4)));
		EXPECT_THAT(texts, testing::Contains("start jpeg core " + std::to_string(n)));
		// The cores end in the reverse of their start order, JPEG first, so an end must be matched
		// by its core number and not by its position.
		for (int c = n; c >= 0; c--)
			ASSERT_TRUE(device().step(c));
		ASSERT_TRUE(ends.wait_count(size_t(n) + 1));
		std::vector<int> cores;
		for (const Ends::End &end : ends.ends)
			cores.push_back(end.core);
		// Callbacks may be recorded in another order than the cores' numbers; once sorted, entry c
		// must be core c, which also rules out a core ending twice.
		std::sort(cores.begin(), cores.end());
		for (int c = 0; c <= n; c++) {
			EXPECT_EQ(cores[size_t(c)], c);
			EXPECT_EQ(logged("deliver " + std::to_string(4 * c)), 1u);
		}
		// The managers release their interrupts through this board, so they go before it is
		// destroyed.
		for (TCoreManager &manager : managers)
			AL_CoreManager_Deinit(&manager);
		AL_Board_Destroy(board);
	}
	// One core fewer or more than the supported range makes open fail with ENODEV and records one
	// violation.
	for (int cores : {0, 5}) {
		plat::sim::EncoderDevice refused(ZvpuConfig{.encoder_cores = cores});
		EXPECT_EQ(refused.open(0), -1);
		EXPECT_EQ(errno, ENODEV);
		EXPECT_THAT(refused.violations(), testing::SizeIs(1)) << cores;
	}
}

TEST_F(CoreManagerTest, StartWritesTheListPairOnly)
{
	init_encoder();
	CmdList list(1);
	list.words(0)[0] = plat::zvpu::kLastSliceBit;
	// The memory board may already hold flushes from earlier work, so the test counts from here.
	size_t flushes = alcodec_test::memory_board().rmem().flushes().size();
	size_t first = device().log().texts().size();
	StartEncodeWithCommandList(&manager_, list.phys(), list.virt(), 0);
	// The running register is read first, the list's physical address goes to 0x83e0, and the
	// write of 2 to 0x83e4 comes last and starts the core.
	EXPECT_THAT(log_since(first),
	            ElementsAre("read 0x83f8 = 0x0", hex_event("write 0x83e0 = 0x%x", list.phys()),
	                        "write 0x83e4 = 0x2",
	                        hex_event("start core 0 list 0x%08x", list.phys())));
	auto recorded = alcodec_test::memory_board().rmem().flushes();
	// One flush covers the list, by its virtual address, while the core is given the physical one.
	ASSERT_EQ(recorded.size(), flushes + 1);
	EXPECT_EQ(recorded.back().vaddr, reinterpret_cast<uintptr_t>(list.virt()));
	EXPECT_EQ(recorded.back().size, int32_t(AL_CORE_CMD_FLUSH_SIZE));
	EXPECT_EQ(manager_.pEnc1CmdBuffer, list.virt());
}

TEST_F(CoreManagerTest, ClockCommandKeepsTheOtherBits)
{
	init_encoder();
	// Bits outside the clock command are set first so that a plain overwrite of the register would
	// show.
	board_->vtable->pfnWriteRegister(board_, 0x83f4, 0xF0);
	SetClockCommand(&manager_, 1, 5);
	EXPECT_EQ(device().peek(0x83f4), 0xF1u);
	AL_CoreManager_ClockOff(&manager_);
	EXPECT_EQ(device().peek(0x83f4), 0xF0u);

	TCoreSetupList listed = {};
	AL_CoreManager_ClockOnIfListed(&manager_, &listed);
	EXPECT_EQ(device().peek(0x83f4), 0xF0u) << "an empty list leaves the clock";
	// The manager drives core 0, so an entry for core 0 makes the listed variants act.
	CoreSetupList_Add(&listed, 0, 0);
	AL_CoreManager_ClockOnIfListed(&manager_, &listed);
	EXPECT_EQ(device().peek(0x83f4), 0xF1u);
	AL_CoreManager_ClockOffIfListed(&manager_, &listed);
	EXPECT_EQ(device().peek(0x83f4), 0xF0u);
}

TEST_F(CoreManagerTest, EnableInterruptsSetsTheRunsBits)
{
	struct Row {
		uint8_t core;
		int num_core;
		bool enc2_only, enc1, enc2;
		uint32_t before, after;
	};
	init_encoder();
	// Core c has its Enc1 bit at 4c and its Enc2 bit at 4c + 2. Two cores with both stages give
	// 0x1 + 0x10 for Enc1 and 0x4 for the first core's Enc2, together 0x15. With Enc2 alone both
	// cores get that bit, 0x4 + 0x40 = 0x44.
	for (const Row &row : std::vector<Row>{
	             {0, 2, false, true, true, 0, 0x15},    // Enc2 of the first core only
	             {0, 2, false, false, true, 0, 0x44},   // Enc2 of every core
	             {0, 2, true, true, true, 0x11, 0x44},  // Enc2 only: Enc1 bits cleared
	             {1, 1, false, true, false, 0x1, 0x11}, // other bits kept
	             {0, 3, false, true, false, 0x0, 0x111},
	     }) {
		board_->vtable->pfnWriteRegister(board_, 0x8014, row.before);
		// The index is changed in place to move the run's first core without a new set-up.
		manager_.uCoreIndex = row.core;
		AL_CoreManager_EnableInterrupts(&manager_, row.num_core, row.enc2_only, row.enc1,
		                                row.enc2);
		EXPECT_EQ(device().peek(0x8014), row.after) << int(row.core) << " " << row.num_core;
	}
	// Put back because the fixture's deinit picks the interrupts to silence by this index.
	manager_.uCoreIndex = 0;
}

TEST(CoreSetup, ListsAndSteps)
{
	TCoreSetupList list = {};
	EXPECT_TRUE(CoreSetupList_IsEmpty(&list));
	CoreSetupList_Add(&list, 0, 1);
	EXPECT_FALSE(CoreSetupList_IsEmpty(&list));

	TEncChanParam param = {};
	param.uNumCore = 3;
	param.uNumSlices = 2;
	// Room for two, since the two-stage variant fills a second set-up.
	TCoreSetup setups[2];
	AL_PFN_CoreSetup single = nullptr;
	AL_GetSingleStageCoreSetup(&single);
	// One stage means one set-up, with all three cores in slot 0 and none in slot 1.
	ASSERT_EQ(single(&param, setups), 1);
	EXPECT_EQ(setups[0].tCores.iCount, 3);
	EXPECT_EQ(setups[0].iNumCoreSlot0, 3);
	EXPECT_EQ(setups[0].iNumCoreSlot1, 0);
	EXPECT_EQ(setups[0].tClockCores.tStages[2].iCore, 2);
	AL_PFN_CoreSetup two = nullptr;
	AL_GetTwoStageCoreSetup(&two);
	// The second set-up is for stage 1 alone: slot 0 is empty and slot 1 has two cores, equal here
	// to the slice count and not to the three cores.
	ASSERT_EQ(two(&param, setups), 2);
	EXPECT_EQ(setups[1].iNumCoreSlot0, 0);
	EXPECT_EQ(setups[1].iNumCoreSlot1, 2);
	EXPECT_EQ(setups[1].tCores.iCount, 2);
	EXPECT_EQ(setups[1].tCores.tStages[1].iStage, 1);
}

// A zero-work core ends a 3-slice list with one interrupt, after its running bit cleared, and
// leaves the command words as software wrote them.
TEST_F(CoreManagerTest, ZeroWorkListEndsWithOneInterrupt)
{
	// With this configuration the job ends by itself, so the test does not step the core.
	use_device({});
	init_encoder();
	CmdList list(3);
	// Each of the first 64 words gets a value of its own, such as 0xA5000103 for word 3 of entry
	// 1, so a stray write by the core would show.
	for (int entry = 0; entry < 3; entry++)
		for (int word = 0; word < 64; word++)
			list.words(entry)[word] = 0xA5000000u | uint32_t(entry << 8 | word);
	for (int entry = 0; entry < 3; entry++) {
		// The pattern must not decide where the list ends: the bit is cleared everywhere and then
		// set in the last entry alone.
		list.words(entry)[0] &= ~plat::zvpu::kLastSliceBit;
		// The QP sits in the upper half of word 3, so the slices carry 30, 31 and 32, the range
		// the status must report.
		list.words(entry)[3] = uint32_t(30 + entry) << 16;
		// TileWidth - 1 and SliceNumRows - 1: 1x1, 2x3, 40x1 LCUs.
		list.words(entry)[7] = std::vector<uint32_t>{0x0, 0x2001, 0x27}[entry];
		// One stream buffer for the picture: one interrupt for the list.
		list.words(entry)[48] = 0xA5000030u;
	}
	list.words(2)[0] |= plat::zvpu::kLastSliceBit;
	// Copied after the last edit, so that the comparison sees changes made by the core and not by
	// the test.
	std::vector<uint8_t> before(list.virt(), list.virt() + 3 * 512);
	AL_CoreManager_EnableEnc1Int(&manager_);
	StartEncodeWithCommandList(&manager_, list.phys(), list.virt(), 0);
	ASSERT_TRUE(ends_.wait_count(1));
	// The callback can be seen before its delivery is in the log, and the count at the end of this
	// test needs that entry.
	ASSERT_TRUE(device().wait_for_event("deliver 0"));
	EXPECT_EQ(ends_.ends[0].core, 0);
	EXPECT_EQ(ends_.ends[0].slot, 0);
	EXPECT_EQ(ends_.ends[0].running, 0u);
	EXPECT_EQ(logged("job core 0 slices 3 bytes 0"), 1u);
	// The 256 bytes compared are the 64 words filled above; the rest of each entry is left out.
	for (int entry = 0; entry < 3; entry++)
		EXPECT_EQ(std::memcmp(list.virt() + 512 * entry, before.data() + 512 * entry, 256),
		          0)
		        << entry;
	TEncHwStatus status;
	AL_EncHwStatus_Reset(&status);
	AL_CoreManager_ReadStatus(&manager_, &status);
	EXPECT_EQ(status.uNumBytes, 0u);
	// The LCUs of all slices add up: 1 + 6 + 40 = 47.
	EXPECT_EQ(status.uTotal, 1u * 1 + 2 * 3 + 40 * 1);
	EXPECT_EQ(status.iMinQP, 30);
	EXPECT_EQ(status.iMaxQP, 32);
	EXPECT_EQ(logged("deliver 0"), 1u);
}

TEST_F(CoreManagerTest, MaskedEndArrivesOnUnmaskAndResetDropsIt)
{
	init_encoder();
	CmdList list(1);
	list.words(0)[0] = plat::zvpu::kLastSliceBit;
	// Enc1 is still masked here, so the end is latched but not delivered until the unmask below.
	StartEncodeWithCommandList(&manager_, list.phys(), list.virt(), 0);
	ASSERT_TRUE(device().step(0));
	ASSERT_TRUE(device().wait_for_event("latch 0"));
	EXPECT_EQ(logged("deliver 0"), 0u);
	AL_CoreManager_EnableEnc1Int(&manager_);
	ASSERT_TRUE(ends_.wait_count(1));

	// The interrupt is now unmasked, so an end of this run would reach the callback. The reset
	// comes before the step, and the step then finds nothing to finish.
	StartEncodeWithCommandList(&manager_, list.phys(), list.virt(), 0);
	AL_CoreManager_ResetCore(&manager_);
	EXPECT_FALSE(device().step(0));
	EXPECT_EQ(logged("abort core 0"), 1u);
	EXPECT_EQ(device().peek(0x83f8), 0u);
	// A third start shows that the core works after a reset; of three runs, two are delivered.
	StartEncodeWithCommandList(&manager_, list.phys(), list.virt(), 0);
	ASSERT_TRUE(device().step(0));
	ASSERT_TRUE(ends_.wait_count(2));
	EXPECT_EQ(logged("deliver 0"), 2u) << "the aborted run never interrupted";
}

// A list interrupts per slice when its slices name stream buffers of their own (or when told to),
// else once; each slice's latch waits until the one before is collected, and the core shows
// running until its last end.
TEST_F(CoreManagerTest, SliceInterruptsFollowTheStreamBuffers)
{
	using Mode = ZvpuConfig::SliceInterrupts;
	struct Row {
		const char *name;
		Mode mode;
		bool own_buffers;
		size_t ends;
	};
	for (const Row &row : std::vector<Row>{
	             {"inferred per slice", Mode::infer, true, 3},
	             {"inferred per list", Mode::infer, false, 1},
	             {"forced per list", Mode::per_list, true, 1},
	             {"forced per slice", Mode::per_slice, false, 3},
	     }) {
		SCOPED_TRACE(row.name);
		// From the second row on, the previous board is taken down in the destructor's order,
		// since init_encoder overwrites these pointers.
		if (board_) {
			AL_CoreManager_Deinit(&manager_);
			AL_Board_Destroy(board_);
			Rtos_DeleteMutex(regs_mutex_);
		}
		// The waits below count from zero, so ends of the previous row must not remain.
		ends_.ends.clear();
		use_device({.slice_interrupts = row.mode});
		init_encoder();
		CmdList list(3);
		// Word 48 names the stream buffer: 0x1000, 0x2000 and 0x3000 when each slice has its own,
		// 0x1000 three times when they share one.
		for (int entry = 0; entry < 3; entry++)
			list.words(entry)[48] =
			        row.own_buffers ? 0x1000u * uint32_t(entry + 1) : 0x1000u;
		list.words(2)[0] = plat::zvpu::kLastSliceBit;
		AL_CoreManager_EnableEnc1Int(&manager_);
		StartEncodeWithCommandList(&manager_, list.phys(), list.virt(), 0);
		ASSERT_TRUE(ends_.wait_count(row.ends));
		// Waits for the log as well as the callbacks, because a delivery may be logged after its
		// callback has run.
		ASSERT_TRUE(device().wait_for_log([&](const std::vector<std::string> &texts) {
			return size_t(std::count(texts.begin(), texts.end(), "deliver 0")) ==
			       row.ends;
		}));
		EXPECT_EQ(logged("latch 0"), row.ends);
		EXPECT_EQ(logged("job core 0 slices 3 bytes 0"), 1u);
		// The callback adds to ends under this mutex, so the test holds it while reading them.
		std::lock_guard lock(ends_.mutex);
		ASSERT_EQ(ends_.ends.size(), row.ends);
		if (row.ends > 1) {
			EXPECT_NE(ends_.ends.front().running, 0u)
			        << "later slices' ends are to come";
		}
		EXPECT_EQ(ends_.ends.back().running, 0u);
	}
}

// A reset between slice ends drops those not yet latched; the core then runs lists again.
TEST_F(CoreManagerTest, ResetDropsTheSliceEndsStillToCome)
{
	use_device({.timing = ZvpuConfig::Timing::manual,
	            .slice_interrupts = ZvpuConfig::SliceInterrupts::per_slice});
	init_encoder();
	CmdList list(3);
	list.words(2)[0] = plat::zvpu::kLastSliceBit;
	// Started while masked, so the first slice's latch stays uncollected and holds back the other
	// two.
	StartEncodeWithCommandList(&manager_, list.phys(), list.virt(), 0);
	ASSERT_TRUE(device().step(0));
	EXPECT_EQ(logged("latch 0"), 1u) << "the next latch waits for this one";
	EXPECT_NE(device().peek(0x83f8), 0u);
	AL_CoreManager_ResetCore(&manager_);
	EXPECT_EQ(logged("abort core 0"), 1u);
	EXPECT_EQ(device().peek(0x83f8), 0u);
	// The latch made before the reset survives it: unmasking delivers that one end and no more.
	AL_CoreManager_EnableEnc1Int(&manager_);
	ASSERT_TRUE(ends_.wait_count(1));
	ASSERT_TRUE(device().wait_for_event("deliver 0"));
	EXPECT_EQ(logged("latch 0"), 1u);

	StartEncodeWithCommandList(&manager_, list.phys(), list.virt(), 0);
	ASSERT_TRUE(device().step(0));
	// The end from before the reset plus the three slices of this run make four, and a single step
	// brings all three.
	ASSERT_TRUE(ends_.wait_count(4));
	ASSERT_TRUE(device().wait_for_log([](const std::vector<std::string> &texts) {
		return std::count(texts.begin(), texts.end(), "deliver 0") == 4;
	}));
	EXPECT_EQ(logged("latch 0"), 4u);
}

// Two callers flip their own bits of the shared mask; neither loses the other's.
TEST_F(CoreManagerTest, MaskUpdatesFromTwoThreadsStayExact)
{
	init_encoder();
	constexpr int kRounds = 100000;
	// Each thread changes one bit by reading and writing the whole register. If the two were not
	// kept apart, a stale value written late could undo the other thread's last change.
	std::thread enc1([&] {
		for (int i = 0; i < kRounds; i++) {
			AL_CoreManager_EnableEnc1Int(&manager_);
			AL_CoreManager_DisableEnc1Int(&manager_);
		}
		AL_CoreManager_EnableEnc1Int(&manager_);
	});
	std::thread enc2([&] {
		for (int i = 0; i < kRounds; i++) {
			// This call names core 1, whose Enc2 bit is 4 + 2 = 6, or 0x40; the manager's Enc1 bit
			// for core 0 is 0x1. Both threads finish by setting their bit, hence 0x41.
			AL_CoreManager_SetEnc2Int(board_, 1, true);
			AL_CoreManager_SetEnc2Int(board_, 1, false);
		}
		AL_CoreManager_SetEnc2Int(board_, 1, true);
	});
	enc1.join();
	enc2.join();
	EXPECT_EQ(device().peek(0x8014), 0x41u);
}

TEST(CoreSetup, ClockGroupHoldsFourCores)
{
	TClockGroup group;
	// Set beforehand to show that Init clears it.
	group.bPending = 1;
	AL_ClockGroup_Init(&group, 3);
	EXPECT_EQ(group.bPending, 0u);
	EXPECT_EQ(group.iCount, 1);
	EXPECT_EQ(group.iCores[0], 3);
	for (int32_t core : {4, 5, 6})
		EXPECT_EQ(AL_ClockGroup_AddCore(&group, core), core - 2);
	EXPECT_EQ(AL_ClockGroup_AddCore(&group, 7), 4) << "a full group keeps its cores";
	EXPECT_EQ(group.iCores[3], 6);
}

// The placed channels and the capacity move together; a slot counts only while busy.
TEST(CoreResource, PlacesChannelsAndTracksSlots)
{
	TCoreResource core;
	// Filled with a pattern so that a field Init leaves alone would not pass for a zero.
	std::memset(&core, 0xA5, sizeof core);
	AL_CoreResource_Init(&core, 211764, 2592);
	// 255 stands for a slot without a channel.
	EXPECT_EQ(core.uChannel[0], 255);
	EXPECT_EQ(core.uChannel[1], 255);
	EXPECT_FALSE(core.bBusy[0] || core.bBusy[1]);
	EXPECT_EQ(core.uMaxWidth, 2592u);
	EXPECT_EQ(core.pClockGroup[0], nullptr);
	EXPECT_EQ(core.pClockGroup[1], nullptr);
	EXPECT_EQ(core.tPlaced.iCount, 0);

	// Reserving takes the load off the capacity and appends the channel's number: 211764 - 61200 -
	// 1000 = 149564.
	AL_CoreResource_Reserve(&core, 3, 61200);
	AL_CoreResource_Reserve(&core, 7, 1000);
	EXPECT_EQ(core.uCapacity, 211764u - 61200 - 1000);
	EXPECT_THAT(
	        std::vector<int32_t>(core.tPlaced.pIds, core.tPlaced.pIds + core.tPlaced.iCount),
	        ElementsAre(3, 7));
	// The caller passes the same load it reserved. The capacity goes up by it, and channel 7 moves
	// to the front of the list.
	AL_CoreResource_Release(&core, 3, 61200);
	EXPECT_EQ(core.uCapacity, 211764u - 1000);
	EXPECT_THAT(
	        std::vector<int32_t>(core.tPlaced.pIds, core.tPlaced.pIds + core.tPlaced.iCount),
	        ElementsAre(7));

	TClockGroup group;
	AL_ClockGroup_Init(&group, 0);
	// The core keeps a pointer to the group and not a copy, so the group has to outlive its use
	// here.
	AL_CoreResource_SetClockGroup(&core, 1, &group);
	EXPECT_EQ(core.pClockGroup[1], &group);

	struct Row {
		int slot;
		uint8_t channel;
		bool busy;
		bool is_busy, runs_7, runs_2;
	};
	// The rows act on one core in turn, so each builds on the slots left by those before. In the
	// fourth, slot 1 goes idle but the core stays busy through channel 2 in slot 0.
	for (const Row &row : std::vector<Row>{
	             {0, 7, false, false, false, false}, // a channel in an idle slot runs nothing
	             {1, 7, true, true, true, false},
	             {0, 2, true, true, true, true},
	             {1, 7, false, true, false, true},
	             {0, 2, false, false, false, false},
	     }) {
		AL_CoreResource_SetSlot(&core, row.slot, row.channel, row.busy);
		EXPECT_EQ(AL_CoreResource_IsBusy(&core), row.is_busy) << row.slot;
		EXPECT_EQ(AL_CoreResource_IsRunning(&core, 7), row.runs_7) << row.slot;
		EXPECT_EQ(AL_CoreResource_IsRunning(&core, 2), row.runs_2) << row.slot;
	}
}

// A board that keeps only the handlers registered with it, in order: the interrupt number and
// whether the handler was a function or null.
struct RegistrationLog {
	// Must stay the first member: the registration handler receives a pointer to it and casts that
	// back to the whole struct.
	TIpCtrl ip{&kVtable};
	std::vector<std::pair<int, bool>> *calls;

	static const TIpCtrlVtable kVtable;
};

// The entries follow the order of the vtable's members. Reads give 0 and writes are dropped, which
// is enough to set up and release a manager.
const TIpCtrlVtable RegistrationLog::kVtable = {
        [](TIpCtrl *) {},
        [](TIpCtrl *, uint32_t) { return 0u; },
        [](TIpCtrl *, uint32_t, uint32_t) {},
        [](TIpCtrl *ip, AL_PFN_IpCtrl_CallBack callback, void *, uint8_t number) {
	        reinterpret_cast<RegistrationLog *>(ip)->calls->push_back(
	                {number, callback != nullptr});
        },
};

// Core c owns interrupts 4c and 4c + 2; deinit silences each of them once, whichever it was
// registered for.
TEST(CoreManagerDeinit, SilencesEachInterruptOnce)
{
	using Calls = std::vector<std::pair<int, bool>>;
	// false means a null handler. The order counts too: 4c comes before 4c + 2, so core 4 gives 16
	// and then 18.
	struct Case {
		const char *name;
		bool jpeg;
		uint8_t core;
		Calls silenced;
	} cases[] = {
	        {"encoder core 0", false, 0, {{0, false}, {2, false}}},
	        {"encoder core 1", false, 1, {{4, false}, {6, false}}},
	        {"JPEG core 1", true, 1, {{4, false}, {6, false}}},
	        {"encoder core 4", false, 4, {{16, false}, {18, false}}},
	};
	AL_Mutex mutex = Rtos_CreateMutex();
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Calls calls;
		RegistrationLog board{.calls = &calls};
		TCoreManager manager = {};
		if (c.jpeg)
			AL_CoreManager_InitJpeg(&manager, {}, &board.ip, 0, c.core, mutex);
		else
			AL_CoreManager_InitEnc(&manager, {}, &board.ip, c.core, mutex);
		// Set-up registers handlers as well, so the calls made up to here are left out of the
		// comparison.
		const size_t registered = calls.size();
		AL_CoreManager_Deinit(&manager);
		EXPECT_THAT(Calls(calls.begin() + long(registered), calls.end()),
		            ElementsAreArray(c.silenced));
	}
	Rtos_DeleteMutex(mutex);
}

// The function takes a mask with exactly one bit set and returns that bit's number, so 1 << 18
// gives 18.
TEST(CoreManagerIntIdx, SingleBitNumbers)
{
	for (int bit : {0, 2, 4, 6, 16, 18})
		EXPECT_EQ(AL_GetIntIdx(1u << bit), bit);
	// The test program's device threads may run: the child starts afresh.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// 0x5 has bits 0 and 2 set, so no single number can rebuild the mask and the assertion ends
	// the process.
	EXPECT_DEATH(AL_GetIntIdx(0x5), "uIntMask == \\(1u << iIntIdx\\)");
}

} // namespace
