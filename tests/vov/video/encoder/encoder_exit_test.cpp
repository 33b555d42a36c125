// A program that returns from main with an encoder channel created: the video pipeline's exit
// stage ends the channel's two threads, in its turn among the stages, and the process ends.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "platform/process_long.h"
#include "src/vov/core/module/system_modules.h"
#include "src/vov/video/encoder/encoder_channel.h"
#include "tests/support/child_deadline.h"
#include "tests/support/kernel_log.h"
#include "tests/support/video/codec_double.h"
#include "vov_encoder.h"

namespace zercam::test {
namespace {

using namespace std::chrono_literals;

// Exit hooks return nothing: one that finds the wrong state ends the child with 1.
void expect_at_exit(bool ok, const char *why)
{
	if (!holds(ok, why))
		std::_Exit(1);
}

int exit_stages_checked = 0;

bool channel_threads_running(const EncChannel &chn)
{
	return chn.workers.running();
}

bool channel_threads_ended(const EncChannel &chn)
{
	return chn.workers.stopped();
}

TEST(EncoderExit, ReturningFromMainWithAChannelEndsItsThreadsInTheVideoStage)
{
	expect_child_succeeds_within(60s, [] {
		// Registered before any exit hook, so it runs after all of them.
		std::atexit([] {
			expect_at_exit(exit_stages_checked == 2, "the exit stages did not run");
		});
		kernel_log();
		CodecDouble::reset();
		EncChnAttr attr{};
		if (!holds(vov::EncoderInit() == 0 &&
		                   VOV_Encoder_SetDefaultParam(&attr, AL_PROFILE_AVC_HIGH, 1, 640,
		                                               360, 25, 1, 50, 0, 30, 1000) == 0 &&
		                   VOV_Encoder_CreateChn(0, &attr) == 0,
		           "the channel was not created"))
			return false;
		plat::at_process_exit(plat::ExitStage::wifi_receiver, [] {
			expect_at_exit(exit_stages_checked == 0 &&
			                       channel_threads_running(enc_channels()[0]),
			               "the channel's threads ended before the video stage");
			exit_stages_checked++;
		});
		plat::at_process_exit(plat::ExitStage::audio_output, [] {
			expect_at_exit(exit_stages_checked == 1 &&
			                       channel_threads_ended(enc_channels()[0]),
			               "the video stage left the channel's threads running");
			exit_stages_checked++;
		});
		return true;
	});
}

} // namespace
} // namespace zercam::test
