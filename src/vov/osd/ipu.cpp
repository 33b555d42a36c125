// The unit's device, its staging memory and the jobs: compositions for the OSD and conversions
// for the frame source.
#include "src/vov/osd/ipu.h"

#include <fcntl.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/device.h"
#include "platform/process_long.h"
#include "src/vov/osd/osd_state.h"

namespace vov::osd {

namespace {

using namespace plat::video;

struct IpuState {
	std::mutex mutex;
	bool initialised = false;
	int fd = -1;
	OsdStaging buffer{};
};

IpuState &ipu()
{
	static plat::NeverDestroyed<IpuState> state;
	return *state;
}

// With the mutex held: 0 once the device is open, else the open's negative result.
int open_locked(IpuState &state)
{
	if (state.initialised)
		return 0;
	int fd = plat::dev_open("/dev/ipu", O_RDWR);
	if (fd < 0) {
		std::puts("ipu: Cann't open /dev/ipu");
		return fd;
	}
	state.fd = fd;
	state.buffer = osd_staging_memory();
	state.initialised = true;
	return 0;
}

void close_locked(IpuState &state)
{
	if (state.fd >= 0)
		plat::dev_close(state.fd);
	state.fd = -1;
	state.initialised = false;
	state.buffer.vaddr = 0;
}

int flush(IpuState &state, uintptr_t vaddr, uint64_t length)
{
	IpuFlushCache record{vaddr, static_cast<uint32_t>(length)};
	int ret = plat::dev_ioctl(state.fd, IOCTL_IPU_BUF_FLUSH_CACHE, &record);
	if (ret < 0)
		std::printf("ioctl IOCTL_IPU_BUF_FLUSH_CACHE error ret = %d\n", ret);
	return ret;
}

// Where each layer's pixels go in the staged block, and how large the block is.
struct StagePlan {
	uint64_t source_bytes = 0;
	uint64_t offset[kIpuLayers]{};
	uint64_t bytes[kIpuLayers]{};
	// The earlier layer with the same picture, or -1.
	int same_as[kIpuLayers] = {-1, -1, -1, -1};
	uint64_t total = 0;
};

bool in_use(const IpuOsdRequest &req, int i)
{
	return req.flags & (1u << i);
}

StagePlan plan_staging(const IpuOsdRequest &req)
{
	StagePlan plan;
	uint64_t used = 0;
	if (req.flags & kIpuOsdCopySource) {
		plan.source_bytes = uint64_t(req.width) * req.height * 3 / 2;
		used = plan.source_bytes;
	}
	for (int i = 0; i < kIpuLayers; i++) {
		const IpuOsdLayer &l = req.layers[i];
		if (!in_use(req, i) || !l.data)
			continue;
		plan.bytes[i] = ipu_layer_bytes(l.format, l.width, l.height);
		for (int j = 0; j < i && plan.same_as[i] < 0; j++)
			if (in_use(req, j) && req.layers[j].data &&
			    ipu_layer_same(&req.layers[j], &l))
				plan.same_as[i] = j;
		if (plan.same_as[i] >= 0 || l.paddr)
			continue;
		plan.offset[i] = (used + 3) & ~uint64_t(3);
		used = plan.offset[i] + plan.bytes[i];
	}
	plan.total = (used + 3) & ~uint64_t(3);
	return plan;
}

// A block of the staging memory's pool for the length of one job.
class StagedBlock {
public:
	StagedBlock(const OsdStaging &buffer, uint64_t bytes) : pool_(osd_staging_pool(buffer.pool))
	{
		if (bytes == 0 || bytes > INT_MAX || !buffer.vaddr)
			return;
		data_ = static_cast<uint8_t *>(OSD_mem_alloc(pool_, static_cast<int>(bytes)));
		if (data_)
			paddr_ = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data_) -
			                               buffer.vaddr + buffer.paddr);
	}
	~StagedBlock()
	{
		if (data_)
			OSD_mem_free(pool_, data_);
	}
	StagedBlock(const StagedBlock &) = delete;
	StagedBlock &operator=(const StagedBlock &) = delete;

	uint8_t *data() const { return data_; }
	uint32_t paddr() const { return paddr_; }

private:
	OSDMemPool *pool_;
	uint8_t *data_ = nullptr;
	uint32_t paddr_ = 0;
};

// Fills R's layers from REQ, staging the pictures PLAN places in BLOCK; -1 after printing why.
int build_layers(const IpuOsdRequest &req, const StagePlan &plan, const StagedBlock &block,
                 IpuRequest &r)
{
	for (int i = 0; i < kIpuLayers; i++) {
		if (!in_use(req, i))
			continue;
		const IpuOsdLayer &l = req.layers[i];
		IpuLayer &out = r.layers[i];
		out.format = l.format;
		out.x = l.x;
		out.y = l.y;
		out.width = l.width;
		out.height = l.height;
		if (!l.data) {
			ipu_set_cover_para(&out.descriptor, l.param);
			out.cover_colour = l.cover_colour;
			continue;
		}
		if (int j = plan.same_as[i]; j >= 0) {
			out.descriptor = r.layers[j].descriptor;
			out.paddr = r.layers[j].paddr;
			continue;
		}
		if (_ipu_set_osdx_para(&out.descriptor, l.format, l.param, req.format) != 0) {
			std::printf("ipu: %s,%d error _ipu_set_osdx_para\n", "ipu_osd", __LINE__);
			return -1;
		}
		if (l.paddr) {
			out.paddr = l.paddr;
			continue;
		}
		out.paddr = block.paddr() + static_cast<uint32_t>(plan.offset[i]);
		if (plan.bytes[i])
			std::memcpy(block.data() + plan.offset[i], l.data, plan.bytes[i]);
	}
	return 0;
}

