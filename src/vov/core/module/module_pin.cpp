/*
 * Keeps a count of holds in the module's pins field, guarded by its ring_mutex. Building a pin
 * from a pointer adds one, moving it leaves the count alone, and releasing it takes one off. The
 * observer copies carry such pins, so a caller can go on using the observers after dropping the
 * lock that kept the list still.
 */
#include "src/vov/core/module/module_pin.h"

#include <mutex>
#include <utility>

#include "src/vov/core/module/group_table.h"
#include "src/vov/core/module/module.h"

namespace vov {

// The loop in pin_observers indexes the observer list by the array's size, so a larger array would
// read past the list and a smaller one would miss entries.
static_assert(std::tuple_size_v<PinnedObservers> == kModuleMaxObservers);

ModulePin::ModulePin(Module *module) : module_(module)
{
	if (!module_)
		return;
	std::lock_guard lock(module_->ring_mutex);
	module_->pins++;
}

ModulePin::ModulePin(ModulePin &&other) noexcept : module_(std::exchange(other.module_, nullptr)) {}

ModulePin &ModulePin::operator=(ModulePin &&other) noexcept
{
	if (this != &other) {
		release();
		module_ = std::exchange(other.module_, nullptr);
	}
	return *this;
}

ModulePin::~ModulePin()
{
	release();
}

void ModulePin::release()
{
	Module *module = std::exchange(module_, nullptr);
	if (!module)
		return;
	// Notified under the mutex: the waiter frees the module as soon as it sees no pin.
	std::lock_guard lock(module->ring_mutex);
	if (--module->pins == 0)
		module->unpinned.notify_all();
}

PinnedObservers pin_observers(Module *module)
{
	PinnedObservers pinned;
	for (size_t k = 0; k < pinned.size(); k++) {
		const ModuleObserver &entry = module->observers[k];
		if (entry.module)
			pinned[k] = {ModulePin(entry.module), entry.frame};
	}
	return pinned;
}

PinnedObservers pin_bound_observers(Module *module)
{
	std::lock_guard lock(bind_mutex());
	return pin_observers(module);
}

} // namespace vov
