// The allocator object: an allocation method, a region manager over the method's region, and the
// list of live blocks with their owners, reference counts and attributes. Not locked: the
// allocator API serialises every call.
#pragma once

#include <memory>
#include <string>

#include "src/vov/core/alloc/alloc_info.h"
#include "src/vov/core/alloc/alloc_method.h"
#include "src/vov/core/alloc/region_manager.h"

namespace vov {

class Allocator {
public:
	// METHOD and MANAGER are chosen by name at init ("kmalloc", "continuous", ...).
	Allocator(std::string method, std::string manager);

	// Starts the method, then the manager over its region; 0 once started.
	int init();
	bool inited() const { return inited_; }

	// The list operations. Lookups never match the list head, so a cleared address finds
	// nothing.
	uintptr_t alloc_mem(int size, const char *owner);
	uintptr_t sp_alloc_mem(uintptr_t vaddr);
	void free_mem(uintptr_t vaddr);
	const AllocInfo *get_mem_info(uintptr_t vaddr) const;
	int get_mem_attr(uintptr_t vaddr) const;
	int set_mem_attr(uintptr_t vaddr, int attr);
	void dump_mem_status() const;
	int alloc_dump_to_file() const;

	uint32_t get_paddr(uintptr_t vaddr) const;
	uintptr_t get_vaddr(uint32_t paddr) const;
	int flush_cache(uintptr_t vaddr, int size, int dir);

	const MappedRegion &region() const { return region_; }
	const AllocInfoList &infos() const { return infos_; }
	RegionManager *manager() const { return manager_.get(); }

private:
	AllocInfo *find(uintptr_t vaddr);

	std::string method_name_;
	std::string manager_name_;
	bool inited_ = false;
	MappedRegion region_;
	std::unique_ptr<AllocMethod> method_;
	std::unique_ptr<RegionManager> manager_;
	AllocInfoList infos_;
};

} // namespace vov
