// A module: the worker behind one group. Its thread takes frame references from a 16-slot ring in
// arrival order, runs the owner's process callback on each and offers the result to up to five
// observer modules, which queue it in their own rings.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>

#include "platform/stoppable_thread.h"
#include "src/vov/core/dsys/debug_file_probe.h"
#include "src/vov/core/module/module_pin.h"
#include "vov_vbm.h"

namespace vov {

inline constexpr int kModuleNameMax = 16;
inline constexpr int kModuleMaxObservers = 5;
inline constexpr int kModuleRingSlots = 16;

struct Module;

struct ModuleObserver {
	Module *module;
	// The source group's output slot this observer reads its frames from.
	VBMFrame **frame;
};

struct ModuleRingNode {
	VBMFrame *frame;
	ModuleRingNode *next;
};

struct Module {
	char name[kModuleNameMax + 1];
	Module *subject;
	ModuleObserver observers[kModuleMaxObservers];
	int32_t nr_observers;

	int (*add_observer)(Module *module, Module *observer, VBMFrame **frame);
	int (*remove_observer)(Module *module, Module *observer);
	int (*notify_observers)(Module *module);
	int (*update)(Module *module, VBMFrame **frame);
	int (*process)(void *pri, VBMFrame *frame);
	int (*post)(void *pri, VBMFrame *frame);

	// The ring and the worker's state, guarded by ring_mutex. The free slots are
	// kModuleRingSlots - count, so one count stands for both of the ring's semaphores.
	std::array<ModuleRingNode, kModuleRingSlots> ring;
	ModuleRingNode *write_node;
	ModuleRingNode *read_node;
	int32_t count;
	int32_t busy;
	std::mutex ring_mutex;
	std::condition_variable message_queued;
	// Any: a producer's post also wakes when its owner stops it (module_post).
	std::condition_variable_any slot_freed;
	std::condition_variable went_idle;

	// Held by the worker from before process until it has pinned the observers its frame goes
	// to, and by every change of the observer list, which takes the bind mutex after it:
	// process counts the observers it takes references for, so the list holds still until they
	// are pinned. The frame is offered after the lock is dropped, so an observer with a full
	// ring holds up this worker alone, never a bind.
	std::mutex observer_lock;

	// Guarded by ring_mutex: the ModulePins held on this module, which FreeModule waits out.
	int32_t pins = 0;
	std::condition_variable unpinned;
	// Set as the module is destroyed, under the bind mutex and again under ring_mutex: no bind
	// adds it to a list any more, and a post to it or a flush waiting on it ends.
	std::atomic<bool> removing{false};

	std::atomic<int32_t> processed;
	// Set by group creation: the private area holds a Group.
	bool holds_group;
	// Whether the timing switch is on: looked for again a short while after a miss, since a
	// look costs a system call on every message.
	DebugFileProbe timing_probe{F_OK};
	plat::StoppableThread thread;
	std::unique_ptr<std::byte[]> pri;
};

// The owner's private area (zeroed at creation).
void *module_pri(Module *module);

Module *AllocModule(const char *name, int size);
void FreeModule(Module *module);
int flush_module_tree_sync(Module *module);
// Queues *FRAME as the module's update does, but a stop requested through STOP ends the wait for
// a free slot of a full ring: -1 then, with nothing queued. A module being freed refuses the
// frame alike, at once or while the post waits.
int module_post(Module *module, VBMFrame **frame, std::stop_token stop);
// Offers each pinned observer the frame in its slot; STOP ends a wait on a full ring. A frame
// an observer did not take goes back as FreeModule would have given it back.
void offer_to_observers(PinnedObservers &observers, std::stop_token stop);

// Changes of the observer list for callers that hold MODULE's observer lock and then the bind
// mutex; the module's operations take both themselves.
namespace locked {
int add_observer(Module *module, Module *observer, VBMFrame **frame);
int remove_observer(Module *module, Module *observer);
} // namespace locked

// Messages queued and not yet taken, and whether the worker is inside a message.
struct ModuleLoad {
	int32_t pending;
	bool busy;
};
ModuleLoad module_load(Module *module);

} // namespace vov
