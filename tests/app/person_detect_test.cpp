// Person detection through the whole client library against mediasim: results and their times,
// the passes on the frame channel, a refused detector start, refused fetches and records that
// must not be read, and the shut-down of every thread before the channel it uses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>

#include "app/qv_person_internal.h"
#include "qv_system.h"
#include "tests/app/person_fixture.h"
#include "tests/support/capture.h"
#include "tests/support/child_deadline.h"

namespace qv_test {
namespace {

using namespace qv;

using mediasim::ReplyFault;
using sync_test::kFrames;
using testing::HasSubstr;
using testing::Not;
using zercam::test::printed_by;

size_t occurrences(const std::string &text, const std::string &part)
{
	size_t count = 0;
	for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at++)
		count++;
	return count;
}

bool is_frame_request(uint32_t code)
{
	return code == VOV_SYNC_MSG_FS_STARTFRAME || code == VOV_SYNC_MSG_FS_GETFRAME ||
	       code == VOV_SYNC_MSG_FS_RELEASEFRAME || code == VOV_SYNC_MSG_FS_STOPFRAME;
}

class PersonDetectTest : public PersonTest {
protected:
	// Nothing reached the service on the frame channel after it was destroyed.
	void expect_nothing_after_destroy()
	{
		auto entries = service_->journal().entries();
		size_t destroyed = entries.size();
		for (size_t i = 0; i < entries.size(); i++)
			if (entries[i].chn_type == kFrames &&
			    entries[i].code == VOV_SYNC_MSG_SYS_DESTROYCHN)
				destroyed = i;
		ASSERT_LT(destroyed, entries.size());
		for (size_t i = destroyed + 1; i < entries.size(); i++)
			EXPECT_FALSE(is_frame_request(entries[i].code))
			        << "request " << std::hex << entries[i].code
			        << " after the destroy";
	}
};

TEST_F(PersonDetectTest, EveryFrameReachesTheCallbackInOrderAndEveryPassIsClosed)
{
	serve(moving_box_video(4));
	std::string printed = printed_by([&] {
		ASSERT_EQ(Qv_PersonDetectStart(PersonCalls::callback), 0);
		ASSERT_TRUE(PersonCalls::instance().wait(10, 20s));
		shut_down();
	});
	EXPECT_THAT(printed, HasSubstr("person_detect_proc start\n"));
	EXPECT_EQ(qv_person_detectors(), 0u);
	EXPECT_EQ(qv_person_interface(), nullptr);
	auto calls = PersonCalls::instance().calls();
	ASSERT_GE(calls.size(), 10u);
	for (size_t i = 0; i < calls.size(); i++) {
		SCOPED_TRACE(i);
		EXPECT_EQ(calls[i].index, 4);
		EXPECT_EQ(calls[i].size, 324);
		EXPECT_EQ(calls[i].time, static_cast<int32_t>(i + 1));
		const QvPersonDetectResult &result = calls[i].result;
		ASSERT_GE(result.count, 0);
		ASSERT_LE(result.count, 8);
		for (int r = result.count; r < QV_PERSON_MAX_RECTS; r++)
			EXPECT_TRUE(result.rect[r].left == 0 && result.rect[r].top == 0 &&
			            result.rect[r].right == 0 && result.rect[r].bottom == 0)
			        << "entry " << r;
	}
	// Every frame fetched was analysed and released in its own pass.
	EXPECT_EQ(frame_requests(VOV_SYNC_MSG_FS_GETFRAME), calls.size());
	EXPECT_EQ(frame_requests(VOV_SYNC_MSG_FS_RELEASEFRAME), calls.size());
	EXPECT_EQ(frame_requests(VOV_SYNC_MSG_FS_STARTFRAME), calls.size());
	expect_balanced();
	expect_nothing_after_destroy();
}

TEST_F(PersonDetectTest, WithoutTheVectorUnitTheStartFailsAndLeavesNothing)
{
	serve(moving_box_video(2));
	root_->write_file("/tmp/closesimd", "");
	int result = 0;
	std::string printed =
	        printed_by([&] { result = Qv_PersonDetectStart(PersonCalls::callback); });
	EXPECT_EQ(result, -1);
	EXPECT_THAT(printed, HasSubstr("interface_init_err(1073)\n"));
	EXPECT_THAT(printed, Not(HasSubstr("person_detect_proc start")));
	EXPECT_EQ(qv_person_detectors(), 0u);
	EXPECT_EQ(qv_person_interface(), nullptr);
	shut_down();
	EXPECT_EQ(frame_requests(VOV_SYNC_MSG_FS_STARTFRAME), 0u);
	EXPECT_TRUE(PersonCalls::instance().calls().empty());
}

TEST_F(PersonDetectTest, AFailedStartKeepsTheDetectorOfTheOneBefore)
{
	serve(moving_box_video(4));
	printed_by([&] { ASSERT_EQ(Qv_PersonDetectStart(PersonCalls::callback), 0); });
	VOVIVSInterface *running = qv_person_interface();
	ASSERT_NE(running, nullptr);
	root_->write_file("/tmp/closesimd", "");
	printed_by([&] { EXPECT_EQ(Qv_PersonDetectStart(PersonCalls::callback), -1); });
	EXPECT_EQ(qv_person_interface(), running);
	EXPECT_EQ(qv_person_detectors(), 1u);
	// The detector made before the marker still runs.
	const size_t seen = PersonCalls::instance().calls().size();
	printed_by([&] {
		ASSERT_TRUE(PersonCalls::instance().wait(seen + 3, 30s));
		shut_down();
	});
	expect_balanced();
}

TEST_F(PersonDetectTest, RefusedFetchesAreAskedForAgainOnceASecondAndDetectionResumes)
{
	serve(moving_box_video(4));
	for (int i = 0; i < 3; i++)
		service_->faults().add(VOV_SYNC_MSG_FS_GETFRAME, kFrames, ReplyFault::refused());
	std::chrono::duration<double> took{};
	std::string printed = printed_by([&] {
		auto begin = std::chrono::steady_clock::now();
		ASSERT_EQ(Qv_PersonDetectStart(PersonCalls::callback), 0);
		ASSERT_TRUE(PersonCalls::instance().wait(3, 30s));
		took = std::chrono::steady_clock::now() - begin;
		shut_down();
	});
	EXPECT_EQ(occurrences(printed, ":VOV_SYNC_MSG_FS_GETFRAME failed\n"), 3u);
	EXPECT_THAT(printed, HasSubstr("move_detect_proc("));
	// Three pauses of a second; only the lower bound is the thread's own.
	EXPECT_GE(took, 2.9s);
	// Refused fetches hand out nothing: the frames that came after carry the first numbers.
	auto calls = PersonCalls::instance().calls();
	ASSERT_GE(calls.size(), 3u);
	for (size_t i = 0; i < calls.size(); i++)
		EXPECT_EQ(calls[i].time, static_cast<int32_t>(i + 1));
	EXPECT_EQ(frame_requests(VOV_SYNC_MSG_FS_STARTFRAME), calls.size() + 3);
	expect_balanced();
}

// A record patched so that it ends where the frame channel's segment, as the client maps it, has
// a page that cannot be read: a pass that read past the record's end would crash there.
class PatchedRecordTest : public PersonDetectTest {
protected:
	// Fetches one frame through the client itself to find where its mapping of the segment
	// begins, and makes the segment's last page unreadable.
	void guard_segment_end()
	{
		FrameInfo frame{};
		ASSERT_EQ(
		        VOV_Sync_Client_Proc(kFrames, VOV_SYNC_MSG_FS_STARTFRAME, nullptr, 0, 2000),
		        0);
		ASSERT_EQ(VOV_Sync_Client_Proc(kFrames, VOV_SYNC_MSG_FS_GETFRAME, &frame,
		                               sizeof frame, 2000),
		          0);
		guard_ = static_cast<unsigned char *>(frame.virAddr) - frame.pool_idx +
		         segment_size() - page_;
		ASSERT_EQ(VOV_Sync_Client_Proc(kFrames, VOV_SYNC_MSG_FS_RELEASEFRAME, &frame,
		                               sizeof frame, 2000),
		          0);
		ASSERT_EQ(
		        VOV_Sync_Client_Proc(kFrames, VOV_SYNC_MSG_FS_STOPFRAME, nullptr, 0, 2000),
		        0);
		ASSERT_EQ(mprotect(guard_, page_, PROT_NONE), 0);
	}

