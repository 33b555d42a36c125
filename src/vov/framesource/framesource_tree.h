// The module trees below the frame source's channels, as the debug functions see and switch them:
// a copy taken under each module's observer lock, so the tree can be printed and acted on without
// holding a lock of the pipeline.
#pragma once

#include <cstdint>
#include <vector>

#include "src/vov/core/dsys/dsys_text.h"
#include "src/vov/core/module/module.h"

namespace vov::fs {

struct TreeNode {
	char name[kModuleNameMax + 1];
	int32_t depth;
	// The drawing's row.
	int32_t row;
	// The root, or its parent's first observer.
	bool first;
	bool later_sibling;
	std::vector<int32_t> children;
	// The group the module works for: its device id, -1 for a module without a group.
	int32_t dev_id;
	int32_t group_index;
	int32_t processed;
	int32_t pending;
};

// Nodes in tree order: a module, then its observers' subtrees in slot order.
struct ModuleTree {
	std::vector<TreeNode> nodes;
	int32_t max_depth = 0;
};

ModuleTree snapshot_tree(Module *root);
// "tree item", one status line per module and the drawing.
void print_tree(const ModuleTree &tree, DsysText &text);

// Encoder channels a switch-off stopped, so the switch-on restarts just those.
struct TreeSwitches {
	uint32_t encoder_channels = 0;
};

// Switches every module of TREE's subtree below node INDEX, observers first, by the prefix of its
// name; 0, or -1 at the first failure.
int tree_funcs_control(const ModuleTree &tree, int32_t index, int enable, TreeSwitches &switches);

} // namespace vov::fs
