#include <gtest/gtest.h>

#include <cstddef>

#include "src/vov/video/alcodec/lib_common_enc/enc_frame_info.h"

namespace {

// The record's members in their order; on the 32-bit camera its words lie as the scheduler and
// the channel manager read them.
TEST(EncFrameInfo, MembersInOrder)
{
	EXPECT_EQ(offsetof(TEncFrameInfo, uFlags), 0u);
	EXPECT_EQ(offsetof(TEncFrameInfo, iInitQp), 4u);
	EXPECT_EQ(offsetof(TEncFrameInfo, uGlobalMotion), 8u);
	EXPECT_EQ(offsetof(TEncFrameInfo, iFrameIdx), 16u);
	EXPECT_EQ(offsetof(TEncFrameInfo, pSrc), 24u);
	EXPECT_EQ(offsetof(TEncFrameInfo, uUserWord), 24u + sizeof(void *));
	if (sizeof(void *) == 4) {
		EXPECT_EQ(sizeof(TEncFrameInfo), 32u);
	}
	EXPECT_EQ(AL_FRAME_INFO_INIT_QP, 26);
}

} // namespace
