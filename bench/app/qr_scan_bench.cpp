// One QR-code scan of a 640x360 frame showing one code, through Qv_QRCodeScan against mediasim in a
// second process (start, fetch, read in place, release, stop), stated against the reader alone:
// zbar_scan_image with the same settings over the same picture, in this process.
#include <benchmark/benchmark.h>

#include <zbar.h>

#include <fcntl.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/support/baseline.h"
#include "bench/support/served_client.h"
#include "qv_qrcode.h"
#include "tools/mediasim/media_handlers.h"
#include "tools/mediasim/qr_picture.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;
const std::string kText = "WIFI:S:home-net;T:WPA;P:secret-42;;";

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
	mediasim::MediaOptions options;
	options.frame_width = kWidth;
	options.frame_height = kHeight;
	options.frame_picture = mediasim::qr_picture(kWidth, kHeight, {kText});
	zercam::bench::ServedClient client(options);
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
