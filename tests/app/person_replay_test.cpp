// Person detection end to end: mediasim serves a clip made by ffmpeg's lavfi sources (640x360
// NV12, grey with seeded temporal noise, three boxes moving apart), and every result the callback
// receives over several loops of the clip equals the one the replay tool gives, in its own process
// (the detectors' latch and alternation are the process's), for the client's own parameter block
// over the clip's luma looped as often.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/qv_person_internal.h"
#include "tests/app/person_fixture.h"
#include "tests/support/capture.h"

extern char **environ;

namespace qv_test {
namespace {

using namespace qv;

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 360;
constexpr int kClipFrames = 36;

// The boxes of the clip: where each stands at frame N, and its size. Each is narrow along its
// way, so that its leading and trailing edges make one region.
struct Box {
	int x0, dx, y0, dy, width, height;
	QvPersonRect at(int n) const
	{
		const int x = x0 + dx * n, y = y0 + dy * n;
		return {x, y, x + width, y + height};
	}
};
const Box kBoxes[] = {{280, -6, 80, 0, 12, 40}, {340, 6, 80, 0, 12, 40}, {300, 0, 150, 5, 40, 12}};

const char kClip[] =
        "color=c=0x606060:s=640x360:r=25,format=gray,noise=alls=16:allf=t+u:all_seed=1234[bg];"
        "color=c=white:s=12x40:r=25,format=gray[a];color=c=black:s=12x40:r=25,format=gray[b];"
        "color=c=0xD0D0D0:s=40x12:r=25,format=gray[c];"
        "[bg][a]overlay=x='280-6*n':y=80[ba];[ba][b]overlay=x='340+6*n':y=80[bb];"
        "[bb][c]overlay=x=300:y='150+5*n',format=nv12";

// Runs ARGS (a full path first) with its standard output into OUT; its exit status, or -1.
int run(const std::vector<std::string> &args, const std::string &out)
{
	std::vector<char *> argv;
	for (const auto &arg : args)
		argv.push_back(const_cast<char *>(arg.c_str()));
	argv.push_back(nullptr);
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
	                                 0644);
	pid_t child = -1;
	int status = -1;
	if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0 &&
	    waitpid(child, &status, 0) == child && WIFEXITED(status))
		status = WEXITSTATUS(status);
	else
		status = -1;
	posix_spawn_file_actions_destroy(&actions);
	return status;
}

void write_bytes(const std::string &path, const void *data, size_t size)
{
	std::ofstream out(path, std::ios::binary | std::ios::app);
	out.write(static_cast<const char *>(data), static_cast<std::streamsize>(size));
}

// The rectangles of each JSON line the replay tool printed, in order.
std::vector<std::vector<QvPersonRect>> replayed_rects(const std::string &path)
{
	std::ifstream in(path);
	std::vector<std::vector<QvPersonRect>> frames;
	for (std::string line; std::getline(in, line);) {
		if (line.rfind("{\"frame\":", 0) != 0)
			continue;
		const auto begin = line.find("\"rects\":[") + 9;
		const auto end = line.find("],\"cells\"");
		std::string numbers = line.substr(begin, end - begin);
		std::replace_if(
		        numbers.begin(), numbers.end(),
		        [](char c) { return c == '[' || c == ']' || c == ','; }, ' ');
		std::istringstream fields(numbers);
		std::vector<QvPersonRect> rects;
		for (QvPersonRect r; fields >> r.left >> r.top >> r.right >> r.bottom;)
			rects.push_back(r);
		frames.push_back(rects);
	}
	return frames;
}

