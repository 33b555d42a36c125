// Memory storages and the sequences that live in them, with their writers and readers.
//
// Counts and sizes are 32-bit fields of the plain structures; every product of a count and an
// element size is taken in 64 bits, so a large caller value is refused rather than wrapped on the
// 32-bit camera.
#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common_vez/core/vez_internal.h"
#include "vez/datastructs_c.h"

// A failed check of these structures ends the process: the callers (contour tracing and the
// geometry built on it) have no error path, and going on would walk a broken block list.
#define VEZ_DS_FAIL(text)                                                                          \
	do {                                                                                       \
		std::printf(text, __FILE__, __LINE__);                                             \
		std::exit(-1);                                                                     \
	} while (0)

namespace {

// Records start on multiples of this, so a double or a pointer placed at the start of one is
// aligned. Free space is kept a multiple of it as well.
constexpr int kRecordAlign = (int)sizeof(double);
// The sequence block header rounded up to the record alignment; a block's elements follow it.
constexpr int kSeqBlockHeader =
        (int)((sizeof(VezSeqBlock) + kRecordAlign - 1) & ~(kRecordAlign - 1));
// Default growth step in bytes, turned into elements by division: 12-byte elements give 1024 / 12
// = 85 of them.
constexpr int kSeqDefaultBlockBytes = 1024;

int roundDownToRecord(int64_t bytes)
{
	// Clearing the low bits rounds toward minus infinity: with 8-byte alignment 29 becomes 24 and
	// -3 becomes -8, so a negative size stays negative for the checks that follow.
	return (int)(bytes & ~(int64_t)(kRecordAlign - 1));
}

// Bytes of a storage block that records can use.
int64_t storageUsableBytes(const VezMemStorage *storage)
{
	// Signed 64-bit arithmetic, so a block size smaller than the block's own header gives a
	// negative result that the callers can refuse, not a huge unsigned one.
	return (int64_t)storage->block_size - (int64_t)sizeof(VezMemBlock);
}

// The block size counts from the block's header, and free_space counts back from this end; the
// next record therefore starts at the end minus free_space. Needs a current block, as top is
// dereferenced.
signed char *storageBlockEnd(const VezMemStorage *storage)
{
	return reinterpret_cast<signed char *>(storage->top) + storage->block_size;
}

// True when the storage's next record would start right after end (within the alignment gap):
// the sequence block that ends there is the storage's latest allocation and can grow or shrink
// in place.
bool storageContinuesAt(const VezMemStorage *storage, const signed char *end)
{
	// A sequence that has no block yet has a null end, which cannot continue anything.
	if (!storage->top || !end)
		return false;
	// Compared as integers because end may lie in a different block from the free position. An
	// element end at offset 100 with the free position at 104 matches: the gap of 4 is only
	// padding.
	const uintptr_t free_ptr = reinterpret_cast<uintptr_t>(storageBlockEnd(storage)) -
	                           (uintptr_t)storage->free_space;
	const uintptr_t at = reinterpret_cast<uintptr_t>(end);
	return free_ptr >= at && free_ptr - at < (uintptr_t)kRecordAlign;
}

void initStorage(VezMemStorage *storage, int block_size)
{
	// The size is rounded to the record alignment because ivezGoNextMemBlock asserts that a new
	// block's free space is a multiple of it.
	block_size = block_size <= 0 ? VEZ_STORAGE_BLOCK_SIZE : vezAlign(block_size, kRecordAlign);
	std::memset(storage, 0, sizeof(*storage));
	storage->signature = VEZ_STORAGE_MAGIC_VAL;
	storage->block_size = block_size;
}

// Frees the blocks, or hands them back to the parent's chain right after its current block.
void destroyStorage(VezMemStorage *storage)
{
	VezMemStorage *parent = storage->parent;
	VezMemBlock *insert_after = parent ? parent->top : nullptr;
	for (VezMemBlock *block = storage->bottom; block;) {
		// Saved first, since handing the block to the parent rewrites its links.
		VezMemBlock *next = block->next;
		if (!parent) {
			vezFree(block);
		} else if (insert_after) {
			block->prev = insert_after;
			block->next = insert_after->next;
			if (block->next)
				block->next->prev = block;
			insert_after->next = block;
			// Moving the insertion point along keeps the blocks in order behind the parent's
			// current one. The parent's top stays put, so these become blocks ahead that
			// ivezGoNextMemBlock reuses before it allocates.
			insert_after = block;
		} else {
			block->prev = block->next = nullptr;
			// A parent without blocks adopts the first one as its current block, wholly free; the
			// remaining ones are then linked behind it.
			parent->bottom = parent->top = insert_after = block;
			parent->free_space = (int)storageUsableBytes(parent);
		}
		block = next;
	}
	storage->top = storage->bottom = nullptr;
	storage->free_space = 0;
}

// Takes a block from the parent without moving the parent's own allocation position.
VezMemBlock *borrowParentBlock(VezMemStorage *parent)
{
	VezMemStoragePos pos;
	vezSaveMemStoragePos(parent, &pos);
	// Lets the parent find, allocate or itself borrow a block; restoring the position afterwards
	// leaves that block just ahead of the parent's top, where it can be unlinked.
	ivezGoNextMemBlock(parent);
	VezMemBlock *block = parent->top;
	vezRestoreMemStoragePos(parent, &pos);
	// Equal only when the parent had no block before: the saved top was null, and the restore then
	// falls back to bottom, which is the new block. Taking it leaves the parent empty again.
	if (block == parent->top) {
		VEZ_ASSERT(parent->bottom == block, "parent->bottom == block",
		           "void ivezGoNextMemBlock(VezMemStorage*)");
		parent->bottom = parent->top = nullptr;
		parent->free_space = 0;
	} else {
		parent->top->next = block->next;
		if (block->next)
			block->next->prev = parent->top;
	}
	return block;
}

size_t elemBytes(int count, int elem_size)
{
	return (size_t)((int64_t)count * elem_size);
}

// Valid for blocks in the sequence's ring, whose count is in elements. A block on the spare list
// holds its capacity in bytes in the same field.
signed char *blockEnd(const VezSeqBlock *block, int elem_size)
{
	return block->data + elemBytes(block->count, elem_size);
}

// The block holding element index (0 <= index < total) and the index within it.
VezSeqBlock *findSeqBlock(const VezSeq *seq, int &index)
{
	VezSeqBlock *block = seq->first;
	if (index < block->count)
		return block;
	// Walks from the nearer end of the ring. With blocks of 10, 10 and 5 elements, index 22 goes
	// backward (25 < 44): before drops to 20 and the index becomes 2 in the last block. Index 12
	// goes forward and ends as 2 in the second block.
	if ((int64_t)seq->total < 2 * (int64_t)index) {
		int before = seq->total;
		do {
			block = block->prev;
			before -= block->count;
		} while (index < before);
		index -= before;
	} else {
		do {
			index -= block->count;
			block = block->next;
		} while (index >= block->count);
	}
	return block;
}

// Clears the whole header_size, so a caller's fields placed after the VezSeq part start at zero
// too. Only the low 16 bits of the flags are taken from the caller.
void initSeqHeader(VezSeq *seq, int seq_flags, int header_size)
{
	std::memset(seq, 0, (size_t)header_size);
	seq->header_size = header_size;
	seq->flags = (int)(VEZ_SEQ_MAGIC_VAL | ((unsigned)seq_flags & 0xFFFFu));
}

// Sets the block and its limits but not the reader's ptr, which the callers must place inside the
// new block themselves.
void setReaderBlock(VezSeqReader *reader, VezSeqBlock *block)
{
	reader->block = block;
	reader->block_start = block->data;
	reader->block_max = blockEnd(block, reader->seq->elem_size);
}

} // namespace

