// Frames of the video buffer manager through the move interface: each processAsync gives its
// frame back, so the producer gets every frame once per call, history-filling calls included.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "ivs/ivs_move/move_process_state.h"
#include "tests/ivs/ivs_move/move_scene.h"
#include "tests/support/alloc_board.h"
#include "tests/support/capture.h"
#include "vov_ivs_move.h"
#include "vov_vbm.h"

namespace {

constexpr int kPool = 2;

// Hands out the frames it holds, by index, and counts the ones given back.
struct Producer {
	static int dequeue(VBMFrame *scratch, void *user)
	{
		auto *self = static_cast<Producer *>(user);
		if (self->held.empty())
			return -1;
		scratch->info.index = self->held.back();
		self->held.pop_back();
		return 0;
	}
	static int queue(VBMFrame *frame, void *user)
	{
		auto *self = static_cast<Producer *>(user);
		self->held.push_back(frame->info.index);
		self->queued++;
		return 0;
	}
	VBMInterface iface{dequeue, queue};
	std::vector<int> held;
	int queued = 0;
};

TEST(MoveVbm, EveryProcessedFrameGoesBackToItsProducer)
{
	zercam::test::AllocBoard board;
	board.root().write_file("/proc/cpuinfo", "ASEs implemented\t: vez_v2\n");
	ivs_move::reset_process_state();
	Producer producer;
	VBMPoolConfig config{};
	config.fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
	config.fmt.fmt.pix.width = 64;
	config.fmt.fmt.pix.height = 32;
	config.fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_NV12;
	config.nr_frames = 2;
	ASSERT_EQ(VBMCreatePool(kPool, &config, &producer.iface, &producer), 0);
	ASSERT_EQ(VBMFillPool(kPool), 0);
	producer.queued = 0;

	move_param_input_t p = zercam::test::level_block(1, 64, 32);
	VOVIVSInterface *iface = nullptr;
	zercam::test::printed_by([&] { iface = VOV_IVS_CreateMoveInterface(&p); });
	struct Stop {
		~Stop()
		{
			iface->exit(iface);
			VOV_IVS_DestroyMoveInterface(iface);
			VBMDestroyPool(kPool);
		}
		VOVIVSInterface *iface;
	} stop{iface};
	ASSERT_EQ(iface->init(iface), 0);
	for (int i = 0; i < 8; i++) {
		VBMFrame *frame = nullptr;
		ASSERT_EQ(VBMGetFrame(kPool, &frame), 0);
		ASSERT_EQ(VBMLockFrame(frame), 0); // as the IVS module does for each algorithm
		std::memset(frame->info.virAddr, i % 2 ? 200 : 100, 64 * 32);
		ASSERT_EQ(iface->preProcessSync(iface, &frame->info), 0);
		ASSERT_EQ(producer.queued, i) << "the copy step keeps the frame";
		ASSERT_EQ(iface->processAsync(iface, &frame->info), 0);
		ASSERT_EQ(producer.queued, i + 1);
		void *result = nullptr;
		ASSERT_EQ(iface->getResult(iface, &result), 0);
	}
}

} // namespace
