/*
 * Builds the settings of a 1920x1080 AVC or HEVC channel and collects a bit writer's output as
 * bytes. In both builders the profile goes in before AL_Settings_SetDefaultParam, so that call
 * sees it, and the size and parameter words come after, so they stand.
 */
#include "tests/vov/video/alcodec/support/param_sets_support.h"

#include <gtest/gtest.h>

#include "src/vov/video/alcodec/lib_common_enc/settings.h"

namespace alcodec_test {

namespace {

constexpr uint32_t kSpsBaseBits = 0x100000;
// Log2 of the largest POC, minus 1, as a channel with the default rate-control options sets it.
constexpr uint32_t kLog2MaxPocMinus1 = 9;

} // namespace

TEncSettings avc_settings(AL_EProfile eProfile)
{
	TEncSettings settings;
	AL_Settings_SetDefaults(&settings);
	settings.tChParam[0].eProfile = eProfile;
	AL_Settings_SetDefaultParam(&settings);
	settings.tChParam[0].uEncWidth = 1920;
	settings.tChParam[0].uEncHeight = 1080;
	// 0x100000 | 0x40 | 9 gives 0x100049; the HEVC settings leave out the middle term and get
	// 0x100009.
	settings.tChParam[0].uSpsParam = kSpsBaseBits | (4 << 4) | kLog2MaxPocMinus1;
	settings.tChParam[0].uPpsParam = 4;
	return settings;
}

TEncSettings hevc_settings(AL_EProfile eProfile)
{
	TEncSettings settings;
	AL_Settings_SetDefaults(&settings);
	settings.tChParam[0].eProfile = eProfile;
	AL_Settings_SetDefaultParam(&settings);
	settings.tChParam[0].uEncWidth = 1920;
	settings.tChParam[0].uEncHeight = 1080;
	settings.tChParam[0].uSpsParam = kSpsBaseBits | kLog2MaxPocMinus1;
	// Lists modification present; deblocking override with the loop filter on.
	settings.tChParam[0].uPpsParam = 1 | (1 << 12);
	return settings;
}

std::vector<uint8_t> rbsp_of(const std::function<void(TBitStreamLite *)> &write, int capacity)
{
	std::vector<uint8_t> buffer(size_t(capacity), 0);
	TBitStreamLite bs;
	AL_BitStreamLite_Init(&bs, buffer.data(), capacity);
	write(&bs);
	EXPECT_FALSE(bs.isOverflow);
	// The division below drops a partial byte (13 bits would give 1 byte), so the writer must end
	// byte-aligned.
	EXPECT_EQ(AL_BitStreamLite_GetBitsCount(&bs) % 8, 0);
	buffer.resize(size_t(AL_BitStreamLite_GetBitsCount(&bs) / 8));
	return buffer;
}

} // namespace alcodec_test
