// The video streams and their requests against mediasim.
#include <cstddef>
#include <functional>
#include <string>
#include <thread>

#include "app/client_thread.h"

#include "qv_video.h"
#include "tests/app/media_fixture.h"
#include "tests/support/capture.h"
#include "tests/support/child_deadline.h"

namespace qv_test {
namespace {

using namespace qv;

using mediasim::ReplyFault;

constexpr int32_t kMain = 0, kSub = 1;

TEST_F(MediaTest, LiveStreamsHandTheServedBytesInOrderAcrossRingWraps)
{
	const auto expected = fixture("stream.h264");
	const auto units = mediasim::split_units(expected);
	ASSERT_EQ(units.size(), 36u);
	start_media(live(), units);
	// About 10 s of records of three units at 30 a second: the fixture 24 times, the
	// 4096-byte ring wrapping on every pass.
	const size_t wanted = 24 * expected.size();
	ASSERT_EQ(Qv_VideoStreamStart(kMain, 800, collect_stream), 0);
	ASSERT_EQ(Qv_VideoStreamStart(kSub, 300, collect_stream), 0);
	ASSERT_TRUE(Collector::instance().wait_bytes(kMain, wanted, 60s));
	ASSERT_TRUE(Collector::instance().wait_bytes(kSub, wanted, 60s));
	EXPECT_EQ(Qv_VideoStreamStop(kMain), 0);
	EXPECT_EQ(Qv_VideoStreamStop(kSub), 0);
	for (int32_t stream : {kMain, kSub}) {
		auto got = Collector::instance().bytes(stream);
		size_t mismatch = 0;
		while (mismatch < got.size() &&
		       got[mismatch] == expected[mismatch % expected.size()])
			mismatch++;
		EXPECT_EQ(mismatch, got.size()) << "stream " << stream;
	}
	barrier();
	EXPECT_EQ(handlers_->outstanding(1), 0u);
	EXPECT_EQ(handlers_->outstanding(2), 0u);
	EXPECT_EQ(handlers_->bogus_releases(), 0u);
}

TEST_F(MediaTest, PackWrappingTheRingReachesTheCallbackInTwoPieces)
{
	start_media();
	// The first record names one pack of 300 bytes at 1000 in a ring of 1200.
	auto fault = ReplyFault{}
	                     .patch(offsetof(SyncEncStream, ringSize), uint32_t{1200})
	                     .patch(offsetof(SyncEncStream, pack), SyncEncPack{1000, 300, {}})
	                     .patch(offsetof(SyncEncStream, packCount), uint32_t{1});
	service_->faults().add(VOV_SYNC_MSG_ENC_GETSTREAM, 1, fault);
	ASSERT_EQ(Qv_VideoStreamStart(kMain, 800, collect_stream), 0);
	ASSERT_TRUE(Collector::instance().wait_bytes(kMain, 300, 10s));
	EXPECT_EQ(Qv_VideoStreamStop(kMain), 0);

	// The first record wrote the first units from ring offset 0.
	const auto ring = joined(sync_test::stream_units());
	auto pieces = Collector::instance().pieces(kMain);
	ASSERT_GE(pieces.size(), 2u);
	EXPECT_EQ(pieces[0].bytes,
	          std::vector<unsigned char>(ring.begin() + 1000, ring.begin() + 1200));
	EXPECT_EQ(pieces[1].bytes, std::vector<unsigned char>(ring.begin(), ring.begin() + 100));
	EXPECT_EQ(pieces[0].data - pieces[1].data, 1000);
	EXPECT_EQ(pieces[0].stamp, 1);
	EXPECT_EQ(pieces[1].stamp, 1);
}

// Holds the stream thread inside its callback, so a stop can be asked in the middle of a pass.
class CallbackGate {
public:
	static CallbackGate &instance()
	{
		static CallbackGate gate;
		return gate;
	}

	static void stream(int32_t userArg, void *data, int32_t length, int32_t seq)
	{
		collect_stream(userArg, data, length, seq);
		instance().pass();
	}

	void hold()
	{
		std::lock_guard lock(mutex_);
		holding_ = true;
	}
	bool wait_held(std::chrono::milliseconds timeout)
	{
		std::unique_lock lock(mutex_);
		return changed_.wait_for(lock, timeout, [this] { return waiting_; });
	}
	void release()
	{
		std::lock_guard lock(mutex_);
		holding_ = false;
		changed_.notify_all();
	}

private:
	void pass()
	{
		std::unique_lock lock(mutex_);
		waiting_ = holding_;
		changed_.notify_all();
		changed_.wait(lock, [this] { return !holding_; });
		waiting_ = false;
	}

