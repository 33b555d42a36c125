// HEVC wavefront rows through the channel manager on the simulated encoder's pattern core: the
// rows' stream-size words become one stream part each and the slice header's entry points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sim/zvpu/pattern_tag.h"
#include "tests/vov/video/alcodec/scheduler_picture_test.h"

namespace {

using alcodec_test::channel_param;
using alcodec_test::expect_parts_inside;
using alcodec_test::Output;
using alcodec_test::PictureTest;
using alcodec_test::SchedulerRig;

constexpr uint32_t kWpp = 1u << 0;

std::vector<TStreamPart> parts_of(SchedulerRig &rig, const Output &out)
{
	const auto &buffer = rig.stream_buffer(out.channel, out.tag1);
	std::vector<TStreamPart> parts(size_t(std::max(out.status.iNumParts, 0)));
	std::memcpy(parts.data(), buffer.virt() + out.status.uStreamPartOffset,
	            parts.size() * sizeof(TStreamPart));
	return parts;
}

// The bits of BYTES as '0' and '1'.
std::string bits_of(const uint8_t *bytes, size_t count)
{
	std::string bits;
	for (size_t i = 0; i < count; i++)
		for (int bit = 7; bit >= 0; bit--)
			bits += char('0' + ((bytes[i] >> bit) & 1));
	return bits;
}

// num_entry_point_offsets 1, offset_len_minus1 and the offset of a first substream of BYTES.
std::string one_entry_point(uint32_t bytes)
{
	auto ue = [](uint32_t value) {
		std::string code;
		for (uint64_t v = uint64_t(value) + 1; v; v >>= 1)
			code.insert(code.begin(), char('0' + (v & 1)));
		return std::string(code.size() - 1, '0') + code;
	};
	uint32_t offset = bytes - 1;
	int length = 1;
	while (offset >> length)
		length++;
	std::string entry;
	for (int bit = length - 1; bit >= 0; bit--)
		entry += char('0' + ((offset >> bit) & 1));
	return ue(1) + ue(uint32_t(length - 1)) + entry;
}

// 240 lines hold 7.5 rows of 32-pixel CTBs: the channel makes 7 slices, the last of two rows, so
// it has an entry point. Each row is a part; the first row's part holds the header, which ends
// with the entry point of the first row's bytes.
TEST_F(PictureTest, WavefrontRowsAreAPartEachAndTheEntryPoints)
{
	SchedulerRig &rig = start();
	TEncChanParam p = channel_param(AL_PROFILE_HEVC_MAIN, 320, 240);
	p.eEncTools |= kWpp;
	uint32_t error = 0;
	uint8_t id = rig.create(p, &error);
	ASSERT_NE(id, AL_SCHEDULER_NO_CHANNEL) << error;
	rig.add_stream_buffers(id, 1, 256 * 1024);
	ASSERT_TRUE(rig.encode(id, 0));
	ASSERT_TRUE(rig.wait([&](auto &outs) { return outs.size() == 1; }));
	Output out = rig.outputs()[0];
	EXPECT_EQ(out.status.eErrorCode, 0u);
	ASSERT_EQ(out.status.iNumParts, 8);
	expect_parts_inside(rig, out);
	std::vector<TStreamPart> parts = parts_of(rig, out);
	const TStreamPart &first = parts[6];
	const TStreamPart &second = parts[7];
	EXPECT_EQ(second.iOffset, first.iOffset + first.iSize);
	// The second row's part starts inside the slice data, after the tag.
	const uint8_t *data = rig.stream_buffer(id, out.tag1).virt();
	const uint8_t magic[] = {0x5a, 0x56, 0x50, 0x54};
	static_assert(plat::sim::kPatternTagMagic == 0x5450565a);
	const uint8_t *tag = std::search(data + first.iOffset, data + first.iOffset + first.iSize,
	                                 std::begin(magic), std::end(magic));
	ASSERT_NE(tag, data + first.iOffset + first.iSize);
	uint32_t row_bytes = uint32_t(data + first.iOffset + first.iSize - tag);
	std::string header = bits_of(data + first.iOffset, size_t(tag - data - first.iOffset));
	// The header's alignment: a 1, then zeros.
	header.erase(header.find_last_of('1'));
	std::string entry = one_entry_point(row_bytes);
	ASSERT_GE(header.size(), entry.size());
	EXPECT_EQ(header.substr(header.size() - entry.size()), entry) << row_bytes;
	EXPECT_EQ(device().violations(), std::vector<std::string>{});
}

} // namespace
