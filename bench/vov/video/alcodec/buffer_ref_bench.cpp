// A buffer reference taken and dropped, as every holder of a picture or stream buffer does, against
// the same two sequentially consistent read-modify-writes on a bare std::atomic.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>

#include "bench/support/baseline.h"
#include "src/vov/video/alcodec/lib_common/allocator_default.h"
#include "src/vov/video/alcodec/lib_common/buffer_api.h"

namespace {

using zercam::bench::require;

void BM_AtomicPair(benchmark::State &state)
{
	std::atomic<int32_t> count{0};
	for (auto _ : state) {
		if (!require(state, ++count == 1, "increment"))
			break;
		if (!require(state, --count == 0, "decrement"))
			break;
	}
}
BENCHMARK(BM_AtomicPair);

void BM_BufferRefUnref(benchmark::State &state)
{
	TBuffer *buf = AL_Buffer_Create(AL_GetDefaultAllocator(), nullptr);
	if (!require(state, buf != nullptr, "AL_Buffer_Create"))
		return;
	for (auto _ : state) {
		if (!require(state, AL_Buffer_Ref(buf) == 1, "AL_Buffer_Ref"))
			break;
		AL_Buffer_Unref(buf);
	}
	require(state, buf->iRefCount == 0, "reference count back at 0");
	AL_Buffer_Destroy(buf);
	zercam::bench::compare_to(state, "BM_AtomicPair");
}
BENCHMARK(BM_BufferRefUnref);

} // namespace
