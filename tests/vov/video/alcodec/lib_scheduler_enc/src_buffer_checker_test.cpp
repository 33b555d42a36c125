// The source-buffer checker's answers for buffers that fit the channel and for each way one may
// not.
#include <gtest/gtest.h>

#include <functional>

#include "src/vov/video/alcodec/lib_common/allocator_default.h"
#include "src/vov/video/alcodec/lib_common/buffer_api.h"
#include "src/vov/video/alcodec/lib_common/pixmap_meta.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/src_buffer_checker.h"

namespace {

// Checks the checker against buffers built from a Layout, whose defaults describe a 320x240
// picture that fits exactly. A test initialises a checker from a channel, alters a Layout and lets
// check() turn it into a real buffer with pixmap metadata. The expected answers cover single
// mismatches, height rounding and a change of resolution.
constexpr int kWidth = 320;
constexpr int kPitch = 320;

TEncChanParam channel(int height)
{
	TEncChanParam ch{};
	ch.uSrcWidth = kWidth;
	ch.uSrcHeight = uint16_t(height);
	ch.ePicFormat = AL_EPicFormat((1 << 8) | (8 << 4) | 8);
	ch.uSrcBitDepth = 8;
	ch.eSrcMode = 0;
	return ch;
}

struct Layout {
	int width = kWidth;
	int height = 240;
	int pitch_y = kPitch;
	int pitch_uv = kPitch;
	int offset_uv = kPitch * 240;
	// 76800 luma bytes plus 38400 chroma bytes. The fields are independent, so a case that changes
	// the pitch has to set the offset and chunk itself to keep them consistent.
	int64_t chunk = kPitch * 240 * 3 / 2;
	bool other_fourcc = false;
};

bool check(const TSrcBufferChecker &checker, const Layout &l)
{
	TBuffer *buf = AL_Buffer_Create_And_Allocate(AL_GetDefaultAllocator(), uint32_t(l.chunk), 0,
	                                             nullptr, nullptr);
	// Taking the checker's own format makes it match unless a case asks for another one.
	TFourCC fourcc = l.other_fourcc ? AL_FOURCC('Y', '8', '0', '0') : checker.tFourCC;
	TPixMapMetaData *meta = AL_PixMapMetaData_Create({l.width, l.height}, {0, 0, l.pitch_y},
	                                                 {0, l.offset_uv, l.pitch_uv}, fourcc);
	AL_Buffer_AddMetaData(buf, &meta->tMeta);
	bool ok = AL_SrcBufferChecker_Check(&checker, buf);
	AL_Buffer_Destroy(buf);
	return ok;
}

TEST(SrcBufferChecker, TruthTable)
{
	TEncChanParam ch = channel(240);
	TSrcBufferChecker checker;
	AL_SrcBufferChecker_Init(&checker, &ch);
	EXPECT_EQ(checker.tFourCC, AL_FOURCC('N', 'V', '1', '2'));

	// Each rejected case aims at one rule. Pitch 328 is above the width and gets a matching offset
	// and chunk, leaving only its remainder of 8 modulo 16. Moving chroma by 16 makes it end at
	// 76816 + 38400 = 115216, past the 115200-byte chunk.
	struct Case {
		const char *name;
		std::function<void(Layout &)> change;
		bool ok;
	};
	// clang-format off
	const Case cases[] = {
	        {"fits", [](Layout &) {}, true},
	        {"larger chunk", [](Layout &l) { l.chunk += 4096; }, true},
	        {"wider pitch", [](Layout &l) { l.pitch_y = l.pitch_uv = 384; l.offset_uv = 384 * 240; l.chunk = 384 * 360; }, true},
	        {"other width", [](Layout &l) { l.width = 304; }, false},
	        {"other height", [](Layout &l) { l.height = 232; }, false},
	        {"other format", [](Layout &l) { l.other_fourcc = true; }, false},
	        {"pitch below the width", [](Layout &l) { l.pitch_y = l.pitch_uv = 304; }, false},
	        {"pitch not a multiple of 16", [](Layout &l) { l.pitch_y = l.pitch_uv = 328; l.chunk = 328 * 360; l.offset_uv = 328 * 240; }, false},
	        {"chroma pitch differs", [](Layout &l) { l.pitch_uv = 336; }, false},
	        {"chunk one byte short", [](Layout &l) { l.chunk -= 1; }, false},
	        {"chroma past the chunk", [](Layout &l) { l.offset_uv += 16; }, false},
	};
	// clang-format on
	for (const Case &c : cases) {
		Layout l;
		c.change(l);
		EXPECT_EQ(check(checker, l), c.ok) << c.name;
	}
	EXPECT_FALSE(AL_SrcBufferChecker_Check(&checker, nullptr));
	// At 1 MiB the size is ample, so the missing metadata is what gets it refused.
	TBuffer *bare = AL_Buffer_Create_And_Allocate(AL_GetDefaultAllocator(), 1 << 20, 0, nullptr,
	                                              nullptr);
	EXPECT_FALSE(AL_SrcBufferChecker_Check(&checker, bare));
	AL_Buffer_Destroy(bare);
}

// Planes are sized with the height rounded up to 8 lines.
TEST(SrcBufferChecker, HeightRoundsUpToEightLines)
{
	TEncChanParam ch = channel(236);
	TSrcBufferChecker checker;
	AL_SrcBufferChecker_Init(&checker, &ch);
	Layout exact;
	exact.height = 236;
	exact.offset_uv = kPitch * 236;
	exact.chunk = kPitch * 236 * 3 / 2;
	EXPECT_FALSE(check(checker, exact));
	// The metadata still says 236 lines; only the chroma offset, 75520 to 76800, and the chunk,
	// 113280 to 115200, grow to 240 lines.
	Layout padded = exact;
	padded.offset_uv = kPitch * 240;
	padded.chunk = kPitch * 240 * 3 / 2;
	EXPECT_TRUE(check(checker, padded));
}

TEST(SrcBufferChecker, UpdateResolution)
{
	TEncChanParam ch = channel(240);
	TSrcBufferChecker checker;
	AL_SrcBufferChecker_Init(&checker, &ch);
	// 336 and 248 keep the 16 and 8 alignment, so exceeding the channel's size is the reason for
	// refusal. A refused update must leave the current size as it was.
	EXPECT_FALSE(AL_SrcBufferChecker_UpdateResolution(&checker, kWidth + 16, 240));
	EXPECT_FALSE(AL_SrcBufferChecker_UpdateResolution(&checker, kWidth, 248));
	EXPECT_EQ(checker.iCurrentWidth, kWidth);
	EXPECT_EQ(checker.iCurrentHeight, 240);
	EXPECT_TRUE(check(checker, Layout{}));

	ASSERT_TRUE(AL_SrcBufferChecker_UpdateResolution(&checker, 160, 120));
	// The checker now expects 160x120, so the layout accepted above no longer fits.
	EXPECT_FALSE(check(checker, Layout{}));
	Layout small;
	small.width = 160;
	small.height = 120;
	small.pitch_y = small.pitch_uv = 160;
	small.offset_uv = 160 * 120;
	small.chunk = 160 * 180;
	EXPECT_TRUE(check(checker, small));
}

} // namespace