	// Makes the page readable again while the client still maps it.
	void lift_guard()
	{
		if (guard_)
			mprotect(guard_, page_, PROT_READ | PROT_WRITE);
		guard_ = nullptr;
	}

	void TearDown() override
	{
		lift_guard();
		PersonDetectTest::TearDown();
	}

	// The offset in the segment of a record of BYTES that ends at the guard page.
	int32_t ending_at_guard(int32_t bytes) const
	{
		return static_cast<int32_t>(segment_size() - page_) - bytes;
	}

	unsigned char *guard_ = nullptr;
	const size_t page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
};

// A record patched to lie in the segment's last pages, ending at the guard.
ReplyFault patched(int32_t offset, int32_t width, int32_t height, int32_t size)
{
	return ReplyFault{}
	        .patch(offsetof(FrameInfo, pool_idx), offset)
	        .patch(offsetof(FrameInfo, width), width)
	        .patch(offsetof(FrameInfo, height), height)
	        .patch(offsetof(FrameInfo, size), size);
}

TEST_F(PatchedRecordTest, RecordsThatCannotBeAnalysedAreGivenBackUnreadAndPaused)
{
	const int32_t quarter = 320 * 180 * 3 / 2;
	// clang-format off
	const struct {
		const char *name;
		std::function<ReplyFault()> fault;
		// What the pass prints for the record.
		const char *line;
	} rows[] = {
	        // The service's own mark of a record it did not hand out.
	        {"size 0", [] { return ReplyFault::invalid_record(offsetof(FrameInfo, size)); }, ":VOV_SYNC_MSG_FS_GETFRAME failed\n"},
	        // Refused by the fetcher, which gives the record back itself.
	        {"beyond the segment", [this] { return patched(static_cast<int32_t>(segment_size()), 640, 360, 4096); }, ":VOV_SYNC_MSG_FS_GETFRAME failed\n"},
	        {"luma beyond the size", [this] { return patched(ending_at_guard(4096), 640, 360, 4096); }, ":frame 640x360 does not fit its 4096 bytes\n"},
	        // 65536 x 65536 is 0 in 32 bits.
	        {"sides whose product wraps",
	         [this] { return patched(ending_at_guard(4096), 65536, 65536, 4096); },
	         ":frame 65536x65536 does not fit its 4096 bytes\n"},
	        // Smaller than the detector's frames: refused by the detector.
	        {"quarter frame", [this, quarter] { return patched(ending_at_guard(quarter), 320, 180, quarter); }, "preProcessSync_err\n"},
	};
	// clang-format on
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		serve(moving_box_video(4));
		guard_segment_end();
		service_->faults().add(VOV_SYNC_MSG_FS_GETFRAME, kFrames, row.fault());
		std::chrono::duration<double> took{};
		std::string printed = printed_by([&] {
			auto begin = std::chrono::steady_clock::now();
			ASSERT_EQ(Qv_PersonDetectStart(PersonCalls::callback), 0);
			ASSERT_TRUE(PersonCalls::instance().wait(2, 20s));
			took = std::chrono::steady_clock::now() - begin;
			lift_guard();
			shut_down();
		});
		EXPECT_EQ(occurrences(printed, row.line), 1u) << printed;
		EXPECT_GE(took, 0.9s) << "a pause after the refused record";
		// Record 1 was the guard's probe; the patched one is never analysed.
		auto calls = PersonCalls::instance().calls();
		ASSERT_FALSE(calls.empty());
		EXPECT_GE(calls.front().time, 2);
		EXPECT_EQ(calls.size(), frame_requests(VOV_SYNC_MSG_FS_GETFRAME) - 2);
		// Each record handed out came back once: from the pass, or from the fetcher
		// that refused it.
		expect_balanced();
		TearDown();
		SetUp();
	}
}

