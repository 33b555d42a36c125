// "/dev/ipu": the image-processing unit. A flush names a range of the caller's mapping of physical
// memory; a run converts an NV12 frame (ctrl 16) or composes up to four layers onto one in place.
// Every request is logged and recorded; addresses outside the reserved window fail with EFAULT and
// a picture layer whose descriptor does not carry its format's bits with EINVAL.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "platform/device.h"
#include "platform/sim/device_faults.h"
#include "platform/sim/event_log.h"
#include "platform/video_requests.h"

namespace plat::sim {

class IpuDevice : public SimDevice {
public:
	int open(int flags) override;
	int ioctl(int fd, unsigned long request, uintptr_t arg) override;

	DeviceFaults &faults() { return faults_; }
	// "open", "flush 0x2a00000+0x4000 -> 0", "run ctrl 0x3 -> 0", "close".
	const EventLog &log() const { return log_; }
	void close(int fd) override;

	// Strict flush: pictures are read as they stood at the last flush that covered them, so a
	// byte written after it (or never flushed) does not show. Frames are read as they are.
	void set_strict_flush(bool strict);
	// Runs and flushes are recorded and succeed without looking at memory or addresses.
	void set_record_only(bool record_only);

	// The newest kKeptRecords runs and flushes, oldest first, and how many runs there were.
	std::vector<video::IpuRequest> runs() const;
	std::vector<video::IpuFlushCache> flushes() const;
	int64_t run_count() const;
	static constexpr size_t kKeptRecords = 256;
	// Runs that began while another was still going.
	int overlaps() const { return overlaps_.load(); }
	int open_descriptors() const { return open_.load(); }

private:
	int flush(const video::IpuFlushCache &request);
	int run(const video::IpuRequest &request);
	int convert(const video::IpuRequest &request);
	int compose(const video::IpuRequest &request);
	// Reads a picture layer as the unit sees it (through the flushed copy in strict mode).
	bool read_picture(uint32_t paddr, uint64_t bytes, std::vector<uint8_t> &out);

	DeviceFaults faults_;
	EventLog log_;
	std::atomic<int> running_{0};
	std::atomic<int> overlaps_{0};
	std::atomic<int> open_{0};

	mutable std::mutex mutex_;
	bool strict_ = false;
	bool record_only_ = false;
	std::deque<video::IpuRequest> runs_;
	std::deque<video::IpuFlushCache> flushes_;
	int64_t run_count_ = 0;
	// Strict flush: the bytes of each flushed range, by physical start, newest covering wins.
	std::vector<std::pair<uint32_t, std::vector<uint8_t>>> flushed_;
};

} // namespace plat::sim
