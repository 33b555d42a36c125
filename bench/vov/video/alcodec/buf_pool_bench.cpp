// A buffer taken from a pool and dropped again, as each picture takes a stream buffer and returns
// it when its last holder lets go: against a pointer popped from and pushed back into a bounded
// queue under one std::mutex with two condition variables. The pool's round trip takes several
// locks (the free list's mutex and its two waits, the reference count) where the baseline takes
// one mutex twice, so its figure is reported rather than held to a goal.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/support/baseline.h"
#include "bench/vov/video/alcodec/condvar_queue.h"
#include "src/vov/video/alcodec/lib_codec/buf_pool.h"
#include "src/vov/video/alcodec/lib_common/allocator_default.h"

namespace {

using zercam::bench::require;

constexpr uint32_t kBuffers = 4;
constexpr uint32_t kBufferBytes = 4096;

void BM_CondVarQueueTakeReturn(benchmark::State &state)
{
	zercam::bench::CondVarQueue queue(kBuffers);
	int buffers[kBuffers];
	for (int &buffer : buffers)
		queue.push(&buffer);
	for (auto _ : state) {
		void *buffer = queue.pop();
		if (!require(state, buffer != nullptr, "pop"))
			break;
		if (!require(state, queue.push(buffer), "push"))
			break;
	}
}
BENCHMARK(BM_CondVarQueueTakeReturn);

void BM_BufPoolTakeRelease(benchmark::State &state)
{
	TBufPool pool;
	TBufPoolConfig config;
	AL_BufPoolConfig_Init(&config, "bench", nullptr, kBufferBytes, kBuffers, 0);
	if (!require(state, AL_BufPool_Init(&pool, AL_GetDefaultAllocator(), &config),
	             "AL_BufPool_Init"))
		return;
	for (auto _ : state) {
		TBuffer *buffer = AL_BufPool_GetBuffer(&pool, AL_BUF_MODE_NONBLOCK);
		if (!require(state, buffer != nullptr, "AL_BufPool_GetBuffer"))
			break;
		AL_Buffer_Unref(buffer);
	}
	// Every buffer came back to the free list.
	uint32_t back = 0;
	TBuffer *taken[kBuffers];
	while (back < kBuffers && (taken[back] = AL_BufPool_GetBuffer(&pool, AL_BUF_MODE_NONBLOCK)))
		++back;
	require(state, back == kBuffers, "all buffers returned");
	for (uint32_t i = 0; i < back; ++i)
		AL_Buffer_Unref(taken[i]);
	AL_BufPool_Deinit(&pool);
	zercam::bench::compare_to(state, "BM_CondVarQueueTakeReturn");
}
BENCHMARK(BM_BufPoolTakeRelease);

} // namespace
