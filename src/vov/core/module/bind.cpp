// Bind, unbind, the bind-source lookup, attach, detach and the dump of the bind tree.
#include "src/vov/core/module/bind.h"

#include <cstdio>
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

// Both cells' modules, or the logged reason why not.
bool resolve(const char *func, const BindCell *src, const BindCell *dst, Module *&src_module,
             Module *&dst_module)
{
	src_module = locked::group_get_module(src->device, src->group);
	if (!src_module) {
		BIND_LOG(VOV_LOG_ERROR, func, "%s() error: invalid src channel(%d.%d.%d)\n", func,
		         src->device, src->group, src->output);
		return false;
	}
	dst_module = locked::group_get_module(dst->device, dst->group);
	if (!dst_module) {
		BIND_LOG(VOV_LOG_ERROR, func, "%s() error: invalid dst channel(%d.%d.%d)\n", func,
		         dst->device, dst->group, dst->output);
		return false;
	}
	return true;
}

int bind_locked(const BindCell *src, const BindCell *dst)
{
	const char *func = "system_bind";
	Module *src_module, *dst_module;
	if (!resolve(func, src, dst, src_module, dst_module))
		return -1;
	if (reaches(dst_module, src_module)) {
		BIND_LOG(VOV_LOG_ERROR, func, "%s() error: invalid dst channel(%d.%d.%d)\n", func,
		         dst->device, dst->group, dst->output);
		return -1;
	}
	BIND_LOG(VOV_LOG_DEBUG, func, "%s(): bind DST-%s(%d.%d.%d) to SRC-%s(%d.%d.%d)\n", func,
	         dst_module->name, dst->device, dst->group, dst->output, src_module->name,
	         src->device, src->group, src->output);
	Group *group = group_of(src_module);
	if (src->output < 0 || src->output >= group->nr_outputs) {
		BIND_LOG(VOV_LOG_ERROR, func, "%s() error: invalid SRC:%s()\n", func,
		         src_module->name);
		return -1;
	}
	return module_bind(src_module, dst_module, &group->outputs[src->output]);
}

int unbind_locked(const BindCell *src, const BindCell *dst)
{
	const char *func = "system_unbind";
	Module *src_module, *dst_module;
	if (!resolve(func, src, dst, src_module, dst_module))
		return -1;
	BIND_LOG(VOV_LOG_DEBUG, func, "%s(): unbind DST-%s(%d.%d.%d) from SRC-%s(%d.%d.%d)\n", func,
	         dst_module->name, dst->device, dst->group, dst->output, src_module->name,
	         src->device, src->group, src->output);
	// A pair that is not bound is reported by the module and is no failure.
	module_unbind(src_module, dst_module);
	return 0;
}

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

int attach_locked(const BindCell *cell, const BindCell *dst)
{
	BindCell source;
	int result = get_bind_src_locked(dst, &source);
	if (result == 0)
		result = unbind_locked(&source, dst);
	if (result == 0) {
		result = bind_locked(&source, cell);
		if (result != 0)
			bind_locked(&source, dst);
	}
	if (result == 0) {
		result = bind_locked(cell, dst);
		if (result != 0) {
			unbind_locked(&source, cell);
			bind_locked(&source, dst);
		}
	}
	if (result != 0)
		BIND_LOG(VOV_LOG_ERROR, "system_attach", "%s() error: attach %s error\n",
		         "system_attach",
		         name_of(locked::group_get_module(dst->device, dst->group)));
	return result;
}

int detach_locked(const BindCell *cell, const BindCell *dst)
{
	BindCell source;
	int result = get_bind_src_locked(cell, &source);
	if (result == 0)
		result = unbind_locked(&source, cell);
	if (result == 0) {
		result = unbind_locked(cell, dst);
		if (result != 0)
			bind_locked(&source, cell);
	}
	if (result == 0) {
		result = bind_locked(&source, dst);
		if (result != 0) {
			bind_locked(cell, dst);
			bind_locked(&source, cell);
		}
	}
	if (result != 0)
		BIND_LOG(VOV_LOG_ERROR, "system_detach", "%s() error: detach %s error\n",
		         "system_detach",
		         name_of(locked::group_get_module(dst->device, dst->group)));
	return result;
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

template <auto operation, class... Args>
int under_bind_mutex(Args... args)
{
	std::lock_guard lock(bind_mutex());
	return operation(args...);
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
	return under_bind_mutex<bind_locked>(src, dst);
}

int system_unbind(const BindCell *src, const BindCell *dst)
{
	return under_bind_mutex<unbind_locked>(src, dst);
}

int system_get_bind_src(const BindCell *dst, BindCell *src)
{
	return under_bind_mutex<get_bind_src_locked>(dst, src);
}

int system_attach(const BindCell *cell, const BindCell *dst)
{
	return under_bind_mutex<attach_locked>(cell, dst);
}

int system_detach(const BindCell *cell, const BindCell *dst)
{
	return under_bind_mutex<detach_locked>(cell, dst);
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

namespace locked {

void unbind_everywhere(Module *module)
{
	auto leave = [module](Module *source) {
		while (observes(source, module))
			source->remove_observer(source, module);
	};
	if (module->subject)
		leave(module->subject);
	for_each_group([&leave](int, int, Module *source) { leave(source); });
	for (const auto &entry : module->observers) {
		if (entry.module)
			module->remove_observer(module, entry.module);
	}
}

} // namespace locked

} // namespace vov
