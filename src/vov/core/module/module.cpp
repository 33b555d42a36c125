// Module creation and release, the ring's producer side, the observer list and the tree flush.
#include "src/vov/core/module/module.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

#include "src/vov/core/module/device_group.h"
#include "src/vov/core/module/group_table.h"
#include "src/vov/core/module/module_worker.h"

namespace vov {

namespace {

// 256 checks 20 ms apart: the last check comes 255 pauses after the first.
constexpr auto kFlushPatience = std::chrono::milliseconds(20) * 255;

int module_add_observer(Module *module, Module *observer, VBMFrame **frame)
{
	std::lock_guard observers(module->observer_lock);
	std::lock_guard table(bind_mutex());
	return locked::add_observer(module, observer, frame);
}

int module_remove_observer(Module *module, Module *observer)
{
	std::lock_guard observers(module->observer_lock);
	std::lock_guard table(bind_mutex());
	return locked::remove_observer(module, observer);
}

int module_notify_observers(Module *module)
{
	PinnedObservers observers;
	{
		std::lock_guard lock(module->observer_lock);
		observers = pin_observers(module);
	}
	offer_to_observers(observers, {});
	return 0;
}

int module_update(Module *module, VBMFrame **frame)
{
	return module_post(module, frame, {});
}

// A frame handed to MODULE that it will never process goes back to its pool, unless the group's
// device manages its own frames (devices 0 and 6). A module made outside group creation owns no
// frame references.
void give_back(Module *module, VBMFrame *frame)
{
	if (!module->holds_group)
		return;
	const Group *group = static_cast<const Group *>(module_pri(module));
	if (group->device && device_keeps_frames(group->device->dev_id))
		return;
	VBMUnLockFrame(frame);
}

void release_queued_frames(Module *module)
{
	ModuleRingNode *node = module->read_node;
	for (int32_t i = 0; i < module->count; i++, node = node->next)
		give_back(module, node->frame);
}

} // namespace

void *module_pri(Module *module)
{
	return module->pri.get();
}

Module *AllocModule(const char *name, int size)
{
	if (!name || size < 0) {
		std::printf("malloc module error");
		return nullptr;
	}
	size_t length = std::strlen(name);
	if (length > kModuleNameMax) {
		std::printf("The length of name %d is longer that %d\n", static_cast<int>(length),
		            kModuleNameMax);
		return nullptr;
	}
	std::unique_ptr<Module> module;
	try {
		module = std::make_unique<Module>();
		module->pri = std::make_unique<std::byte[]>(static_cast<size_t>(size));
	} catch (const std::bad_alloc &) {
		std::printf("malloc module error");
		return nullptr;
	}
	std::memcpy(module->name, name, length + 1);
	module->add_observer = module_add_observer;
	module->remove_observer = module_remove_observer;
	module->notify_observers = module_notify_observers;
	module->update = module_update;
	for (int i = 0; i < kModuleRingSlots; i++)
		module->ring[i].next = &module->ring[(i + 1) % kModuleRingSlots];
	module->write_node = module->read_node = &module->ring[0];

	int error = start_module_worker(*module);
	if (error) {
		std::printf("module_thread module->name=%s create error:%s\n", module->name,
		            std::strerror(error));
		return nullptr;
	}
	return module.release();
}

void FreeModule(Module *module)
{
	if (!module)
		return;
	std::unique_ptr<Module> owned(module);
	{
		std::unique_lock lock(module->ring_mutex);
		module->removing = true;
		// The posts and flushes that hold pins on this module end on seeing it go.
		module->slot_freed.notify_all();
		module->went_idle.notify_all();
		module->unpinned.wait(lock, [module] { return module->pins == 0; });
	}
	stop_module_worker(*module);
	release_queued_frames(module);
}

int module_post(Module *module, VBMFrame **frame, std::stop_token stop)
{
	if (!frame || !*frame)
		return 0;
	{
		std::unique_lock lock(module->ring_mutex);
		bool free_slot = module->slot_freed.wait(lock, stop, [module] {
			return module->count < kModuleRingSlots || module->removing;
		});
		if (!free_slot || module->removing)
			return -1;
		module->write_node->frame = *frame;
		module->write_node = module->write_node->next;
		module->count++;
	}
	module->message_queued.notify_one();
	return 0;
}

ModuleLoad module_load(Module *module)
{
	std::lock_guard lock(module->ring_mutex);
	return {module->count, module->busy != 0};
}

void offer_to_observers(PinnedObservers &observers, std::stop_token stop)
{
	for (PinnedObserver &observer : observers) {
		if (!observer.module || !observer.frame || !*observer.frame)
			continue;
		// Read once: the next process may store another frame in the slot.
		VBMFrame *frame = *observer.frame;
		if (module_post(observer.module.get(), &frame, stop) != 0)
			give_back(observer.module.get(), frame);
	}
}

namespace locked {

int add_observer(Module *module, Module *observer, VBMFrame **frame)
{
	for (auto &entry : module->observers) {
		if (entry.module)
			continue;
		entry = {observer, frame};
		module->nr_observers++;
		observer->subject = module;
		return 0;
	}
	std::printf("%s %s error: Can't add more observers\n", module->name, "add_observer");
	return -1;
}

int remove_observer(Module *module, Module *observer)
{
	for (auto &entry : module->observers) {
		if (entry.module != observer)
			continue;
		entry = {};
		module->nr_observers--;
		// An observer bound to a second source since keeps that one as its subject.
		if (observer->subject == module)
			observer->subject = nullptr;
		return 0;
	}
	std::printf("%s %s error: Can't find observer: %s\n", module->name, "remove_observer",
	            observer->name);
	return -1;
}

} // namespace locked

int flush_module_tree_sync(Module *module)
{
	if (!module)
		return 0;
	{
		std::unique_lock lock(module->ring_mutex);
		module->went_idle.wait_for(lock, kFlushPatience, [module] {
			return (module->count == 0 && !module->busy) || module->removing;
		});
	}
	// Pinned, so a group destroyed meanwhile is freed only once its part of the walk is done.
	PinnedObservers observers = pin_bound_observers(module);
	for (PinnedObserver &observer : observers) {
		if (observer.module)
			flush_module_tree_sync(observer.module.get());
	}
	return 0;
}

} // namespace vov