bool same(const QvPersonRect &a, const QvPersonRect &b)
{
	return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool overlap(const QvPersonRect &a, const QvPersonRect &b)
{
	return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// True when R covers part of a box where it stood in frame N or in the frames that led up to it
// (the tracks follow a box with some delay; the history crosses the clip's loop).
bool on_a_box(const QvPersonRect &r, int n)
{
	for (int back = 0; back <= 15; back++)
		for (const Box &box : kBoxes)
			if (overlap(r,
			            box.at(((n - back) % kClipFrames + kClipFrames) % kClipFrames)))
				return true;
	return false;
}

using PersonReplayTest = PersonTest;
using zercam::test::printed_by;

TEST_F(PersonReplayTest, ResultsEqualTheReplayToolsOverSeveralLoopsOfTheClip)
{
	const std::string dir = root_->path();
	const std::string clip = dir + "/clip.nv12", block = dir + "/block", luma = dir + "/luma",
	                  replay = dir + "/replay.txt";
	ASSERT_EQ(run({ZERCAM_FFMPEG, "-v", "error", "-f", "lavfi", "-i", kClip, "-frames:v",
	               std::to_string(kClipFrames), "-f", "rawvideo", "-pix_fmt", "nv12", clip},
	              dir + "/ffmpeg.txt"),
	          0);
	auto video = mediasim::RawVideo::load(kWidth, kHeight, clip);
	ASSERT_TRUE(video);
	ASSERT_EQ(video->frames(), size_t{kClipFrames});
	serve(std::make_shared<const mediasim::RawVideo>(*video));

	// Two loops and some.
	const size_t wanted = 2 * kClipFrames + 5;
	printed_by([&] {
		ASSERT_EQ(Qv_PersonDetectStart(PersonCalls::callback), 0);
		VOVIVSInterface *iface = qv_person_interface();
		ASSERT_TRUE(iface && iface->paramSize == 72);
		write_bytes(block, iface->param, 72);
		// A deadline for a stalled detector only: the wait ends at the last call wanted,
		// and a sanitizer build with every CPU busy has taken more than 25 s for these
		// frames.
		ASSERT_TRUE(PersonCalls::instance().wait(wanted, 180s));
		shut_down();
	});
	auto calls = PersonCalls::instance().calls();
	ASSERT_GE(calls.size(), wanted);

	const size_t loops = (calls.size() + kClipFrames - 1) / kClipFrames;
	for (size_t loop = 0; loop < loops; loop++)
		for (size_t n = 0; n < video->frames(); n++)
			write_bytes(luma, video->frame_of(n + 1).data(), size_t{kWidth} * kHeight);
	ASSERT_EQ(run({ZERCAM_MOVE_REPLAY, block, luma}, replay), 0);
	auto replayed = replayed_rects(replay);
	ASSERT_EQ(replayed.size(), loops * kClipFrames);

	size_t with_three = 0, with_none = 0;
	for (size_t i = 0; i < calls.size(); i++) {
		SCOPED_TRACE(i);
		const PersonCall &call = calls[i];
		EXPECT_EQ(call.index, 4);
		EXPECT_EQ(call.size, 324);
		ASSERT_EQ(call.time, static_cast<int32_t>(i + 1));
		const QvPersonDetectResult &result = call.result;
		const std::vector<QvPersonRect> &want = replayed[i];
		ASSERT_EQ(result.count, static_cast<int32_t>(want.size()));
		for (size_t r = 0; r < QV_PERSON_MAX_RECTS; r++) {
			if (r < want.size()) {
				EXPECT_TRUE(same(result.rect[r], want[r])) << "rectangle " << r;
				EXPECT_TRUE(
				        on_a_box(result.rect[r], static_cast<int>(i % kClipFrames)))
				        << "rectangle " << r;
			} else {
				EXPECT_TRUE(same(result.rect[r], QvPersonRect{})) << "entry " << r;
			}
		}
		with_three += result.count == 3;
		with_none += result.count == 0;
	}
	EXPECT_GT(with_three, 0u);
	EXPECT_GT(with_none, 0u);
	EXPECT_EQ(frame_requests(VOV_SYNC_MSG_FS_GETFRAME), calls.size());
	EXPECT_EQ(frame_requests(VOV_SYNC_MSG_FS_RELEASEFRAME), calls.size());
	expect_balanced();
}

} // namespace
} // namespace qv_test
