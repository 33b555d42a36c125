// A service that refuses a stream's or the microphone's fetches is asked less and less often, and
// the application is told once when the fetches start failing and once when they recover.
#include <chrono>
#include <functional>
#include <string>

#include "app/qv_audio_internal.h"
#include "qv_audio.h"
#include "qv_video.h"
#include "tests/app/media_fixture.h"
#include "tests/support/capture.h"

namespace qv_test::fetch_backoff {
namespace {

// Refusals in a row: the pauses after them, 10 ms doubling to the 1-s cap, add up to 2.27 s. A
// thread that tried again every 10 ms would be through them in well under a tenth of that.
constexpr int kRefusals = 8;
constexpr auto kLeastTimeRefused =
        std::chrono::milliseconds(10 + 20 + 40 + 80 + 160 + 320 + 640 + 1000);

size_t count_of(const std::string &text, const std::string &line)
{
	size_t count = 0;
	for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
		count++;
	return count;
}

struct Row {
	const char *name;
	uint32_t fetch;
	unsigned chn_type;
	int32_t user_arg;
	std::function<void()> start;
	std::function<void()> stop;
	const char *thread;
};

TEST_F(MediaTest, RefusedFetchesBackOffAndAreToldOnceWhenTheyStartAndEnd)
{
	// clang-format off
	const Row rows[] = {
	        {"main stream", VOV_SYNC_MSG_ENC_GETSTREAM, 1, 0, [] { ASSERT_EQ(Qv_VideoStreamStart(0, 800, collect_stream), 0); }, [] { Qv_VideoStreamStop(0); }, "clientGetStream chnId = 1"},
	        {"microphone", VOV_SYNC_MSG_AI_GETFRAME, 6, 7, [] { Qv_AudioStreamStartMicrophone(7, collect_stream); }, qv::qv_microphone_shutdown, "clientGetAudioIn chnId = 6"},
	};
	// clang-format on
	start_media();
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		for (int i = 0; i < kRefusals; i++)
			service_->faults().add(row.fetch, row.chn_type,
			                       mediasim::ReplyFault::refused());
		std::chrono::steady_clock::duration refused_for{};
		const std::string printed = zercam::test::printed_by([&] {
			const auto started = std::chrono::steady_clock::now();
			row.start();
			ASSERT_TRUE(Collector::instance().wait_bytes(row.user_arg, 1, 60s));
			refused_for = std::chrono::steady_clock::now() - started;
			row.stop();
		});
		EXPECT_GE(refused_for, kLeastTimeRefused);
		EXPECT_EQ(count_of(printed, std::string(row.thread) +
		                                    ": fetch failed, trying again less and less "
		                                    "often\n"),
		          1u)
		        << printed;
		EXPECT_EQ(count_of(printed, std::string(row.thread) + ": fetching again after " +
		                                    std::to_string(kRefusals) + " failed tries\n"),
		          1u)
		        << printed;
	}
}

} // namespace
} // namespace qv_test::fetch_backoff