extern "C" {

// Allocates the storage header only; the first block comes with the first record.
VezMemStorage *vezCreateMemStorage(int block_size)
{
	VezMemStorage *storage = static_cast<VezMemStorage *>(vezAlloc(sizeof(VezMemStorage)));
	if (!storage)
		VEZ_DS_FAIL("%s:%d, VEZ_StsNullPtr");
	initStorage(storage, block_size);
	return storage;
}

VezMemStorage *vezCreateChildMemStorage(VezMemStorage *parent)
{
	if (!parent)
		VEZ_DS_FAIL("%s:%d, VEZ_StsNullPtr");
	// The child takes the parent's block size because blocks pass between the two, and each
	// storage works out a block's end from its own block_size. The child must be released while
	// the parent still exists, since its blocks are linked back into the parent's chain.
	VezMemStorage *storage = vezCreateMemStorage(parent->block_size);
	storage->parent = parent;
	return storage;
}

void vezReleaseMemStorage(VezMemStorage **storage)
{
	if (!storage)
		VEZ_DS_FAIL("%s:%d  VEZ_StsNullPtr\n");
	// The caller's pointer is cleared before the blocks go; a pointer that is already null is
	// accepted and nothing happens.
	VezMemStorage *released = *storage;
	*storage = nullptr;
	if (!released)
		return;
	destroyStorage(released);
	vezFree(released);
}

// Records a position, not contents: after a restore, records allocated since the save may be
// overwritten by new ones.
void vezSaveMemStoragePos(const VezMemStorage *storage, VezMemStoragePos *pos)
{
	if (!storage || !pos)
		VEZ_DS_FAIL("%s:%d\n");
	pos->top = storage->top;
	pos->free_space = storage->free_space;
}

void vezRestoreMemStoragePos(VezMemStorage *storage, VezMemStoragePos *pos)
{
	if (!storage || !pos)
		VEZ_DS_FAIL("%s:%d\n");
	if (pos->free_space > storage->block_size)
		VEZ_DS_FAIL("%s:%d\n");
	// Blocks after the restored top stay in the chain, and later allocations use them again.
	storage->top = pos->top;
	storage->free_space = pos->free_space;
	// A null top was saved before the storage had a block. Going back to the start then means the
	// bottom block with its full space, or zero space if there is still no block.
	if (!storage->top) {
		storage->top = storage->bottom;
		storage->free_space = storage->top ? (int)storageUsableBytes(storage) : 0;
	}
}

void ivezGoNextMemBlock(VezMemStorage *storage)
{
	if (!storage)
		VEZ_DS_FAIL("%s:%d\n");
	// A block already linked ahead, left by a restore or by a released child, is used before a new
	// one is obtained. Whatever was free in the old block is left behind.
	if (!storage->top || !storage->top->next) {
		VezMemBlock *block;
		if (storage->parent) {
			block = borrowParentBlock(storage->parent);
		} else {
			block = static_cast<VezMemBlock *>(vezAlloc((size_t)storage->block_size));
			if (!block)
				VEZ_DS_FAIL("%s:%d\n");
		}
		block->next = nullptr;
		block->prev = storage->top;
		if (storage->top)
			storage->top->next = block;
		else
			storage->bottom = block;
	}
	// With no current block, the block just attached was stored as bottom, so top starts there.
	storage->top = storage->top ? storage->top->next : storage->bottom;
	storage->free_space = (int)storageUsableBytes(storage);
	VEZ_ASSERT(storage->free_space % kRecordAlign == 0,
	           "storage->free_space % ((int)sizeof(double)) == 0",
	           "void ivezGoNextMemBlock(VezMemStorage*)");
}

void *vezMemStorageAlloc(VezMemStorage *storage, size_t size)
{
	constexpr const char *kSignature = "void* vezMemStorageAlloc(VezMemStorage*, size_t)";
	if (!storage)
		VEZ_DS_FAIL("%s:%d NULL storage pointer\n");
	// Any size beyond the int range is refused on every build, not only where size_t is 32
	// bits.
	if (size > (size_t)INT_MAX)
		VEZ_DS_FAIL("%s:%d Too large memory block is requested\n");
	VEZ_ASSERT(storage->free_space % kRecordAlign == 0,
	           "storage->free_space % ((int)sizeof(double)) == 0", kSignature);
	// A storage without a block has no free pointer yet: even a record of 0 bytes pulls in the
	// first block, so the result is always a usable address.
	if (!storage->top || (size_t)storage->free_space < size) {
		// Checked against an empty block before moving on: a record cannot span blocks, so a size
		// that fails here would not fit the next block either.
		if (roundDownToRecord(storageUsableBytes(storage)) < (int64_t)size)
			VEZ_DS_FAIL("%s:%d requested size is negative or too big\n");
		ivezGoNextMemBlock(storage);
	}
	signed char *ptr = storageBlockEnd(storage) - storage->free_space;
	VEZ_ASSERT((size_t)ptr % kRecordAlign == 0, "(size_t)ptr % ((int)sizeof(double)) == 0",
	           kSignature);
	// Rounding the remainder down puts the padding after this record and keeps the next one
	// aligned: 1000 free bytes less 20 leave 980, stored as 976.
	storage->free_space = roundDownToRecord((int64_t)storage->free_space - (int64_t)size);
	return ptr;
}

// The header itself is a record of the storage, so the sequence lives no longer than the storage's
// records do. No element block is taken until the first write.
VezSeq *vezCreateSeq(int seq_flags, int header_size, int elem_size, VezMemStorage *storage)
{
	if (!storage)
		VEZ_DS_FAIL("%s:%d \n");
	// A negative element size would make every later byte count negative.
	if ((unsigned)header_size < sizeof(VezSeq) || elem_size <= 0)
		VEZ_DS_FAIL("%s:%d \n");
	VezSeq *seq = static_cast<VezSeq *>(vezMemStorageAlloc(storage, (size_t)header_size));
	initSeqHeader(seq, seq_flags, header_size);
	const int elem_type = VEZ_MAT_TYPE(seq_flags);
	// Type 0 means unspecified and the user type has no fixed size; other types must agree with
	// the element size given.
	if (elem_type != 0 && elem_type != VEZ_USRTYPE1 && elem_size != VEZ_ELEM_SIZE(elem_type))
		VEZ_DS_FAIL("%s:%d Specified element size doesn't match to the size of the "
		            "specified element type (try to use 0 for element type)\n");
	seq->elem_size = elem_size;
	seq->storage = storage;
	// Must follow the two assignments above, which it reads. An element larger than 1024 bytes
	// gives 0 here, which the call turns into a step of one element.
	vezSetSeqBlockSize(seq, kSeqDefaultBlockBytes / elem_size);
	return seq;
}

// Wraps the caller's array without copying it, so the array, header and block must outlive the use
// of the sequence. The storage stays null: popped room can be filled again, but growing beyond the
// array ends the process in ivezGrowSeq.
VezSeq *vezMakeSeqHeaderForArray(int seq_flags, int header_size, int elem_size, void *elements,
                                 int total, VezSeq *seq, VezSeqBlock *block)
{
	// The array's bytes must fit the int byte counts a block carries once it is spare.
	if (elem_size <= 0 || header_size < (int)sizeof(VezSeq) || total < 0 ||
	    (int64_t)total * elem_size > INT_MAX)
		VEZ_DS_FAIL("%s:%d \n");
	if (!seq || ((!elements || !block) && total > 0))
		VEZ_DS_FAIL("%s:%d \n");
	initSeqHeader(seq, seq_flags, header_size);
	const int elem_type = VEZ_MAT_TYPE(seq_flags);
	if (elem_type != 0 && elem_size != VEZ_ELEM_SIZE(elem_type))
		VEZ_DS_FAIL("%s:%d Element size doesn't match to the size of predefined element "
		            "type  (try to use 0 for sequence element type)\n");
	seq->elem_size = elem_size;
	seq->total = total;
	// With ptr equal to block_max the array counts as full, and the next push has to ask for room.
	seq->block_max = seq->ptr =
	        total > 0 ? static_cast<signed char *>(elements) + elemBytes(total, elem_size)
	                  : static_cast<signed char *>(elements);
	if (total > 0) {
		seq->first = block;
		// A single block is its own neighbour on both sides; the code relies on the ring to reach
		// the last block as first->prev.
		block->prev = block->next = block;
		block->start_index = 0;
		block->count = total;
		block->data = static_cast<signed char *>(elements);
	}
	return seq;
}

void vezSetSeqBlockSize(VezSeq *seq, int delta_elems)
{
	if (!seq || !seq->storage)
		VEZ_DS_FAIL("%s:%d \n");
	if (delta_elems < 0)
		VEZ_DS_FAIL("%s:%d \n");
	// Subtracting the raw header and rounding down matches the padded kSeqBlockHeader: a 20-byte
	// header taken from 1000 usable bytes gives 980, then 976, the same as 1000 - 24.
	const int64_t usable =
	        roundDownToRecord(storageUsableBytes(seq->storage) - (int64_t)sizeof(VezSeqBlock));
	const int elem_size = seq->elem_size;
	if (delta_elems == 0)
		delta_elems = std::max(1, kSeqDefaultBlockBytes / elem_size);
	// The step is cut to what one storage block can hold, so that ivezGrowSeq, after moving to a
	// fresh block, finds enough space for it.
	if ((int64_t)delta_elems * elem_size > usable) {
		delta_elems = (int)(usable / elem_size);
		if (delta_elems <= 0)
			VEZ_DS_FAIL("%s:%d Storage block size is too small to fit the sequence "
			            "elements\n");
	}
	seq->grow_elems = delta_elems;
}

// Makes room for at least one element at the back, trying a spare block, then extending the last
// block in place, then a new block. Callers come here with ptr at block_max; existing elements are
// not moved, so pointers to them stay valid.
void ivezGrowSeq(VezSeq *seq, int)
{
	constexpr const char *kSignature = "void ivezGrowSeq(VezSeq*, int)";
	if (!seq)
		VEZ_DS_FAIL("%s:%d VEZ_StsNullPtr\n");
	VezSeqBlock *block = seq->spare_blocks;
	if (block) {
		seq->spare_blocks = block->next;
	} else {
		const int elem_size = seq->elem_size;
		const int delta_elems = seq->grow_elems;
		VezMemStorage *storage = seq->storage;
		// Tested before the step is doubled, which needs the storage too and would report
		// the failure less precisely.
		if (!storage)
			VEZ_DS_FAIL("%s:%d VEZ_StsNullPtr The sequence has NULL storage pointer\n");
		// A long sequence grows in larger steps: with a step of 85, a total of 340 sets it to 170.
		// The local delta_elems keeps the old value, so the larger step applies from the next
		// growth on.
		if ((int64_t)seq->total >= 4 * (int64_t)delta_elems)
			vezSetSeqBlockSize(
			        seq, (int)std::min<int64_t>(2 * (int64_t)delta_elems, INT_MAX));
		if (storageContinuesAt(storage, seq->block_max) &&
		    storage->free_space >= elem_size) {
			// Extends the last block by as many whole elements as the storage has left, up to one
			// step. Ptr and the block's count stay as they are, since only the limit moves.
			const int grow = std::min(storage->free_space / elem_size, delta_elems);
			seq->block_max += elemBytes(grow, elem_size);
			// Recomputed from the address rather than reduced by the bytes added, which takes the
			// alignment gap before the old free position into account.
			storage->free_space =
			        roundDownToRecord(storageBlockEnd(storage) - seq->block_max);
			return;
		}
		int64_t delta = (int64_t)delta_elems * elem_size + kSeqBlockHeader;
		if (storage->free_space < delta) {
			// The rest of the current storage block is used if it holds at least about a third of
			// a step: for a step of 85, 28 elements plus header and alignment. Smaller leftovers
			// are skipped so the sequence is not split into tiny blocks.
			const int64_t small_block =
			        (int64_t)std::max(1, delta_elems / 3) * elem_size +
			        kSeqBlockHeader + kRecordAlign;
			if (storage->free_space >= small_block) {
				// Cut to whole elements, because the byte capacity stored in the block must divide
				// by the element size.
				delta = (storage->free_space - kSeqBlockHeader) / elem_size *
				                elem_size +
				        kSeqBlockHeader;
			} else {
				ivezGoNextMemBlock(storage);
				VEZ_ASSERT(storage->free_space >= delta,
				           "storage->free_space >= delta", kSignature);
			}
		}
		block = static_cast<VezSeqBlock *>(vezMemStorageAlloc(storage, (size_t)delta));
		block->data = reinterpret_cast<signed char *>(block) + kSeqBlockHeader;
		// Capacity in bytes for now, the same form a spare block carries, so both kinds go through
		// the linking code below.
		block->count = (int)(delta - kSeqBlockHeader);
		block->prev = block->next = nullptr;
	}

	if (!seq->first) {
		seq->first = block;
		block->prev = block->next = block;
	} else {
		// Linking just before first in the ring makes this the last block.
		block->prev = seq->first->prev;
		block->next = seq->first;
		block->prev->next = block->next->prev = block;
	}
	VEZ_ASSERT(block->count % seq->elem_size == 0 && block->count > 0,
	           "block->count % seq->elem_size == 0 && block->count > 0", kSignature);
	seq->ptr = block->data;
	// Has to read the byte capacity before count is set to 0 below; from then on count means
	// elements.
	seq->block_max = block->data + block->count;
	// Continues the numbering of the previous block, including elements already popped from the
	// front: a first block with start_index 3 and 7 elements left gives 10.
	block->start_index =
	        block == block->prev ? 0 : block->prev->start_index + block->prev->count;
	block->count = 0;
}

// Takes the emptied first block (in_front_of nonzero) or last block out of the ring and puts it on
// the spare list, turning count back into its full capacity in bytes.
void ivezFreeSeqBlock(VezSeq *seq, int in_front_of)
{
	constexpr const char *kSignature = "void ivezFreeSeqBlock(VezSeq*, int)";
	VezSeqBlock *block = seq->first;
	VEZ_ASSERT((in_front_of ? block : block->prev)->count == 0,
	           "(in_front_of ? block : block->prev)->count == 0", kSignature);
	if (block == block->prev) {
		// Front pops moved data forward by start_index elements, so they are added back. For ten
		// 4-byte elements with 3 popped in front and 7 at the back: 28 + 12 = 40 bytes, and data
		// returns to the block's start.
		block->count =
		        (int)(seq->block_max - block->data) + block->start_index * seq->elem_size;
		block->data = seq->block_max - block->count;
		seq->first = nullptr;
		seq->ptr = seq->block_max = nullptr;
		seq->total = 0;
	} else {
		if (!in_front_of) {
			block = block->prev;
			VEZ_ASSERT(seq->ptr == block->data, "seq->ptr == block->data", kSignature);
			// Taken before block_max is changed on the next line. Writing then resumes at the end
			// of the previous block, which counts as full, so the next push fetches a spare block.
			block->count = (int)(seq->block_max - seq->ptr);
			seq->block_max = seq->ptr = blockEnd(block->prev, seq->elem_size);
		} else {
			// The emptied block's start_index is the number of elements popped from it.
			// Subtracting it around the ring renumbers the new first block from 0, while data
			// moves back by the same number of elements.
			const int delta = block->start_index;
			block->count = delta * seq->elem_size;
			block->data -= block->count;
			VezSeqBlock *b = block;
			do {
				b->start_index -= delta;
				b = b->next;
			} while (b != block);
			seq->first = block->next;
		}
		block->prev->next = block->next;
		block->next->prev = block->prev;
	}
	VEZ_ASSERT(block->count > 0 && block->count % seq->elem_size == 0,
	           "block->count > 0 && block->count % seq->elem_size == 0", kSignature);
	// Spare blocks form a singly linked list through next, and the one freed last is reused first.
	block->next = seq->spare_blocks;
	seq->spare_blocks = block;
}

// Returns the address of the new element. A null element reserves the slot without writing it, and
// the caller fills it through the returned pointer.
signed char *vezSeqPush(VezSeq *seq, const void *element)
{
	if (!seq)
		VEZ_DS_FAIL("%s:%d VEZ_StsNullPtr\n");
	const int elem_size = seq->elem_size;
	if (seq->ptr >= seq->block_max) {
		ivezGrowSeq(seq, 0);
		VEZ_ASSERT(seq->block_max - seq->ptr >= elem_size,
		           "ptr + elem_size <= seq->block_max",
		           "schar* vezSeqPush(VezSeq*, const void*)");
	}
	signed char *ptr = seq->ptr;
	if (element)
		std::memcpy(ptr, element, (size_t)elem_size);
	seq->first->prev->count++;
	seq->total++;
	seq->ptr += elem_size;
	return ptr;
}

void vezSeqPop(VezSeq *seq, void *element)
{
	if (!seq)
		VEZ_DS_FAIL("%s:%d VEZ_StsNullPtr\n");
	if (seq->total <= 0)
		VEZ_DS_FAIL("%s:%d VEZ_StsBadSize\n");
	seq->ptr -= seq->elem_size;
	if (element)
		std::memcpy(element, seq->ptr, (size_t)seq->elem_size);
	seq->total--;
	// An emptied block leaves the ring at once; ivezFreeSeqBlock also resets ptr, to the previous
	// block's end or to null when no block is left.
	if (--seq->first->prev->count == 0) {
		ivezFreeSeqBlock(seq, 0);
		VEZ_ASSERT(seq->ptr == seq->block_max, "seq->ptr == seq->block_max",
		           "void vezSeqPop(VezSeq*, void*)");
	}
}

void vezSeqPopMulti(VezSeq *seq, void *elements, int count, int in_front)
{
	constexpr const char *kSignature = "void vezSeqPopMulti(VezSeq*, void*, int, int)";
	if (!seq)
		VEZ_DS_FAIL("%s:%d NULL sequence pointer\n");
	if (count < 0)
		VEZ_DS_FAIL("%s:%d number of removed elements is negative\n");
	// Asking for more than the sequence holds removes everything; the output then receives only
	// that many elements.
	count = std::min(count, seq->total);
	const int elem_size = seq->elem_size;
	signed char *out = static_cast<signed char *>(elements);
	if (!in_front) {
		// Popping from the back fills the output from its end, so the elements keep their sequence
		// order. Taking 5 when the last block holds 2 writes slots 3 and 4 first, then 0 to 2.
		if (out)
			out += elemBytes(count, elem_size);
		while (count > 0) {
			VezSeqBlock *last = seq->first->prev;
			const int delta = std::min(last->count, count);
			VEZ_ASSERT(delta > 0, "delta > 0", kSignature);
			last->count -= delta;
			seq->total -= delta;
			count -= delta;
			const size_t bytes = elemBytes(delta, elem_size);
			// Moved before the block is freed, since ivezFreeSeqBlock asserts that ptr has reached
			// the start of the emptied block.
			seq->ptr -= bytes;
			if (out) {
				out -= bytes;
				std::memcpy(out, seq->ptr, bytes);
			}
			if (last->count == 0)
				ivezFreeSeqBlock(seq, 0);
		}
	} else {
		while (count > 0) {
			VezSeqBlock *first = seq->first;
			const int delta = std::min(first->count, count);
			VEZ_ASSERT(delta > 0, "delta > 0", kSignature);
			first->count -= delta;
			seq->total -= delta;
			count -= delta;
			// Records how far data has moved; ivezFreeSeqBlock needs it to recover the block's
			// original start and capacity.
			first->start_index += delta;
			const size_t bytes = elemBytes(delta, elem_size);
			if (out) {
				std::memcpy(out, first->data, bytes);
				out += bytes;
			}
			first->data += bytes;
			if (first->count == 0)
				ivezFreeSeqBlock(seq, 1);
		}
	}
}

void vezClearSeq(VezSeq *seq)
{
	if (!seq)
		VEZ_DS_FAIL("%s:%d \n");
	// The emptied blocks go to the sequence's spare list, not back to the storage, and later
	// pushes fill them again.
	vezSeqPopMulti(seq, nullptr, seq->total, 0);
}

signed char *vezGetSeqElem(const VezSeq *seq, int index)
{
	const int total = seq->total;
	// One wrap in either direction is accepted. For a total of 10, -1 gives element 9 and 12 gives
	// element 2, while 20 and -11 return null. The unsigned comparison covers negative values too.
	if ((unsigned)index >= (unsigned)total) {
		index += index < 0 ? total : -total;
		if ((unsigned)index >= (unsigned)total)
			return nullptr;
	}
	VezSeqBlock *block = findSeqBlock(seq, index);
	return block->data + elemBytes(index, seq->elem_size);
}

// Counts the elements from start up to but not including end, going round the ring if needed. For
// a total of 10, the slice 8 to 2 has 4 elements: 8, 9, 0 and 1.
int vezSliceLength(VezSlice slice, const VezSeq *seq)
{
	const int64_t total = seq->total;
	if (slice.start_index == slice.end_index || total == 0)
		return 0;
	int64_t start = slice.start_index;
	int64_t end = slice.end_index;
	if (start < 0)
		start += total;
	// An end of 0 means the end of the sequence, so for a total of 10 the slice -3 to 0 runs from
	// 7 to 10 and has length 3.
	if (end <= 0)
		end += total;
	// Adding total until the length is not negative, in one step.
	int64_t length = end - start;
	if (length < 0) {
		length %= total;
		if (length < 0)
			length += total;
	}
	// A slice covers the sequence at most once: 0 to 25 over 10 elements gives 10.
	return (int)std::min(length, total);
}

// The output must have room for vezSliceLength elements. An empty slice returns null and leaves
// the output untouched.
void *vezSeqToArray(const VezSeq *seq, void *elements, VezSlice slice)
{
	if (!seq || !elements)
		VEZ_DS_FAIL("%s:%d VEZ_StsNullPtr\n");
	int64_t left = (int64_t)vezSliceLength(slice, seq) * seq->elem_size;
	if (left == 0)
		return nullptr;
	VezSeqReader reader;
	vezStartReadSeq(seq, &reader, 0);
	vezSetSeqReaderPos(&reader, slice.start_index, 0);
	signed char *out = static_cast<signed char *>(elements);
	do {
		const int64_t bytes = std::min<int64_t>(left, reader.block_max - reader.ptr);
		std::memcpy(out, reader.ptr, (size_t)bytes);
		out += bytes;
		left -= bytes;
		// Following the ring lets a slice that wraps continue from the last block into the first.
		reader.block = reader.block->next;
		reader.ptr = reader.block->data;
		reader.block_max = blockEnd(reader.block, seq->elem_size);
	} while (left > 0);
	return elements;
}

// The writer gets its own copies of the write position and limit. Those in the sequence, and its
// counts, fall behind until vezFlushSeqWriter, so the sequence should not be changed directly in
// between.
void vezStartAppendToSeq(VezSeq *seq, VezSeqWriter *writer)
{
	if (!seq || !writer)
		VEZ_DS_FAIL("%s:%d VEZ_StsNullPtr\n");
	std::memset(writer, 0, sizeof(*writer));
	writer->header_size = (int)sizeof(VezSeqWriter);
	writer->seq = seq;
	writer->block = seq->first ? seq->first->prev : nullptr;
	writer->ptr = seq->ptr;
	writer->block_max = seq->block_max;
}

void vezStartWriteSeq(int seq_flags, int header_size, int elem_size, VezMemStorage *storage,
                      VezSeqWriter *writer)
{
	if (!storage || !writer)
		VEZ_DS_FAIL("%s:%d VEZ_StsNullPtr,\n");
	vezStartAppendToSeq(vezCreateSeq(seq_flags, header_size, elem_size, storage), writer);
}

void vezCreateSeqBlock(VezSeqWriter *writer)
{
	if (!writer || !writer->seq)
		VEZ_DS_FAIL("%s:%d VEZ_StsNullPtr\n");
	VezSeq *seq = writer->seq;
	// The flush comes first because ivezGrowSeq reads the sequence's ptr and total, and numbers a
	// new block from the last block's count.
	vezFlushSeqWriter(writer);
	ivezGrowSeq(seq, 0);
	// Reloaded even if the block was extended in place: the block is then the same, but its limit
	// has moved.
	writer->block = seq->first->prev;
	writer->ptr = seq->ptr;
	writer->block_max = seq->block_max;
}

void vezFlushSeqWriter(VezSeqWriter *writer)
{
	if (!writer)
		VEZ_DS_FAIL("%s:%d VEZ_StsNullPtr\n");
	VezSeq *seq = writer->seq;
	seq->ptr = writer->ptr;
	// A writer on a new sequence has no block before the first write, so there is nothing to
	// count.
	if (!writer->block)
		return;
	// Writing advances only the writer's ptr, so the count is derived from the distance covered,
	// and the total is then summed again over the ring.
	writer->block->count = (int)((writer->ptr - writer->block->data) / seq->elem_size);
	VEZ_ASSERT(writer->block->count > 0, "writer->block->count > 0",
	           "void vezFlushSeqWriter(VezSeqWriter*)");
	int total = 0;
	const VezSeqBlock *block = seq->first;
	do {
		total += block->count;
		block = block->next;
	} while (block != seq->first);
	seq->total = total;
}

VezSeq *vezEndWriteSeq(VezSeqWriter *writer)
{
	if (!writer)
		VEZ_DS_FAIL("%s:%d, VEZ_StsNullPtr");
	vezFlushSeqWriter(writer);
	VezSeq *seq = writer->seq;
	VezMemStorage *storage = seq->storage;
	if (writer->block && storage) {
		VEZ_ASSERT(writer->block->count > 0, "writer->block->count > 0",
		           "VezSeq* vezEndWriteSeq(VezSeqWriter*)");
		// The unused tail goes back only while the block is still the storage's latest allocation;
		// otherwise other records follow it. With 5 of 85 12-byte elements written, 60 bytes are
		// in use, the next record starts at 64 and 960 bytes are regained.
		if (storageContinuesAt(storage, seq->block_max)) {
			storage->free_space =
			        roundDownToRecord(storageBlockEnd(storage) - seq->ptr);
			seq->block_max = seq->ptr;
		}
	}
	// The writer has to be started again before further use.
	writer->ptr = nullptr;
	return seq;
}

void vezStartReadSeq(const VezSeq *seq, VezSeqReader *reader, int reverse)
{
	if (!reader)
		VEZ_DS_FAIL("%s:%d, VEZ_StsNullPtr");
	reader->seq = nullptr;
	reader->block = nullptr;
	reader->ptr = reader->block_start = reader->block_max = nullptr;
	if (!seq)
		VEZ_DS_FAIL("%s:%d, VEZ_StsNullPtr");
	reader->header_size = (int)sizeof(VezSeqReader);
	reader->seq = const_cast<VezSeq *>(seq);
	VezSeqBlock *first = seq->first;
	// An empty sequence leaves the reader with null pointers; vezChangeSeqBlock and relative moves
	// then do nothing.
	if (!first) {
		reader->start_index_base = 0;
		reader->prev_elem = nullptr;
		return;
	}
	VezSeqBlock *last = first->prev;
	reader->ptr = first->data;
	reader->prev_elem = last->data + elemBytes(last->count - 1, seq->elem_size);
	// Pops at the front leave a nonzero start_index in the first block; vezGetSeqReaderPos
	// subtracts this base so that positions still begin at 0.
	reader->start_index_base = first->start_index;
	if (reverse) {
		// Reading backward starts at the last element, with the first one as its ring neighbour.
		std::swap(reader->ptr, reader->prev_elem);
		setReaderBlock(reader, last);
	} else {
		setReaderBlock(reader, first);
	}
}

void vezChangeSeqBlock(VezSeqReader *reader, int direction)
{
	if (!reader)
		VEZ_DS_FAIL("%s:%d, VEZ_StsNullPtr");
	// A reader of an empty sequence has no block to move from.
	if (!reader->block)
		return;
	// Forward lands on the first element of the next block, backward on the last element of the
	// previous one. The ring has no end, so the caller must count elements to know when to stop.
	if (direction > 0) {
		setReaderBlock(reader, reader->block->next);
		reader->ptr = reader->block_start;
	} else {
		setReaderBlock(reader, reader->block->prev);
		reader->ptr = reader->block_max - reader->seq->elem_size;
	}
}

void vezSetSeqReaderPos(VezSeqReader *reader, int index, int is_relative)
{
	if (!reader || !reader->seq)
		VEZ_DS_FAIL("%s:%d VEZ_StsNullPtr\n");
	const VezSeq *seq = reader->seq;
	const int total = seq->total;
	// An absolute index may lie one length outside on either side, as in vezGetSeqElem, but beyond
	// that the process ends. An empty sequence has no valid index, not even 0.
	if (!is_relative) {
		if (index < 0) {
			if (index < -total)
				VEZ_DS_FAIL("%s:%d StsOutOfRange\n");
			index += total;
		} else if (index >= total) {
			index -= total;
			if (index >= total)
				VEZ_DS_FAIL("%s:%d  StsOutOfRange\n");
		}
		VezSeqBlock *block = findSeqBlock(seq, index);
		reader->ptr = block->data + elemBytes(index, seq->elem_size);
		if (reader->block != block)
			setReaderBlock(reader, block);
		return;
	}
	if (!reader->block)
		return;
	// Relative moves are done in bytes and may go round the ring more than once; there is no range
	// check.
	int64_t move = (int64_t)index * seq->elem_size;
	signed char *ptr = reader->ptr;
	if (move > 0) {
		// An exact hit on the block's end moves on to the next block, so ptr rests on an element.
		// From element 8 of a 10-element block, a move of 3 uses up 2 and lands on element 1 of
		// the next block.
		while (move >= reader->block_max - ptr) {
			move -= reader->block_max - ptr;
			setReaderBlock(reader, reader->block->next);
			ptr = reader->block_start;
		}
	} else {
		// Strictly greater, because the block's start is itself an element. From element 1, a move
		// of -3 uses up 1, continues from the previous block's end and lands on its element 8 of
		// 10.
		while (-move > ptr - reader->block_start) {
			move += ptr - reader->block_start;
			setReaderBlock(reader, reader->block->prev);
			ptr = reader->block_max;
		}
	}
	reader->ptr = ptr + move;
}

int vezGetSeqReaderPos(VezSeqReader *reader)
{
	if (!reader || !reader->ptr)
		VEZ_DS_FAIL("%s:%d VEZ_StsNullPtr\n");
	const int elem_size = reader->seq->elem_size;
	const int64_t offset = reader->ptr - reader->block_start;
	// The shift gives the same result as the division for power-of-two sizes, since the offset is
	// not negative: 40 bytes of 8-byte elements give 40 >> 3 = 5.
	const int64_t index = std::has_single_bit((unsigned)elem_size) && elem_size <= 32
	                              ? offset >> std::countr_zero((unsigned)elem_size)
	                              : offset / elem_size;
	// With 3 elements popped from the front the base is 3, so the start of a second block numbered
	// 10 is reported as position 7.
	return (int)(index + reader->block->start_index - reader->start_index_base);
}

} // extern "C"
