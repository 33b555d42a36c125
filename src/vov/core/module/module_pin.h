// A hold on a module that keeps it from being freed while a flush, a tree walk or a post uses it.
#pragma once

#include <array>

#include "vov_vbm.h"

namespace vov {

struct Module;

// Taken under the lock through which the module was found: the bind mutex (the group table and
// every observer list) or the observer lock of the module that lists it. A module being destroyed
// is first taken out of both, so it is never pinned anew; FreeModule waits for the pins already
// taken.
class ModulePin {
public:
	ModulePin() = default;
	explicit ModulePin(Module *module);
	ModulePin(ModulePin &&other) noexcept;
	ModulePin &operator=(ModulePin &&other) noexcept;
	ModulePin(const ModulePin &) = delete;
	ModulePin &operator=(const ModulePin &) = delete;
	~ModulePin();

	Module *get() const { return module_; }
	Module *operator->() const { return module_; }
	explicit operator bool() const { return module_ != nullptr; }

private:
	void release();

	Module *module_ = nullptr;
};

struct PinnedObserver {
	ModulePin module;
	// The source group's output slot the observer reads.
	VBMFrame **frame = nullptr;
};
using PinnedObservers = std::array<PinnedObserver, 5>;

// MODULE's observers in entry order, pinned. The caller holds the bind mutex or MODULE's observer
// lock, either of which keeps the list still.
PinnedObservers pin_observers(Module *module);
// The same, taking the bind mutex for the copy: for walks that must not wait on a worker.
PinnedObservers pin_bound_observers(Module *module);

} // namespace vov
