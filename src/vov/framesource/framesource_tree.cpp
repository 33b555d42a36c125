/*
 * Copies the modules bound below a root into a flat list of nodes, prints that copy, and switches
 * the modules it describes on or off. The walk recurses over the observers, links nodes by index
 * and gives each a depth and a row, which the drawing uses as column and line. Printing works from
 * the copy, except that a frame source's queue counters are read from the live device. A
 * switch-off records the encoder channels it stopped in the caller's TreeSwitches, so the same
 * record has to be passed to the switch-on that follows.
 */
#include "src/vov/framesource/framesource_tree.h"

#include <cstring>

#include "src/vov/core/module/device_group.h"
#include "src/vov/core/module/module_pin.h"
#include "src/vov/framesource/framesource.h"
#include "src/vov/video/encoder/encoder_channel.h"
#include "vov_osd.h"

namespace vov::fs {

namespace {

// Bindings form no cycle, but a copy never runs away: more modules than the system can make.
constexpr size_t kMaxNodes = 256;
constexpr int kNameField = 15;
// Three marker characters plus the name field of 15, so a padded cell and a blank one are equally
// wide.
constexpr int kCell = 18;

// Shared by the whole recursion; last_row is the lowest line of the drawing used so far.
struct Walk {
	ModuleTree &tree;
	int32_t last_row;
};

// Appends the module and then its observers' subtrees, and returns the module's index. Nodes are
// reached by index after the recursion, because push_back may move the vector's storage and would
// leave a reference dangling.
int32_t add_node(Walk &walk, Module *module, int32_t depth, int32_t row, bool first)
{
	auto index = static_cast<int32_t>(walk.tree.nodes.size());
	TreeNode node{};
	std::memcpy(node.name, module->name, sizeof node.name);
	node.name[kModuleNameMax] = '\0';
	node.depth = depth;
	node.row = row;
	node.first = first;
	node.dev_id = -1;
	// The private data is read as a Group only when the module says it holds one; otherwise dev_id
	// stays -1 and switch_module leaves the module alone.
	if (module->holds_group) {
		auto *group = static_cast<Group *>(module_pri(module));
		node.dev_id = group->device ? group->device->dev_id : -1;
		node.group_index = group->group_index;
	}
	node.processed = module->processed.load(std::memory_order_relaxed);
	node.pending = module_load(module).pending;
	walk.tree.nodes.push_back(std::move(node));
	if (depth > walk.tree.max_depth)
		walk.tree.max_depth = depth;
	if (row > walk.last_row)
		walk.last_row = row;

	// Pinned under the bind mutex, not the observer lock a busy worker holds: a group destroyed
	// meanwhile is freed only once the walk below it is done.
	PinnedObservers observers = pin_bound_observers(module);
	int32_t previous = -1;
	for (PinnedObserver &pinned : observers) {
		Module *observer = pinned.module.get();
		if (!observer || walk.tree.nodes.size() >= kMaxNodes)
			continue;
		bool first_child = previous < 0;
		// The first observer continues its parent's line, later ones go below all lines used so
		// far. If a root's first child has two children, these get rows 0 and 1, and the root's
		// second child gets row 2.
		int32_t child_row = first_child ? row : walk.last_row + 1;
		if (!first_child)
			walk.tree.nodes[static_cast<size_t>(previous)].later_sibling = true;
		int32_t child = add_node(walk, observer, depth + 1, child_row, first_child);
		walk.tree.nodes[static_cast<size_t>(index)].children.push_back(child);
		previous = child;
	}
	return index;
}

void print_status(const TreeNode &node, DsysText &text)
{
	int32_t free_slots = kModuleRingSlots - node.pending;
	if (std::strncmp(node.name, "Framesource", 11) == 0) {
		uint32_t q = 0;
		uint32_t dq = 0;
		FrameSourceDev *dev = framesource_dev();
		// Device id and channel range are checked before the index is used; if either does not
		// fit, both counters print as 0.
		if (dev && node.dev_id == DEVICE_ID_FRAMESOURCE &&
		    valid_channel(node.group_index)) {
			const FrameSourceChn &chn = dev->channels[node.group_index];
			q = chn.qcount.load(std::memory_order_relaxed);
			dq = chn.dqcount.load(std::memory_order_relaxed);
		}
		text.append("%-20s update_cnt=%d(qframecnt=%d, dqframecnt=%d, sem_msg_cnt=%d, "
		            "sem_cnt=%d)\n",
		            node.name, node.processed, static_cast<int>(q), static_cast<int>(dq),
		            free_slots, node.pending);
		return;
	}
	text.append("%-20s update_cnt=%d(sem_msg_cnt=%d, sem_cnt=%d)\n", node.name, node.processed,
	            free_slots, node.pending);
}

void print_cell(const TreeNode &node, DsysText &text)
{
	text.append("%s%s", node.first ? "---" : "|--", node.name);
	auto length = static_cast<int>(std::strlen(node.name));
	// Dashes lead on to the first child in the next column: a name of 5 characters gets 10 of
	// them. A longer name of 15 or more gets none.
	if (!node.children.empty() && length < kNameField)
		text.append("%.*s", kNameField - length, "---------------");
}

void draw(const ModuleTree &tree, DsysText &text)
{
	int32_t rows = 0;
	for (const TreeNode &node : tree.nodes)
		rows = node.row + 1 > rows ? node.row + 1 : rows;
	// Per column, the nearest module drawn so far.
	std::vector<const TreeNode *> above(static_cast<size_t>(tree.max_depth) + 1, nullptr);
	for (int32_t row = 0; row < rows; row++) {
		// A row and depth pair belongs to one node at most, since siblings after the first start a
		// new row.
		for (int32_t column = 0; column <= tree.max_depth; column++) {
			const TreeNode *here = nullptr;
			for (const TreeNode &node : tree.nodes) {
				if (node.row == row && node.depth == column)
					here = &node;
			}
			if (here) {
				print_cell(*here, text);
				above[static_cast<size_t>(column)] = here;
				continue;
			}
			// The bar is carried down through empty cells while the module above still has a
			// sibling to come, and stops after the last one.
			const TreeNode *nearest = above[static_cast<size_t>(column)];
			text.append("%-*s", kCell, nearest && nearest->later_sibling ? "|  " : "");
		}
		text.append("\n");
	}
}

int fail(const char *what)
{
	FS_LOG(VOV_LOG_ERROR, "%s(%d):%s failed\n", "tree_funcs_control", __LINE__, what);
	return -1;
}

// Switching off stops the receiving channels and sets their bits, so channels 0 and 2 leave the
// mask at 5; switching on starts only members whose bit is set. Channel numbers must stay below 32
// for the shift.
int switch_encoders(const TreeNode &node, int enable, TreeSwitches &switches)
{
	vov::encoder::EncGroupMember members[kEncGroupSlots];
	int count = vov::encoder::enc_group_members(node.group_index, members);
	for (int i = 0; i < count; i++) {
		uint32_t bit = 1u << members[i].chn;
		if (enable) {
			if (!(switches.encoder_channels & bit))
				continue;
			if (VOV_Encoder_StartRecvPic(members[i].chn) != 0)
				return fail("VOV_Encoder_StartRecvPic");
			// Cleared only after the start succeeded, so a failed channel keeps its bit for
			// another switch-on.
			switches.encoder_channels &= ~bit;
		} else if (members[i].receiving) {
			if (VOV_Encoder_StopRecvPic(members[i].chn) != 0)
				return fail("VOV_Encoder_StopRecvPic");
			switches.encoder_channels |= bit;
		}
	}
	return 0;
}

int switch_module(const TreeNode &node, int enable, TreeSwitches &switches)
{
	const char *mode = enable ? "ENABLE" : "DISABLE";
	// A module without a group has no channel to switch.
	if (node.dev_id < 0) {
		FS_LOG(VOV_LOG_INFO, "%s: %s\n", node.name, "NOACTION");
		return 0;
	}
	if (std::strncmp(node.name, "OSD", 3) == 0) {
		FS_LOG(VOV_LOG_INFO, "%s: %s\n", node.name, mode);
		if (enable ? VOV_OSD_Start(node.group_index) != 0
		           : VOV_OSD_Stop(node.group_index) != 0)
			return fail(enable ? "VOV_OSD_Start" : "VOV_OSD_Stop");
		return 0;
	}
	if (std::strncmp(node.name, "Encoder", 7) == 0) {
		FS_LOG(VOV_LOG_INFO, "%s: %s\n", node.name, mode);
		return switch_encoders(node, enable, switches);
	}
	if (std::strncmp(node.name, "Framesource", 11) == 0) {
		FS_LOG(VOV_LOG_INFO, "%s: %s\n", node.name, mode);
		if (enable ? VOV_FrameSource_EnableChn(node.group_index) != 0
		           : VOV_FrameSource_DisableChn(node.group_index) != 0)
			return fail(enable ? "VOV_FrameSource_EnableChn"
			                   : "VOV_FrameSource_DisableChn");
		return 0;
	}
	// Other modules count as success, so the walk goes on past them.
	FS_LOG(VOV_LOG_INFO, "%s: %s\n", node.name, "NOACTION");
	return 0;
}

} // namespace

ModuleTree snapshot_tree(Module *root)
{
	ModuleTree tree;
	// An empty tree prints a count of 0 and no drawing, and switching it does nothing.
	if (!root)
		return tree;
	Walk walk{tree, 0};
	add_node(walk, root, 0, 0, true);
	return tree;
}

void print_tree(const ModuleTree &tree, DsysText &text)
{
	text.append("tree item: %d\n", static_cast<int>(tree.nodes.size()));
	for (const TreeNode &node : tree.nodes)
		print_status(node, text);
	draw(tree, text);
}

int tree_funcs_control(const ModuleTree &tree, int32_t index, int enable, TreeSwitches &switches)
{
	if (index < 0 || static_cast<size_t>(index) >= tree.nodes.size())
		return 0;
	const TreeNode &node = tree.nodes[static_cast<size_t>(index)];
	// Observers come first in both directions, so a frame source is enabled after its consumers.
	// The first failure ends the walk, and modules switched before it stay switched.
	for (int32_t child : node.children) {
		if (tree_funcs_control(tree, child, enable, switches) != 0)
			return fail("tree_funcs_control");
	}
	return switch_module(node, enable, switches);
}

} // namespace vov::fs
