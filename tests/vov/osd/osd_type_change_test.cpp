// Every change of a region's type, on each class of chip. The chip code is read once per process,
// so each class runs the table in a process of its own.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/sim/board_registers.h"
#include "src/vov/core/chip_identity.h"
#include "tests/vov/osd/osd_fixture.h"

namespace vov::osd {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// What the region holds after the change.
enum class Buf {
	Colour, // no buffer: the caller's colour word
	Kept,   // the same buffer, with the new pixels where the chip copies them
	Heap,   // a new or resized heap buffer
	Pool,   // a block of the OSD pool
};

constexpr const char *kRmemEntry = "osd_set_rattr_pic:err_set_pic_rmem_attr\n";
constexpr const char *kRmemToBitmap = "osd_set_rattr_bitmap:err_pic_rmem_change_to_bitmap\n";
constexpr const char *kRmemToPlain = "osd_set_rattr_nbitmap_and_nopic:err_change_to_pic_rmem\n";

struct Change {
	uint32_t from;
	uint32_t to;
	const char *refusal; // null: accepted
	Buf after;
	// The buffer on chips outside 0..20, where a picture has one byte per pixel, so a 4 x 4
	// bitmap and a 4 x 4 picture are of one size.
	Buf after_other;
	int pool_blocks; // busy blocks after the change
};

// Regions of 4 x 4 pixels in BGRA: bitmaps of 16 bytes, pictures of 64 (16 outside 0..20).
constexpr Change kChanges[] = {
        {0, 0, nullptr, Buf::Colour, Buf::Colour, 0},
        {0, 1, nullptr, Buf::Colour, Buf::Colour, 0},
        {0, 3, nullptr, Buf::Heap, Buf::Heap, 0},
        {0, 5, nullptr, Buf::Heap, Buf::Heap, 0},
        {0, 6, nullptr, Buf::Pool, Buf::Pool, 1},
        {1, 2, nullptr, Buf::Colour, Buf::Colour, 0},
        {1, 3, nullptr, Buf::Heap, Buf::Heap, 0},
        {1, 5, nullptr, Buf::Heap, Buf::Heap, 0},
        {1, 6, kRmemEntry, Buf::Colour, Buf::Colour, 0},
        {2, 4, nullptr, Buf::Colour, Buf::Colour, 0},
        {2, 6, kRmemEntry, Buf::Colour, Buf::Colour, 0},
        {4, 3, nullptr, Buf::Heap, Buf::Heap, 0},
        {4, 5, nullptr, Buf::Heap, Buf::Heap, 0},
        {4, 6, kRmemEntry, Buf::Colour, Buf::Colour, 0},
        {3, 0, nullptr, Buf::Colour, Buf::Colour, 0},
        {3, 1, nullptr, Buf::Colour, Buf::Colour, 0},
        {3, 3, nullptr, Buf::Kept, Buf::Kept, 0},
        {3, 5, nullptr, Buf::Heap, Buf::Kept, 0},
        {3, 6, kRmemEntry, Buf::Heap, Buf::Heap, 0},
        {5, 4, nullptr, Buf::Colour, Buf::Colour, 0},
        {5, 3, nullptr, Buf::Heap, Buf::Kept, 0},
        {5, 5, nullptr, Buf::Kept, Buf::Kept, 0},
        {5, 6, kRmemEntry, Buf::Heap, Buf::Heap, 0},
        {6, 0, kRmemToPlain, Buf::Pool, Buf::Pool, 1},
        {6, 2, kRmemToPlain, Buf::Pool, Buf::Pool, 1},
        {6, 3, kRmemToBitmap, Buf::Pool, Buf::Pool, 1},
        {6, 5, nullptr, Buf::Heap, Buf::Heap, 0},
        {6, 6, nullptr, Buf::Kept, Buf::Kept, 1},
};

constexpr uint32_t kColour = 0x80336699;

void use_chip(const plat::sim::ChipPreset &chip)
{
	plat::sim::preset_chip(chip);
	vov::process_chip_identity().forget();
}

class TypeChangeTable : public OsdFixture {
protected:
	TypeChangeTable() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

