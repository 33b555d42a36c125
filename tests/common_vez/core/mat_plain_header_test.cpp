// Plain matrix headers: creation, initialisation, data blocks, cloning, release and the queries,
// with their messages.
#include <climits>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/capture.h"
#include "vez/core.hpp"
#include "vez/mat_c.h"

namespace {

using zercam::test::printed_by;

constexpr uint32_t kCont = VEZ_MAT_CONT_FLAG;

TEST(MatPlainHeaderTest, CreateHeaderThenData)
{
	// Makes the header alone: the step is already set to 4, but data stays null until
	// vezCreateData. A header count of 1 marks a header that came from the heap.
	VezMat *m = vezCreateMatHeader(3, 4, VEZ_8UC1);
	ASSERT_NE(m, nullptr);
	EXPECT_EQ((uint32_t)m->type, VEZ_MAT_MAGIC_VAL | kCont);
	EXPECT_EQ(m->step, 4);
	EXPECT_EQ(m->hdr_refcount, 1);
	EXPECT_EQ(m->data, nullptr);
	vezCreateData(m);
	ASSERT_NE(m->refcount, nullptr);
	EXPECT_EQ(*m->refcount, 1);
	// The counter opens the block and the elements follow 16 bytes later, so the counter's address
	// is also the block's. Tests below rely on this when they pass it to vezFree.
	EXPECT_EQ(m->data, reinterpret_cast<unsigned char *>(m->refcount) + 16);
	std::memset(m->data, 7, 12);
	// Drops the only data reference, frees the header and clears m, which is why the second call
	// finds a null pointer and stays silent.
	vezReleaseMat(&m);
	EXPECT_EQ(m, nullptr);
	EXPECT_EQ(printed_by([&] { vezReleaseMat(&m); }), "") << "a null *pmat does nothing";
	EXPECT_EQ(printed_by([] { vezReleaseMat(nullptr); }), "VEZ_StsNullPtr\n");
}

TEST(MatPlainHeaderTest, InitSteps)
{
	unsigned char pixels[64];
	// A packed row is 3 pixels x 3 bytes = 9. Steps 0 and VEZ_AUTOSTEP become 9. A step of 12
	// leaves gaps between rows, yet a single row still counts as continuous. In the last case 9 x
	// 268435455 is 2415919095, too large for an int, so even packed rows lose the bit.
	const struct {
		int rows, step;
		int stored_step;
		bool continuous;
	} cases[] = {
	        {2, 9, 9, true},
	        {2, 12, 12, false},
	        {1, 12, 12, true},
	        {2, 0, 9, true},
	        {2, VEZ_AUTOSTEP, 9, true},
	        {INT_MAX / 8, 9, 9, false}, // step x rows passes 2^31 - 1
	};
	// Initialising only fills in the header, so the 64 pixels suffice even for the case with
	// millions of rows.
	for (const auto &c : cases) {
		VezMat m;
		EXPECT_EQ(vezInitMatHeader(&m, c.rows, 3, VEZ_8UC3, pixels, c.step), &m);
		EXPECT_EQ(m.step, c.stored_step) << c.step;
		EXPECT_EQ((m.type & VEZ_MAT_CONT_FLAG) != 0, c.continuous)
		        << c.rows << " " << c.step;
		EXPECT_EQ(m.hdr_refcount, 0);
		EXPECT_EQ(m.refcount, nullptr);
	}
	EXPECT_EQ(printed_by([&] {
		          EXPECT_EQ(vezInitMatHeader(nullptr, 2, 3, VEZ_8UC1, pixels, 0), nullptr);
	          }),
	          " VEZ_StsNullPtr\n");
	VezMat m;
	EXPECT_EQ(printed_by([&] { vezInitMatHeader(&m, -1, 3, VEZ_8UC1, pixels, 0); }),
	          "Non-positive cols or rows\n");
}

TEST(MatPlainHeaderTest, CreateHeaderMessages)
{
	VezMat *m = nullptr;
	// Both arguments are wrong, and the two messages come out joined because neither ends its
	// line.
	EXPECT_EQ(printed_by([&] { m = vezCreateMatHeader(-1, 0, VEZ_8UC1); }),
	          "Non-positive width or heightInvalid matrix type");
	vezReleaseMat(&m);
	// 536870911 columns of 8 bytes make a row of 4294967288 bytes, beyond what the int step can
	// hold.
	EXPECT_EQ(printed_by([&] { m = vezCreateMatHeader(2, INT_MAX / 4, VEZ_64FC1); }),
	          "Invalid matrix type");
	EXPECT_EQ(m, nullptr) << "a row the step cannot hold";
}

TEST(MatPlainHeaderTest, CreateDataRefusals)
{
	VezMat *m = vezCreateMatHeader(3, 4, VEZ_8UC1);
	vezCreateData(m);
	// Remembered because the second vezCreateData replaces m->refcount, and the test has to free
	// this block itself.
	int *old_block = m->refcount;
	++*old_block; // another header holds the old block too
	EXPECT_EQ(printed_by([&] { vezCreateData(m); }), "Data is already allocated\n");
	EXPECT_NE(m->refcount, old_block);
	EXPECT_EQ(*old_block, 1) << "the old reference is dropped";
	// The raised count stood for an owner that does not exist, so no header is left to release the
	// block.
	vezFree(old_block);
	vezReleaseMat(&m);

	VezMat big;
	vezInitMatHeader(&big, 3, 1 << 28, VEZ_32SC1, nullptr, 0);
	// Three rows of INT_MAX bytes exceed the size limit; the negative step after it is refused as
	// well. Both times data stays null, so this stack header has nothing to release.
	big.step = INT_MAX;
	EXPECT_EQ(printed_by([&] { vezCreateData(&big); }), "Too big buffer is allocated\n");
	EXPECT_EQ(big.data, nullptr);
	big.step = -4;
	EXPECT_EQ(printed_by([&] { vezCreateData(&big); }), "Too big buffer is allocated\n");
	EXPECT_EQ(big.data, nullptr);

	// Only the signature tells the array kinds apart, so ints that start with another kind's
	// signature are enough to reach the refusal.
	int other[8] = {(int)VEZ_SPARSE_MAT_MAGIC_VAL};
	EXPECT_EQ(printed_by([&] { vezCreateData(other); }),
	          "unrecognized or unsupported array typeadd code in vezCreateData\n");
	EXPECT_EQ(printed_by([] { vezCreateData(nullptr); }),
	          "unrecognized or unsupported array typeadd code in vezCreateData\n");
}

TEST(MatPlainHeaderTest, SharedDataAndSetData)
{
	unsigned char pixels[6 * 8] = {};
	VezMat *a = vezCreateMatHeader(2, 3, VEZ_8UC1);
	VezMat *b = vezCreateMatHeader(2, 3, VEZ_8UC1);
	// Two headers share one buffer. With a step of 8 the 3-byte rows have gaps and the continuity
	// bit goes; a step of 0 turns into the packed 3 and sets it.
	vezSetData(a, pixels, 8);
	vezSetData(b, pixels, 0);
	EXPECT_EQ(a->step, 8);
	EXPECT_FALSE(a->type & VEZ_MAT_CONT_FLAG);
	EXPECT_EQ(b->step, 3);
	EXPECT_TRUE(b->type & VEZ_MAT_CONT_FLAG);
	EXPECT_EQ(a->refcount, nullptr) << "the caller keeps the memory";
	// With no counter on caller memory, the release only gives back the header.
	vezReleaseMat(&a);
	vezReleaseMat(&b); // neither frees the caller's memory (ASan would report it)
	int other[8] = {(int)VEZ_SPARSE_MAT_MAGIC_VAL};
	EXPECT_EQ(printed_by([&] { vezSetData(other, pixels, 0); }),
	          "unrecognized or unsupported array typeadd code in vezSetData\n");
}

TEST(MatPlainHeaderTest, CloneOfAView)
{
	VezMat *src = vezCreateMat(4, 5, VEZ_16UC1);
	// Element i holds i x 1000, so a value tells which source element was copied.
	for (int i = 0; i < 20; i++)
		reinterpret_cast<uint16_t *>(src->data)[i] = (uint16_t)(i * 1000);
	VezMat view;
	vezGetSubRect(src, &view, VezRect{1, 1, 3, 2});
	VezMat *clone = vezCloneMat(&view);
	ASSERT_NE(clone, nullptr);
	// The clone does not keep the view's wider step: 3 elements x 2 bytes = 6.
	EXPECT_EQ(clone->step, 6);
	EXPECT_TRUE(clone->type & VEZ_MAT_CONT_FLAG);
	EXPECT_EQ(*clone->refcount, 1);
	const uint16_t *c = reinterpret_cast<uint16_t *>(clone->data);
	// The view starts at row 1, column 1, element 1 x 5 + 1 = 6. Its last element is at row 2,
	// column 3, element 2 x 5 + 3 = 13.
	EXPECT_EQ(c[0], 6000);
	EXPECT_EQ(c[5], 13000);
	vezReleaseMat(&clone);
	vezReleaseMat(&src);

	// A missing header and one without rows get the same message and a null result.
	VezMat empty = vezMat(0, 3, VEZ_8UC1, nullptr);
	for (const VezMat *bad : {(const VezMat *)nullptr, (const VezMat *)&empty})
		EXPECT_EQ(printed_by([&] { EXPECT_EQ(vezCloneMat(bad), nullptr); }),
		          "Bad VezMat header");
}

TEST(MatPlainHeaderTest, CreateCloneReleaseSequences)
{
	// LeakSanitizer checks that every block and header goes back.
	for (int round = 0; round < 200; round++) {
		// The remainders vary the shape from 1 x 1 to 7 x 5, over depths 0 to 6 and one to three
		// channels.
		VezMat *m = vezCreateMat(1 + round % 7, 1 + round % 5,
		                         VEZ_MAKETYPE(round % 7, 1 + round % 3));
		VezMat *c = vezCloneMat(m);
		VezMat *h = vezCreateMatHeader(m->rows, m->cols, VEZ_MAT_TYPE(m->type));
		// h borrows the data of m without a reference. It is not read after m is gone, and its
		// release frees the header alone.
		vezSetData(h, m->data, m->step);
		vezReleaseMat(&m);
		// Releasing the data first must leave c in a state where vezReleaseMat does not free the
		// block a second time.
		vezReleaseData(c);
		vezReleaseMat(&c);
		vezReleaseMat(&h);
	}
}

TEST(MatPlainHeaderTest, ReleaseOfOtherHeaders)
{
	VezMat *negative = vezCreateMatHeader(2, 2, VEZ_8UC1);
	vezCreateData(negative);
	// Taken before the release, which clears the only pointer to the header.
	int *block = negative->refcount;
	// Negative rows make the header fail the check in vezReleaseMat, so it reports the header and
	// leaves the data's count alone. The test then frees the block.
	negative->rows = -1;
	EXPECT_EQ(printed_by([&] { vezReleaseMat(&negative); }),
	          "!VEZ_IS_MAT_HDR_Z(arr) && !VEZ_IS_MATND_HDR(arr)\n");
	EXPECT_EQ(negative, nullptr);
	EXPECT_EQ(*block, 1) << "data untouched";
	vezFree(block);
}

TEST(MatPlainHeaderTest, Queries)
{
	unsigned char pixels[24];
	VezMat m;
	vezInitMatHeader(&m, 2, 3, VEZ_16SC3, pixels, 0);
	VezMat no_data = m;
	no_data.data = nullptr;
	int sizes[2] = {};
	// The number of dimensions is available without data, whereas vezGetDimSize refuses the same
	// header further down.
	EXPECT_EQ(vezGetDims(&no_data, sizes), 2);
	EXPECT_EQ(sizes[0], 2);
	EXPECT_EQ(sizes[1], 3);
	EXPECT_EQ(vezGetDimSize(&m, 1), 3);
	EXPECT_EQ(printed_by([&] { EXPECT_EQ(vezGetDimSize(&m, 2), -1); }),
	          "bad dimension index\n");
	EXPECT_EQ(vezGetElemType(&m), VEZ_16SC3);
	const VezSize size = vezGetSize(&m);
	EXPECT_EQ(size.width, 3);
	EXPECT_EQ(size.height, 2);
	unsigned char *data = nullptr;
	int step = 0;
	VezSize raw_size{};
	vezGetRawData(&m, &data, &step, &raw_size);
	EXPECT_EQ(data, pixels);
	// Three pixels of three 2-byte channels: 3 x 6 = 18.
	EXPECT_EQ(step, 18);
	EXPECT_EQ(raw_size.width, 3);

	// Neutral results and their messages for what is not a usable header.
	const std::string unsupported = "unrecognized or unsupported array type";
	// clang-format off
	const struct {
		const char *name;
		// Each refusal is wrapped to return an int, so one loop can compare both the neutral
		// result and the message.
		std::function<int()> call;
		int result;
		std::string printed;
	} refusals[] = {
	        {"dims of null", [] { return vezGetDims(nullptr, nullptr); }, -1, unsupported + "add code in vezGetDims\n"},
	        {"dim size without data", [&] { return vezGetDimSize(&no_data, 0); }, -1, unsupported + "add code in vezGetDimSize\n"},
	        {"type of null", [] { return vezGetElemType(nullptr); }, -1, unsupported},
	        {"size of null", [] { return vezGetSize(nullptr).width; }, 0, "Array should be VezMat \n"},
	        {"raw data without data",
	         [&] {
		         // A refusal leaves the outputs alone, so step still holds the 18 written by the
		         // successful call above.
		         vezGetRawData(&no_data, &data, &step, nullptr);
		         return step;
	         },
	         18, unsupported + "add code in vezGetRawData\n"},
	};
	// clang-format on
	for (const auto &r : refusals)
		EXPECT_EQ(printed_by([&] { EXPECT_EQ(r.call(), r.result) << r.name; }), r.printed)
		        << r.name;
}

TEST(MatPlainHeaderTest, ImageHeaderTypes)
{
	unsigned char pixels[4];
	const struct {
		// The depth is a bit count, plus a flag for signed integers. Without the flag 32 and 64
		// mean floating point; with it 32 means int and 64 has no type. Channels are accepted from
		// 1 to 512.
		uint32_t depth;
		int channels;
		int type; // -1: unsupported
	} cases[] = {
	        {8, 1, VEZ_8UC1},
	        {16, 1, VEZ_16UC1},
	        {32, 2, VEZ_32FC2},
	        {64, 1, VEZ_64FC1},
	        {VEZ_DEPTH_SIGN | 8, 1, VEZ_8SC1},
	        {VEZ_DEPTH_SIGN | 16, 3, VEZ_16SC3},
	        {VEZ_DEPTH_SIGN | 32, 1, VEZ_32SC1},
	        {1, 1, -1},
	        {VEZ_DEPTH_SIGN | 64, 1, -1},
	        {0xF0, 1, -1}, // would shift by 60
	        {0x800000F0, 1, -1},
	        {8, 0, -1},
	        {8, 513, -1},
	};
	for (const auto &c : cases) {
		VezImage img{};
		img.size = VEZ_IMAGE_HEADER_SIZE;
		img.depth = (int)c.depth;
		img.channels = c.channels;
		img.data = pixels;
		EXPECT_EQ(vezGetElemType(&img), c.type) << std::hex << c.depth;
	}
	VezImage img{};
	img.size = VEZ_IMAGE_HEADER_SIZE;
	img.width = 640;
	img.height = 360;
	EXPECT_EQ(vezGetSize(&img).width, 640);
	// Once a region is set, its size counts instead of the image's: the height is 40, not 360.
	VezImageRoi roi{0, 10, 20, 30, 40};
	img.roi = &roi;
	EXPECT_EQ(vezGetSize(&img).height, 40);
}

TEST(MatPlainHeaderTest, PtrReleasesTheHeaderAndItsData)
{
	vez::Ptr<VezMat> owner(vezCreateMat(3, 3, VEZ_8UC1));
	// Both owners share one header, so after the first lets go the matrix must still be readable
	// through the copy.
	vez::Ptr<VezMat> copy = owner;
	owner.release();
	EXPECT_EQ(copy->rows, 3);
	// The last reference frees header and block; LeakSanitizer checks both.
}

} // namespace
