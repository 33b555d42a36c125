// A stream's sections laid out as packs: every kept section's bytes, in list order, contiguous
// inside the buffer, whatever list the library hands over.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "src/vov/video/encoder/encoder_channel.h"
#include "tests/support/kernel_log.h"

namespace zercam::test {
namespace {

// Every pack case uses this size for both the real allocation and the size given to the packer, so
// a section that ends past 2048 must be dropped. One at 2044 with length 16 would end at 2060.
constexpr uint32_t kBuffer = 2048;
// Slice value of a section that holds no slice; a list with nothing but these expects no picture.
constexpr int32_t kHeader = -1;

struct PackCase {
	const char *name;
	std::vector<TStreamSection> sections;
	bool jpeg;
	// Sections expected in the output, in list order, and the packs they make.
	std::vector<int> kept;
	// Can be smaller than the count of kept sections: twelve kept sections make 10 packs, so some
	// pack has to span several sections without losing bytes.
	uint32_t packs;
	bool picture;
	// Messages about dropped sections or a missing picture.
	int complaints;
};

// The argument order differs from the field order of TStreamSection: flags come last here because
// most cases leave them at 0.
TStreamSection section(uint32_t offset, uint32_t length, int32_t slice = kHeader, int32_t nal = 7,
                       uint32_t flags = 0)
{
	return TStreamSection{offset, length, flags, nal, slice};
}

std::vector<TStreamSection> many_headers_then_picture()
{
	// Headers of 4 bytes sit 8 apart, so there are gaps to close; the output is 11 * 4 + 100 = 144
	// bytes.
	std::vector<TStreamSection> list;
	for (uint32_t i = 0; i < 11; i++)
		list.push_back(section(i * 8, 4));
	list.push_back(section(1024, 100, 1, 1));
	return list;
}

std::vector<int> first(int count)
{
	std::vector<int> out;
	for (int i = 0; i < count; i++)
		out.push_back(i);
	return out;
}

// clang-format off
const PackCase kCases[] = {
        {"key frame",
         {section(0, 16), section(64, 8, kHeader, 8), section(128, 16, kHeader, 6),
          section(512, 32, 2, 5, AL_SECTION_END_FRAME_FLAG)},
         false,
         {0, 1, 2, 3},
         4,
         true,
         0},
        {"jpeg", {section(100, 50, 0, 0)}, true, {0}, 1, true, 0},
        {"empty middle", {section(0, 16), section(40, 0), section(64, 8), section(512, 32, 1, 1)}, false, {0, 2, 3}, 3, true, 0},
        {"twelve sections", many_headers_then_picture(), false, first(12), 10, true, 0},
        {"trailing sei", {section(0, 16), section(512, 32, 1, 1), section(1500, 20, kHeader, 6)}, false, {0, 1, 2}, 3, true, 0},
        {"two slices", {section(0, 16), section(256, 64, 1, 1), section(512, 64, 1, 1)}, false, {0, 1, 2}, 3, true, 0},
        {"no picture", {section(0, 16), section(64, 8)}, false, {0, 1}, 2, false, 1},
        {"past the buffer", {section(0, 16), section(kBuffer - 4, 16), section(512, 32, 1, 1), section(kBuffer + 8, 4)}, false, {0, 2}, 2, true, 2},
        {"no room before the picture", {section(600, 40), section(8, 32, 1, 1)}, false, {1}, 1, true, 1},
        {"nothing", {}, false, {}, 0, false, 1},
};
// clang-format on

class EncoderPacksTest : public testing::TestWithParam<PackCase> {};

TEST_P(EncoderPacksTest, KeptSectionsAreContiguousInListOrder)
{
	const PackCase &c = GetParam();
	// 0xEE matches no section's number, so a gap byte copied into the output shows up in the
	// comparison.
	std::vector<uint8_t> buffer(kBuffer, 0xEE);
	// Each section's bytes name it, so where they end up shows.
	for (size_t i = 0; i < c.sections.size(); i++) {
		const TStreamSection &s = c.sections[i];
		// The sum is taken in 64 bits and the walk stops at kBuffer, because some cases place
		// sections across or beyond the buffer's end.
		for (uint64_t b = s.uOffset; b < uint64_t{s.uOffset} + s.uLength && b < kBuffer;
		     b++)
			buffer[b] = uint8_t(i + 1);
	}
	std::vector<uint8_t> want;
	for (int i : c.kept)
		want.insert(want.end(), c.sections[i].uLength, uint8_t(i + 1));
	// Taken right before the call, so the count at the end covers just the messages logged from
	// here on.
	size_t mark = kernel_log()->records().size();

	EncStreamSlot slot{};
	bool picture = false;
	vov::encoder::EncPackInput in{c.sections.data(),
	                              uint32_t(c.sections.size()),
	                              buffer.data(),
	                              kBuffer,
	                              c.jpeg,
	                              1234,
	                              0};
	uint64_t total = vov::encoder::enc_pack_sections(in, &slot, &picture);

	EXPECT_EQ(picture, c.picture);
	EXPECT_EQ(slot.packCount, c.packs);
	// Fatal on mismatch, as the checks below form pointers from total.
	ASSERT_EQ(total, want.size());
	auto *start = reinterpret_cast<uint8_t *>(slot.virAddr);
	// Holds for the empty list too: virAddr must point into the buffer even when total is 0.
	ASSERT_GE(start, buffer.data());
	ASSERT_LE(start + total, buffer.data() + kBuffer);
	EXPECT_EQ(std::vector<uint8_t>(start, start + total), want);
	// Pack offsets count from virAddr, not from the buffer. For the key frame they are 0, 16, 24
	// and 40, with a total of 72.
	uint64_t offset = 0;
	for (uint32_t i = 0; i < slot.packCount; i++) {
		EXPECT_EQ(slot.packs[i].offset, offset) << i;
		EXPECT_EQ(slot.packs[i].timestamp, 1234);
		offset += slot.packs[i].length;
	}
	EXPECT_EQ(offset, total);
	EXPECT_EQ(int(log_messages(mark).size()), c.complaints);
}

TEST(EncoderPacksFieldsTest, PacksCarryTheSectionsKindAndEnd)
{
	std::vector<uint8_t> buffer(kBuffer);
	// The two sections differ in NAL type, slice value and end flag, so a field taken from the
	// wrong section fails.
	const TStreamSection list[] = {section(0, 16, kHeader, 7),
	                               section(512, 32, 2, 5, AL_SECTION_END_FRAME_FLAG)};
	EncStreamSlot slot{};
	bool picture = false;
	vov::encoder::enc_pack_sections({list, 2, buffer.data(), kBuffer, false, 7, 0}, &slot,
	                                &picture);
	ASSERT_EQ(slot.packCount, 2u);
	EXPECT_EQ(slot.packs[0].nalType, 7);
	EXPECT_EQ(slot.packs[0].sliceValue, -1);
	EXPECT_EQ(slot.packs[0].frameEnd, 0);
	EXPECT_EQ(slot.packs[1].nalType, 5);
	EXPECT_EQ(slot.packs[1].sliceValue, 2);
	EXPECT_EQ(slot.packs[1].frameEnd, 1);
}

INSTANTIATE_TEST_SUITE_P(Lists, EncoderPacksTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PackCase> &info) {
	                         // GoogleTest accepts only letters, digits and underscores in
	                         // parameter names, hence "key frame" becomes "key_frame". Names must
	                         // also stay unique within the list.
	                         std::string name = info.param.name;
	                         for (char &ch : name)
		                         if (ch == ' ')
			                         ch = '_';
	                         return name;
                         });

} // namespace
} // namespace zercam::test
