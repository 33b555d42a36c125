// The buddy manager: a binary tree of halving blocks whose node records live at the start of the
// region itself, behind a marker word, in creation order.
#pragma once

#include <cstdint>
#include <vector>

#include "src/vov/core/alloc/region_manager.h"

namespace vov {

// One node record as it lies in the region: eight 32-bit words. Offsets are from the region base;
// a child offset of 0 means none. `used` marks a block handed out, and also a parent whose two
// children are marked.
struct BuddyNode {
	uint32_t left;
	uint32_t right;
	uint32_t level;
	uint32_t level_num;
	uint32_t token;
	uint32_t addr;
	uint32_t size;
	uint32_t used;
};
static_assert(sizeof(BuddyNode) == 32, "a node record is eight 32-bit words");

class BuddyManager : public RegionManager {
public:
	static constexpr uint32_t kMarker = 0x5a5a5a5a;
	static constexpr int64_t kMinLength = 8192;

	int init(uintptr_t base, int64_t length) override { return buddy_init(base, length); }
	uintptr_t alloc(int64_t size) override { return buddy_alloc(size); }
	void free(uintptr_t addr) override { buddy_free(addr); }
	void dump() const override { buddy_dump_info(); }

	// The nodes in pre-order (node, left subtree, right subtree); empty before init.
	std::vector<BuddyNode> nodes() const;

private:
	// The manager's steps under the names its log records carry.
	int buddy_init(uintptr_t base, int64_t length);
	uintptr_t buddy_alloc(int64_t size);
	void buddy_free(uintptr_t addr);
	void buddy_dump_info() const;

	BuddyNode &node(uint32_t offset) const;
	bool add_children(uint32_t offset);
	uint32_t take(uint32_t offset, uint64_t size);
	uint32_t release(uint32_t offset, uint64_t block);
	bool subtree_marked(uint32_t offset) const;
	bool full_parent(const BuddyNode &n) const;
	void log_node(int level, const BuddyNode &n) const;
	void walk(uint32_t offset, std::vector<BuddyNode> &out) const;

	uintptr_t base_ = 0;
	int64_t length_ = 0;
	// Offset of the last record created; 0 before init.
	uint32_t cursor_ = 0;
};

} // namespace vov
