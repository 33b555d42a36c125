// What every encoder front-end test starts from: the codec double reset, the encoder device up,
// every channel absent, the log marked; and at the end, every channel and group gone.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "src/vov/core/module/system_modules.h"
#include "src/vov/video/encoder/encoder_channel.h"
#include "tests/support/kernel_log.h"
#include "tests/support/task_list.h"
#include "tests/support/video/codec_double.h"
#include "vov_encoder.h"

namespace zercam::test {

class EncoderTest : public testing::Test {
protected:
	void SetUp() override
	{
		kernel_log();
		// The log writer opens its device at its first line, which is not the channel's.
		VOV_LOG(VOV_LOG_DEBUG, "test", "encoder test\n");
		CodecDouble::reset();
		ASSERT_EQ(vov::EncoderInit(), 0);
		mark_log();
	}

	void TearDown() override
	{
		for (int chn = 0; chn < kEncChannels; chn++) {
			if (enc_channels()[chn].index.load() >= 0)
				VOV_Encoder_DestroyChn(chn);
			VOV_Encoder_SetbufshareChn(chn, -1);
			VOV_Encoder_SetMaxStreamCnt(chn, 0);
			VOV_Encoder_SetFisheyeEnableStatus(chn, 0);
		}
		vov::EncoderExit();
		EXPECT_EQ(CodecDouble::open_channels(), 0) << "a library channel was left behind";
	}

	void mark_log() { first_log_ = kernel_log()->records().size(); }
	std::vector<std::string> messages() const { return log_messages(first_log_); }

	// A channel attribute from the defaults.
	static EncChnAttr attr(uint32_t profile, uint32_t rc_mode, uint16_t width = 1280,
	                       uint16_t height = 720, uint32_t num = 25, uint32_t den = 1)
	{
		EncChnAttr out{};
		EXPECT_EQ(VOV_Encoder_SetDefaultParam(&out, profile, rc_mode, width, height, num,
		                                      den, 50, 0, 30, 2000),
		          0);
		return out;
	}

	// The last block the library was given.
	static AL_CodecParam last_block()
	{
		std::vector<AL_CodecParam> blocks = CodecDouble::created();
		EXPECT_FALSE(blocks.empty());
		return blocks.empty() ? AL_CodecParam{} : blocks.back();
	}

private:
	size_t first_log_ = 0;
};

} // namespace zercam::test
