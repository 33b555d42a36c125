// Register access through the physical-memory device: one word per call, or a kept mapping for
// registers polled per frame.
#include "vov_system_util.h"

#include <atomic>

#include "src/vov/core/phys_map.h"
#include "src/vov/core/register_access.h"
#include "src/vov/core/system_log.h"

namespace {

// regrw maps this much past the register, so a register near a page end gets two pages.
constexpr size_t kRegisterSpan = 32;

} // namespace

namespace vov {

int regrw(uint32_t addr, uint32_t *word, bool write, const char *tag)
{
	if (!word)
		return -1;
	// An unaligned load from device memory faults on the camera.
	if (addr & 3) {
		VOV_LOG(VOV_LOG_ERROR, tag, "unaligned register address 0x%x\n", addr);
		return -1;
	}
	PhysMap map(addr, kRegisterSpan, write);
	if (map.status() == PhysMap::Status::open_failed) {
		VOV_LOG(VOV_LOG_ERROR, tag, "open /dev/mem failed\n");
		return -1;
	}
	if (!map.mapped()) {
		VOV_LOG(VOV_LOG_ERROR, tag, "mmap failed\n");
		return -1;
	}
	if (write)
		*map.word() = *word;
	else
		*word = *map.word();
	if (!map.unmap())
		VOV_LOG(VOV_LOG_ERROR, tag, "munmap failed\n");
	return 0;
}

} // namespace vov

extern "C" int regrw(uint32_t addr, uint32_t *word, int write)
{
	return vov::regrw(addr, word, write != 0, vov::kSystemTag);
}

extern "C" int system_read_reg(uint32_t addr, uint32_t *value)
{
	return regrw(addr, value, 0);
}

extern "C" int cpu_read_reg(uint32_t addr, uint32_t *value)
{
	return regrw(addr, value, 0);
}

extern "C" int system_write_reg(uint32_t addr, uint32_t value)
{
	return regrw(addr, &value, 1);
}

extern "C" int get_mapped_addr(uint32_t paddr, int len, int write, uintptr_t *addr, void **map,
                               int *maplen)
{
	if (len < 0 || !addr || !map || !maplen)
		return -1;
	vov::PhysMap window(paddr, static_cast<size_t>(len), write != 0);
	switch (window.status()) {
	case vov::PhysMap::Status::mapped:
		break;
	case vov::PhysMap::Status::open_failed:
		VOV_LOG(VOV_LOG_ERROR, vov::kSystemTag, "open /dev/mem failed\n");
		return -1;
	case vov::PhysMap::Status::map_failed:
		VOV_LOG(VOV_LOG_ERROR, vov::kSystemTag, "mmap failed\n");
		return -1;
	case vov::PhysMap::Status::bad_window:
		VOV_LOG(VOV_LOG_ERROR, vov::kSystemTag, "window 0x%x+%d exceeds two pages\n", paddr,
		        len);
		return -1;
	}
	*addr = window.address();
	size_t length = 0;
	window.release(map, &length);
	*maplen = static_cast<int>(length);
	return 0;
}

// A register polled per frame tells that the frame before it is complete (a line counter, say):
// the acquire load orders the caller's reads of that frame after the read of the register.
extern "C" uint32_t read_mapped_reg32(uintptr_t addr)
{
	return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t *>(addr))
	        .load(std::memory_order_acquire);
}
