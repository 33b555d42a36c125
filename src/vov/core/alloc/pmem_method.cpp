/*
 * Maps the pmem device's memory and offers it as the allocator's region. The command line supplies
 * the length to map, then the driver is asked for its own size and physical base, and the smaller
 * length counts. Members and REGION are set only after all of this has succeeded, and address
 * translation uses the window stored then.
 */
#include "src/vov/core/alloc/pmem_method.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

#include "platform/mem_requests.h"
#include "platform/unique_fd.h"
#include "src/vov/core/alloc/alloc_log.h"
#include "src/vov/core/alloc/rmem_cmdline.h"

namespace vov {

namespace {

constexpr const char *kPmemCmdline = "/proc/cmdline";
constexpr const char *kPmemDevice = "/dev/pmem";
constexpr size_t kPmemCmdlineReadLimit = 512;
constexpr int64_t kMiB = 1048576;

#define PMEM_LOG(func, level, ...) ALLOC_LOG_AS(func, level, alloc_tag::kPmem, __VA_ARGS__)

} // namespace

int64_t PmemMethod::get_pmem_size()
{
	KernelCmdline cmdline = read_kernel_cmdline(kPmemCmdlineReadLimit);
	if (cmdline.status == CmdlineStatus::OpenFailed) {
		PMEM_LOG(__func__, VOV_LOG_ERROR, "%s open file (%s) error\n", __func__,
		         kPmemCmdline);
		return -1;
	}
	// Parsing needs a good read; otherwise the result is the same as for a missing entry.
	auto entry =
	        cmdline.status == CmdlineStatus::Ok ? parse_pmem_entry(cmdline.text) : std::nullopt;
	if (!entry) {
		PMEM_LOG(__func__, VOV_LOG_ERROR, "%s fread (%s) error\n", __func__, kPmemCmdline);
		return -1;
	}
	// Only a size that a region length can hold is a size; the product is taken in 64 bits.
	int64_t bytes = entry->megabytes > 0 && entry->megabytes <= INT32_MAX / kMiB
	                        ? entry->megabytes * kMiB
	                        : -1;
	// INT32_MAX / kMiB is 2047: an entry of 64 gives 67108864 bytes, while 0 or 2048 gives -1,
	// which is logged here and refused by alloc_pmem_init. The entry's base is only logged.
	PMEM_LOG(__func__, VOV_LOG_DEBUG, "CMD Line Pmem Size:%d, Addr:0x%08x\n",
	         static_cast<int>(bytes), entry->base);
	return bytes;
}

int PmemMethod::alloc_pmem_init(MappedRegion &region)
{
	int64_t size = get_pmem_size();
	if (size <= 0) {
		PMEM_LOG(__func__, VOV_LOG_ERROR, "get pmem size %d failed\n",
		         static_cast<int>(size));
		return -1;
	}
	plat::UniqueFd fd(plat::dev_open(kPmemDevice, O_RDWR | O_CLOEXEC));
	if (!fd.valid()) {
		PMEM_LOG(__func__, VOV_LOG_ERROR, "open %s failed\n", kPmemDevice);
		return -1;
	}
	size_t length = static_cast<size_t>(size);
	// The offset is 0 because the driver knows its own region; its physical base is asked for
	// below.
	DeviceMapping mapping(
	        plat::dev_mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0),
	        length);
	if (!mapping.valid()) {
		PMEM_LOG(__func__, VOV_LOG_ERROR, "pmem mmap failed\n");
		return -1;
	}
	uint32_t driver_size = 0;
	int ret = plat::dev_ioctl(fd.get(), plat::mem::kPmemGetSize, &driver_size);
	// A driver failure is returned with its own code, so callers should test for a nonzero result
	// and not just -1.
	if (ret < 0) {
		PMEM_LOG(__func__, VOV_LOG_ERROR, "pmem get size error (ret = %d)\n", ret);
		return ret;
	}
	uint32_t paddr = 0;
	ret = plat::dev_ioctl(fd.get(), plat::mem::kPmemGetPhys, &paddr);
	if (ret < 0) {
		PMEM_LOG(__func__, VOV_LOG_ERROR, "pmem get phys address error (ret=%d)\n", ret);
		return ret;
	}
	// Only what is both mapped and the driver's can be handed out.
	int64_t usable = std::min<int64_t>(size, driver_size);
	// If 64 MiB are mapped and the driver reports 48, 50331648 bytes are usable, and window and
	// region both get that length. The descriptor is not kept, as a mapping does not need it to
	// stay open.
	mapping_ = std::move(mapping);
	window_ = {reinterpret_cast<uintptr_t>(mapping_.get()), paddr,
	           static_cast<uint64_t>(usable)};
	region = {window_.vaddr, paddr, static_cast<int32_t>(usable)};
	log_mapped_region(alloc_tag::kPmem, "pmem", region);
	return 0;
}

uint32_t PmemMethod::alloc_pmem_get_paddr(uintptr_t vaddr) const
{
	uint32_t paddr = 0;
	// On failure the preset 0 is returned, so callers see 0 as the sign of an address that could
	// not be translated.
	if (!window_.to_phys(vaddr, paddr))
		PMEM_LOG(__func__, VOV_LOG_ERROR, "vaddr input error\n");
	return paddr;
}

uintptr_t PmemMethod::alloc_pmem_get_vaddr(uint32_t paddr) const
{
	uintptr_t vaddr = 0;
	// The reverse lookup reports failure the same way, with a zero virtual address.
	if (!window_.to_virt(paddr, vaddr))
		PMEM_LOG(__func__, VOV_LOG_ERROR, "paddr input error\n");
	return vaddr;
}

} // namespace vov