	// Runs the table on CHIP in this (child) process; exits 0 when every row held. The chip
	// keeps pictures in PICTURE_BYTES of 4 x 4 pixels, taking the caller's as given (COPIES)
	// or not.
	void run(const plat::sim::ChipPreset &chip, size_t picture_bytes, bool copies)
	{
		bool other = picture_bytes == 16;
		picture_bytes_ = picture_bytes;
		copies_ = copies;
		use_chip(chip);
		std::vector<uint8_t> old_pixels(64), new_pixels(64);
		for (size_t i = 0; i < 64; i++) {
			old_pixels[i] = uint8_t(i + 1);
			new_pixels[i] = uint8_t(200 - i);
		}
		for (const Change &c : kChanges)
			check(c, other ? c.after_other : c.after, old_pixels, new_pixels);
		std::exit(testing::Test::HasFailure() ? 1 : 0);
	}

	void check(const Change &c, Buf after, const std::vector<uint8_t> &old_pixels,
	           const std::vector<uint8_t> &new_pixels)
	{
		SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
		auto data = [](uint32_t type, const std::vector<uint8_t> &pixels) {
			return type == 3 || type >= 5 ? uintptr_t(pixels.data()) : kColour;
		};
		int h = VOV_OSD_CreateRgn(nullptr);
		ASSERT_EQ(VOV_OSD_SetRgnAttr(h,
		                             rgn(c.from, 0, 0, 3, 3, 17, data(c.from, old_pixels))),
		          0);
		OSDRgnAttr before;
		ASSERT_EQ(VOV_OSD_GetRgnAttr(h, &before), 0);
		std::vector<uint8_t> held_before;
		if (c.from == 3 || c.from >= 5)
			held_before.assign(reinterpret_cast<uint8_t *>(before.data),
			                   reinterpret_cast<uint8_t *>(before.data) + 16);
		int blocks_before = busy_blocks();

		mark_log();
		Rgn attr = rgn(c.to, 0, 0, 3, 3, 17, data(c.to, new_pixels));
		int result = VOV_OSD_SetRgnAttr(h, attr);
		OSDRgnAttr now;
		ASSERT_EQ(VOV_OSD_GetRgnAttr(h, &now), 0);
		if (c.refusal) {
			EXPECT_EQ(result, -1);
			EXPECT_THAT(region_messages(), ElementsAre(c.refusal));
			EXPECT_EQ(std::memcmp(&now, &before, sizeof now), 0)
			        << "refusals change nothing";
			EXPECT_EQ(busy_blocks(), blocks_before);
			if (!held_before.empty()) {
				EXPECT_EQ(std::memcmp(reinterpret_cast<void *>(now.data),
				                      held_before.data(), 16),
				          0);
			}
		} else {
			EXPECT_EQ(result, 0);
			EXPECT_THAT(region_messages(), IsEmpty());
			EXPECT_EQ(now.type, c.to);
			expect_buffer(after, c.to, now, before, new_pixels);
		}
		EXPECT_EQ(busy_blocks(), c.pool_blocks);
		ASSERT_EQ(VOV_OSD_DeleteRgn(h), 0);
		EXPECT_EQ(busy_blocks(), 0) << "deletion gives every block back";
	}

	void expect_buffer(Buf after, uint32_t to, const OSDRgnAttr &now, const OSDRgnAttr &before,
	                   const std::vector<uint8_t> &pixels)
	{
		const auto *held = reinterpret_cast<const uint8_t *>(now.data);
		size_t bytes = to == 3 ? 16 : picture_bytes_;
		bool copied = to == 3 || copies_;
		switch (after) {
		case Buf::Colour:
			EXPECT_EQ(now.data, kColour);
			return;
		case Buf::Kept:
			EXPECT_EQ(now.data, before.data);
			break;
		case Buf::Pool: {
			uintptr_t base = osd_context()->osd_mem[0]->base;
			EXPECT_GE(now.data, base);
			EXPECT_LT(now.data, base + 1048576);
			break;
		}
		case Buf::Heap: {
			uintptr_t base = osd_context()->osd_mem[0]->base;
			EXPECT_TRUE(now.data < base || now.data >= base + 1048576);
			break;
		}
		}
		if (copied) {
			EXPECT_EQ(std::memcmp(held, pixels.data(), bytes), 0);
		} else if (after != Buf::Kept) {
			EXPECT_EQ(std::count(held, held + bytes, 0), ptrdiff_t(bytes))
			        << "a new buffer shows nothing until the pixels come";
		}
	}

