// The tuning daemon on the stepped daemon clock: its job table and mask file, the three jobs
// against the simulated tuning device and frame counter, and the move state's records.
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/video_requests.h"
#include "src/vov/isp/isp_tuning_daemon.h"
#include "src/vov/isp/isp_tuning_daemon_clock.h"
#include "tests/support/reserved_memory_board.h"
#include "tests/vov/isp/isp_rig.h"

namespace zercam::test {
namespace {

using namespace std::chrono_literals;
using namespace vov::isp;
using plat::video::kCidContrastJudge;
using plat::video::kTuneMoveState;
using plat::video::kTuneTotalGain;
using plat::video::kTuningControlBase;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

constexpr auto kWait = 30s;
constexpr char kMaskFile[] = "/tmp/isp_tuning_func";
constexpr char kCounterFile[] = "/proc/za/isp/isp-w02";

std::atomic<int> job_calls[kDaemonJobSlots];

template <int N>
int counting_job(int)
{
	job_calls[N]++;
	return 0;
}

class IspDaemonTest : public IspRig {
protected:
	void SetUp() override
	{
		IspRig::SetUp();
		// Only the video-drop test publishes a counter: the job's state lives as long as
		// the process, and a missing file leaves it alone.
		std::filesystem::remove(reserved_memory_root().host_path(kCounterFile));
		for (auto &calls : job_calls)
			calls = 0;
	}

	// Lets N cycles run and waits until they did.
	void run_cycles(uint64_t n)
	{
		uint64_t target = daemon_clock::cycles() + n;
		daemon_clock::release(n);
		ASSERT_TRUE(daemon_clock::wait_cycles(target, kWait));
	}

	void write(const std::string &fixed, const std::string &text)
	{
		reserved_memory_root().write_file(fixed, text);
	}

