/*
 * Chooses the allocation method by name and translates between the virtual and physical addresses
 * of one region by a constant offset.
 */
#include "src/vov/core/alloc/alloc_method.h"

#include "src/vov/core/alloc/alloc_log.h"
#include "src/vov/core/alloc/kmalloc_method.h"
#include "src/vov/core/alloc/malloc_method.h"
#include "src/vov/core/alloc/pmem_method.h"

namespace vov {

std::unique_ptr<AllocMethod> make_alloc_method(const std::string &name)
{
	if (name == "kmalloc")
		return std::make_unique<KmallocMethod>();
	if (name == "malloc")
		return std::make_unique<MallocMethod>();
	return std::make_unique<PmemMethod>();
}

void log_mapped_region(const char *tag, const char *method, const MappedRegion &region)
{
	ALLOC_LOG_AS(__func__, VOV_LOG_DEBUG, tag,
	             "alloc->mem_alloc.method = %s\n \t\t\talloc->mem_alloc.vaddr = 0x%08x\n "
	             "\t\t\talloc->mem_alloc.paddr = 0x%08x\n \t\t\talloc->mem_alloc.length = %d\n",
	             method, static_cast<unsigned>(region.vaddr), region.paddr, region.length);
}

bool RegionWindow::to_phys(uintptr_t virt, uint32_t &phys) const
{
	// Testing the lower bound first keeps the unsigned subtraction from wrapping. With vaddr
	// 0x1000 and length 0x100, 0x1100 still translates and 0x1101 does not.
	if (!vaddr || virt < vaddr || virt - vaddr > length)
		return false;
	phys = static_cast<uint32_t>(paddr + (virt - vaddr));
	return true;
}

bool RegionWindow::to_virt(uint32_t phys, uintptr_t &virt) const
{
	// A window without a virtual base translates nothing; on failure the output argument keeps its
	// old value.
	if (!vaddr || phys < paddr || phys - paddr > length)
		return false;
	virt = vaddr + (phys - paddr);
	return true;
}

} // namespace vov
