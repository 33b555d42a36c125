// Memory storages and sequences: block sizes, record alignment, positions, child storages, growth,
// indexing, slices, writers and readers.
#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "vez/datastructs_c.h"

namespace {

// The room a default block leaves for records: its 65408 bytes less the block header at its start.
// A request of this size needs a block to itself.
constexpr int kUsableDefault = 65408 - (int)sizeof(VezMemBlock);

// Owns a storage for one test.
struct Storage {
	explicit Storage(int block_size = 0) : s(vezCreateMemStorage(block_size)) {}
	// Takes the pointer's address. A child storage has to go before its parent, because its
	// release hands blocks back to the parent; the tests below release children by hand before
	// this destructor runs.
	~Storage() { vezReleaseMemStorage(&s); }
	VezMemStorage *s;
};

// Free space lies at the end of the top block, so the first free byte is block_size - free_space
// bytes from the block's start. Needs a storage that already has a block, since an empty one has
// no top to start from.
signed char *freePointer(const VezMemStorage *s)
{
	return reinterpret_cast<signed char *>(s->top) + s->block_size - s->free_space;
}

// Follows next from the bottom block to the end of the chain, so it also counts blocks above top
// that a restore left for reuse. A storage without blocks gives 0.
int blockCount(const VezMemStorage *s)
{
	int n = 0;
	for (const VezMemBlock *b = s->bottom; b; b = b->next)
		n++;
	return n;
}

VezSeq *intSeq(VezMemStorage *s)
{
	return vezCreateSeq(0, (int)sizeof(VezSeq), (int)sizeof(int), s);
}

// The range is half-open. Pushed from 0, each value equals its own index, which lets the tests
// recognise a position by the value found there.
void pushRange(VezSeq *seq, int from, int to)
{
	for (int v = from; v < to; v++)
		vezSeqPush(seq, &v);
}

int at(const VezSeq *seq, int index)
{
	// Copies the bytes out instead of casting the element pointer. The index must name an existing
	// element, because the null result for a missing one would go straight into memcpy.
	int v;
	std::memcpy(&v, vezGetSeqElem(seq, index), sizeof v);
	return v;
}

TEST(DatastructsTest, BlockSizes)
{
	// Zero and negative requests select the default; the others round up to a multiple of 8, so
	// 100 becomes 104, 104 stays and 1 becomes 8.
	const struct {
		int requested;
		int block_size;
	} cases[] = {{0, 65408}, {-1, 65408}, {INT32_MIN, 65408}, {100, 104}, {104, 104}, {1, 8}};
	for (const auto &c : cases) {
		Storage st(c.requested);
		EXPECT_EQ(st.s->signature, 0x42890000u);
		EXPECT_EQ(st.s->block_size, c.block_size) << c.requested;
		EXPECT_EQ(st.s->bottom, nullptr) << "no block before the first record";
	}
}

TEST(DatastructsTest, RecordsAreAlignedAndRoundedUp)
{
	// The cases share one storage, so each record starts where the one before it left off. A size
	// rounds up to a multiple of 8 (9 takes 16, 17 takes 24), which keeps the next start aligned;
	// 0 takes nothing.
	Storage st;
	// Size of each record, and how far the next one starts after it.
	const struct {
		size_t size;
		ptrdiff_t taken;
	} cases[] = {{1, 8}, {8, 8}, {9, 16}, {0, 0}, {3, 8}, {17, 24}};
	for (const auto &c : cases) {
		auto *p = static_cast<signed char *>(vezMemStorageAlloc(st.s, c.size));
		EXPECT_EQ((uintptr_t)p % 8, 0u);
		// Straight after an allocation the free pointer is the end of that record, padding
		// included, so the difference is what the record consumed.
		EXPECT_EQ(freePointer(st.s) - p, c.taken) << c.size;
	}
}

TEST(DatastructsTest, RecordOfZeroBytesInAFreshStorageIsInItsFirstBlock)
{
	Storage st;
	// Even a request for no bytes has to create the first block, since the result must point
	// somewhere: just behind the block header, with the block's whole room still free.
	auto *p = static_cast<signed char *>(vezMemStorageAlloc(st.s, 0));
	ASSERT_NE(st.s->bottom, nullptr);
	EXPECT_EQ(p, reinterpret_cast<signed char *>(st.s->bottom) + sizeof(VezMemBlock));
	EXPECT_EQ(st.s->free_space, kUsableDefault);
}

TEST(DatastructsTest, RecordOfAWholeBlock)
{
	Storage st;
	// These 8 bytes leave the first block 8 short of a full-block request, so the next record must
	// open a second block, which it fills to the last byte.
	vezMemStorageAlloc(st.s, 8);
	void *whole = vezMemStorageAlloc(st.s, (size_t)kUsableDefault);
	EXPECT_EQ(whole, reinterpret_cast<signed char *>(st.s->top) + sizeof(VezMemBlock));
	EXPECT_EQ(blockCount(st.s), 2);
	EXPECT_EQ(st.s->free_space, 0);
}

TEST(DatastructsTest, RestoreGivesSpaceBack)
{
	Storage st;
	VezMemStoragePos before_any;
	// Saved while no block exists, so this position names no block. Restoring it later must still
	// lead back to the start of the first block.
	vezSaveMemStoragePos(st.s, &before_any);
	void *first = vezMemStorageAlloc(st.s, 40);
	VezMemStoragePos pos;
	vezSaveMemStoragePos(st.s, &pos);
	void *second = vezMemStorageAlloc(st.s, 1000);
	vezMemStorageAlloc(st.s, (size_t)kUsableDefault); // moves to a second block
	// Puts top back on the first block, right behind the 40-byte record, so the next record gets
	// the address the 1000-byte one had.
	vezRestoreMemStoragePos(st.s, &pos);
	EXPECT_EQ(vezMemStorageAlloc(st.s, 8), second);
	vezRestoreMemStoragePos(st.s, &before_any);
	EXPECT_EQ(vezMemStorageAlloc(st.s, 8), first) << "rewinds to the start of the first block";
	EXPECT_EQ(blockCount(st.s), 2) << "blocks stay for reuse";
}

TEST(DatastructsTest, ChildStorageBorrowsAndReturnsBlocks)
{
	Storage parent;
	void *parent_record = vezMemStorageAlloc(parent.s, 16);
	// Kept to show later that neither lending nor the return of blocks moves the parent's own
	// position.
	VezMemBlock *parent_top = parent.s->top;
	const int parent_free = parent.s->free_space;

	VezMemStorage *child = vezCreateChildMemStorage(parent.s);
	EXPECT_EQ(child->parent, parent.s);
	EXPECT_EQ(child->block_size, parent.s->block_size);
	// The first record fills a block completely, so the 8-byte one needs another. The child then
	// has exactly two blocks, its bottom and its top.
	vezMemStorageAlloc(child, (size_t)kUsableDefault);
	vezMemStorageAlloc(child, 8);
	VezMemBlock *lent[2] = {child->bottom, child->top};
	EXPECT_EQ(blockCount(parent.s), 1) << "lent blocks leave the parent's chain";
	EXPECT_EQ(parent.s->top, parent_top);
	EXPECT_EQ(parent.s->free_space, parent_free) << "lending keeps the parent's position";

	// The release clears the child pointer and links the two blocks in behind the parent's top, in
	// the order the child used them.
	vezReleaseMemStorage(&child);
	EXPECT_EQ(child, nullptr);
	ASSERT_EQ(blockCount(parent.s), 3);
	EXPECT_EQ(parent_top->next, lent[0]);
	EXPECT_EQ(lent[0]->next, lent[1]);
	EXPECT_EQ(lent[1]->prev, lent[0]);
	// The returned blocks only wait behind top: the parent goes on in its own block, directly
	// after its 16-byte record.
	EXPECT_EQ(vezMemStorageAlloc(parent.s, 8), static_cast<signed char *>(parent_record) + 16);
}

TEST(DatastructsTest, ChildOfAnEmptyParentHandsItsBlocksToIt)
{
	Storage parent;
	// The parent has no block to lend, yet the block made for the child still belongs to the
	// parent in the end: on release it becomes both bottom and top, with all its room free.
	VezMemStorage *child = vezCreateChildMemStorage(parent.s);
	vezMemStorageAlloc(child, 8);
	EXPECT_EQ(parent.s->bottom, nullptr) << "the only block went to the child";
	VezMemBlock *lent = child->bottom;
	vezReleaseMemStorage(&child);
	EXPECT_EQ(parent.s->bottom, lent);
	EXPECT_EQ(parent.s->top, lent);
	EXPECT_EQ(parent.s->free_space, kUsableDefault);
}

TEST(DatastructsTest, GrowthStepDoublesAndStaysInABlock)
{
	Storage st;
	VezSeq *seq = vezCreateSeq(0, (int)sizeof(VezSeq), 8, st.s);
	// The first step is 1024 bytes' worth: 128 elements of 8 bytes here, 256 ints in the tests
	// below.
	EXPECT_EQ(seq->grow_elems, 128);
	// Another record after each push keeps the in-place extension away, so every growth takes
	// a block of grow_elems elements.
	std::vector<int> steps;
	int64_t v = 0;
	while (seq->grow_elems < 8000) {
		// With ptr at block_max the next push has to grow. The step is noted before the push,
		// because that push may already double it for later growths.
		if (seq->ptr >= seq->block_max) {
			steps.push_back(seq->grow_elems);
			vezSeqPush(seq, &v);
			vezMemStorageAlloc(st.s, 8);
		} else {
			vezSeqPush(seq, &v);
		}
		v++;
	}
	// A sequence block lives inside a storage block, so its own header comes off the usable room
	// too. The rest is rounded down to 8 bytes and counted in 8-byte elements.
	const int usable = ((kUsableDefault - (int)sizeof(VezSeqBlock)) & ~7) / 8;
	// The step doubles at the growth that finds total >= 4 x step (512 = 5 x 128 - 128 here)
	// and takes effect from the growth after it.
	EXPECT_EQ(steps,
	          (std::vector<int>{128, 128,  128,  128,  128,  256,  256,  256,  512,  512,
	                            512, 1024, 1024, 1024, 2048, 2048, 2048, 4096, 4096, 4096}));
	// About a million elements of 8 bytes cannot fit in one storage block, so the step is cut to
	// the largest that does.
	vezSetSeqBlockSize(seq, 1 << 20);
	EXPECT_EQ(seq->grow_elems, usable);
	// v went up by one with each push, so element i must hold i across the many blocks made above.
	for (int i = 0; i < seq->total; i++)
		ASSERT_EQ(*reinterpret_cast<int64_t *>(vezGetSeqElem(seq, i)), i);
}

TEST(DatastructsTest, SequenceAloneKeepsOneGrowingBlock)
{
	Storage st;
	VezSeq *seq = intSeq(st.s);
	// 5000 ints take 20000 bytes, well within one storage block. With no other record behind the
	// sequence, each growth can lengthen its single block, which therefore stays its own neighbour
	// in the circular list.
	pushRange(seq, 0, 5000);
	EXPECT_EQ(seq->first, seq->first->next) << "extended in place";
	EXPECT_EQ(seq->first->count, 5000);
	EXPECT_EQ(blockCount(st.s), 1);
}

TEST(DatastructsTest, EmptiedBlocksBecomeSparesAndAreReused)
{
	Storage st;
	VezSeq *seq = intSeq(st.s);
	// 256 ints fill the first step exactly. The record allocated next occupies the bytes behind
	// them, so element 256 cannot extend the block and opens a second one.
	pushRange(seq, 0, 256);
	vezMemStorageAlloc(st.s, 8);
	pushRange(seq, 256, 257);
	// The block list is circular, so the block before the first is the last one.
	VezSeqBlock *second = seq->first->prev;
	ASSERT_NE(second, seq->first);
	// Removes the second block's only element. The emptied block leaves the list and is kept as a
	// spare, which the next growth takes before asking the storage for more.
	vezSeqPop(seq, nullptr);
	EXPECT_EQ(seq->spare_blocks, second);
	EXPECT_EQ(seq->first->next, seq->first);
	pushRange(seq, 256, 258);
	EXPECT_EQ(seq->first->prev, second);
	EXPECT_EQ(seq->spare_blocks, nullptr);
	EXPECT_EQ(at(seq, 257), 257);
}

TEST(DatastructsTest, ElementIndexing)
{
	Storage st;
	VezSeq *seq = intSeq(st.s);
	pushRange(seq, 0, 10);
	// An index may be off by one total either way: -10..-1 get 10 added, 10..19 get 10 subtracted.
	// So -1 reads 9 and 19 reads 9, while 20 and -11 still miss after one correction.
	const struct {
		int index;
		int value; // -1: no element
	} cases[] = {{0, 0}, {9, 9}, {-1, 9}, {-10, 0}, {10, 0}, {19, 9}, {20, -1}, {-11, -1}};
	for (const auto &c : cases) {
		if (c.value < 0)
			EXPECT_EQ(vezGetSeqElem(seq, c.index), nullptr) << c.index;
		else
			EXPECT_EQ(at(seq, c.index), c.value) << c.index;
	}
	VezSeq *empty = intSeq(st.s);
	EXPECT_EQ(vezGetSeqElem(empty, 0), nullptr);
	EXPECT_EQ(vezGetSeqElem(empty, -1), nullptr);
}

TEST(DatastructsTest, SliceLengths)
{
	Storage st;
	VezSeq *ten = intSeq(st.s);
	pushRange(ten, 0, 10);
	VezSeq *empty = intSeq(st.s);
	// Negative ends count from the total, and an end of 0 after a positive length means the total:
	// {-3, 0} is 7..10, {3, -4} is 3..6. An end before the start wraps, so {8, 2} gives 2 - 8 + 10
	// = 4. Longer spans are capped at the total, even where end - start does not fit in an int.
	const struct {
		const VezSeq *seq;
		VezSlice slice;
		int length;
	} cases[] = {
	        {ten, {2, 0}, 8},
	        {ten, {-3, 0}, 3},
	        {ten, {5, 5}, 0},
	        {ten, {8, 2}, 4},
	        {ten, {0, 1 << 30}, 10},
	        {ten, {-25, 3}, 10},
	        {ten, {INT32_MIN, INT32_MAX}, 10},
	        {ten, {3, -4}, 3},
	        {empty, {-3, 0}, 0},
	        {empty, {0, 5}, 0},
	};
	for (const auto &c : cases)
		EXPECT_EQ(vezSliceLength(c.slice, c.seq), c.length)
		        << c.slice.start_index << ".." << c.slice.end_index;
}

TEST(DatastructsTest, WrappingSliceToArray)
{
	Storage st;
	VezSeq *seq = intSeq(st.s);
	// The record between the two pushes splits the sequence into a block of 256 ints and further
	// storage for the other 344, so the copies below cross block borders.
	pushRange(seq, 0, 256);
	vezMemStorageAlloc(st.s, 8);
	pushRange(seq, 256, 600);
	std::vector<int> out(7, -1);
	// Four elements up to the end and three from the start, 4 + 3 = 7, exactly fill the array.
	EXPECT_EQ(vezSeqToArray(seq, out.data(), VezSlice{596, 3}), out.data());
	EXPECT_EQ(out, (std::vector<int>{596, 597, 598, 599, 0, 1, 2}));
	EXPECT_EQ(vezSeqToArray(seq, out.data(), VezSlice{4, 4}), nullptr);

	std::vector<int> all(600);
	// The huge end is capped at the total of 600, which is all the room the vector has.
	vezSeqToArray(seq, all.data(), VezSlice{0, 0x3fffffff});
	std::vector<int> expected(600);
	std::iota(expected.begin(), expected.end(), 0);
	EXPECT_EQ(all, expected);
}

TEST(DatastructsTest, PopMultiFromBothEnds)
{
	Storage st;
	VezSeq *seq = intSeq(st.s);
	pushRange(seq, 0, 256);
	vezMemStorageAlloc(st.s, 8);
	pushRange(seq, 256, 600);

	std::vector<int> back(5);
	vezSeqPopMulti(seq, back.data(), 5, 0);
	EXPECT_EQ(back, (std::vector<int>{595, 596, 597, 598, 599})) << "in sequence order";
	// 260 is more than the first block's 256, so the pop empties that block and takes four
	// elements from the next.
	std::vector<int> front(260);
	vezSeqPopMulti(seq, front.data(), 260, 1);
	EXPECT_EQ(front[0], 0);
	EXPECT_EQ(front[259], 259);
	EXPECT_EQ(seq->total, 335);
	EXPECT_EQ(at(seq, 0), 260);
	// 600 - 5 - 260 leaves 335 elements, now starting at value 260, so index 100 holds 360.
	EXPECT_EQ(at(seq, 100), 360);
	// Asks for more than the 335 left: the count is capped. A null buffer discards the elements,
	// and the emptied sequence has no first block.
	vezSeqPopMulti(seq, nullptr, 1000, 1);
	EXPECT_EQ(seq->total, 0);
	EXPECT_EQ(seq->first, nullptr);
}

TEST(DatastructsTest, ReversedReaderAndBlockChanges)
{
	Storage st;
	VezSeq *seq = intSeq(st.s);
	pushRange(seq, 0, 256);
	vezMemStorageAlloc(st.s, 8);
	pushRange(seq, 256, 300);
	VezSeqReader reader;
	// Reading in reverse starts on the last element and has the first one as prev_elem.
	vezStartReadSeq(seq, &reader, 1);
	EXPECT_EQ(*reinterpret_cast<int *>(reader.ptr), 299);
	EXPECT_EQ(*reinterpret_cast<int *>(reader.prev_elem), 0);
	EXPECT_EQ(vezGetSeqReaderPos(&reader), 299);
	// A change backwards lands on the last element of the block before, a change forwards on the
	// first of the block after. Going forwards from the second and last block returns to 0.
	vezChangeSeqBlock(&reader, 0);
	EXPECT_EQ(*reinterpret_cast<int *>(reader.ptr), 255) << "the previous block's last element";
	vezChangeSeqBlock(&reader, 1);
	EXPECT_EQ(*reinterpret_cast<int *>(reader.ptr), 256);
	vezChangeSeqBlock(&reader, 1);
	EXPECT_EQ(*reinterpret_cast<int *>(reader.ptr), 0) << "the list is circular";
}

TEST(DatastructsTest, ReaderPositions)
{
	Storage st;
	VezSeq *seq = intSeq(st.s);
	pushRange(seq, 0, 256);
	vezMemStorageAlloc(st.s, 8);
	pushRange(seq, 256, 300);
	VezSeqReader reader;
	vezStartReadSeq(seq, &reader, 0);
	// Absolute (relative 0) or relative moves, one after another, and the element reached.
	const struct {
		// Each move starts where the last one ended, wrapping at 300: 301 gives 1, then -1 gives
		// 299, +10 gives 309 - 300 = 9, and -20 gives -11 + 300 = 289. The moves around 255 and
		// 256 cross the border between the blocks both ways.
		int index;
		int relative;
		int value;
	} moves[] = {{301, 0, 1},   {-1, 0, 299}, {10, 1, 9},  {-20, 1, 289},
	             {-33, 1, 256}, {-1, 1, 255}, {1, 1, 256}, {0, 0, 0}};
	for (const auto &m : moves) {
		vezSetSeqReaderPos(&reader, m.index, m.relative);
		EXPECT_EQ(*reinterpret_cast<int *>(reader.ptr), m.value) << m.index;
		EXPECT_EQ(vezGetSeqReaderPos(&reader), m.value);
	}
}

TEST(DatastructsTest, ReaderOfAnEmptySequenceStaysPut)
{
	Storage st;
	VezSeq *seq = intSeq(st.s);
	VezSeqReader reader;
	// Without elements there is no block to enter, so block changes and moves must leave the
	// reader's null pointers as they are instead of following them.
	vezStartReadSeq(seq, &reader, 0);
	EXPECT_EQ(reader.ptr, nullptr);
	EXPECT_EQ(reader.prev_elem, nullptr);
	vezChangeSeqBlock(&reader, 1);
	vezChangeSeqBlock(&reader, 0);
	vezSetSeqReaderPos(&reader, 5, 1);
	EXPECT_EQ(reader.ptr, nullptr);
	EXPECT_EQ(reader.block, nullptr);
}

TEST(DatastructsTest, WriterGivesTheRestOfItsBlockBack)
{
	Storage st;
	VezSeqWriter writer;
	vezStartWriteSeq(0, (int)sizeof(VezSeq), (int)sizeof(int), st.s, &writer);
	for (int v = 0; v < 1000; v++) {
		// Checked before each write, so a block is made only when an element is about to need it.
		if (writer.ptr >= writer.block_max)
			vezCreateSeqBlock(&writer);
		std::memcpy(writer.ptr, &v, sizeof v);
		writer.ptr += sizeof v;
	}
	// Until this call the elements are known to the writer alone. It moves the position into the
	// sequence, sets the total and returns the unwritten tail to the storage.
	VezSeq *seq = vezEndWriteSeq(&writer);
	EXPECT_EQ(writer.ptr, nullptr);
	EXPECT_EQ(seq->total, 1000);
	EXPECT_EQ(seq->block_max, seq->ptr);
	// Holds exactly because 1000 ints are 4000 bytes, a multiple of 8: alignment leaves no gap
	// between the last element and the free space.
	EXPECT_EQ(freePointer(st.s), seq->ptr);
	for (int i = 0; i < 1000; i++)
		ASSERT_EQ(at(seq, i), i);
}

TEST(DatastructsTest, ArrayHeader)
{
	int elements[3] = {7, 8, 9};
	VezSeq seq;
	VezSeqBlock block;
	// The sequence describes the caller's array through one caller-supplied block that links to
	// itself. No storage is involved, so both objects and the array must outlive its use.
	vezMakeSeqHeaderForArray(VEZ_SEQ_MAGIC_VAL | 4, (int)sizeof(VezSeq), 4, elements, 3, &seq,
	                         &block);
	EXPECT_EQ((unsigned)seq.flags, 0x42990004u);
	EXPECT_EQ(seq.storage, nullptr);
	EXPECT_EQ(at(&seq, 2), 9);
	EXPECT_EQ(block.next, &block);

	VezSeq empty;
	// With no elements, neither an array nor a block is needed, and the header's pointers stay
	// null.
	vezMakeSeqHeaderForArray(0, (int)sizeof(VezSeq), 4, nullptr, 0, &empty, nullptr);
	EXPECT_EQ(empty.total, 0);
	EXPECT_EQ(empty.first, nullptr);
	EXPECT_EQ(empty.ptr, nullptr);
}

TEST(DatastructsTest, CallerBytesBeyondTheHeader)
{
	Storage st;
	const int header_size = (int)sizeof(VezSeq) + 16;
	// The caller's low flag bits are kept next to the signature: 0x1000 | 12 is 0x100C. The 16
	// bytes past the standard header belong to the caller and must start as zeros.
	VezSeq *seq = vezCreateSeq(0x1000 | 12, header_size, 8, st.s);
	EXPECT_EQ((unsigned)seq->flags, 0x4299100Cu);
	EXPECT_EQ(seq->header_size, header_size);
	const auto *extra = reinterpret_cast<const unsigned char *>(seq) + sizeof(VezSeq);
	for (int i = 0; i < 16; i++)
		EXPECT_EQ(extra[i], 0);
}

} // namespace
