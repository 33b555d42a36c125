// The IVS module's test fixture: the rig's pipeline, every log level kept, and the IVS records of
// the kernel log.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "src/vov/ivs/ivs_device.h"
#include "tests/support/kernel_log.h"
#include "tests/vov/ivs/ivs_rig.h"
#include "tests/vov/ivs/stub_algorithm.h"
#include "vov_ivs.h"

namespace zercam::test {

// Waits until DONE holds, for state that other threads change without an event to wait on.
template <typename Done>
void wait_until(Done done)
{
	while (!done())
		std::this_thread::yield();
}

class IvsFixture : public testing::Test {
protected:
	static constexpr int kWidth = 64, kHeight = 32;

	IvsFixture() : level_(vov_log_get_level())
	{
		vov_log_set_level(VOV_LOG_VERBOSE);
		rig_ = std::make_unique<IvsRig>(kWidth, kHeight,
		                                numbered_clip(kWidth, kHeight, 50));
	}
	~IvsFixture() override
	{
		rig_.reset();
		vov_log_set_level(level_);
	}

	// A created, registered and started channel.
	void open_channel(int chn, StubAlgorithm &stub)
	{
		ASSERT_EQ(VOV_IVS_CreateChn(chn, stub.iface()), 0);
		ASSERT_EQ(VOV_IVS_RegisterChn(0, chn), 0);
		ASSERT_EQ(VOV_IVS_StartRecvPic(chn), 0);
	}

	// The IVS records logged since the last mark, as "<level> <message>".
	std::vector<std::string> logged()
	{
		auto records = kernel_log()->records();
		std::vector<std::string> lines;
		for (size_t i = mark_; i < records.size(); i++) {
			if (records[i].tag() == "IVS")
				lines.push_back(std::to_string(records[i].priority()) + " " +
				                records[i].message());
		}
		return lines;
	}
	void mark() { mark_ = kernel_log()->records().size(); }

	// Whether channel CHN holds no frame (its idle token is free).
	static bool idle(int chn)
	{
		int value = 0;
		sem_getvalue(&ivs_device()->chn[chn].sem_process_end, &value);
		return value > 0;
	}

	int level_;
	std::unique_ptr<IvsRig> rig_;
	size_t mark_ = kernel_log()->records().size();
};

} // namespace zercam::test
