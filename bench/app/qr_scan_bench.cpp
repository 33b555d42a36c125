// One QR-code scan of a 640x360 frame showing one code, through Qv_QRCodeScan against mediasim in a
// second process (start, fetch, read in place, release, stop), stated against the reader alone:
// zbar_scan_image with the same settings over the same picture, in this process.
#include <benchmark/benchmark.h>

#include <zbar.h>

#include <fcntl.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/support/baseline.h"
#include "qv_qrcode.h"
#include "tools/mediasim/media_handlers.h"
#include "tools/mediasim/qr_picture.h"
#include "tools/mediasim/service.h"
#include "vov_sync.h"

namespace {

constexpr int kSystem = 0;
constexpr int kFrames = 4;
constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr uint64_t kJournalBytes = 1u << 20;
const std::string kText = "WIFI:S:home-net;T:WPA;P:secret-42;;";

// mediasim serving frames that show the code, in a child process, and this process's client with
// the system and frame channels.
class ServedClient {
public:
	ServedClient()
	{
		root_ = std::filesystem::temp_directory_path() /
		        ("zercam-qr-bench-" + std::to_string(getpid()));
		std::filesystem::create_directories(root_ / "etc/init.d");
		std::ofstream(root_ / "etc/init.d/rcS") << "#!/bin/sh\n";
		setenv("ZERCAM_ROOT", root_.c_str(), 1);
		child_ = fork();
		if (child_ == 0) {
			zercam::bench::pin_to_run_cpu();
			sigset_t stop;
			sigemptyset(&stop);
			sigaddset(&stop, SIGTERM);
			pthread_sigmask(SIG_BLOCK, &stop, nullptr);
			mediasim::MediaOptions options;
			options.frame_width = kWidth;
			options.frame_height = kHeight;
			options.frame_picture = mediasim::qr_picture(kWidth, kHeight, {kText});
			mediasim::MediaHandlers handlers(options);
			mediasim::Service service;
			if (!service.journal().stream_to(root_ / "journal", kJournalBytes))
				_exit(1);
			handlers.install(service);
			if (!service.start())
				_exit(1);
			int signal = 0;
			sigwait(&stop, &signal);
			service.stop();
			_exit(0);
		}
		ready_ = child_ > 0 && VOV_Sync_Client_Create() == 0 &&
		         VOV_Sync_Client_ChannelCreate(kSystem, kSystem, nullptr, nullptr) == 0 &&
		         VOV_Sync_Client_ChannelCreate(kFrames, kFrames, nullptr, nullptr) == 0;
	}
	~ServedClient()
	{
		VOV_Sync_Client_ChannelDestroy(kFrames);
		VOV_Sync_Client_ChannelDestroy(kSystem);
		VOV_Sync_Client_Destory();
		if (child_ > 0) {
			kill(child_, SIGTERM);
			waitpid(child_, nullptr, 0);
		}
		std::filesystem::remove_all(root_);
	}

	bool ready() const { return ready_; }

private:
	std::filesystem::path root_;
	pid_t child_ = -1;
	bool ready_ = false;
};

void BM_ZbarScanImage(benchmark::State &state)
{
	std::vector<unsigned char> luma(size_t{kWidth} * kHeight);
	if (!zercam::bench::require(state, mediasim::draw_qr_codes(luma, kWidth, kHeight, {kText}),
	                            "picture not drawn"))
		return;
	zbar::zbar_image_scanner_t *scanner = zbar::zbar_image_scanner_create();
	zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
	zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
	zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_BINARY, 1);
	for (auto _ : state) {
		zbar::zbar_image_t *image = zbar::zbar_image_create();
		zbar::zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
		zbar::zbar_image_set_size(image, kWidth, kHeight);
		zbar::zbar_image_set_data(image, luma.data(), luma.size(), nullptr);
		const bool read =
		        zbar::zbar_scan_image(scanner, image) == 1 &&
		        kText == zbar::zbar_symbol_get_data(zbar::zbar_image_first_symbol(image));
		zbar::zbar_image_destroy(image);
		if (!zercam::bench::require(state, read, "code not read"))
			break;
	}
	zbar::zbar_image_scanner_destroy(scanner);
}
BENCHMARK(BM_ZbarScanImage)->UseRealTime();

void BM_QrCodeScan(benchmark::State &state)
{
	ServedClient client;
	if (!zercam::bench::require(state, client.ready(), "no media service"))
		return;
	// The scan prints each code it reads: into /dev/null while timed, not into the report.
	std::fflush(stdout);
	const int report = dup(STDOUT_FILENO);
	const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
	dup2(null, STDOUT_FILENO);
	char text[256];
	for (auto _ : state) {
		const bool read = Qv_QRCodeScan(text, sizeof text) == 0 && kText == text;
		if (!zercam::bench::require(state, read, "code not returned"))
			break;
	}
	std::fflush(stdout);
	dup2(report, STDOUT_FILENO);
	close(report);
	close(null);
	zercam::bench::compare_to(state, "BM_ZbarScanImage/real_time");
}
BENCHMARK(BM_QrCodeScan)->UseRealTime();

// System V keys are global: the benchmark runs in an IPC namespace of its own when it can.
const bool g_private_ipc = unshare(CLONE_NEWIPC) == 0;

} // namespace
