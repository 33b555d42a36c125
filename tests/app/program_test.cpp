// The maintenance program as a process: wifisim and mediasim run in this test process, the program
// runs in a temporary root and working directory with the simulated sound device, and each case
// reads back what the chip, the media service and the sound device saw.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/target_program.h"
#include "tests/support/temp_root.h"
#include "tools/mediasim/media_handlers.h"
#include "tools/mediasim/service.h"
#include "tools/wifisim/sha256.h"
#include "tools/wifisim/wifisim.h"

namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

constexpr const char *kVersion = "ZW-9.8.7";
constexpr signed char kVersionReplyCode = 18;
const std::string kStartupLine =
        "[upg]: ZER3861 Cam Init>>>>>>>>>>build time:Mar  9 2021 09:42:51. Ver:";

struct ProgramRun {
	int status = -1;
	std::string output;
	std::chrono::duration<double> took{};
};

std::vector<std::string> lines_of(const std::string &text)
{
	std::vector<std::string> lines;
	std::istringstream in(text);
	for (std::string line; std::getline(in, line);)
		lines.push_back(line);
	return lines;
}

class ProgramTest : public testing::Test {
protected:
	void SetUp() override
	{
		// The program's queues and semaphores live in this private namespace, so what it
		// leaves behind is seen and nothing of another test's is.
		ASSERT_EQ(unshare(CLONE_NEWIPC), 0);
		std::filesystem::create_directories(cwd_);
		wifi_->replies().set("cmd_get_version", {kVersionReplyCode, kVersion, 0ms});
		ASSERT_TRUE(wifi_->start());
	}

	void start_media_service()
	{
		handlers_.install(media_);
		ASSERT_TRUE(media_.start());
		ASSERT_TRUE(media_.wait_serving(5s));
	}

	// Runs PROGRAM in the test's root and working directory and collects what it printed.
	ProgramRun run(const char *program = ZERCAM_PROGRAM)
	{
		int output[2];
		EXPECT_EQ(pipe2(output, O_CLOEXEC), 0);
		// The test's own environment goes along (an emulator finds its libraries through
		// it), with the program's root and simulation in place of any the test had.
		std::vector<std::string> settings = {"ZERCAM_ROOT=" + root_.path(), "ZERCAM_SIM=1",
		                                     "ZERCAM_SIM_DSP_LOG=" + dsp_log_};
		for (char **entry = environ; *entry; entry++)
			if (std::string_view(*entry).rfind("ZERCAM_", 0) != 0)
				settings.emplace_back(*entry);
		std::vector<char *> env;
		for (auto &setting : settings)
			env.push_back(setting.data());
		env.push_back(nullptr);
		zercam::test::TargetCommand command(program);

		auto start = std::chrono::steady_clock::now();
		pid_t pid = fork();
		if (pid == 0) {
			if (chdir(cwd_.c_str()) != 0 || dup2(output[1], STDOUT_FILENO) < 0 ||
			    dup2(output[1], STDERR_FILENO) < 0)
				_exit(127);
			execve(command.path(), command.argv(), env.data());
			_exit(127);
		}
		close(output[1]);
		ProgramRun result;
		char buf[4096];
		for (ssize_t n; (n = read(output[0], buf, sizeof buf)) > 0;)
			result.output.append(buf, static_cast<size_t>(n));
		close(output[0]);
		int status = 0;
		EXPECT_EQ(waitpid(pid, &status, 0), pid);
		result.took = std::chrono::steady_clock::now() - start;
		result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
		return result;
	}

	std::vector<std::string> sound_device_events() const
	{
		std::vector<std::string> events;
		std::ifstream in(dsp_log_);
		for (std::string time, line; in >> time && std::getline(in, line);)
			events.push_back(line.substr(1));
		return events;
	}

	std::vector<std::string> media_requests()
	{
		std::vector<std::string> requests;
		for (const auto &entry : media_.journal().entries()) {
			char text[32];
			std::snprintf(text, sizeof text, "%s %u",
			              entry.code == 1   ? "create"
			              : entry.code == 2 ? "destroy"
			                                : "other",
			              entry.chn_type);
			requests.push_back(text);
		}
		return requests;
	}

	zercam::test::TempRoot root_;
	std::string cwd_ = root_.path() + "/cwd";
	std::string dsp_log_ = root_.path() + "/dsp.log";
	std::optional<wifisim::WifiSim> wifi_{std::in_place};
	mediasim::Service media_;
	mediasim::MediaHandlers handlers_;
};

