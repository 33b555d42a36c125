// Binding: one output of a source group feeds a destination group, whose module becomes an
// observer of the source's module. The operations find modules under the group table's mutex and
// pin them; a change of an observer list takes that list's observer lock before the mutex, so none
// of them waits on a busy worker while holding the table.
#pragma once

#include "src/vov/core/module/module.h"
#include "vov_system.h"

namespace vov {

int module_bind(Module *src, Module *dst, VBMFrame **frame);
int module_unbind(Module *src, Module *dst);

int system_bind(const BindCell *src, const BindCell *dst);
int system_unbind(const BindCell *src, const BindCell *dst);
int system_get_bind_src(const BindCell *dst, BindCell *src);
// Puts CELL between DST and the source that feeds it.
int system_attach(const BindCell *cell, const BindCell *dst);
// Takes CELL out from between its source and DST.
int system_detach(const BindCell *cell, const BindCell *dst);
int system_bind_dump();
void dump_ob_modules(Module *module, int depth);

// Takes MODULE out of the group table and out of every bind relation, and marks it as going: no
// source offers it a frame any more, no observer names it as its subject, and no later bind adds
// it again. Called without the bind mutex; FreeModule may follow.
void retire_module(Module *module);

} // namespace vov
