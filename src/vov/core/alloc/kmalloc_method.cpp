/*
 * Gives the allocator the physical region named on the kernel command line by mapping it through
 * the device. init reads and checks the entry, maps it, and only then stores the descriptor, the
 * mapping and the window. Address translation goes through that window and cache flushing through
 * that descriptor, so both depend on a successful init.
 */
#include "src/vov/core/alloc/kmalloc_method.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <cstdint>

#include "platform/mem_requests.h"
#include "src/vov/core/alloc/alloc_log.h"

namespace vov {

namespace {

constexpr const char *kKmallocCmdline = "/proc/cmdline";
constexpr const char *kKmallocDevice = "/dev/rmem";
constexpr size_t kKmallocCmdlineReadLimit = 512;

#define KMEM_LOG(func, level, ...) ALLOC_LOG_AS(func, level, alloc_tag::kKmem, __VA_ARGS__)

// The region must lie in the 32-bit physical space at a non-zero address, with a length an
// int32 holds.
bool region_in_range(const RmemRegion &region)
{
	auto window = rmem_window_32(region);
	// The 32-bit casts in alloc_kmem_init rely on these limits. INT32_MAX is 2147483647, so a
	// region of exactly 2 GiB is refused.
	return window && window->base != 0 && window->size <= INT32_MAX;
}

} // namespace

std::optional<RmemRegion> KmallocMethod::get_kmem_info()
{
	KernelCmdline cmdline = read_kernel_cmdline(kKmallocCmdlineReadLimit);
	if (cmdline.status == CmdlineStatus::OpenFailed) {
		KMEM_LOG(__func__, VOV_LOG_ERROR, "%s open file (%s) error\n", __func__,
		         kKmallocCmdline);
		return std::nullopt;
	}
	// The text is parsed only after a good read; a failed read and a missing entry end in the same
	// message.
	auto region =
	        cmdline.status == CmdlineStatus::Ok ? parse_rmem_entry(cmdline.text) : std::nullopt;
	if (!region) {
		KMEM_LOG(__func__, VOV_LOG_ERROR, "%s fread (%s) error\n", __func__,
		         kKmallocCmdline);
		return std::nullopt;
	}
	KMEM_LOG(__func__, VOV_LOG_DEBUG, "CMD Line Rmem Size:%d, Addr:0x%08x\n",
	         static_cast<int>(region->size), static_cast<unsigned>(region->base));
	return region;
}

int KmallocMethod::alloc_kmem_init(MappedRegion &region)
{
	auto info = get_kmem_info();
	if (!info) {
		KMEM_LOG(__func__, VOV_LOG_ERROR, "get kmem info failed\n");
		return -1;
	}
	if (!region_in_range(*info)) {
		KMEM_LOG(__func__, VOV_LOG_ERROR, "%s mmap Addr %x and Size %d error\n", __func__,
		         static_cast<unsigned>(info->base), static_cast<int>(info->size));
		return -1;
	}
	// The descriptor and mapping stay local until both are valid, so a failure leaves the members
	// and REGION untouched.
	plat::UniqueFd fd(plat::dev_open(kKmallocDevice, O_RDWR | O_CLOEXEC));
	if (!fd.valid()) {
		KMEM_LOG(__func__, VOV_LOG_ERROR, "open %s failed\n", kKmallocDevice);
		return -1;
	}
	size_t length = static_cast<size_t>(info->size);
	// The physical base serves as the offset, so the mapping starts at the region's first byte.
	// MAP_SHARED lets writes reach that memory instead of private copies.
	DeviceMapping mapping(plat::dev_mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED,
	                                     fd.get(), static_cast<off_t>(info->base)),
	                      length);
	if (!mapping.valid()) {
		KMEM_LOG(__func__, VOV_LOG_ERROR, "mmap failed\n");
		return -1;
	}
	// The descriptor is kept for later flushes. The mapping must be moved into its member before
	// the window takes its address from there.
	fd_ = std::move(fd);
	mapping_ = std::move(mapping);
	window_ = {reinterpret_cast<uintptr_t>(mapping_.get()), static_cast<uint32_t>(info->base),
	           info->size};
	region = {window_.vaddr, window_.paddr, static_cast<int32_t>(info->size)};
	log_mapped_region(alloc_tag::kKmem, "kmalloc", region);
	return 0;
}

uint32_t KmallocMethod::alloc_kmem_get_paddr(uintptr_t vaddr) const
{
	// 0 reports failure; it cannot be the region's first byte, since init refuses a zero base.
	uint32_t paddr = 0;
	if (!window_.to_phys(vaddr, paddr))
		KMEM_LOG(__func__, VOV_LOG_ERROR, "vaddr input error %08x\n",
		         static_cast<unsigned>(vaddr));
	return paddr;
}

uintptr_t KmallocMethod::alloc_kmem_get_vaddr(uint32_t paddr) const
{
	uintptr_t vaddr = 0;
	if (!window_.to_virt(paddr, vaddr))
		KMEM_LOG(__func__, VOV_LOG_ERROR, "paddr input error\n");
	return vaddr;
}

int KmallocMethod::alloc_kmem_flush_cache(uintptr_t vaddr, int size, int dir)
{
	// Without a successful init there is no descriptor to send the request through.
	if (!fd_.valid()) {
		KMEM_LOG(__func__, VOV_LOG_ERROR, "%s not open\n", kKmallocDevice);
		return -1;
	}
	plat::mem::RmemFlushRequest request{vaddr, size, dir};
	return plat::dev_ioctl(fd_.get(), plat::mem::kRmemFlushCache, &request);
}

} // namespace vov
