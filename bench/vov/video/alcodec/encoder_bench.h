// The simulated encoder behind "/dev/zvpu" for the encoder benchmarks of one program: the
// process's root with contiguous memory, and a run's own device over it.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/device.h"
#include "platform/sim/rmem_device.h"
#include "platform/sim/zvpu/encoder_device.h"
#include "tests/support/temp_root.h"

namespace zercam::bench {

// The process's own root with contiguous memory for the command lists. The allocator maps the
// physical memory of the root it first starts under, so every run shares this one.
class BenchRoot {
public:
	BenchRoot()
	{
		std::filesystem::create_directories(root_.host_path("/tmp"));
		root_.write_file("/proc/cmdline", "mem=256M rmem=192M@0x4000000");
		plat::register_device("/dev/rmem", std::make_shared<plat::sim::RmemDevice>());
	}
	~BenchRoot() { plat::unregister_device("/dev/rmem"); }

private:
	zercam::test::TempRoot root_;
};

inline BenchRoot &bench_root()
{
	static BenchRoot root;
	return root;
}

// A device that keeps no event log, for runs that time the library rather than the simulator's
// bookkeeping.
inline plat::sim::ZvpuConfig unlogged(plat::sim::ZvpuConfig config = {})
{
	config.log_events = false;
	return config;
}

// A run's own encoder at "/dev/zvpu", so its event log holds only the run's jobs. It reaches the
// memory of the root it is made under, so the root comes first.
class EncoderBench {
public:
	explicit EncoderBench(plat::sim::ZvpuConfig config = {})
	        : device_((bench_root(), std::make_shared<plat::sim::EncoderDevice>(config)))
	{
		plat::register_device("/dev/zvpu", device_);
	}
	~EncoderBench() { plat::unregister_device("/dev/zvpu"); }

	const plat::sim::EncoderDevice &device() const { return *device_; }

private:
	std::shared_ptr<plat::sim::EncoderDevice> device_;
};

} // namespace zercam::bench
