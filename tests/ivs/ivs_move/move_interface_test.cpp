// The move interface record: the factory, refusals without the SIMD unit, the result ring,
// parameter changes and the refusal of blocks and frames the detector cannot run on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "ivs/ivs_move/move_process_state.h"
#include "platform/sim/board_registers.h"
#include "src/vov/core/chip_identity.h"
#include "tests/ivs/ivs_move/move_scene.h"
#include "tests/support/capture.h"
#include "tests/support/guarded_buffer.h"
#include "tests/support/sim_board.h"
#include "vov_ivs_move.h"

namespace {

using testing::MatchesRegex;
using zercam::test::client_block;
using zercam::test::level_block;
using zercam::test::Luma;
using zercam::test::printed_by;

// A move interface on the simulated board, destroyed with the test.
class MoveInterface : public testing::Test {
protected:
	// The fixture's members are built before this body runs, so the simulated board already exists
	// when the chip is preset. Chip identity and move state outlive a test:
	// NoVectorUnitRefusesInit ends with a chip that has no unit, and without these three calls a
	// later test in the same process could start from that.
	MoveInterface()
	{
		plat::sim::preset_chip(plat::sim::kDefaultChip);
		// Forgetting follows the preset, so that the next look at the chip finds the new values
		// and not an identity kept from before.
		vov::process_chip_identity().forget();
		ivs_move::reset_process_state();
	}
	// The body of a destructor runs before the members go, so each detector is taken down while
	// the board is still there.
	~MoveInterface() override
	{
		for (VOVIVSInterface *iface : made_) {
			// A null priv means that init was refused or never called, or that exit has already
			// run; calling exit then would only print its "gmove is NULL" line.
			if (iface->priv)
				iface->exit(iface);
			VOV_IVS_DestroyMoveInterface(iface);
		}
	}
	// Makes a record without starting it. The block may be a by-value parameter that dies on
	// return, because the record holds its own copy. The factory does not judge the block, so even
	// one that init will refuse gives a record here.
	VOVIVSInterface *create(move_param_input_t p)
	{
		VOVIVSInterface *iface = nullptr;
		// The capture swallows the version line that the factory prints on each creation.
		printed_by([&] { iface = VOV_IVS_CreateMoveInterface(&p); });
		EXPECT_TRUE(iface);
		made_.push_back(iface);
		return iface;
	}
	VOVIVSInterface *started(move_param_input_t p)
	{
		VOVIVSInterface *iface = create(p);
		EXPECT_EQ(iface->init(iface), 0);
		return iface;
	}
	// preProcessSync and processAsync of one frame, and the result getResult hands out.
	move_param_output_t *run(VOVIVSInterface *iface, Luma &frame)
	{
		// Each run makes one write and one read of the result ring, so on a fresh interface the
		// result handed out is the one this frame produced. The pointer leads into the ring, and
		// its slot is written again six frames later, so use it before then.
		FrameInfo info = frame.info();
		EXPECT_EQ(iface->preProcessSync(iface, &info), 0);
		EXPECT_EQ(iface->processAsync(iface, &info), 0);
		void *result = nullptr;
		EXPECT_EQ(iface->getResult(iface, &result), 0);
		return static_cast<move_param_output_t *>(result);
	}

