// Aligned contiguous buffers for the video modules, remembered by the address handed out so they
// can be freed by it. Encoder groups allocate on their own threads, so the table is locked.
#include <array>
#include <cstring>
#include <mutex>

#include "platform/process_long.h"
#include "src/vov/video/common/video_common.h"
#include "src/vov/video/common/video_log.h"
#include "vov_alloc.h"

namespace {

constexpr size_t kEntries = 16;

struct Entry {
	VOVAlloc alloc;
	int32_t used;
	uintptr_t aligned;
};

struct AllocTable {
	std::mutex mutex;
	bool created = false;
	std::array<Entry, kEntries> entries{};
};

AllocTable &alloc_table()
{
	static plat::NeverDestroyed<AllocTable> table;
	return *table;
}

bool power_of_two(int value)
{
	return value > 0 && (value & (value - 1)) == 0;
}

} // namespace

extern "C" uintptr_t video_vbm_malloc(int size, int align)
{
	// What VOV_Alloc reserves must be a size it takes: positive and within its int.
	if (size <= 0 || !power_of_two(align) || int64_t{size} + align > INT32_MAX) {
		VIDEO_LOG(VOV_LOG_ERROR, "video_vbm_malloc(%d, %d, video) failed\n", size, align);
		return 0;
	}
	AllocTable &table = alloc_table();
	std::lock_guard lock(table.mutex);
	table.created = true;
	Entry *entry = nullptr;
	for (Entry &candidate : table.entries) {
		if (!candidate.used) {
			entry = &candidate;
			break;
		}
	}
	if (!entry) {
		VIDEO_LOG(VOV_LOG_ERROR, "can't find unused alloc info elem\n");
		return 0;
	}
	VOVAlloc alloc{};
	if (VOV_Alloc(&alloc, size + align, "video") != 0) {
		VIDEO_LOG(VOV_LOG_ERROR, "video_vbm_malloc(%d, %d, video) failed\n", size, align);
		return 0;
	}
	uintptr_t mask = static_cast<uintptr_t>(align) - 1;
	entry->alloc = alloc;
	entry->used = 1;
	entry->aligned = (alloc.vaddr + mask) & ~mask;
	return entry->aligned;
}

extern "C" void video_vbm_free(uintptr_t vaddr)
{
	AllocTable &table = alloc_table();
	std::lock_guard lock(table.mutex);
	if (!table.created) {
		VIDEO_LOG(VOV_LOG_WARN, "video vbm info han't been init\n");
		return;
	}
	if (!vaddr)
		return;
	for (Entry &entry : table.entries) {
		if (entry.used && entry.aligned == vaddr) {
			VOV_Free(&entry.alloc, entry.alloc.vaddr);
			entry = {};
			return;
		}
	}
	VIDEO_LOG(VOV_LOG_WARN, "%s:can't free vaddr=%x\n", "video_vbm_free",
	          static_cast<unsigned>(vaddr));
}

extern "C" uint32_t video_virt_to_phys(void *vaddr)
{
	return VOV_Virt_to_Phys(reinterpret_cast<uintptr_t>(vaddr));
}

extern "C" void *video_phys_to_virt(uint32_t paddr)
{
	return reinterpret_cast<void *>(VOV_Phys_to_Virt(paddr));
}
