// The system's own algorithms on an IVS channel: the base-move interface gives one result per
// frame, with a fresh map exactly on the frames its schedule compares.
#include <gtest/gtest.h>

#include "tests/vov/ivs/ivs_base_move/base_move_picture.h"
#include "tests/vov/ivs/ivs_fixture.h"
#include "vov_ivs_base_move.h"

namespace {

using zercam::test::IvsRig;
using zercam::test::kGridHeight;
using zercam::test::kGridWidth;
using zercam::test::kPositions;
using zercam::test::numbered_block;
using zercam::test::numbered_picture;
using zercam::test::wait_until;

class IvsAlgorithmsTest : public zercam::test::IvsFixture {
protected:
	// The bright-block frames, looped: frame n of the clip is frame n of the pictures.
	void serve_numbered_clip()
	{
		std::vector<uint8_t> clip;
		for (int n = 0; n < kPositions; n++) {
			const zercam::test::Picture picture = numbered_picture(n);
			clip.insert(clip.end(), picture.bytes().begin(), picture.bytes().end());
		}
		rig_.reset();
		rig_ = std::make_unique<IvsRig>(kGridWidth, kGridHeight, std::move(clip));
	}
};

TEST_F(IvsAlgorithmsTest, BaseMoveGivesOneResultPerFrameAndMapsOnlyItsComparisons)
{
	// The rig's frames and the pictures both put the chroma right after the luma.
	static_assert(kGridHeight % 16 == 0);
	serve_numbered_clip();
	base_move_param_input_t block{};
	block.skipFrameCnt = 2; // compares frames 6, 9, 12 ... with frames 2, 5, 8 ...
	block.referenceNum = 4;
	block.width = kGridWidth;
	block.height = kGridHeight;
	VOVIVSInterface *iface = VOV_IVS_CreateBaseMoveInterface(&block);
	ASSERT_TRUE(iface);
	ASSERT_EQ(VOV_IVS_CreateChn(0, iface), 0);
	ASSERT_EQ(VOV_IVS_RegisterChn(0, 0), 0);
	ASSERT_EQ(VOV_IVS_StartRecvPic(0), 0);
	constexpr int kFrames = 20;
	for (int n = 0; n < kFrames; n++) {
		wait_until([] { return idle(0); });
		rig_->serve(1);
		ASSERT_EQ(VOV_IVS_PollingResult(0, 20000), 0) << "frame " << n;
		void *got = nullptr;
		ASSERT_EQ(VOV_IVS_GetResult(0, &got), 0);
		const auto &result = *static_cast<base_move_param_output_t *>(got);
		EXPECT_EQ(result.timeStamp, n);
		const bool compared = n >= 6 && n % 3 == 0;
		EXPECT_EQ(result.ret, compared) << "frame " << n;
		if (compared) {
			int changed = 0;
			for (int i = 0; i < result.datalen; i++)
				changed += result.data[i] != 0;
			EXPECT_EQ(changed, 2) << "frame " << n;
			const auto at = [&](int64_t k) {
				const auto block_at = numbered_block(k);
				return result.data[block_at.row * (kGridWidth / 8) + block_at.col];
			};
			EXPECT_NE(at(n), 0);
			EXPECT_NE(at(n - 4), 0);
		}
		EXPECT_EQ(VOV_IVS_ReleaseResult(0, got), 0);
	}
	EXPECT_EQ(VOV_IVS_PollingResult(0, 0), -1) << "one result per frame";
	rig_->wait_served();
	EXPECT_EQ(VOV_IVS_DestroyChn(0), 0);
	VOV_IVS_DestroyBaseMoveInterface(iface);
}

} // namespace