	std::mutex mutex_;
	std::condition_variable changed_;
	bool holding_ = false;
	bool waiting_ = false;
};

TEST_F(MediaTest, StopEndsTheStreamAfterThePassInProgress)
{
	start_media();
	EXPECT_EQ(Qv_VideoStreamStop(kMain), 0) << "stop before any start";
	auto &gate = CallbackGate::instance();
	for (int cycle = 0; cycle < 50; cycle++) {
		SCOPED_TRACE(cycle);
		gate.hold();
		ASSERT_EQ(Qv_VideoStreamStart(kMain, 800, CallbackGate::stream), 0);
		ASSERT_TRUE(gate.wait_held(10s));
		// The thread holds one record in its callback now.
		const size_t at_stop = service_->journal().size();
		double stop_seconds = 0;
		std::thread stopper([&] {
			stop_seconds = sync_test::seconds_of(
			        [] { EXPECT_EQ(Qv_VideoStreamStop(kMain), 0); });
		});
		while (!client_thread(1).stop_requested())
			std::this_thread::yield();
		gate.release();
		stopper.join();
		EXPECT_LT(stop_seconds, 10.0);
		barrier();
		EXPECT_EQ(entries_of(VOV_SYNC_MSG_ENC_GETSTREAM, at_stop).size(), 0u);
		EXPECT_EQ(entries_of(VOV_SYNC_MSG_ENC_RELEASESTREAM, at_stop).size(), 1u);
		EXPECT_EQ(handlers_->outstanding(1), 0u);
		EXPECT_FALSE(service_->channel_created(1));
	}
	const size_t before = service_->journal().size();
	EXPECT_EQ(Qv_VideoStreamStop(kMain), 0) << "second stop";
	barrier();
	EXPECT_EQ(service_->journal().size(), before + 1) << "only the barrier's request";
	EXPECT_EQ(handlers_->bogus_releases(), 0u);
}

// Stream 0's callback stops its own stream once the gate lets it go.
void stop_own_stream(int32_t userArg, void *data, int32_t length, int32_t seq)
{
	CallbackGate::stream(userArg, data, length, seq);
	Qv_VideoStreamStop(kMain);
}

// The callback's stop only asks, main's joins and destroys the channel, and neither waits for the
// other. In a child with a deadline: today's fault is a deadlock.
TEST_F(MediaTest, StreamsCallbackStopsItsStreamWhileMainStopsItToo)
{
	start_media();
	zercam::test::expect_child_succeeds_within(60s, [&] {
		using zercam::test::holds;
		auto &gate = CallbackGate::instance();
		gate.hold();
		if (!holds(Qv_VideoStreamStart(kMain, 800, stop_own_stream) == 0, "start failed") ||
		    !holds(gate.wait_held(10s), "no record reached the callback"))
			return false;
		int main_result = -1;
		std::thread main_stop([&] { main_result = Qv_VideoStreamStop(kMain); });
		while (!client_thread(1).stop_requested())
			std::this_thread::yield();
		gate.release();
		main_stop.join();
		barrier();
		return holds(main_result == 0, "main's stop failed") &&
		       holds(!client_thread(1).started(), "the stream thread is left") &&
		       holds(!service_->channel_created(1), "the channel is left") &&
		       holds(handlers_->outstanding(1) == 0, "a record was not released");
	});
}

// Alone, the callback's stop leaves the channel to the next call from outside: main's start joins
// the ended thread, destroys the channel and creates it again.
TEST_F(MediaTest, AfterTheCallbackStoppedItsStreamMainStartsItAgain)
{
	start_media();
	ASSERT_EQ(Qv_VideoStreamStart(kMain, 800, stop_own_stream), 0);
	while (!client_thread(1).stop_requested())
		std::this_thread::yield();
	Collector::instance().clear();
	ASSERT_EQ(Qv_VideoStreamStart(kMain, 800, collect_stream), 0);
	EXPECT_TRUE(Collector::instance().wait_bytes(kMain, 1, 10s));
	EXPECT_EQ(Qv_VideoStreamStop(kMain), 0);
	barrier();
	size_t destroys = 0;
	for (const auto &entry : entries_of(VOV_SYNC_MSG_SYS_DESTROYCHN))
		destroys += entry.chn_type == 1;
	EXPECT_EQ(destroys, 2u);
	EXPECT_FALSE(service_->channel_created(1));
	EXPECT_EQ(handlers_->outstanding(1), 0u);
}

TEST_F(MediaTest, StopWaitsForTheFetchInProgressAndReleasesIt)
{
	mediasim::MediaOptions options;
	options.stream.record_interval = std::chrono::milliseconds(200);
	start_media(options);
	for (int cycle = 0; cycle < 5; cycle++) {
		SCOPED_TRACE(cycle);
		Collector::instance().clear();
		ASSERT_EQ(Qv_VideoStreamStart(kMain, 800, collect_stream), 0);
		// The first record comes at once, the next one a pacing interval later.
		ASSERT_TRUE(Collector::instance().wait_bytes(kMain, 1, 10s));
		EXPECT_LT(sync_test::seconds_of([] { EXPECT_EQ(Qv_VideoStreamStop(kMain), 0); }),
		          10.0);
		barrier();
		EXPECT_EQ(entries_of(VOV_SYNC_MSG_ENC_GETSTREAM).size(),
		          entries_of(VOV_SYNC_MSG_ENC_RELEASESTREAM).size());
		EXPECT_EQ(handlers_->outstanding(1), 0u);
	}
	EXPECT_EQ(handlers_->bogus_releases(), 0u);
}

TEST_F(MediaTest, StreamIndexOutsideZeroToOneIsRefusedWithoutARequest)
{
	start_media();
	const size_t before = service_->journal().size();
	const std::function<int()> calls[] = {
	        [] { return Qv_VideoStreamStart(2, 800, collect_stream); },
	        [] { return Qv_VideoStreamStop(-1); },
	        [] { return Qv_VideoStreamSetBitrate(2, 800); },
	        [] { return Qv_VideoStreamRequestKeyFrame(2); },
	};
	for (const auto &call : calls) {
		int result = 0;
		EXPECT_EQ(zercam::test::printed_by([&] { result = call(); }),
		          "streamIndex : 0~1\r\n");
		EXPECT_EQ(result, -1);
	}
	EXPECT_EQ(service_->journal().size(), before);
}

// A request, the codes it sends and their body, and the stream whose state picks the channel.
struct RequestCase {
	const char *name;
	std::function<int()> call;
	std::vector<uint32_t> codes;
	std::vector<unsigned char> body;
	unsigned stream_chn;
};

std::vector<unsigned char> int_body(int32_t value)
{
	return sync_test::bytes_of(value);
}

TEST_F(MediaTest, RequestsCarryTheirBodiesOnTheChannelOfTheStreamState)
{
	start_media();
	// clang-format off
	const RequestCase cases[] = {
	        {"bit rate main", [] { return Qv_VideoStreamSetBitrate(kMain, 512); }, {VOV_SYNC_MSG_ENC_SETBITRATE}, int_body(512), 1},
	        {"bit rate sub", [] { return Qv_VideoStreamSetBitrate(kSub, 256); }, {VOV_SYNC_MSG_ENC_SETBITRATE}, int_body(256), 2},
	        {"key frame sub", [] { return Qv_VideoStreamRequestKeyFrame(kSub); }, {VOV_SYNC_MSG_ENC_REQUESTIDR, VOV_SYNC_MSG_ENC_FLUSHSTREAM}, {}, 2},
	        {"night mode on", [] { return Qv_VideoNightModeOpen(5); }, {VOV_SYNC_MSG_ISP_SETRUNNINGMODE}, int_body(1), 1},
	        {"night mode off", [] { return Qv_VideoNightModeOpen(0); }, {VOV_SYNC_MSG_ISP_SETRUNNINGMODE}, int_body(0), 1},
	        {"resolution main 720p",
	         [] { return Qv_VideoChangeResolution(1, 2, 25); },
	         {VOV_SYNC_MSG_FS_SETRESOLUTION},
	         sync_test::bytes_of(SyncFsResolution{0, 1280, 720, 25, 1, 2}),
	         1},
	        {"resolution sub, index 7",
	         [] { return Qv_VideoChangeResolution(2, 7, 15); },
	         {VOV_SYNC_MSG_FS_SETRESOLUTION},
	         sync_test::bytes_of(SyncFsResolution{1, 1920, 1080, 15, 1, 2}),
	         2},
	};
	// clang-format on
	// The channel type each request travels on: the system channel unless its stream runs.
	enum State { before_start, started, stopped };
	for (State state : {before_start, started, stopped}) {
		if (state == started) {
			ASSERT_EQ(Qv_VideoStreamStart(kMain, 800, collect_stream), 0);
			ASSERT_EQ(Qv_VideoStreamStart(kSub, 300, collect_stream), 0);
		} else if (state == stopped) {
			ASSERT_EQ(Qv_VideoStreamStop(kMain), 0);
			ASSERT_EQ(Qv_VideoStreamStop(kSub), 0);
		}
		// The starts' own bit-rate requests are journaled before the first case begins.
		barrier();
		for (const auto &c : cases) {
			SCOPED_TRACE(std::string(c.name) + " in state " + std::to_string(state));
			const unsigned type = state == started ? c.stream_chn : 0;
			const size_t first = service_->journal().size();
			EXPECT_EQ(c.call(), 0);
			barrier();
			for (uint32_t code : c.codes) {
				auto sent = entries_of(code, first);
				ASSERT_EQ(sent.size(), 1u);
				EXPECT_EQ(sent[0].chn_type, type);
				EXPECT_EQ(sent[0].body, c.body);
			}
		}
	}
}

TEST_F(MediaTest, ResolutionPrintsTheSizeAndTheRequest)
{
	start_media();
	EXPECT_EQ(zercam::test::printed_by([] { Qv_VideoChangeResolution(2, 7, 15); }),
	          "Qv_VideoChangeResolution() rand index = 0, Sub: 1920 x 1080.\n"
	          "Qv_VideoChangeResolution() sub changeResolution, chnId:2.  w:1920, h:1080, "
	          "fps:15, nrvbs:2\n");
}

TEST_F(MediaTest, StartingARunningStreamFailsAndLeavesItRunning)
{
	start_media();
	ASSERT_EQ(Qv_VideoStreamStart(kMain, 800, collect_stream), 0);
	EXPECT_EQ(Qv_VideoStreamStart(kMain, 800, collect_stream), -1);
	Collector::instance().clear();
	EXPECT_TRUE(Collector::instance().wait_bytes(kMain, 1, 10s));
	EXPECT_EQ(Qv_VideoStreamStop(kMain), 0);
}

// A stream without packs (a picture the encoder failed to make) reaches no callback, is given back
// and is logged as a lost frame, once per 100: any 200 in a row log exactly two lines, wherever the
// count stood. The stream after them is delivered.
TEST_F(MediaTest, EmptyStreamsAreLoggedAsLostAndTheNextIsDelivered)
{
	start_media();
	constexpr int kEmpty = 200;
	for (int i = 0; i < kEmpty; i++)
		service_->faults().add(
		        VOV_SYNC_MSG_ENC_GETSTREAM, 1,
		        ReplyFault{}.patch(offsetof(SyncEncStream, packCount), uint32_t{0}));
	ASSERT_EQ(Qv_VideoStreamStart(kMain, 800, collect_stream), 0);
	ASSERT_TRUE(Collector::instance().wait_bytes(kMain, 1, 10s));
	EXPECT_EQ(Qv_VideoStreamStop(kMain), 0);

	const auto pieces = Collector::instance().pieces(kMain);
	ASSERT_FALSE(pieces.empty());
	EXPECT_EQ(pieces.front().stamp, kEmpty + 1) << "the first stream with packs";
	const std::string lost_suffix = ": no picture bytes in 0 packs, frame lost\n";
	size_t lost_lines = 0;
	for (const auto &message : logged())
		lost_lines += message.starts_with("stream seq ") && message.ends_with(lost_suffix);
	EXPECT_EQ(lost_lines, 2u);
	barrier();
	EXPECT_EQ(entries_of(VOV_SYNC_MSG_ENC_RELEASESTREAM).size(),
	          entries_of(VOV_SYNC_MSG_ENC_GETSTREAM).size());
	EXPECT_EQ(handlers_->outstanding(1), 0u);
	EXPECT_EQ(handlers_->bogus_releases(), 0u);
}

TEST_F(MediaTest, NullCallbackEndsTheThreadAfterReleasingItsRecord)
{
	start_media();
	std::string printed = zercam::test::printed_by([this] {
		ASSERT_EQ(Qv_VideoStreamStart(kMain, 800, nullptr), 0);
		ASSERT_TRUE(service_->journal().wait_for_size(6, 10s));
		EXPECT_EQ(Qv_VideoStreamStop(kMain), 0);
	});
	EXPECT_NE(printed.find("callback is NULL\r\n"), std::string::npos);
	barrier();
	EXPECT_EQ(entries_of(VOV_SYNC_MSG_ENC_GETSTREAM).size(), 1u);
	EXPECT_EQ(entries_of(VOV_SYNC_MSG_ENC_RELEASESTREAM).size(), 1u);
	EXPECT_EQ(handlers_->outstanding(1), 0u);
}

} // namespace
} // namespace qv_test