TEST_F(ProgramTest, WithoutFirmwareTheChipIsRebooted)
{
	start_media_service();
	ProgramRun result = run();

	EXPECT_EQ(result.status, 0) << result.output;
	EXPECT_GE(result.took, 2.1s);
	EXPECT_THAT(lines_of(result.output), testing::Contains(kStartupLine + kVersion));
	// One line: the trace printer ends it, the program adds no second line end.
	EXPECT_THAT(result.output, Not(HasSubstr(kStartupLine + kVersion + "\n\n")));
	ASSERT_TRUE(wifi_->wait_for_received(2, 1s));
	EXPECT_THAT(wifi_->received(), ElementsAre("cmd_get_version||", "cmd_soft_reboot||"));

	media_.stop();
	EXPECT_THAT(media_requests(),
	            ElementsAre("create 0", "create 4", "destroy 0", "destroy 4"));
	for (unsigned type = 0; type < 7; type++)
		EXPECT_EQ(handlers_.outstanding(type), 0u) << type;

	// Audio output set up as the client library asks, then one silent period, the drain and
	// the stop at exit.
	EXPECT_THAT(sound_device_events(),
	            ElementsAre("open", "rate 16000", "channels 1", "format 16", "enable 1",
	                        "gain 28", "write 1280 took 1280", "sync 0", "disable 1", "close"));
	for (const char *line :
	     {"Audio Out GetPubAttr samplerate:16000", "Audio Out GetVol    vol:60",
	      "Audio Out GetGain    gain : 28", "Create System success", "clientSystem:chnId=0"})
		EXPECT_THAT(result.output, HasSubstr(line));
}

TEST_F(ProgramTest, FirmwareFileIsStreamedToTheChip)
{
	std::string image(100 * 1024, '\0');
	std::mt19937 random(7);
	for (char &byte : image)
		byte = static_cast<char>(random());
	std::ofstream(cwd_ + "/WIFI.bin", std::ios::binary) << image;
	start_media_service();

	ProgramRun result = run();

	EXPECT_EQ(result.status, 0) << result.output;
	auto report = wifi_->wait_for_upgrade(1, 5s);
	ASSERT_TRUE(report);
	EXPECT_EQ(report->sha256, wifisim::sha256_hex(image));
	EXPECT_EQ(report->bytes, image.size());
	EXPECT_EQ(report->frames, (image.size() + 199) / 200);

	auto received = wifi_->received();
	ASSERT_EQ(received.size(), 3 + report->frames);
	EXPECT_EQ(received.front(), "cmd_get_version||");
	EXPECT_EQ(received[1], "cmd_upg||start_upg||");
	EXPECT_EQ(received.back(), "cmd_upg||end_upg||");
	EXPECT_THAT(received, Not(testing::Contains("cmd_soft_reboot||")));
}

TEST_F(ProgramTest, FailedUpgradeShutsDownAndThenExitsWithOne)
{
	std::ofstream(cwd_ + "/WIFI.bin", std::ios::binary) << std::string(1000, 'x');
	start_media_service();
	wifi_.reset();

	ProgramRun result = run();

	EXPECT_EQ(result.status, 1) << result.output;
	EXPECT_GE(result.took, 2.0s);
	const auto lines = lines_of(result.output);
	EXPECT_THAT(lines, testing::Contains("upg relay not listening, upgrade stopped"));
	EXPECT_THAT(lines, Not(testing::Contains("end zer3861 upg")));
	media_.stop();
	EXPECT_THAT(media_requests(),
	            ElementsAre("create 0", "create 4", "destroy 0", "destroy 4"));
}

TEST_F(ProgramTest, SilentChipStillGivesTheStartupLine)
{
	wifi_->replies().silence("cmd_get_version");
	start_media_service();

	ProgramRun result = run();

	EXPECT_EQ(result.status, 0) << result.output;
	EXPECT_GE(result.took, 2.2s);
	EXPECT_THAT(lines_of(result.output), testing::Contains(kStartupLine + "(none)"));
	ASSERT_TRUE(wifi_->wait_for_received(2, 1s));
	EXPECT_EQ(wifi_->received().back(), "cmd_soft_reboot||");
}

TEST_F(ProgramTest, AbsentMediaServiceIsReportedAndTheRunCompletes)
{
	// The key file is there, the service never answers.
	root_.write_file("/etc/init.d/rcS", "");

	ProgramRun result = run();

	EXPECT_EQ(result.status, 0) << result.output;
	auto lines = lines_of(result.output);
	for (const char *line :
	     {"VOV_Sync_Create(1) client failed", "VOV_Sync_Client_ChannelCreate(0) failed"})
		EXPECT_THAT(lines, testing::Contains(line)) << result.output;
	// Audio output was never set up, so the shut-down has none to take down.
	for (const char *line : {"VOV_AO_FlushChnBuf error", "Audio channel disable error",
	                         "Audio device disable error"})
		EXPECT_THAT(lines, Not(testing::Contains(line))) << result.output;
	EXPECT_THAT(lines, testing::Contains(kStartupLine + kVersion));
	// Audio output never started, so the sound device was never opened.
	EXPECT_FALSE(std::filesystem::exists(dsp_log_));
	// Nothing of the program outlives it in this namespace's System V tables.
	for (const char *kind : {"msg", "sem", "shm"}) {
		std::ifstream table(std::string("/proc/sysvipc/") + kind);
		std::string header, object;
		std::getline(table, header);
		EXPECT_FALSE(std::getline(table, object)) << kind << ": " << object;
	}
}

TEST_F(ProgramTest, RefusedSupportLibraryStartDoesNothing)
{
	start_media_service();

	ProgramRun result = run(ZERCAM_PROGRAM_REFUSING_START);

	EXPECT_EQ(result.status, 255);
	EXPECT_EQ(result.output, "");
	EXPECT_FALSE(wifi_->wait_for_received(1, 300ms));
	EXPECT_TRUE(media_.journal().entries().empty());
	EXPECT_FALSE(std::filesystem::exists(dsp_log_));
}

} // namespace
