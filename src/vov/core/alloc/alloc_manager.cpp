/*
 * Joins an allocation method, which supplies the region, with a region manager, which divides it,
 * and keeps a record for each live block. init must succeed before a block can be allocated. After
 * that, alloc_mem creates a record with one reference, sp_alloc_mem adds references, and free_mem
 * drops them and returns the block with the last one. The other calls look a record up by its
 * exact start address or pass straight to the method.
 */
#include "src/vov/core/alloc/alloc_manager.h"

#include <cstdio>
#include <new>

#include "platform/fixed_path.h"
#include "src/vov/core/alloc/alloc_log.h"

namespace vov {

namespace {

constexpr const char *kDumpFile = "/tmp/alloc_manager_info";

#define MANAGER_LOG(func, level, ...) ALLOC_LOG_AS(func, level, alloc_tag::kManager, __VA_ARGS__)

} // namespace

Allocator::Allocator(std::string method, std::string manager)
        : method_name_(std::move(method)), manager_name_(std::move(manager))
{}

int Allocator::init()
{
	if (inited_)
		return 0;
	MANAGER_LOG("allocInit", VOV_LOG_INFO, "MEM Alloc Method is %s\n", method_name_.c_str());
	// The method and the manager are built in locals and moved into the members only after both
	// have started. A failed init therefore leaves the object unstarted, and it can be called
	// again.
	auto method = make_alloc_method(method_name_);
	MappedRegion region;
	if (method->init(region) != 0) {
		MANAGER_LOG("allocInit", VOV_LOG_ERROR, "%s function Mem Alloc init error\n",
		            "allocInit");
		return -1;
	}
	MANAGER_LOG("allocInit", VOV_LOG_INFO, "MEM Manager Method is %s\n", manager_name_.c_str());
	auto manager = make_region_manager(manager_name_);
	if (manager->init(region.vaddr, region.length) != 0) {
		MANAGER_LOG("allocInit", VOV_LOG_ERROR, "%s function Mem Manager init error\n",
		            "allocInit");
		return -1;
	}
	method_ = std::move(method);
	manager_ = std::move(manager);
	region_ = region;
	inited_ = true;
	return 0;
}

AllocInfo *Allocator::find(uintptr_t vaddr)
{
	for (auto &info : infos_)
		if (info.vaddr == vaddr)
			return &info;
	return nullptr;
}

const AllocInfo *Allocator::get_mem_info(uintptr_t vaddr) const
{
	// The const_cast only shares the lookup, as find changes nothing. List nodes do not move, so
	// the returned pointer stays good while other blocks come and go, until free_mem erases this
	// record.
	return const_cast<Allocator *>(this)->find(vaddr);
}

uintptr_t Allocator::alloc_mem(int size, const char *owner)
{
	// The manager is null until init has succeeded; the method is set together with it, so this
	// one check covers both.
	if (!manager_) {
		MANAGER_LOG(__func__, VOV_LOG_ERROR, "%s mem_manager->alloc is NULL\n", "allocMem");
		return 0;
	}
	uintptr_t vaddr = manager_->alloc(size);
	if (!vaddr) {
		MANAGER_LOG(__func__, VOV_LOG_ERROR, "%s mem_manager->alloc is failed\n",
		            "allocMem");
		return 0;
	}
	// The block is given back when its record cannot be kept: a block nobody lists would be
	// lost to every later dump and free.
	try {
		AllocInfo info;
		info.owner = record_owner(owner);
		info.vaddr = vaddr;
		info.length = size;
		info.ref_cnt = 1;
		info.paddr = method_->get_paddr(vaddr);
		infos_.push_back(std::move(info));
	} catch (const std::bad_alloc &) {
		manager_->free(vaddr);
		MANAGER_LOG(__func__, VOV_LOG_ERROR, "%s mem_manager->alloc is failed\n",
		            "allocMem");
		return 0;
	}
	return vaddr;
}

uintptr_t Allocator::sp_alloc_mem(uintptr_t vaddr)
{
	// Only the start address of a block matches; an address inside it finds nothing.
	AllocInfo *info = find(vaddr);
	if (!info) {
		MANAGER_LOG(__func__, VOV_LOG_ERROR, "%s alloc get info failed\n", "spAllocMem");
		return 0;
	}
	info->ref_cnt++;
	return vaddr;
}

void Allocator::free_mem(uintptr_t vaddr)
{
	auto it = infos_.begin();
	while (it != infos_.end() && it->vaddr != vaddr)
		++it;
	if (it == infos_.end()) {
		MANAGER_LOG(__func__, VOV_LOG_ERROR, "%s alloc get info failed\n", "freeMem");
		return;
	}
	// A block allocated once and shared once has a count of 2: the first free leaves 1 and returns
	// here, the second reaches 0 and gives the block back.
	if (--it->ref_cnt > 0)
		return;
	manager_->free(vaddr);
	infos_.erase(it);
}

int Allocator::get_mem_attr(uintptr_t vaddr) const
{
	const AllocInfo *info = get_mem_info(vaddr);
	if (!info) {
		MANAGER_LOG(__func__, VOV_LOG_ERROR, "%s alloc get info failed\n", "getMemAttr");
		return -1;
	}
	return info->mem_attr;
}

int Allocator::set_mem_attr(uintptr_t vaddr, int attr)
{
	AllocInfo *info = find(vaddr);
	if (!info) {
		MANAGER_LOG(__func__, VOV_LOG_ERROR, "%s alloc get info failed\n", "setMemAttr");
		return -1;
	}
	info->mem_attr = attr;
	return 0;
}

void Allocator::dump_mem_status() const
{
	if (manager_)
		manager_->dump();
	log_alloc_infos(alloc_tag::kManager, infos_);
}

int Allocator::alloc_dump_to_file() const
{
	// The manager's own file dump reports no result, so the return value speaks only for the block
	// list's file.
	if (manager_)
		manager_->dump_to_file();
	std::FILE *file = std::fopen(plat::FixedPath(kDumpFile).c_str(), "w");
	if (!file) {
		MANAGER_LOG(__func__, VOV_LOG_ERROR, "Open /tmp/alloc_manager_info failed\n");
		return -1;
	}
	write_alloc_infos(file, infos_);
	std::fclose(file);
	return 0;
}

uint32_t Allocator::get_paddr(uintptr_t vaddr) const
{
	// Before init there is no method, and the answer is the same 0 that a method without this
	// translation gives.
	return method_ ? method_->get_paddr(vaddr) : 0;
}

uintptr_t Allocator::get_vaddr(uint32_t paddr) const
{
	return method_ ? method_->get_vaddr(paddr) : 0;
}

int Allocator::flush_cache(uintptr_t vaddr, int size, int dir)
{
	return method_ ? method_->flush_cache(vaddr, size, dir) : -1;
}

} // namespace vov