TEST_F(PersonDetectTest, ShutDownEndsAThreadThatIsPausing)
{
	serve(moving_box_video(4));
	for (int i = 0; i < 100; i++)
		service_->faults().add(VOV_SYNC_MSG_FS_GETFRAME, kFrames, ReplyFault::refused());
	std::chrono::duration<double> took{};
	printed_by([&] {
		ASSERT_EQ(Qv_PersonDetectStart(PersonCalls::callback), 0);
		ASSERT_TRUE(wait_handled_request(VOV_SYNC_MSG_FS_STOPFRAME, kFrames));
		auto begin = std::chrono::steady_clock::now();
		shut_down();
		took = std::chrono::steady_clock::now() - begin;
	});
	// Far less than the hundred pauses still ahead.
	EXPECT_LT(took, 20s);
	EXPECT_EQ(qv_person_detectors(), 0u);
	EXPECT_TRUE(PersonCalls::instance().calls().empty());
	expect_balanced();
	expect_nothing_after_destroy();
}

// The first callback waits until the shut-down has taken the detectors out of the table, then
// starts detection again; what that start returned.
std::atomic<int> start_during_shutdown{-2};

void start_again_during_shutdown(int32_t index, QvPersonDetectResult *result, int32_t size,
                                 int32_t time)
{
	PersonCalls::callback(index, result, size, time);
	int expected = -2;
	if (!start_during_shutdown.compare_exchange_strong(expected, -1))
		return;
	while (qv_person_detectors() != 0)
		std::this_thread::yield();
	start_during_shutdown = Qv_PersonDetectStart(start_again_during_shutdown);
}

