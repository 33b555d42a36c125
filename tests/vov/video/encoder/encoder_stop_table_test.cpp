// Every way an application stops an encoder channel, against every state the channel can be in
// when it does: each row runs as a program would, in a child of its own with a deadline, with
// its own reader thread and a sensor thread that hands frames to the encoder group. A stop that
// hangs is ended by the deadline, one that frees a buffer still in use aborts in the codec
// double, and each row checks that nothing of the channel is left: threads, descriptors and frame
// references as before the system started once its stop returned, or, for a program that returns
// from main, the channel's threads and descriptors gone once the exit handlers ran.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "src/vov/system/system_module_table.h"
#include "src/vov/video/encoder/encoder_channel.h"
#include "tests/support/child_deadline.h"
#include "tests/support/kernel_log.h"
#include "tests/support/reserved_memory_board.h"
#include "tests/support/task_list.h"
#include "tests/support/video/codec_double.h"
#include "tests/support/video/frame_pool.h"
#include "vov_encoder.h"
#include "vov_system.h"

namespace zercam::test {
namespace {

using namespace std::chrono_literals;

enum class Condition {
	// A reader loops PollingStream, GetStream, ReleaseStream.
	reader_looping,
	// A reader took one stream and keeps it.
	stream_held,
	// The encoder takes longer per frame than the sensor's period; the reader keeps up with it.
	frames_in_flight,
	// Two stream slots, both full, and the reader never comes.
	ring_full,
};

enum class Stop {
	stop_recv_then_destroy,
	destroy_alone,
	system_exit,
	return_from_main,
};

struct Row {
	Condition condition;
	Stop stop;
};

const char *name_of(Condition condition)
{
	switch (condition) {
	case Condition::reader_looping:
		return "reader looping";
	case Condition::stream_held:
		return "one stream held";
	case Condition::frames_in_flight:
		return "frames in flight";
	case Condition::ring_full:
		return "ring full, reader stalled";
	}
	return "";
}

const char *name_of(Stop stop)
{
	switch (stop) {
	case Stop::stop_recv_then_destroy:
		return "StopRecvPic then DestroyChn";
	case Stop::destroy_alone:
		return "DestroyChn alone";
	case Stop::system_exit:
		return "VOV_System_Exit";
	case Stop::return_from_main:
		return "return from main";
	}
	return "";
}

constexpr int kChn = 0;
constexpr int kGroup = 0;
constexpr int kPoolFrames = 4;
// The sensor's period; the slow encoder takes five of them per frame.
constexpr auto kSensorPeriod = 2ms;
constexpr auto kSlowEncode = 10ms;

std::set<std::string> open_descriptors()
{
	constexpr std::string_view kUnlinked = " (deleted)";
	std::set<std::string> fds;
	for (const auto &fd : std::filesystem::directory_iterator("/proc/self/fd")) {
		std::string target = std::filesystem::read_symlink(fd.path()).string();
		// The test's root goes at exit before the exit count, leaving its files open as
		// they were.
		if (target.ends_with(kUnlinked))
			target.resize(target.size() - kUnlinked.size());
		// The listing's own.
		if (!target.starts_with("/proc/"))
			fds.insert(fd.path().filename().string() + " " + target);
	}
	return fds;
}

int start_nothing()
{
	return 0;
}

// The media system with its encoder module alone: the other modules' devices are not what
// this table is about, and the encoder's entries are the ones VOV_System_Init and
// VOV_System_Exit run.
void keep_only_the_encoder_module()
{
	vov::SysModuleEntry *table = vov::sys_modules();
	for (int i = 0; i < vov::kSysModules; i++) {
		if (std::string(table[i].name) == "Encoder")
			continue;
		table[i].init = start_nothing;
		table[i].exit = start_nothing;
	}
}

// What the application's threads share; it lives until the process ends, as a row that returns
// from main leaves them running into the exit.
struct App {
	FramePool pool{kPoolFrames, 64, 64};
	std::atomic<bool> quit{false};
	std::atomic<uint32_t> streams{0};
	std::atomic<bool> holding{false};
	std::thread sensor;
	std::thread reader;
	// Their thread ids, which a row that returns from main leaves running into the exit.
	std::atomic<pid_t> sensor_tid{0};
	std::atomic<pid_t> reader_tid{0};
};

// What a row that returns from main counts as the process exits, once the library's exit stages
// have run: the channel's threads and descriptors gone. The media system's own (the group's
// worker, the codec's) stay, as a program that returns from main never called VOV_System_Exit.
// Never destroyed, as the exit handler reads it.
struct ExitCount {
	std::set<std::string> threads_before;
	std::set<std::string> descriptors_before;
	const App *app = nullptr;
};
ExitCount *g_exit_count = nullptr;

// Registered before Init, so it runs after every exit hook the system registers. It returns
// nothing: a wrong count ends the child with 1.
void count_at_exit()
{
	const ExitCount &count = *g_exit_count;
	std::set<std::string> allowed = count.threads_before;
	for (pid_t tid : {count.app->sensor_tid.load(), count.app->reader_tid.load()})
		allowed.insert(std::to_string(tid));
	bool ok = holds(CodecDouble::open_channels() == 0, "a library channel is left at exit") &&
	          holds(threads_beyond(allowed).empty(), "a thread is left at exit") &&
	          holds(open_descriptors() == count.descriptors_before,
	                "a descriptor is left at exit");
	if (!ok)
		std::_Exit(1);
}

// Hands a frame to the encoder group every sensor period while one is back from the encoder.
void run_sensor(App &app)
{
	app.sensor_tid = gettid();
	vov::Group *group = vov::encoder::encoder_dev()->device->groups[kGroup];
	for (uint32_t seq = 0; !app.quit.load(); seq++) {
		std::this_thread::sleep_for(kSensorPeriod);
		if (app.pool.held() == 0)
			continue;
		VBMFrame *frame = app.pool.take();
		if (!frame)
			continue;
		frame->priv.i_fps_num = 25;
		frame->priv.i_fps_den = 1;
		frame->info.timeStamp = seq;
		vov::encoder::on_encoder_group_data_update(group, frame);
		VBMUnLockFrame(frame);
	}
}

void run_reader(App &app, bool hold_one)
{
	app.reader_tid = gettid();
	while (!app.quit.load()) {
		if (VOV_Encoder_PollingStream(kChn, 100) != 0)
			continue;
		EncStream stream{};
		if (VOV_Encoder_GetStream(kChn, &stream, 1) != 0)
			continue;
		if (hold_one && !app.holding.load()) {
			app.holding = true;
			app.holding.notify_all();
			continue;
		}
		VOV_Encoder_ReleaseStream(kChn, &stream);
		app.streams++;
		app.streams.notify_all();
	}
}

// Blocks until the channel is in the row's condition.
bool reach(App &app, Condition condition)
{
	switch (condition) {
	case Condition::reader_looping:
	case Condition::frames_in_flight:
		for (uint32_t got = app.streams.load(); got < 3; got = app.streams.load())
			app.streams.wait(got);
		return true;
	case Condition::stream_held:
		app.holding.wait(false);
		return true;
	case Condition::ring_full:
		// Drops only begin once both slots are full.
		for (;;) {
			uint64_t dropped = 0;
			if (VOV_Encoder_GetDropCount(kChn, &dropped) != 0)
				return false;
			if (dropped > 0)
				return true;
			std::this_thread::sleep_for(kSensorPeriod);
		}
	}
	return false;
}

bool start_system()
{
	return VOV_System_Init() == 0 && VOV_Encoder_SetMaxStreamCnt(kChn, 2) == 0 &&
	       VOV_Encoder_CreateGroup(kGroup) == 0;
}

bool start_channel(App &app, Condition condition)
{
	EncChnAttr attr{};
	if (VOV_Encoder_SetDefaultParam(&attr, AL_PROFILE_AVC_HIGH, 1, 64, 64, 25, 1, 50, 0, 30,
	                                1000) != 0 ||
	    VOV_Encoder_CreateChn(kChn, &attr) != 0 || VOV_Encoder_RegisterChn(kGroup, kChn) != 0 ||
	    VOV_Encoder_StartRecvPic(kChn) != 0)
		return false;
	app.sensor = std::thread([&app] { run_sensor(app); });
	if (condition != Condition::ring_full) {
		bool hold_one = condition == Condition::stream_held;
		app.reader = std::thread([&app, hold_one] { run_reader(app, hold_one); });
	}
	return reach(app, condition);
}

void end_threads(App &app)
{
	app.quit = true;
	if (app.sensor.joinable())
		app.sensor.join();
	if (app.reader.joinable())
		app.reader.join();
}

// The row's stop, then what the application does after it; false after saying what failed.
bool stop(App &app, Stop how)
{
	switch (how) {
	case Stop::stop_recv_then_destroy:
		if (!holds(VOV_Encoder_StopRecvPic(kChn) == 0, "StopRecvPic failed"))
			return false;
		[[fallthrough]];
	case Stop::destroy_alone:
		if (!holds(VOV_Encoder_DestroyChn(kChn) == 0, "DestroyChn failed"))
			return false;
		end_threads(app);
		return holds(VOV_Encoder_DestroyGroup(kGroup) == 0, "DestroyGroup failed") &&
		       holds(VOV_System_Exit() == 0, "VOV_System_Exit failed");
	case Stop::system_exit:
		// The sensor stops first, as the frame source's own exit would stop feeding the
		// group that goes with the encoder.
		app.quit = true;
		app.sensor.join();
		if (!holds(VOV_System_Exit() == 0, "VOV_System_Exit failed"))
			return false;
		end_threads(app);
		return true;
	case Stop::return_from_main:
		app.sensor.detach();
		if (app.reader.joinable())
			app.reader.detach();
		return true;
	}
	return false;
}

bool run_row(const Row &row)
{
	if (row.stop == Stop::return_from_main)
		std::atexit(count_at_exit);
	reserved_memory_root();
	kernel_log();
	VOV_LOG(VOV_LOG_DEBUG, "test", "stop table\n");
	CodecDoubleConfig config;
	config.digest = false;
	if (row.condition == Condition::frames_in_flight)
		config.latency = kSlowEncode;
	CodecDouble::reset(config);
	keep_only_the_encoder_module();
	// The simulated physical memory stays open from its first user on, which is not the
	// encoder.
	holds(FramePool(1).ready(), "no frame pool");
	// ThreadSanitizer starts a helper thread of its own with the process's first thread.
	std::thread([] {}).join();
	const std::set<std::string> threads_before = thread_ids();
	const std::set<std::string> descriptors_before = open_descriptors();
	// Never destroyed: a program that returns from main leaves its threads using it.
	auto *app = new App;
	if (!holds(app->pool.ready(), "no frame pool") ||
	    !holds(start_system(), "the media system did not start"))
		return false;
	g_exit_count = new ExitCount{thread_ids(), open_descriptors(), app};
	if (!holds(start_channel(*app, row.condition), "the channel did not reach its condition"))
		return false;
	if (!stop(*app, row.stop))
		return false;
	if (row.stop == Stop::return_from_main)
		return true;
	bool ok = holds(VBMFlushFrame(FramePool::kPoolId) == 0, "a frame is still referenced") &&
	          holds(app->pool.held() == size_t(kPoolFrames), "a frame did not come back");
	delete app;
	return ok && holds(CodecDouble::open_channels() == 0, "a library channel is left") &&
	       holds(threads_beyond(threads_before).empty(), "a thread is left") &&
	       holds(open_descriptors() == descriptors_before, "a descriptor is left");
}

class EncoderStopTable : public testing::TestWithParam<Row> {};

TEST_P(EncoderStopTable, EndsInTimeAndLeavesNothing)
{
	Row row = GetParam();
	SCOPED_TRACE(std::string(name_of(row.condition)) + " x " + name_of(row.stop));
	expect_child_succeeds_within(60s, [row] { return run_row(row); });
}

std::vector<Row> every_row()
{
	std::vector<Row> rows;
	for (Condition condition : {Condition::reader_looping, Condition::stream_held,
	                            Condition::frames_in_flight, Condition::ring_full})
		for (Stop stop : {Stop::stop_recv_then_destroy, Stop::destroy_alone,
		                  Stop::system_exit, Stop::return_from_main})
			rows.push_back({condition, stop});
	return rows;
}

std::string row_name(const testing::TestParamInfo<Row> &info)
{
	std::string name;
	for (char c : std::string(name_of(info.param.condition)) + " " + name_of(info.param.stop)) {
		if (std::isalnum(static_cast<unsigned char>(c)))
			name += c;
		else if (!name.empty() && name.back() != '_')
			name += '_';
	}
	return name;
}

INSTANTIATE_TEST_SUITE_P(EveryConditionAndStop, EncoderStopTable, testing::ValuesIn(every_row()),
                         row_name);

} // namespace
} // namespace zercam::test