// Builds and runs one composition with the mutex held; -1 after printing why.
int compose_locked(IpuState &state, IpuOsdRequest &req)
{
	IpuRequest r{};
	r.ctrl = req.flags & 0xf;
	r.width = req.width;
	r.height = req.height;
	r.src_format = r.dst_format = req.format;

	StagePlan plan = plan_staging(req);
	StagedBlock block(state.buffer, plan.total);
	if (plan.total && !block.data()) {
		std::printf("ipu: %s,%d error ipu buffer too small, OSD need Buffer size is %llu\n",
		            "ipu_osd", __LINE__, static_cast<unsigned long long>(plan.total));
		return -1;
	}
	r.src_paddr = static_cast<uint32_t>(req.source);
	if (req.flags & kIpuOsdCopySource) {
		if (plan.source_bytes)
			std::memcpy(block.data(), reinterpret_cast<const void *>(req.source),
			            plan.source_bytes);
		req.source_copy = reinterpret_cast<uintptr_t>(block.data());
		r.src_paddr = block.paddr();
	}
	if (build_layers(req, plan, block, r) != 0)
		return -1;
	// The unit reads the staged block and every picture in place; each range is flushed once.
	if (block.data() && flush(state, reinterpret_cast<uintptr_t>(block.data()), plan.total) < 0)
		return -1;
	for (int i = 0; i < kIpuLayers; i++) {
		const IpuOsdLayer &l = req.layers[i];
		if (in_use(req, i) && l.data && l.paddr && plan.same_as[i] < 0 &&
		    flush(state, reinterpret_cast<uintptr_t>(l.data), plan.bytes[i]) < 0)
			return -1;
	}
	int ret = plat::dev_ioctl(state.fd, IOCTL_IPU_RUN, &r);
	if (ret != 0) {
		std::printf("ioctl error ret = %d\n", ret);
		return -1;
	}
	return 0;
}

// Flushes the staging memory, which a conversion does not read: skipped when there is none.
int flush_staging(IpuState &state)
{
	if (!state.buffer.vaddr)
		return 0;
	return flush(state, state.buffer.vaddr, static_cast<uint32_t>(state.buffer.length));
}

int convert(uint32_t dst_format, uint32_t src_phys, uint32_t dst_phys, int width, int height)
{
	IpuState &state = ipu();
	std::lock_guard lock(state.mutex);
	if (int ret = open_locked(state); ret != 0) {
		std::printf("ipu: error ipu_init ret = %d\n", ret);
		return -1;
	}
	IpuRequest r{};
	r.ctrl = kIpuCtrlConvert;
	r.width = static_cast<uint32_t>(width);
	r.height = static_cast<uint32_t>(height);
	r.src_format = kIpuFmtNv12;
	r.src_paddr = src_phys;
	r.dst_format = dst_format;
	r.layers[0].paddr = dst_phys;
	if (flush_staging(state) < 0)
		return -1;
	if (int ret = plat::dev_ioctl(state.fd, IOCTL_IPU_RUN, &r); ret < 0) {
		std::printf("ioctl test error: ret = %d\n", ret);
		return -1;
	}
	return flush_staging(state) < 0 ? -1 : 0;
}

} // namespace

int ipu_init()
{
	IpuState &state = ipu();
	std::lock_guard lock(state.mutex);
	return open_locked(state);
}

int ipu_deinit()
{
	IpuState &state = ipu();
	std::lock_guard lock(state.mutex);
	if (state.initialised)
		close_locked(state);
	else
		std::puts("ipu: warning ipu has deinited");
	return 0;
}

int ipu_osd(IpuOsdRequest *req)
{
	IpuState &state = ipu();
	std::lock_guard lock(state.mutex);
	// Opened within the job's hold of the mutex, so no deinit can close it in between.
	if (int ret = open_locked(state); ret != 0) {
		std::printf("ipu: error ipu_init ret = %d\n", ret);
		return -1;
	}
	if (compose_locked(state, *req) != 0) {
		// The next job opens the device again and takes the staging memory anew.
		close_locked(state);
		return -1;
	}
	return 0;
}

int ipu_nv12_to_fmt27(uint32_t src_phys, uint32_t dst_phys, int width, int height)
{
	return convert(kIpuFmtHsv, src_phys, dst_phys, width, height);
}

int ipu_nv12_to_fmt1(uint32_t src_phys, uint32_t dst_phys, int width, int height)
{
	return convert(kIpuFmtRgba, src_phys, dst_phys, width, height);
}

int ipu_nv12_to_fmt25(uint32_t src_phys, uint32_t dst_phys, int width, int height)
{
	return convert(kIpuFmtNv21, src_phys, dst_phys, width, height);
}

} // namespace vov::osd