	// The requests the tuning device saw for the contrast judge and the move-state record.
	std::vector<std::string> requests_of(const std::string &what)
	{
		std::vector<std::string> found;
		for (const std::string &line : tuning_log())
			if (line.find(what) != std::string::npos)
				found.push_back(line);
		return found;
	}
};

TEST_F(IspDaemonTest, TheJobTableTakesTenJobsOfNamesUpToNineteenCharacters)
{
	start(true);
	EXPECT_EQ(reserved_memory_root().read_file(kMaskFile), "0x00000007\n");

	EXPECT_EQ(isp_tuning_deamon_func_add("videodrop", isp_tuning_func_video_drop), 0);
	EXPECT_THAT(messages(), logs("warning: videodrop func has added!\n"));
	// The same name with another function is another job: slot 3.
	EXPECT_EQ(isp_tuning_deamon_func_add("videodrop", counting_job<3>), 0);
	EXPECT_EQ(isp_tuning_deamon_func_add("nineteen-characters", counting_job<4>), 0);
	EXPECT_EQ(isp_tuning_deamon_func_add("job5", counting_job<5>), 0);
	EXPECT_EQ(isp_tuning_deamon_func_add("twenty---characters!", counting_job<6>), -1);
	EXPECT_THAT(messages(), logs("err: name too long!\n"));
	EXPECT_EQ(isp_tuning_deamon_func_add(nullptr, counting_job<6>), -1);
	EXPECT_EQ(isp_tuning_deamon_func_add("job", nullptr), -1);
	EXPECT_EQ(isp_tuning_deamon_func_add("job6", counting_job<6>), 0);
	EXPECT_EQ(isp_tuning_deamon_func_add("job7", counting_job<7>), 0);
	EXPECT_EQ(isp_tuning_deamon_func_add("job8", counting_job<8>), 0);
	EXPECT_EQ(isp_tuning_deamon_func_add("job9", counting_job<9>), 0);
	EXPECT_EQ(isp_tuning_deamon_func_add("job10", counting_job<0>), -1);
	EXPECT_THAT(messages(), logs("err:isp deamon funcs if full!\n"));

	// Every cycle takes the mask from the file: the jobs past slot 2 wait for their bits.
	run_cycles(1);
	EXPECT_EQ(job_calls[3], 0);
	write(kMaskFile, "0x3f8\n");
	run_cycles(1);
	for (int slot = 3; slot < kDaemonJobSlots; slot++)
		EXPECT_EQ(job_calls[slot], 1) << "slot " << slot;

	// Deleting a missing job, or one under another name, changes nothing.
	messages();
	EXPECT_EQ(isp_tuning_deamon_func_del("nojob", counting_job<3>), 0);
	EXPECT_EQ(isp_tuning_deamon_func_del("job7", counting_job<3>), 0);
	EXPECT_EQ(isp_tuning_deamon_func_del("job7", counting_job<7>), 0);
	EXPECT_THAT(messages(), IsEmpty());
	run_cycles(1);
	EXPECT_EQ(job_calls[3], 2);
	EXPECT_EQ(job_calls[7], 1);
	// The freed slot takes the next job.
	EXPECT_EQ(isp_tuning_deamon_func_add("again", counting_job<0>), 0);
	run_cycles(1);
	EXPECT_EQ(job_calls[0], 1);
}

char thread_name[16];

int naming_job(int)
{
	pthread_getname_np(pthread_self(), thread_name, sizeof thread_name);
	return 0;
}

TEST_F(IspDaemonTest, TheThreadCarriesTheNameTheKernelKeeps)
{
	start(true);
	ASSERT_EQ(isp_tuning_deamon_func_add("naming", naming_job), 0);
	write(kMaskFile, "0xf\n");
	run_cycles(1);
	EXPECT_STREQ(thread_name, "isp_tuning_deam");
}

TEST_F(IspDaemonTest, WithoutTuningTheDaemonRefusesJobs)
{
	EXPECT_EQ(isp_tuning_deamon_func_add("job", counting_job<0>), -1);
	EXPECT_EQ(isp_tuning_deamon_func_del("job", counting_job<0>), -1);
	EXPECT_THAT(messages(), logs("err:not init!\n"));
	EXPECT_EQ(VOV_ISP_Tuning_SetVideoDropCallback(nullptr), -1);
}

TEST_F(IspDaemonTest, AMaskOfNoJobEndsTheThreadForGood)
{
	start(true);
	uint64_t ended = daemon_clock::threads_ended();
	write(kMaskFile, "0\n");
	run_cycles(1);
	ASSERT_TRUE(daemon_clock::wait_threads_ended(ended + 1, kWait));
	EXPECT_THAT(messages(), logs("isp_tuning_deamon_thread("));
	// No addition starts another thread until tuning goes off and on again.
	write(kMaskFile, "0xff\n");
	EXPECT_EQ(isp_tuning_deamon_func_add("late", counting_job<3>), 0);
	ASSERT_EQ(VOV_ISP_DisableTuning(), 0);
	EXPECT_EQ(daemon_clock::threads_ended(), ended + 1);
	EXPECT_EQ(job_calls[3], 0);
	ASSERT_EQ(VOV_ISP_EnableTuning(), 0);
	run_cycles(1);
}

// A job that holds its cycle until the test lets it go.
struct Gate {
	std::mutex mutex;
	std::condition_variable changed;
	bool entered = false;
	bool open = false;
};
Gate gate;

int gated_job(int)
{
	std::unique_lock lock(gate.mutex);
	gate.entered = true;
	gate.changed.notify_all();
	gate.changed.wait(lock, [] { return gate.open; });
	return 0;
}

TEST_F(IspDaemonTest, TuningOffDuringACycleEndsTheThreadOnceTheCycleIsDone)
{
	{
		std::lock_guard lock(gate.mutex);
		gate.entered = gate.open = false;
	}
	start(true);
	ASSERT_EQ(isp_tuning_deamon_func_add("gated", gated_job), 0);
	write(kMaskFile, "0xf\n");
	uint64_t cycles = daemon_clock::cycles();
	uint64_t ended = daemon_clock::threads_ended();
	daemon_clock::release(1);
	{
		std::unique_lock lock(gate.mutex);
		ASSERT_TRUE(gate.changed.wait_for(lock, kWait, [] { return gate.entered; }));
	}
	auto off = std::async(std::launch::async, [] { return VOV_ISP_DisableTuning(); });
	{
		std::lock_guard lock(gate.mutex);
		gate.open = true;
		gate.changed.notify_all();
	}
	// The thread then waits in its pause, which the stop ends: the switch returns without a
	// cycle being let go.
	EXPECT_EQ(off.get(), 0);
	EXPECT_EQ(daemon_clock::threads_ended(), ended + 1);
	EXPECT_EQ(daemon_clock::cycles(), cycles + 1);
	EXPECT_EQ(isp_tuning_deamon_deinit(), -1);
	EXPECT_THAT(messages(), logs("err: tuning deamon deinit already\n"));
}

TEST_F(IspDaemonTest, OnTheCameraClockTheStopEndsTheSecondsPause)
{
	daemon_clock::set_stepped(false);
	uint64_t cycles = daemon_clock::cycles();
	uint64_t ended = daemon_clock::threads_ended();
	start(true);
	// The first cycle runs at once; the thread then pauses for a second.
	ASSERT_TRUE(daemon_clock::wait_cycles(cycles + 1, kWait));
	ASSERT_EQ(VOV_ISP_DisableTuning(), 0);
	EXPECT_EQ(daemon_clock::threads_ended(), ended + 1);
}

std::atomic<int> drop_callbacks{0};

void count_drop()
{
	drop_callbacks++;
}

TEST_F(IspDaemonTest, AStalledCounterIsReportedThreeTimesUntilItMoves)
{
	start(true);
	drop_callbacks = 0;
	ASSERT_EQ(VOV_ISP_Tuning_SetVideoDropCallback(count_drop), 0);
	struct Reading {
		const char *counter;
		int reports; // after this reading
	};
	// The counter starts at 5 and stalls, moves to 6 at the tenth reading and stalls again. The
	// job's state outlives the test; the last reading leaves it as a fresh process has it, but
	// for the last value.
	const Reading readings[] = {
	        {"5\n", 0}, {"5\n", 0}, {"5\n", 1}, {"5\n", 1}, {"5\n", 2}, {"5\n", 2},
	        {"5\n", 3}, {"5\n", 3}, {"5\n", 3}, {"6\n", 3}, {"6\n", 3}, {"6\n", 4},
	        {"6\n", 4}, {"6\n", 5}, {"6\n", 5}, {"6\n", 6}, {"6\n", 6}, {"6\n", 6},
	};
	int n = 0;
	for (const Reading &reading : readings) {
		++n;
		write(kCounterFile, reading.counter);
		run_cycles(1);
		EXPECT_EQ(drop_callbacks.load(), reading.reports) << "reading " << n;
		int logged = 0;
		for (const std::string &message : messages())
			logged += message.find("err:video drop \n") != std::string::npos;
		EXPECT_EQ(logged, reading.reports - (n > 1 ? readings[n - 2].reports : 0))
		        << "reading " << n;
	}
	// Text that is no number is logged and changes nothing.
	write(kCounterFile, "x\n");
	run_cycles(1);
	EXPECT_THAT(messages(), logs("err:fscanf /proc/za/isp/isp-w02\n"));
	std::filesystem::remove(reserved_memory_root().host_path(kCounterFile));
	run_cycles(1);
	EXPECT_THAT(messages(), logs("err:fopen /proc/za/isp/isp-w02\n"));
	EXPECT_EQ(drop_callbacks.load(), 6);
}

TEST_F(IspDaemonTest, TheContrastJudgeGoesOutWhenTheGainChanges)
{
	start(true);
	ASSERT_EQ(VOV_ISP_Tuning_SetContrast(0x42), 0);
	struct Step {
		uint32_t gain;
		bool fails;
		const char *sent; // the request's value, or none
	};
	const Step steps[] = {
	        {0, false, nullptr},       {0x321, false, "0x32142"}, {0x321, false, nullptr},
	        {0x400, false, "0x40042"}, {0x400, true, nullptr},    {0x400, false, nullptr},
	        {0x401, false, "0x40142"},
	};
	for (const Step &step : steps) {
		tuning().set_total_gain(step.gain);
		tuning().fail_control(kTuningControlBase + kTuneTotalGain, step.fails ? EIO : 0);
		run_cycles(1);
		std::vector<std::string> sent = requests_of("S_CTRL 0x8000167");
		if (step.sent) {
			EXPECT_THAT(sent, ElementsAre(std::string("S_CTRL 0x8000167 ") + step.sent +
			                              " = 0"))
			        << "gain " << step.gain;
		} else {
			EXPECT_THAT(sent, IsEmpty()) << "gain " << step.gain;
		}
		EXPECT_EQ(VOV_ISP_Tuning_GetCachedTotalGain(), step.fails ? 0 : int32_t(step.gain));
	}
}

// The move-state record as a list of its non-zero bytes.
using Bytes = std::vector<std::pair<int, int>>;

std::vector<uint8_t> record_of(const Bytes &bytes)
{
	std::vector<uint8_t> record(112);
	for (auto [offset, value] : bytes)
		record[offset] = static_cast<uint8_t>(value);
	return record;
}

// Parameters 0..13 of the move file below: 0x10 + i.
constexpr char kMoveText[] = "10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d";

// The driver's record before: the bytes the day values are computed from, and one more.
const Bytes kDriverBefore = {{0x1a, 0x34}, {0x1b, 0x12}, {0x1c, 3},   {0x1d, 1},
                             {0x20, 200},  {0x21, 40},   {0x50, 0x77}};

const Bytes kMoveFlags = {{0x47, 1}, {0x5a, 1}, {0x5b, 1}, {0x5d, 1},
                          {0x5e, 1}, {0x63, 1}, {0x64, 1}, {0x65, 1}};

Bytes operator+(Bytes a, const Bytes &b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

class IspMoveStateTest : public IspDaemonTest {
protected:
	void start_with_move_file(const std::string &sensor_name, const std::string &text)
	{
		if (!sensor_name.empty()) {
			core().set_sensor_name(sensor_name);
			sensor_ = sim_sensor();
			std::memcpy(sensor_.name, sensor_name.c_str(), sensor_name.size() + 1);
		}
		write("/etc/sensor/" + std::string(sensor_.name) + "move.txt", text);
		start(true);
		tuning().set_record(kTuneMoveState, record_of(kDriverBefore));
	}

	std::vector<uint8_t> sent_record()
	{
		return tuning().record(kTuneMoveState).value_or(std::vector<uint8_t>{});
	}
};

TEST_F(IspMoveStateTest, ByDayTheDayValuesGoOutAndTheOldOnesComeBack)
{
	start_with_move_file("", kMoveText);
	ASSERT_EQ(VOV_ISP_Tuning_EnableMovestate(), 0);
	// 0x2b: 200 * 3 / (40 * 1 / 30) + 1 = 601, low byte 0x59; 0x1a: 3 * 0x1234 / 5 = 0x0aec.
	Bytes day = {{0x0a, 1},    {0x0b, 1},    {0x46, 1},    {0x52, 1},    {0x62, 1},
	             {0x23, 0x17}, {0x24, 0x16}, {0x26, 0x1b}, {0x27, 0x1a}, {0x2c, 0x13},
	             {0x2d, 0x12}, {0x2e, 0x10}, {0x2b, 0x59}, {0x1a, 0xec}, {0x1b, 0x0a}};
	EXPECT_EQ(sent_record(), record_of(day + kMoveFlags));

	ASSERT_EQ(VOV_ISP_Tuning_DisableMovestate(), 0);
	Bytes restore = {{0x46, 1}, {0x52, 1}};
	EXPECT_EQ(sent_record(), record_of(kDriverBefore + restore + kMoveFlags));
	EXPECT_THAT(messages(),
	            logs("VOV_Encoder_RequestIDR: Encoder Channel0 hasn't been created\n"));
}

TEST_F(IspMoveStateTest, ByNightTheNightValuesGoOut)
{
	start_with_move_file("", kMoveText);
	ASSERT_EQ(VOV_ISP_Tuning_SetISPRunningMode(1), 0);
	ASSERT_EQ(VOV_ISP_Tuning_EnableMovestate(), 0);
	Bytes night = {{0x0b, 1},    {0x23, 0x19}, {0x24, 0x18}, {0x26, 0x1d},
	               {0x27, 0x1c}, {0x2c, 0x15}, {0x2d, 0x14}, {0x2e, 0x11}};
	EXPECT_EQ(sent_record(), record_of(night + kMoveFlags));

	// By day again the saved night record does not go back.
	ASSERT_EQ(VOV_ISP_Tuning_SetISPRunningMode(0), 0);
	tuning_log();
	ASSERT_EQ(VOV_ISP_Tuning_DisableMovestate(), 0);
	EXPECT_THAT(requests_of("TUNE set 0x2c"), IsEmpty());
	EXPECT_THAT(messages(), logs("Encoder Channel0 hasn't been created\n"));
}

TEST_F(IspMoveStateTest, ASmallDivisorLeavesItsByteAtZero)
{
	start_with_move_file("", kMoveText);
	// 29 * 1 / 30 is 0.
	tuning().set_record(kTuneMoveState, record_of({{0x1d, 1}, {0x20, 200}, {0x21, 29}}));
	ASSERT_EQ(VOV_ISP_Tuning_EnableMovestate(), 0);
	std::vector<uint8_t> sent = sent_record();
	ASSERT_EQ(sent.size(), 112u);
	EXPECT_EQ(sent[0x2b], 0);
	EXPECT_EQ(sent[0x23], 0x17);
}

TEST_F(IspMoveStateTest, DisableWithoutEnableSendsTheFlagsOnlyByDay)
{
	start_with_move_file("", kMoveText);
	ASSERT_EQ(VOV_ISP_Tuning_DisableMovestate(), 0);
	Bytes flags = {{0x46, 1}, {0x52, 1}};
	EXPECT_EQ(sent_record(), record_of(flags + kMoveFlags));

	ASSERT_EQ(VOV_ISP_Tuning_SetISPRunningMode(1), 0);
	tuning_log();
	ASSERT_EQ(VOV_ISP_Tuning_DisableMovestate(), 0);
	EXPECT_THAT(requests_of("TUNE set 0x2c"), IsEmpty());
}

TEST_F(IspMoveStateTest, TheMoveFileOfALongSensorNameIsRead)
{
	const std::string name = "a-twenty-char-sensor";
	ASSERT_EQ(name.size(), 20u);
	start_with_move_file(name, "01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e");
	ASSERT_EQ(VOV_ISP_Tuning_SetISPRunningMode(1), 0);
	ASSERT_EQ(VOV_ISP_Tuning_EnableMovestate(), 0);
	std::vector<uint8_t> sent = sent_record();
	ASSERT_EQ(sent.size(), 112u);
	EXPECT_EQ(sent[0x23], 0x0a);
	EXPECT_EQ(sent[0x2e], 0x02);
}

TEST_F(IspMoveStateTest, AShortMoveFileSetsWhatItHolds)
{
	start_with_move_file("", "21 22 zz");
	ASSERT_EQ(VOV_ISP_Tuning_SetISPRunningMode(1), 0);
	ASSERT_EQ(VOV_ISP_Tuning_EnableMovestate(), 0);
	Bytes night = {{0x0b, 1}, {0x2e, 0x22}};
	EXPECT_EQ(sent_record(), record_of(night + kMoveFlags));
}

TEST_F(IspMoveStateTest, FailuresAfterThePreconditionsStillReturnZero)
{
	EXPECT_EQ(VOV_ISP_Tuning_EnableMovestate(), -1);
	EXPECT_EQ(VOV_ISP_Tuning_DisableMovestate(), -1);
	EXPECT_THAT(messages(), logs("get_ispdev error !\n"));
	start_with_move_file("", kMoveText);
	tuning().fail_control(kTuningControlBase + kTuneMoveState, EIO);
	EXPECT_EQ(VOV_ISP_Tuning_EnableMovestate(), 0);
	EXPECT_EQ(VOV_ISP_Tuning_DisableMovestate(), 0);
	EXPECT_THAT(messages(), logs("VOV_ISP_Tuning_EnableMovestate("));
	tuning().fail_control(kTuningControlBase + plat::video::kTuneRunningMode, EIO);
	EXPECT_EQ(VOV_ISP_Tuning_EnableMovestate(), 0);
	EXPECT_EQ(VOV_ISP_Tuning_DisableMovestate(), 0);
	EXPECT_THAT(messages(), logs("VOV_ISP_Tuning_GetISPRunningMode is failed!\n"));
}

// Jobs come and go and tuning goes off and on while cycles run back to back. A cycle that finds
// no job ends the thread for good, so no job comes or goes while tuning goes on: the churn's
// job alone in the table could meet a cycle.
TEST_F(IspDaemonTest, JobsAndTuningChangeWhileCyclesRun)
{
	start(true);
	// Without a counter file the video-drop job would log every cycle.
	ASSERT_EQ(isp_tuning_deamon_func_del("videodrop", isp_tuning_func_video_drop), 0);
	daemon_clock::release(1u << 30);
	std::shared_mutex enabling;
	struct Churn {
		std::atomic<bool> done{false};
		std::thread thread;
		~Churn()
		{
			done = true;
			thread.join();
		}
	} churn;
	churn.thread = std::thread([&] {
		for (int i = 0; !churn.done; i++) {
			std::shared_lock lock(enabling);
			isp_tuning_deamon_func_add("churn", counting_job<5>);
			isp_tuning_deamon_func_del("churn", counting_job<5>);
			VOV_ISP_Tuning_SetVideoDropCallback(i % 2 ? count_drop : nullptr);
		}
	});
	for (int round = 0; round < 20; round++) {
		uint64_t cycles = daemon_clock::cycles();
		ASSERT_TRUE(daemon_clock::wait_cycles(cycles + 2, kWait)) << "round " << round;
		ASSERT_EQ(VOV_ISP_DisableTuning(), 0);
		std::lock_guard lock(enabling);
		ASSERT_EQ(VOV_ISP_EnableTuning(), 0);
		ASSERT_EQ(isp_tuning_deamon_func_del("videodrop", isp_tuning_func_video_drop), 0);
	}
}

} // namespace
} // namespace zercam::test