// The start from the callback neither waits for the shut-down nor outlives it. In a child with a
// deadline: today's fault is a deadlock.
TEST_F(PersonDetectTest, ACallbackStartingAgainDuringTheShutDownIsStoppedToo)
{
	serve(moving_box_video(4));
	zercam::test::expect_child_succeeds_within(60s, [&] {
		using zercam::test::holds;
		printed_by([&] {
			if (Qv_PersonDetectStart(start_again_during_shutdown) != 0 ||
			    !PersonCalls::instance().wait(1, 20s))
				return;
			shut_down();
		});
		return holds(start_during_shutdown == 0, "the callback's start failed") &&
		       holds(qv_person_detectors() == 0, "a detector is left") &&
		       holds(qv_person_interface() == nullptr, "an interface is left") &&
		       holds(frame_requests(VOV_SYNC_MSG_FS_STARTFRAME) ==
		                     frame_requests(VOV_SYNC_MSG_FS_STOPFRAME),
		             "a pass was not closed") &&
		       holds(handlers_->outstanding(kFrames) == 0, "a frame was not released");
	});
}

// The first call shuts the library down from the callback; calls after it returned are counted.
std::atomic<int> calls_after_deinit{0};
std::atomic<bool> deinit_returned{false};

void shut_down_from_callback(int32_t index, QvPersonDetectResult *result, int32_t size,
                             int32_t time)
{
	static std::atomic<bool> shut{false};
	if (deinit_returned)
		calls_after_deinit++;
	PersonCalls::callback(index, result, size, time);
	if (shut.exchange(true))
		return;
	Qv_SystemDeinit();
	deinit_returned = true;
}

// The callback's shut-down only asks the threads to stop; the detection thread runs the rest as
// it ends, its pass closed and its frame given back before the channel goes. In a child with a
// deadline: today's fault is a crash.
TEST_F(PersonDetectTest, ACallbackShuttingTheLibraryDownLeavesTheRestToItsThreadsEnd)
{
	serve(moving_box_video(4));
	zercam::test::expect_child_succeeds_within(60s, [&] {
		using zercam::test::holds;
		printed_by([&] {
			if (Qv_PersonDetectStart(shut_down_from_callback) != 0 ||
			    !PersonCalls::instance().wait(1, 20s))
				return;
			wait_handled_request(VOV_SYNC_MSG_SYS_DESTROYCHN, kFrames);
			// The detector of the thread that ran the shut-down is the owner's to end.
			qv_person_detect_shutdown();
		});
		return holds(deinit_returned, "the callback's shut-down did not return") &&
		       holds(calls_after_deinit == 0, "a call followed the shut-down") &&
		       holds(qv_person_detectors() == 0, "a detector is left") &&
		       holds(frame_requests(VOV_SYNC_MSG_FS_STARTFRAME) ==
		                     frame_requests(VOV_SYNC_MSG_FS_STOPFRAME),
		             "a pass was not closed") &&
		       holds(handlers_->outstanding(kFrames) == 0, "a frame was not released") &&
		       holds(!service_->channel_created(kFrames), "the frame channel is left");
	});
}

TEST_F(PersonDetectTest, TwoStartsRunTwoDetectorsAndBothAreStopped)
{
	serve(moving_box_video(4));
	printed_by([&] {
		ASSERT_EQ(Qv_PersonDetectStart(PersonCalls::callback), 0);
		VOVIVSInterface *first = qv_person_interface();
		ASSERT_EQ(Qv_PersonDetectStart(PersonCalls::callback), 0);
		EXPECT_NE(qv_person_interface(), first);
		EXPECT_EQ(qv_person_detectors(), 2u);
		ASSERT_TRUE(PersonCalls::instance().wait(10, 30s));
		shut_down();
	});
	EXPECT_EQ(qv_person_detectors(), 0u);
	EXPECT_EQ(frame_requests(VOV_SYNC_MSG_FS_STARTFRAME),
	          frame_requests(VOV_SYNC_MSG_FS_STOPFRAME));
	EXPECT_EQ(handlers_->outstanding(kFrames), 0u);
	EXPECT_EQ(handlers_->bogus_releases(), 0u);
	expect_nothing_after_destroy();
}

TEST_F(PersonDetectTest, WithoutACallbackFramesAreStillAnalysedAndReleased)
{
	serve(moving_box_video(4));
	printed_by([&] {
		ASSERT_EQ(Qv_PersonDetectStart(nullptr), 0);
		while (frame_requests(VOV_SYNC_MSG_FS_STOPFRAME) < 5)
			ASSERT_TRUE(service_->journal().wait_for_size(
			        service_->journal().size() + 1, 10s));
		shut_down();
	});
	EXPECT_TRUE(PersonCalls::instance().calls().empty());
	EXPECT_GE(frame_requests(VOV_SYNC_MSG_FS_RELEASEFRAME), 5u);
	expect_balanced();
}

} // namespace
} // namespace qv_test