	// Without the chip's own complaint that it is not known.
	static std::vector<std::string> region_messages()
	{
		std::vector<std::string> texts = messages();
		std::erase_if(texts,
		              [](const std::string &t) { return t.starts_with("get_cpu_id:"); });
		return texts;
	}

	size_t picture_bytes_ = 0;
	bool copies_ = false;
};

TEST_F(TypeChangeTable, ChipsZeroToTwo)
{
	EXPECT_EXIT(run({0x10005000, 1, 0, 0}, 64, false), testing::ExitedWithCode(0), "");
}

TEST_F(TypeChangeTable, ChipsThreeToTwenty)
{
	EXPECT_EXIT(run(plat::sim::kDefaultChip, 64, true), testing::ExitedWithCode(0), "");
}

TEST_F(TypeChangeTable, OtherChips)
{
	EXPECT_EXIT(run({0x10007000, 1, 0, 0}, 16, false), testing::ExitedWithCode(0), "");
}

// Sizes that differ: the pool keeps its block only at the same size, a bitmap grows in place of
// the old one, and a picture of 1555 pixels widens on chips 0..2.
using OsdSizeChange = OsdFixture;

TEST_F(OsdSizeChange, OnTheDefaultChip)
{
	int rmem = VOV_OSD_CreateRgn(rgn(6, 0, 0, 3, 3));
	mark_log();
	EXPECT_EQ(VOV_OSD_SetRgnAttr(rmem, rgn(6, 0, 0, 7, 3)), -1);
	EXPECT_THAT(messages(), ElementsAre(kRmemEntry));
	EXPECT_EQ(busy_blocks(), 1);

	std::vector<uint8_t> small(16, 1), large(24 * 10, 2);
	int bitmap = VOV_OSD_CreateRgn(rgn(3, 0, 0, 3, 3, 0, uintptr_t(small.data())));
	ASSERT_EQ(VOV_OSD_SetRgnAttr(bitmap, rgn(3, 23, 9, 0, 0, 0, uintptr_t(large.data()))), 0);
	OSDRgnAttr out;
	ASSERT_EQ(VOV_OSD_GetRgnAttr(bitmap, &out), 0);
	EXPECT_EQ(std::memcmp(reinterpret_cast<void *>(out.data), large.data(), large.size()), 0);
	ASSERT_EQ(VOV_OSD_SetRgnAttr(bitmap, rgn(3, 23, 9, 0, 0, 0, 0)), 0);
	EXPECT_EQ(std::count(reinterpret_cast<uint8_t *>(out.data),
	                     reinterpret_cast<uint8_t *>(out.data) + large.size(), 0),
	          ptrdiff_t(large.size()))
	        << "no pixels clear the buffer";
}

// Exits 0 when a 1555 picture was widened at creation and at an update.
void widen_1555_pictures()
{
	use_chip({0x10005000, 1, 0, 0});
	const uint16_t pixels[4] = {0xffff, 0x7c00, 0x0000, 0x8201};
	int h = VOV_OSD_CreateRgn(rgn(5, 0, 0, 1, 1, 21, uintptr_t(pixels)));
	OSDRgnAttr out{};
	VOV_OSD_GetRgnAttr(h, &out);
	const uint32_t expected[4] = {0xffffffff, 0x00ff0000, 0, 0xff008408};
	bool created = std::memcmp(reinterpret_cast<void *>(out.data), expected, 16) == 0;
	const uint16_t next[4] = {0x8000, 0x8000, 0x8000, 0x8000};
	OSDRgnAttrData data{uintptr_t(next), 0};
	VOV_OSD_UpdateRgnAttrData(h, &data);
	bool updated = reinterpret_cast<uint32_t *>(out.data)[3] == 0xff000000;
	std::exit(created && updated ? 0 : 1);
}

TEST_F(TypeChangeTable, PicturesOf1555PixelsWidenOnChipsZeroToTwo)
{
	EXPECT_EXIT(widen_1555_pictures(), testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace vov::osd
