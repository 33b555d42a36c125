// Bind, unbind, the bind-source lookup, attach, detach and the dump of the bind tree.
#include "src/vov/core/module/bind.h"

#include <array>
#include <cstdio>
#include <mutex>
#include <string>

#include "src/vov/core/module/device_group.h"
#include "src/vov/core/module/group_table.h"
#include "src/vov/core/system_log.h"

namespace vov {

namespace {

#define BIND_LOG(level, func, ...)                                                                 \
	vov_log_fun((level), VOV_Log_Get_Option(), VOV_LOG_OUT_LOGGER, kSystemTag, __FILE__,       \
	            __LINE__, (func), __VA_ARGS__)

// The dump's indent holds 64 characters, four per level.
constexpr int kDumpDepthMax = 15;

const char *name_of(const Module *module)
{
	return module ? module->name : "(null)";
}

bool observes(const Module *module, const Module *observer)
{
	for (const auto &entry : module->observers) {
		if (entry.module == observer)
			return true;
	}
	return false;
}

// Whether TARGET is FROM or lies below it in the bind tree; the tree holds no cycle, since a
// bind that would close one is refused.
bool reaches(const Module *from, const Module *target)
{
	if (from == target)
		return true;
	for (const auto &entry : from->observers) {
		if (entry.module && reaches(entry.module, target))
			return true;
	}
	return false;
}

Group *group_of(Module *module)
{
	return static_cast<Group *>(module_pri(module));
}

// Both cells' modules, pinned under the bind mutex that found them, or the logged reason why not.
bool resolve(const char *func, const BindCell *src, const BindCell *dst, ModulePin &src_module,
             ModulePin &dst_module)
{
	std::lock_guard lock(bind_mutex());
	Module *src_found = locked::group_get_module(src->device, src->group);
	if (!src_found) {
		BIND_LOG(VOV_LOG_ERROR, func, "%s() error: invalid src channel(%d.%d.%d)\n", func,
		         src->device, src->group, src->output);
		return false;
	}
	Module *dst_found = locked::group_get_module(dst->device, dst->group);
	if (!dst_found) {
		BIND_LOG(VOV_LOG_ERROR, func, "%s() error: invalid dst channel(%d.%d.%d)\n", func,
		         dst->device, dst->group, dst->output);
		return false;
	}
	src_module = ModulePin(src_found);
	dst_module = ModulePin(dst_found);
	return true;
}

// Takes the observer lock of SOURCE and then the bind mutex: a change of SOURCE's observer list
// holds both, so it stays still for the worker (which holds the first) and for the walks of the
// bind tree (which hold the second). The bind mutex is never held while waiting for an observer
// lock, which a worker holds throughout its process callback.
class ListChange {
public:
	explicit ListChange(Module *source)
	        : observers_(source->observer_lock), table_(bind_mutex())
	{}

private:
	std::lock_guard<std::mutex> observers_;
	std::lock_guard<std::mutex> table_;
};

int get_bind_src_locked(const BindCell *dst, BindCell *src)
{
	const char *func = "system_get_bind_src";
	Module *module = locked::group_get_module(dst->device, dst->group);
	if (!module) {
		BIND_LOG(VOV_LOG_ERROR, func, "%s() error: invalid dst channel\n", func);
		return -1;
	}
	Module *subject = module->subject;
	if (!subject) {
		BIND_LOG(VOV_LOG_ERROR, func, "%s() error: dst channel(%s) has not been binded\n",
		         func, module->name);
		return -1;
	}
	for (const auto &entry : subject->observers) {
		if (entry.module == module && subject->holds_group) {
			src->output =
			        static_cast<int32_t>(entry.frame - group_of(subject)->outputs);
			break;
		}
	}
	return locked::group_find_module(subject, &src->device, &src->group);
}

// The name of the module at CELL, copied under the bind mutex that keeps it alive.
struct ModuleName {
	char text[kModuleNameMax + 1];
};

ModuleName name_at(const BindCell *cell)
{
	ModuleName name{};
	std::lock_guard lock(bind_mutex());
	std::snprintf(name.text, sizeof name.text, "%s",
	              name_of(locked::group_get_module(cell->device, cell->group)));
	return name;
}

void dump_locked(Module *module, int depth)
{
	if (depth < 0 || depth >= kDumpDepthMax)
		return;
	std::string indent(static_cast<size_t>(depth) * 4, ' ');
	for (int k = 0; k < kModuleMaxObservers; k++) {
		Module *observer = module->observers[k].module;
		if (!observer)
			continue;
		BIND_LOG(VOV_LOG_INFO, "dump_ob_modules", "%s%s-%d->%s\n", indent.c_str(),
		         module->name, k, observer->name);
		dump_locked(observer, depth + 1);
	}
}

bool both_given(const Module *src, const Module *dst)
{
	if (!src)
		std::printf("module_src is NULL!");
	else if (!dst)
		std::printf("module_dst is NULL!");
	return src && dst;
}

} // namespace

int module_bind(Module *src, Module *dst, VBMFrame **frame)
{
	return both_given(src, dst) ? src->add_observer(src, dst, frame) : -1;
}

int module_unbind(Module *src, Module *dst)
{
	return both_given(src, dst) ? src->remove_observer(src, dst) : -1;
}

int system_bind(const BindCell *src, const BindCell *dst)
{
	const char *func = "system_bind";
	ModulePin src_module, dst_module;
	if (!resolve(func, src, dst, src_module, dst_module))
		return -1;
	ListChange change(src_module.get());
	// A group destroyed since the look-up is no channel any more; a source reachable from the
	// destination would close a cycle.
	if (src_module->removing) {
		BIND_LOG(VOV_LOG_ERROR, func, "%s() error: invalid src channel(%d.%d.%d)\n", func,
		         src->device, src->group, src->output);
		return -1;
	}
	if (dst_module->removing || reaches(dst_module.get(), src_module.get())) {
		BIND_LOG(VOV_LOG_ERROR, func, "%s() error: invalid dst channel(%d.%d.%d)\n", func,
		         dst->device, dst->group, dst->output);
		return -1;
	}
	BIND_LOG(VOV_LOG_DEBUG, func, "%s(): bind DST-%s(%d.%d.%d) to SRC-%s(%d.%d.%d)\n", func,
	         dst_module->name, dst->device, dst->group, dst->output, src_module->name,
	         src->device, src->group, src->output);
	Group *group = group_of(src_module.get());
	if (src->output < 0 || src->output >= group->nr_outputs) {
		BIND_LOG(VOV_LOG_ERROR, func, "%s() error: invalid SRC:%s()\n", func,
		         src_module->name);
		return -1;
	}
	return locked::add_observer(src_module.get(), dst_module.get(),
	                            &group->outputs[src->output]);
}

int system_unbind(const BindCell *src, const BindCell *dst)
{
	const char *func = "system_unbind";
	ModulePin src_module, dst_module;
	if (!resolve(func, src, dst, src_module, dst_module))
		return -1;
	ListChange change(src_module.get());
	BIND_LOG(VOV_LOG_DEBUG, func, "%s(): unbind DST-%s(%d.%d.%d) from SRC-%s(%d.%d.%d)\n", func,
	         dst_module->name, dst->device, dst->group, dst->output, src_module->name,
	         src->device, src->group, src->output);
	// A pair that is not bound is reported by the module and is no failure; a pair bound twice
	// is unbound whole, so no frame reaches the destination afterwards.
	if (locked::remove_observer(src_module.get(), dst_module.get()) == 0) {
		while (observes(src_module.get(), dst_module.get()))
			locked::remove_observer(src_module.get(), dst_module.get());
	}
	return 0;
}

int system_get_bind_src(const BindCell *dst, BindCell *src)
{
	std::lock_guard lock(bind_mutex());
	return get_bind_src_locked(dst, src);
}

// Each step is a bind operation of its own: another thread may change the binds between them, as
// it may between two calls of the application.
int system_attach(const BindCell *cell, const BindCell *dst)
{
	BindCell source;
	int result = system_get_bind_src(dst, &source);
	if (result == 0)
		result = system_unbind(&source, dst);
	if (result == 0) {
		result = system_bind(&source, cell);
		if (result != 0)
			system_bind(&source, dst);
	}
	if (result == 0) {
		result = system_bind(cell, dst);
		if (result != 0) {
			system_unbind(&source, cell);
			system_bind(&source, dst);
		}
	}
	if (result != 0)
		BIND_LOG(VOV_LOG_ERROR, "system_attach", "%s() error: attach %s error\n",
		         "system_attach", name_at(dst).text);
	return result;
}

int system_detach(const BindCell *cell, const BindCell *dst)
{
	BindCell source;
	int result = system_get_bind_src(cell, &source);
	if (result == 0)
		result = system_unbind(&source, cell);
	if (result == 0) {
		result = system_unbind(cell, dst);
		if (result != 0)
			system_bind(&source, cell);
	}
	if (result == 0) {
		result = system_bind(&source, dst);
		if (result != 0) {
			system_bind(cell, dst);
			system_bind(&source, cell);
		}
	}
	if (result != 0)
		BIND_LOG(VOV_LOG_ERROR, "system_detach", "%s() error: detach %s error\n",
		         "system_detach", name_at(dst).text);
	return result;
}

int system_bind_dump()
{
	std::lock_guard lock(bind_mutex());
	for (int dev = 0; dev < kMaxDevices; dev++) {
		for (int grp = 0; grp < kMaxGroups; grp++) {
			Module *module = locked::group_get_module(dev, grp);
			if (!module)
				continue;
			BIND_LOG(VOV_LOG_INFO, "system_bind_dump", "enumerate: %s(%d, %d)\n",
			         module->name, dev, grp);
			if (module->nr_observers > 0 && !module->subject) {
				BIND_LOG(VOV_LOG_INFO, "system_bind_dump", "Source:%s(%d, %d)\n",
				         module->name, dev, grp);
				dump_locked(module, 0);
				return 0;
			}
		}
	}
	BIND_LOG(VOV_LOG_ERROR, "system_bind_dump", "%s() error: No source found\n",
	         "system_bind_dump");
	return -1;
}

void dump_ob_modules(Module *module, int depth)
{
	if (!module)
		return;
	std::lock_guard lock(bind_mutex());
	dump_locked(module, depth);
}

void retire_module(Module *module)
{
	// Every group but this one may be a source, and a source outside the table is its subject.
	std::array<ModulePin, kMaxDevices * kMaxGroups + 1> sources;
	size_t found = 0;
	bool observed;
	{
		std::lock_guard lock(bind_mutex());
		module->removing = true;
		// No bind adds an observer from here on.
		observed = module->nr_observers > 0;
		int dev, grp;
		while (locked::group_find_module(module, &dev, &grp) == 0)
			locked::group_set_module(dev, grp, nullptr);
		Module *subject = module->subject;
		if (subject)
			sources[found++] = ModulePin(subject);
		locked::for_each_group([&](int, int, Module *source) {
			if (source != subject && observes(source, module))
				sources[found++] = ModulePin(source);
		});
	}
	for (size_t i = 0; i < found; i++) {
		ListChange change(sources[i].get());
		while (observes(sources[i].get(), module))
			locked::remove_observer(sources[i].get(), module);
	}
	// The module's own observer lock only when there is something to remove: its worker may
	// be inside a process callback that ends only as the module is freed.
	if (!observed)
		return;
	ListChange change(module);
	for (const auto &entry : module->observers) {
		if (entry.module)
			locked::remove_observer(module, entry.module);
	}
}

} // namespace vov