	zercam::test::SimBoard board_;
	std::vector<VOVIVSInterface *> made_;
};

TEST_F(MoveInterface, FactoryFillsTheRecordAndCopiesTheBlock)
{
	move_param_input_t p = client_block();
	VOVIVSInterface *iface = nullptr;
	const std::string line = printed_by([&] { iface = VOV_IVS_CreateMoveInterface(&p); });
	made_.push_back(iface);
	EXPECT_THAT(line, MatchesRegex("IVS Version:1\\.0\\.5 built: [A-Z][a-z][a-z] [ 0-9][0-9] "
	                               "[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\n"));
	ASSERT_TRUE(iface);
	EXPECT_EQ(iface->paramSize, 72);
	EXPECT_EQ(iface->pixfmt, 10);
	EXPECT_EQ(iface->priv, nullptr);
	// The block lies directly behind the record, so param must point one record past the start.
	EXPECT_EQ(iface->param, static_cast<void *>(iface + 1));
	p.sense = 4; // the record keeps its own copy
	EXPECT_EQ(static_cast<move_param_input_t *>(iface->param)->sense, 2);

	// The factory prints its version line before it looks at the block, even for a null one. That
	// line has the same length each time, so cutting line.size() characters leaves just the
	// complaint.
	EXPECT_EQ(printed_by([&] {
		          EXPECT_EQ(VOV_IVS_CreateMoveInterface(nullptr), nullptr);
	          }).substr(line.size()),
	          "VOV_IVS_CreateMoveInterface:param is NULL!\n");
	// Destroying a null interface must be harmless; the check is that the call returns.
	VOV_IVS_DestroyMoveInterface(nullptr);
}

// Without the unit (or with the marker file) init refuses, and every operation then finds no
// detector.
TEST_F(MoveInterface, NoVectorUnitRefusesInit)
{
	const plat::sim::ChipPreset without_unit = {0x10005000, 0x00, 0, 0};
	// The marker pass comes first, while the fixture's default chip still has the unit, so the
	// file alone causes the refusal. The second pass removes the file and changes the chip, so
	// there the chip alone causes it.
	for (bool marker : {true, false}) {
		if (marker) {
			board_.root().write_file("/tmp/closesimd", "");
		} else {
			std::filesystem::remove(board_.root().host_path("/tmp/closesimd"));
			plat::sim::preset_chip(without_unit);
			vov::process_chip_identity().forget();
		}
		VOVIVSInterface *iface = create(client_block());
		EXPECT_EQ(printed_by([&] { EXPECT_EQ(iface->init(iface), -1); }),
		          "unsupport vez on this chip");
		Luma frame(640, 360);
		FrameInfo info = frame.info();
		void *result = nullptr;
		move_param_input_t block = client_block();
		// Each operation names itself in its message, so the table pairs the expected prefix with
		// the call. The lambdas capture by reference and share the record, frame and block of this
		// pass.
		const struct {
			const char *name;
			std::function<int()> call;
		} ops[] = {
		        {"MovePreprocessSync", [&] { return iface->preProcessSync(iface, &info); }},
		        {"MoveProcessAsync", [&] { return iface->processAsync(iface, &info); }},
		        {"MoveGetResult", [&] { return iface->getResult(iface, &result); }},
		        {"MoveGetParam", [&] { return iface->getParam(iface, &block); }},
		        {"MoveSetParam", [&] { return iface->setParam(iface, &block); }},
		        {"MoveFlushFrame", [&] { return iface->flushFrame(iface); }},
		};
		for (const auto &op : ops)
			EXPECT_EQ(printed_by([&] { EXPECT_EQ(op.call(), -1) << op.name; }),
			          std::string(op.name) + ":gmove is NULL !\n");
		EXPECT_EQ(printed_by([&] { iface->exit(iface); }), "MoveExit:gmove is NULL !\n");
		// Releasing a result needs no detector: it returns 0 with a null priv and even with a null
		// interface.
		EXPECT_EQ(iface->releaseResult(iface, nullptr), 0);
		EXPECT_EQ(iface->releaseResult(nullptr, nullptr), 0);
	}
}

TEST_F(MoveInterface, RingHandsOutSlotsInTurn)
{
	VOVIVSInterface *iface = started(level_block(1));
	void *first = nullptr;
	// Reading before any frame was processed does not fail or wait; it hands out an empty slot and
	// still moves the read position on by one.
	ASSERT_EQ(iface->getResult(iface, &first), 0);
	const auto *slot0 = static_cast<move_param_output_t *>(first);
	EXPECT_EQ(slot0->flag, 0);
	EXPECT_EQ(slot0->count, 0);
	EXPECT_EQ(slot0->cellNum, 0);
	void *next = nullptr;
	ASSERT_EQ(iface->getResult(iface, &next), 0);
	EXPECT_EQ(next, slot0 + 1);

	Luma frame(320, 192);
	FrameInfo info = frame.info();
	// Reading and writing keep separate positions. Two slots have been read by now, yet these six
	// frames write slots 0 to 5, from the start of the ring.
	for (int i = 0; i < 6; i++) {
		ASSERT_EQ(iface->preProcessSync(iface, &info), 0);
		ASSERT_EQ(iface->processAsync(iface, &info), 0);
	}
	// Slot 0 was written by the first call; the seventh writes it again.
	const_cast<move_param_output_t *>(slot0)->count = 77;
	// A blank frame gives a count of 0, so the planted 77 can vanish only if this seventh write
	// lands in slot 0.
	ASSERT_EQ(iface->preProcessSync(iface, &info), 0);
	ASSERT_EQ(iface->processAsync(iface, &info), 0);
	EXPECT_EQ(slot0->count, 0);
	// The two reads above took slots 0 and 1, and these four take 2 to 5, so the next one must
	// wrap to slot 0. That fixes the ring at six slots.
	for (int i = 2; i < 6; i++)
		ASSERT_EQ(iface->getResult(iface, &next), 0);
	ASSERT_EQ(iface->getResult(iface, &next), 0);
	EXPECT_EQ(next, slot0);
}

// A box that moves 8 pixels a frame at level 1 is reported from the second analysed frame; after
// setParam the history refills, so history_len - 1 empty results follow.
TEST_F(MoveInterface, SetParamGivesTheNewBlockAndRefillsTheHistory)
{
	move_param_input_t p = level_block(1);
	VOVIVSInterface *iface = started(p);
	int x = 40, reported = 0;
	// Each call moves the box on before drawing it: the first frame has it at x = 48, the eighth
	// at 104. The lambda changes x by reference, so the motion carries on across setParam.
	auto moving = [&] { return Luma(320, 192).box(vez::Rect(x += 8, 60, 40, 40), 200); };
	for (int i = 0; i < 8; i++) {
		Luma frame = moving();
		reported += run(iface, frame)->count > 0;
	}
	EXPECT_GT(reported, 0);

	p.min_width = 1;
	ASSERT_EQ(iface->setParam(iface, &p), 0);
	move_param_input_t got{};
	ASSERT_EQ(iface->getParam(iface, &got), 0);
	EXPECT_EQ(std::memcmp(&got, &p, sizeof p), 0);
	// Level 1 keeps four frames, hence three empty results. The box is still moving, at x = 112,
	// 120 and 128, so they are empty because the history was emptied and not because the scene is
	// still.
	for (int i = 0; i < 3; i++) {
		Luma frame = moving();
		const move_param_output_t *out = run(iface, frame);
		EXPECT_EQ(out->flag, 0);
		EXPECT_EQ(out->count, 0);
		EXPECT_EQ(out->cellNum, 0);
	}
}

// Blocks the detector cannot run on: init fails, setParam keeps the old block and detector.
TEST_F(MoveInterface, BadBlocksAreRefused)
{
	// clang-format off
	const struct {
		// The reason for the refusal, printed alike by init and setParam; init adds its own
		// "alloc_move() error !" behind it.
		const char *line;
		// Spoils a fresh copy of the good block, so that one rule is broken at a time. For the
		// size rule, 65536 x 32768 is 2147483648, one more than a 32-bit int holds, while the
		// width is still a multiple of 16 and the height above 4.
		void (*spoil)(move_param_input_t &);
	} cases[] = {
	        {"your sense has out of range!\n", [](move_param_input_t &p) { p.sense = 5; }},
	        {"your sense has out of range!\n", [](move_param_input_t &p) { p.sense = -1; }},
	        {"your width must be a positive multiple of 16!\n", [](move_param_input_t &p) { p.width = 100; }},
	        {"your width must be a positive multiple of 16!\n", [](move_param_input_t &p) { p.width = -16; }},
	        {"your height must be at least 4!\n", [](move_param_input_t &p) { p.height = 3; }},
	        {"your width x height is out of range!\n", [](move_param_input_t &p) { p.width = 65536; p.height = 32768; }},
	        {"your cell size must be positive!\n", [](move_param_input_t &p) { p.cell_width = 0; }},
	        {"your cell size must be positive!\n", [](move_param_input_t &p) { p.cell_height = -40; }},
	        {"your hold_on and hold_off must not be negative!\n", [](move_param_input_t &p) { p.hold_on = -1; }},
	        {"your hold_on and hold_off must not be negative!\n", [](move_param_input_t &p) { p.hold_off = INT32_MIN; }},
	        {"your area_ratio must be finite and not negative!\n", [](move_param_input_t &p) { p.area_ratio = NAN; }},
	        {"your area_ratio must be finite and not negative!\n", [](move_param_input_t &p) { p.area_ratio = INFINITY; }},
	        {"your area_ratio must be finite and not negative!\n", [](move_param_input_t &p) { p.area_ratio = -0.1f; }},
	};
	// clang-format on
	const move_param_input_t good = level_block(1);
	// One detector lives through every case, so damage left by any refused setParam would show in
	// a later comparison or in the frame run at the end.
	VOVIVSInterface *running = started(good);
	for (const auto &c : cases) {
		move_param_input_t bad = good;
		c.spoil(bad);
		VOVIVSInterface *iface = create(bad);
		EXPECT_EQ(printed_by([&] { EXPECT_EQ(iface->init(iface), -1); }),
		          std::string(c.line) + "alloc_move() error !");
		EXPECT_EQ(iface->priv, nullptr);

		EXPECT_EQ(printed_by([&] { EXPECT_EQ(running->setParam(running, &bad), -1); }),
		          c.line);
		// All bytes are compared, so a refused block may not leave even one field behind.
		move_param_input_t got{};
		ASSERT_EQ(running->getParam(running, &got), 0);
		EXPECT_EQ(std::memcmp(&got, &good, sizeof got), 0) << c.line;
	}
	// A frame of the old 320 x 192 size must still pass through all three calls, which run itself
	// checks.
	Luma frame(320, 192);
	EXPECT_EQ(run(running, frame)->count, 0);
}

TEST_F(MoveInterface, SecondInitIsRefused)
{
	VOVIVSInterface *iface = started(level_block(0));
	void *priv = iface->priv;
	EXPECT_EQ(printed_by([&] { EXPECT_EQ(iface->init(iface), -1); }),
	          "MoveInit:gmove is not NULL !\n");
	// The same pointer shows that the running detector was neither replaced nor dropped.
	EXPECT_EQ(iface->priv, priv);
}

// Frames without an address, without a size or smaller than the block are refused; larger ones
// are read at the block's size.
TEST_F(MoveInterface, FramesTheDetectorCannotReadAreRefused)
{
	VOVIVSInterface *iface = started(level_block(0, 64, 32));
	Luma big(128, 64);
	// The block needs 64 x 32 = 2048 pixels, and the product counts, not the shape: 64 x 31 = 1984
	// is refused, while 32 x 64 = 2048 passes. 65536 x 65537 is 4295032832, past 32 bits, and must
	// pass too, although big holds just 8192 pixels.
	const struct {
		const char *name;
		void *address;
		int width, height;
		int result;
	} cases[] = {
	        {"no address", nullptr, 64, 32, -1},
	        {"no width", big.px.data(), 0, 32, -1},
	        {"negative height", big.px.data(), 64, -32, -1},
	        {"one row short", big.px.data(), 64, 31, -1},
	        {"wrapping product", big.px.data(), 65536, 65536 + 1, 0},
	        {"same bytes, other shape", big.px.data(), 32, 64, 0},
	        {"larger", big.px.data(), 128, 64, 0},
	};
	for (const auto &c : cases) {
		// The other fields stay as big gives them, so the address and the two sides alone decide
		// the outcome.
		FrameInfo info = big.info();
		info.virAddr = c.address;
		info.width = c.width;
		info.height = c.height;
		const std::string printed = printed_by(
		        [&] { EXPECT_EQ(iface->preProcessSync(iface, &info), c.result); });
		EXPECT_EQ(printed, c.result ? "move_preprocess() error !" : "") << c.name;
	}
	// A null record is refused like an unreadable frame, and each of the two calls has its own
	// message.
	EXPECT_EQ(printed_by([&] { EXPECT_EQ(iface->preProcessSync(iface, nullptr), -1); }),
	          "move_preprocess() error !");
	EXPECT_EQ(printed_by([&] { EXPECT_EQ(iface->processAsync(iface, nullptr), -1); }),
	          "move_process() error !");
}

// A record whose size is below its width x height, its bytes ending at an unmapped page: the
// detector reads only what the record holds.
TEST_F(MoveInterface, ShortRecordsAreRefusedBeforeTheCopy)
{
	const int w = 640, h = 360;
	VOVIVSInterface *iface = started(level_block(0, w, h));
	// The block needs 640 x 360 = 230400 bytes, so 230399 is the largest size refused and 230400
	// the smallest accepted.
	const struct {
		int size;
		int result;
	} cases[] = {{1000, -1}, {w * h - 1, -1}, {0, -1}, {-1, -1}, {w * h, 0}};
	for (const auto &c : cases) {
		// At least one byte is asked for, since -1 cast to size_t would be a huge length. The
		// address is thus valid in every case, and only the size can cause the refusal.
		GuardedBuffer bytes((size_t)std::max(c.size, 1));
		FrameInfo info{};
		info.width = w;
		info.height = h;
		info.size = c.size;
		info.virAddr = bytes.data();
		// Reading past the end would hit the unmapped page and crash the test, so coming back with
		// -1 also shows that the size was checked before the copy.
		const std::string printed = printed_by(
		        [&] { EXPECT_EQ(iface->preProcessSync(iface, &info), c.result); });
		EXPECT_EQ(printed, c.result ? "move_preprocess() error !" : "") << c.size;
	}
}

} // namespace
