/*
 * Keeps a channel-to-pool table of atomics, so one thread can bind while another asks.
 */
#include "tests/support/video/encoder_pool_standin.h"

#include <array>
#include <atomic>
#include <cstdio>

namespace {

constexpr int kChannels = 32;

// Pool id + 1: zero-initialised entries are unbound.
std::array<std::atomic<int>, kChannels> &pools()
{
	static std::array<std::atomic<int>, kChannels> table{};
	return table;
}

} // namespace

namespace zercam::test {

void bind_encoder_pool(int channel, int pool)
{
	// Pool 3 is stored as 4, and -1 as 0, the unbound value. A channel outside the table makes
	// at() throw, whereas VOV_Encoder_GetPool answers -1.
	pools().at(size_t(channel)) = pool + 1;
}

} // namespace zercam::test

extern "C" int VOV_Encoder_GetPool(int chnNum)
{
	if (chnNum < 0 || chnNum >= kChannels) {
		std::fprintf(stderr, "%s(%d):chnNum(%d) error\n", __func__, __LINE__, chnNum);
		return -1;
	}
	int pool = pools()[size_t(chnNum)] - 1;
	if (pool < 0)
		std::fprintf(stderr, "%s(%d):chnNum: %d not bind pool\n", __func__, __LINE__,
		             chnNum);
	return pool;
}
