// The move interface through a shortage at each allocation of its calls: init and setParam refuse
// with -1, the process goes on, and a detector that was running keeps giving results.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "ivs/ivs_move/move_process_state.h"
#include "platform/sim/board_registers.h"
#include "src/vov/core/chip_identity.h"
#include "tests/ivs/ivs_move/move_scene.h"
#include "tests/support/alloc_failure.h"
#include "tests/support/alloc_failure_walk.h"
#include "tests/support/sim_board.h"
#include "vov_ivs_move.h"

namespace {

using namespace std::chrono_literals;
using vez::Rect;
using zercam::test::client_block;
using zercam::test::level_block;
using zercam::test::Luma;
using zercam::test::rects_of;
using zercam::test::ScenarioEnd;

class MoveAllocFailure : public testing::Test {
protected:
	MoveAllocFailure()
	{
		plat::sim::preset_chip(plat::sim::kDefaultChip);
		vov::process_chip_identity().forget();
		ivs_move::reset_process_state();
	}

	zercam::test::SimBoard board_;
};

// Frame N: a box that moves 8 px a frame.
move_param_output_t analysed(VOVIVSInterface *iface, int n)
{
	Luma frame(640, 360);
	frame.box(Rect(40 + 8 * n, 100, 48, 48), 230);
	FrameInfo info = frame.info();
	void *result = nullptr;
	EXPECT_EQ(iface->preProcessSync(iface, &info), 0);
	EXPECT_EQ(iface->processAsync(iface, &info), 0);
	EXPECT_EQ(iface->getResult(iface, &result), 0);
	return result ? *static_cast<move_param_output_t *>(result) : move_param_output_t{};
}

// A camera program's use: the interface made and started, its block changed, all taken away.
ScenarioEnd start_and_change()
{
	move_param_input_t first = client_block(640, 360), second = client_block(320, 192);
	VOVIVSInterface *iface = VOV_IVS_CreateMoveInterface(&first);
	if (!iface)
		return ScenarioEnd::refused;
	int result = iface->init(iface);
	if (result == 0)
		result = iface->setParam(iface, &second);
	if (iface->priv)
		iface->exit(iface);
	const bool undone = iface->priv == nullptr;
	VOV_IVS_DestroyMoveInterface(iface);
	return undone ? zercam::test::scenario_end(result, -1) : ScenarioEnd::broken;
}

TEST_F(MoveAllocFailure, EveryShortageRefusesItsCall)
{
	zercam::test::walk_allocation_failures({start_and_change, 60s});
}

// The first allocation of init or setParam failed: init leaves no object; setParam keeps the
// block and the detector that run, whose results go on as those of a twin that was never asked.
TEST_F(MoveAllocFailure, ARefusedRebuildKeepsTheRunningDetector)
{
	move_param_input_t first = level_block(1, 640, 360), second = level_block(1, 1280, 720);
	VOVIVSInterface *asked = VOV_IVS_CreateMoveInterface(&first);
	VOVIVSInterface *twin = VOV_IVS_CreateMoveInterface(&first);
	ASSERT_EQ(asked->init(asked), 0);
	ASSERT_EQ(twin->init(twin), 0);

	VOVIVSInterface *idle = VOV_IVS_CreateMoveInterface(&first);
	zercam::test::watch_allocations(1);
	const int init = idle->init(idle);
	EXPECT_TRUE(zercam::test::end_allocation_watch().failed);
	EXPECT_EQ(init, -1);
	EXPECT_EQ(idle->priv, nullptr);
	VOV_IVS_DestroyMoveInterface(idle);

	int reported = 0;
	for (int n = 0; n < 16; n++) {
		if (n == 6) {
			zercam::test::watch_allocations(1);
			EXPECT_EQ(asked->setParam(asked, &second), -1);
			EXPECT_TRUE(zercam::test::end_allocation_watch().failed);
			move_param_input_t got{};
			ASSERT_EQ(asked->getParam(asked, &got), 0);
			EXPECT_EQ(std::memcmp(&got, &first, sizeof got), 0);
		}
		const move_param_output_t a = analysed(asked, n), t = analysed(twin, n);
		EXPECT_EQ(rects_of(a), rects_of(t)) << "frame " << n;
		reported += a.count > 0;
	}
	EXPECT_GT(reported, 0);
	for (VOVIVSInterface *iface : {asked, twin}) {
		iface->exit(iface);
		VOV_IVS_DestroyMoveInterface(iface);
	}
}

} // namespace
