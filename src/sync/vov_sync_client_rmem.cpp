// Wall 2: the reserved-memory region "rmem=SIZE@BASE" of the kernel command line, mapped once into
// this process through "/dev/rmem"; physical addresses inside it translate to that mapping.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <type_traits>

#include "platform/device.h"
#include "src/sync/sync_log.h"
#include "src/vov/core/alloc/rmem_cmdline.h"
#include "vov_sync.h"

#define RMEM_LOG(...)                                                                              \
	SYNC_LOG(VOV_LOG_ERROR, "ClientRmem", "src/sync/vov_sync_client_rmem", __VA_ARGS__)

namespace {

constexpr const char *kCmdlinePath = "/proc/cmdline";
constexpr const char *kRmemDevice = "/dev/rmem";
constexpr size_t kCmdlineReadLimit = 1024;

// The process-wide mapping of the whole region.
struct RmemMapping {
	std::mutex mutex;
	uint32_t rmemBase = 0;
	uint32_t mapSize = 0;
	unsigned char *mapAddress = nullptr;
};

RmemMapping &mapping()
{
	// Threads may use it until the process is gone: it must have no exit-time destructor.
	static_assert(std::is_trivially_destructible_v<RmemMapping>);
	static RmemMapping instance;
	return instance;
}

// TO - FROM, added to a pointer-width address: wraps the same way on every pointer width, so a
// channel base below or above an address works out.
uintptr_t address_delta(uint32_t from, uint32_t to)
{
	return static_cast<uintptr_t>(int64_t{to} - int64_t{from});
}

// Maps the region under the mapping's lock; 0 when it is (already) mapped.
int map_region_locked(RmemMapping &m, const char *func)
{
	if (m.mapAddress)
		return 0;
	vov::KernelCmdline cmdline = vov::read_kernel_cmdline(kCmdlineReadLimit);
	if (cmdline.status == vov::CmdlineStatus::OpenFailed) {
		RMEM_LOG("%s open file (%s) error\n", func, kCmdlinePath);
		return -1;
	}
	if (cmdline.status == vov::CmdlineStatus::ReadFailed)
		RMEM_LOG("%s fread (%s) error\n", func, kCmdlinePath);
	auto region = vov::parse_rmem_entry(cmdline.text);
	if (!region) {
		RMEM_LOG("%s fread (%s) error\n", func, kCmdlinePath);
		return -1;
	}
	auto window = vov::rmem_window_32(*region);
	if (!window) {
		RMEM_LOG("%s rmem window out of range\n", func);
		return -1;
	}
	uint32_t size = window->size;
	uint32_t base = window->base;

	int fd = plat::dev_open(kRmemDevice, O_RDWR | O_CLOEXEC);
	if (fd < 0) {
		RMEM_LOG("open %s failed\n", kRmemDevice);
		return -1;
	}
	void *address = size ? plat::dev_mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
	                                      static_cast<off_t>(base))
	                     : MAP_FAILED;
	// The mapping keeps the memory reachable; the descriptor is not needed beyond it.
	plat::dev_close(fd);
	if (address == MAP_FAILED) {
		RMEM_LOG("mmap failed\n");
		return -1;
	}
	m.rmemBase = base;
	m.mapSize = size;
	m.mapAddress = static_cast<unsigned char *>(address);
	return 0;
}

// Where [phyAddr, phyAddr + length) lies in this process, or null unless all of it lies inside
// the mapped region.
void *translate(const SyncClientChn &chn, uint32_t phyAddr, uint64_t length)
{
	RmemMapping &m = mapping();
	std::lock_guard lock(m.mutex);
	if (!m.mapAddress || phyAddr < m.rmemBase ||
	    uint64_t{phyAddr} - m.rmemBase + length > m.mapSize)
		return nullptr;
	return reinterpret_cast<void *>(chn.cacheVirBase +
	                                address_delta(chn.cachePhyBase, phyAddr));
}

} // namespace

extern "C" {

int VOV_Sync_Client_Rmem_Mmap(void)
{
	RmemMapping &m = mapping();
	std::lock_guard lock(m.mutex);
	return map_region_locked(m, __func__);
}

int VOV_Sync_Client_Rmem_Umap(void)
{
	RmemMapping &m = mapping();
	std::lock_guard lock(m.mutex);
	if (m.mapAddress)
		plat::dev_munmap(m.mapAddress, m.mapSize);
	m.mapAddress = nullptr;
	m.mapSize = 0;
	m.rmemBase = 0;
	return 0;
}

int VOV_Sync_Client_Rmem_CacheInit(SyncClientChn *chn)
{
	if (!chn)
		return -1;
	RmemMapping &m = mapping();
	std::lock_guard lock(m.mutex);
	// A channel on this wall is useless without the region, so it is mapped on first need.
	if (map_region_locked(m, "VOV_Sync_Client_Rmem_Mmap") != 0)
		return -1;
	int fd = plat::dev_open(kRmemDevice, O_RDWR | O_CLOEXEC);
	if (fd < 0) {
		RMEM_LOG("%s:open /dev/rmem failed:%s\n", __func__, strerror(errno));
		return -1;
	}
	chn->cacheFd = fd;
	chn->cachePhyBase = chn->wallPhyBase;
	chn->cacheVirBase = reinterpret_cast<uintptr_t>(m.mapAddress) +
	                    address_delta(m.rmemBase, chn->wallPhyBase);
	return 0;
}

int VOV_Sync_Client_Rmem_CacheExit(SyncClientChn *chn)
{
	if (!chn)
		return -1;
	if (chn->cacheFd >= 0)
		plat::dev_close(chn->cacheFd);
	chn->cacheFd = -1;
	return 0;
}

int VOV_Sync_Client_Rmem_WorkInWall_EncStream(SyncClientChn *chn, SyncEncStream *stream)
{
	if (!chn || !stream)
		return -1;
	stream->virAddr = translate(*chn, stream->phyAddr, stream->ringSize);
	return stream->virAddr ? 0 : -1;
}

int VOV_Sync_Client_Rmem_WorkInWall_FsFrame(SyncClientChn *chn, FrameInfo *frame)
{
	if (!chn || !frame || frame->size < 0)
		return -1;
	frame->virAddr = translate(*chn, frame->phyAddr, static_cast<uint64_t>(frame->size));
	return frame->virAddr ? 0 : -1;
}

int VOV_Sync_Client_Rmem_WorkInWall_AudioFrame(SyncClientChn *chn, VOVAudioPcmFrame *frame)
{
	if (!chn || !frame || frame->len < 0)
		return -1;
	frame->virAddr = translate(*chn, frame->phyAddr, static_cast<uint64_t>(frame->len));
	return frame->virAddr ? 0 : -1;
}

// The service reads its own physical addresses: nothing to undo.
int VOV_Sync_Client_Rmem_WorkOutWall_EncStream(SyncClientChn *chn, SyncEncStream *stream)
{
	return chn && stream ? 0 : -1;
}

int VOV_Sync_Client_Rmem_WorkOutWall_FsFrame(SyncClientChn *chn, FrameInfo *frame)
{
	return chn && frame ? 0 : -1;
}

int VOV_Sync_Client_Rmem_WorkOutWall_AudioFrame(SyncClientChn *chn, VOVAudioPcmFrame *frame)
{
	return chn && frame ? 0 : -1;
}

} // extern "C"
