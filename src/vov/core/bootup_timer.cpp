// The boot-time probe: milliseconds since boot from the SoC's free-running tick counter.
#include "vov_system_util.h"

#include <cstdio>

#include "src/vov/core/phys_map.h"
#include "vov_log.h"

namespace {

constexpr uint32_t kBootTickCounter = 0x10002078;
constexpr const char *kBootTag = "TTFF";

// The counter advances 2929.6875 times a second: 46875 ticks every 16000 ms.
uint32_t ticks_to_ms(uint32_t ticks)
{
	return static_cast<uint32_t>(uint64_t{ticks} * 16000 / 46875);
}

} // namespace

extern "C" int get_bootup_timer(const char *tag)
{
	vov::PhysMap map(kBootTickCounter, 32, false);
	if (!map.mapped()) {
		puts(map.status() == vov::PhysMap::Status::open_failed ? "open /dev/mem failed"
		                                                       : "mmap failed");
		puts("read reg error");
		return -1;
	}
	uint32_t ticks = *map.word();
	if (!map.unmap())
		puts("munmap failed");
	int ms = static_cast<int>(ticks_to_ms(ticks));
	fprintf(stderr, "%s:%d(ms)\n", tag, ms);
	VOV_LOG(VOV_LOG_INFO, kBootTag, "%s:%d(ms)\n", tag, ms);
	return 0;
}
