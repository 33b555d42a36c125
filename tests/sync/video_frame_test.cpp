// The frames of a raw video through the client: the service writes a record's frame into a free
// slot before the fetch that takes it, so every record must carry its own frame, in order, and
// keep it for as long as it is held, whatever the client holds, gives back or has refused.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "tests/sync/request_fixture.h"
#include "vov_sync.h"

namespace {

using namespace sync_test;
using mediasim::ReplyFault;

constexpr int32_t kWidth = 8, kHeight = 4;
constexpr size_t kFrameBytes = size_t{kWidth} * kHeight * 3 / 2;
constexpr int kVideoFrames = 5;

unsigned char video_byte(uint64_t frame, size_t offset)
{
	return static_cast<unsigned char>(frame * 61 + offset);
}

std::shared_ptr<const mediasim::RawVideo> video()
{
	std::vector<unsigned char> bytes;
	for (int frame = 0; frame < kVideoFrames; frame++)
		for (size_t i = 0; i < kFrameBytes; i++)
			bytes.push_back(video_byte(static_cast<uint64_t>(frame), i));
	return std::make_shared<const mediasim::RawVideo>(
	        *mediasim::RawVideo::from_bytes(kWidth, kHeight, std::move(bytes)));
}

// The bytes of the frame the record's sequence number stands for.
bool carries_its_frame(const FrameInfo &frame)
{
	if (frame.size != static_cast<int32_t>(kFrameBytes) || !frame.virAddr)
		return false;
	const auto *bytes = static_cast<const unsigned char *>(frame.virAddr);
	const auto index = static_cast<uint64_t>(frame.timeStamp - 1) % kVideoFrames;
	for (size_t i = 0; i < kFrameBytes; i++)
		if (bytes[i] != video_byte(index, i))
			return false;
	return true;
}

class VideoFrameTest : public SyncRequestTest {
protected:
	bool fetch(FrameInfo &frame)
	{
		return VOV_Sync_Client_FS_GetFrame(kFrames, VOV_SYNC_MSG_FS_GETFRAME, &frame,
		                                   sizeof frame) == 0;
	}
	bool release(FrameInfo &frame)
	{
		return VOV_Sync_Client_FS_ReleaseFrame(kFrames, VOV_SYNC_MSG_FS_RELEASEFRAME,
		                                       &frame, sizeof frame) == 0;
	}
};

// Each step: g fetches, o gives back the oldest frame held, n the newest, x has the next fetch
// refused. The cases run one after the other, so the records' count goes on across them.
TEST_F(VideoFrameTest, EveryRecordKeepsItsOwnFrameWhileHeld)
{
	const struct {
		const char *what;
		const char *steps;
	} cases[] = {
	        {"one at a time, past the video's end", "gogogogogogogo"},
	        {"every slot out, then one freed at a time", "gggogogogooo"},
	        {"the newest given back first", "ggngngnogo"},
	        {"a refused fetch between two", "gxgoogogo"},
	};
	start({.frame_video = video()});
	int64_t next_seq = 1;
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		std::deque<FrameInfo> held;
		for (const char *step = c.steps; *step; step++) {
			SCOPED_TRACE(std::string("step ") + *step + " at " +
			             std::to_string(step - c.steps));
			switch (*step) {
			case 'g': {
				FrameInfo frame{};
				ASSERT_TRUE(fetch(frame));
				EXPECT_EQ(frame.timeStamp, next_seq++);
				held.push_back(frame);
				break;
			}
			case 'o':
				ASSERT_TRUE(release(held.front()));
				held.pop_front();
				break;
			case 'n':
				ASSERT_TRUE(release(held.back()));
				held.pop_back();
				break;
			case 'x': {
				service_->faults().add(VOV_SYNC_MSG_FS_GETFRAME, kFrames,
				                       ReplyFault::refused());
				FrameInfo frame{};
				EXPECT_FALSE(fetch(frame));
				break;
			}
			}
			// The service has taken every request so far, any refill of a slot
			// included.
			barrier();
			for (const FrameInfo &frame : held)
				EXPECT_TRUE(carries_its_frame(frame))
				        << "record " << frame.timeStamp;
		}
		ASSERT_TRUE(held.empty());
	}
	EXPECT_EQ(handlers_->outstanding(kFrames), 0u);
	EXPECT_EQ(handlers_->bogus_releases(), 0u);
}

} // namespace
