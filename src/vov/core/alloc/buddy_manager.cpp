/*
 * Hands out blocks from a tree of halving sizes whose records lie in the managed region itself.
 * buddy_init writes the marker and the whole tree once, then takes the block under the records so
 * that it cannot be handed out. Afterwards take and release only change the used marks, walking
 * down from the root and correcting the parents' marks on the way back. A nonzero cursor_ tells
 * the other methods that the tree is ready.
 */
#include "src/vov/core/alloc/buddy_manager.h"

#include <cstring>
#include <new>

#include "src/vov/core/alloc/alloc_log.h"

namespace vov {

namespace {

// The root record follows the marker word, so no record has offset 0 and 0 can mean none.
constexpr uint32_t kRoot = sizeof(uint32_t);
// A node of at most this size gets leaves as children.
constexpr uint32_t kLeafParentMax = 16385;

} // namespace

BuddyNode &BuddyManager::node(uint32_t offset) const
{
	return *std::launder(reinterpret_cast<BuddyNode *>(base_ + offset));
}

int BuddyManager::buddy_init(uintptr_t base, int64_t length)
{
	using namespace alloc_tag;
	if (!base) {
		ALLOC_LOG_AS(__func__, VOV_LOG_ERROR, kBuddy,
		             "Mem Manager mode init error, base addr is NULL\n");
		return -1;
	}
	if (length < kMinLength) {
		ALLOC_LOG_AS(__func__, VOV_LOG_ERROR, kBuddy,
		             "Mem Manager mode init error, buddy size is too small\n");
		return -1;
	}
	// The tree lives in the region: building it again would wipe the blocks handed out.
	if (cursor_)
		return 0;
	// Node fields are 32-bit offsets and sizes.
	if (static_cast<uint64_t>(length) > UINT32_MAX) {
		ALLOC_LOG_AS(__func__, VOV_LOG_ERROR, kBuddy, "buddy base init error\n");
		return -1;
	}
	base_ = base;
	length_ = length;
	std::memset(reinterpret_cast<void *>(base), 0, static_cast<size_t>(length));
	::new (reinterpret_cast<void *>(base + kRoot))
	        BuddyNode{0, 0, 0, 0, 0, 0, static_cast<uint32_t>(length), 0};
	// add_children places new records after the one at cursor_, so the root's offset has to be set
	// before the tree grows.
	cursor_ = kRoot;
	if (!add_children(kRoot)) {
		ALLOC_LOG_AS("buddy_init_list", VOV_LOG_ERROR, kBuddy, "buddy_add_list error\n");
		ALLOC_LOG_AS("buddy_base_init", VOV_LOG_ERROR, kBuddy, "buddy init list error\n");
		ALLOC_LOG_AS(__func__, VOV_LOG_ERROR, kBuddy, "buddy base init error\n");
		// Resetting the cursor puts the manager back to uninitialised, so alloc and free refuse to
		// touch a half-built tree.
		cursor_ = 0;
		return -1;
	}
	// The records occupy the region from its base: the block covering them is never handed out.
	uint64_t records_end = uint64_t{cursor_} + sizeof(BuddyNode);
	// A 65536-byte region gets levels of 65536, 32768, 16384 and 8192 bytes, which is 15 records.
	// They end at 4 + 15 x 32 = 484, so the first 8192-byte leaf is taken for them.
	if (take(kRoot, records_end) == 0) {
		ALLOC_LOG_AS(__func__, VOV_LOG_ERROR, kBuddy, "buddy alloc block info mem error\n");
		cursor_ = 0;
		return -1;
	}
	*reinterpret_cast<uint32_t *>(base) = kMarker;
	return 0;
}

// Splits a node into two halves and goes on down, left subtree first. The level number counts
// blocks from the region's start: a node at 32768 with halves of 16384 gets children 2 and 3.
// False means the halves reached zero or the records would run past the region.
bool BuddyManager::add_children(uint32_t offset)
{
	BuddyNode &n = node(offset);
	uint32_t half = n.size / 2;
	// The cursor is the start of the last record, so the end of two more lies three record sizes
	// further on.
	uint64_t needed = uint64_t{cursor_} + 3 * sizeof(BuddyNode);
	if (half == 0 || needed > static_cast<uint64_t>(length_))
		return false;
	uint32_t left = cursor_ + sizeof(BuddyNode);
	uint32_t right = left + sizeof(BuddyNode);
	::new (reinterpret_cast<void *>(base_ + left))
	        BuddyNode{0, 0, n.level + 1, n.addr / half, 1, n.addr, half, 0};
	::new (reinterpret_cast<void *>(base_ + right))
	        BuddyNode{0, 0, n.level + 1, n.addr / half + 1, 2, n.addr + half, half, 0};
	n.left = left;
	n.right = right;
	// The cursor moves past both children before the recursion, which would otherwise write
	// grandchildren over them.
	cursor_ = right;
	if (n.size <= kLeafParentMax)
		return true;
	if (!add_children(left) || !add_children(right)) {
		ALLOC_LOG_AS("buddy_add_list", VOV_LOG_ERROR, alloc_tag::kBuddy,
		             "buddy_add_list error\n");
		return false;
	}
	return true;
}

// A parent is marked only when both its children are, so its own mark does not show whether a
// single block below it is taken; the whole subtree has to be searched.
bool BuddyManager::subtree_marked(uint32_t offset) const
{
	const BuddyNode &n = node(offset);
	if (n.used)
		return true;
	return n.left && n.right && (subtree_marked(n.left) || subtree_marked(n.right));
}

bool BuddyManager::full_parent(const BuddyNode &n) const
{
	// A block handed out never has a marked node below it, so a marked node with both children
	// marked only says that its children are taken.
	return n.left && n.right && node(n.left).used && node(n.right).used;
}

// Finds the smallest fitting block, left side first, and returns its record's offset or 0. A node
// goes down to its children while half of it would still hold the request. In a fresh 65536-byte
// region, 10000 bytes pass 65536 and 32768 and stop at 16384. The first such block has the records
// below it, so the one at offset 16384 is taken.
uint32_t BuddyManager::take(uint32_t offset, uint64_t size)
{
	BuddyNode &n = node(offset);
	if (n.size >= 2 * size && !n.used) {
		// A leaf cannot be split, so it is handed out whole however small the request is.
		if (!n.left || !n.right) {
			n.used = 1;
			return offset;
		}
		uint32_t found = take(n.left, size);
		if (!found)
			found = take(n.right, size);
		if (!found)
			return 0;
		node(found).used = 1;
		// Each ancestor repeats this check as the recursion returns, so a full pair is marked
		// upwards and later searches skip it.
		if (node(n.left).used && node(n.right).used)
			n.used = 1;
		return found;
	}
	if (n.size >= size && !subtree_marked(offset)) {
		n.used = 1;
		return offset;
	}
	return 0;
}

// Clears the mark of the block that starts at this offset and returns its record's offset, or 0 if
// no such block is handed out. A parent shares its address with its leftmost descendants, so a
// mark that only reports two taken children is passed over and the search goes on below it.
uint32_t BuddyManager::release(uint32_t offset, uint64_t block)
{
	BuddyNode &n = node(offset);
	if (n.addr == block && n.used && !full_parent(n)) {
		n.used = 0;
		return offset;
	}
	if (!n.left || !n.right)
		return 0;
	uint32_t found = release(n.left, block);
	if (!found)
		found = release(n.right, block);
	if (!found)
		return 0;
	// With a child free again the parent is no longer full; leaving its mark would hide the freed
	// block from take.
	if (!node(n.left).used || !node(n.right).used)
		n.used = 0;
	return found;
}

uintptr_t BuddyManager::buddy_alloc(int64_t size)
{
	if (!cursor_) {
		ALLOC_LOG_AS(__func__, VOV_LOG_ERROR, alloc_tag::kBuddy,
		             "buddy memery manager no inited\n");
		return 0;
	}
	// Zero and negative sizes fail here, before the cast could turn a negative one into a huge
	// request.
	uint32_t found = size > 0 ? take(kRoot, static_cast<uint64_t>(size)) : 0;
	if (!found) {
		ALLOC_LOG_AS(__func__, VOV_LOG_ERROR, alloc_tag::kBuddy, "Can't alloc memery\n");
		return 0;
	}
	ALLOC_LOG_AS(__func__, VOV_LOG_DEBUG, alloc_tag::kBuddy, "======= [%s] =========\n",
	             __func__);
	log_node(VOV_LOG_DEBUG, node(found));
	return base_ + node(found).addr;
}

void BuddyManager::buddy_free(uintptr_t addr)
{
	if (!cursor_) {
		ALLOC_LOG_AS(__func__, VOV_LOG_ERROR, alloc_tag::kBuddy,
		             "buddy memery manager no inited\n");
		return;
	}
	uint32_t found = 0;
	// The block at the base holds the tree itself and is never handed out.
	if (addr > base_ && addr - base_ < static_cast<uint64_t>(length_))
		found = release(kRoot, addr - base_);
	if (!found) {
		ALLOC_LOG_AS(__func__, VOV_LOG_ERROR, alloc_tag::kBuddy, "Can't free memery\n");
		return;
	}
	ALLOC_LOG_AS(__func__, VOV_LOG_DEBUG, alloc_tag::kBuddy, "======= [%s] =========\n",
	             __func__);
	log_node(VOV_LOG_DEBUG, node(found));
}

void BuddyManager::log_node(int level, const BuddyNode &n) const
{
	using alloc_tag::kBuddy;
	ALLOC_LOG_AS("buddy_dump_info", level, kBuddy, "\ninfo->level = %d\n", n.level);
	ALLOC_LOG_AS("buddy_dump_info", level, kBuddy, "info->level_num = %d\n", n.level_num);
	ALLOC_LOG_AS("buddy_dump_info", level, kBuddy, "info->token = %d\n", n.token);
	ALLOC_LOG_AS("buddy_dump_info", level, kBuddy, "info->addr  = 0x%08x\n",
	             static_cast<unsigned>(base_ + n.addr));
	ALLOC_LOG_AS("buddy_dump_info", level, kBuddy, "info->size  = %d\n", n.size);
	ALLOC_LOG_AS("buddy_dump_info", level, kBuddy, "info->used  = %d\n", n.used);
}

void BuddyManager::walk(uint32_t offset, std::vector<BuddyNode> &out) const
{
	const BuddyNode &n = node(offset);
	out.push_back(n);
	if (n.left && n.right) {
		walk(n.left, out);
		walk(n.right, out);
	}
}

std::vector<BuddyNode> BuddyManager::nodes() const
{
	std::vector<BuddyNode> out;
	// Before init there is no root record to read, so the list stays empty and a dump prints
	// nothing.
	if (cursor_)
		walk(kRoot, out);
	return out;
}

void BuddyManager::buddy_dump_info() const
{
	for (const BuddyNode &n : nodes())
		log_node(VOV_LOG_INFO, n);
}

} // namespace vov
