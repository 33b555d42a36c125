// The QR-code scan of scenes as a camera meets them: each row's outcome is fixed here, so the host
// build and the camera's (under emulation) read the same text or refuse the same code.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <thread>

#include "app/wifi/wifi_reply_state.h"
#include "tests/app/qr_scan_fixture.h"
#include "tests/app/qr_scenes.h"

namespace {

using mediasim::QrCorrection;
using qv_test::kHeight;
using qv_test::kWidth;
using qv_test::QrScanTest;
using qv_test::QrScene;
using qv_test::ScanRun;
using testing::HasSubstr;
using testing::Not;

const std::string kWifi = "WIFI:S:home-net;T:WPA;P:secret-42;;";

// 1,000 bytes of every value but NUL, which the scan skips (a case of its own).
std::string random_bytes()
{
	std::mt19937 draws(1000);
	std::string bytes(1000, '\0');
	for (auto &byte : bytes)
		byte = static_cast<char>(1 + draws() % 255);
	return bytes;
}

// Three module rows of the drawing's four pixels across the code's middle: more than level M
// restores (two already are), less than level H does (four are not).
constexpr int kSmudgeRows = 12;

struct SceneRow {
	const char *name;
	QrScene scene;
	int buffer;
	// Empty: no code is taken, and the scan goes on until the chip's push.
	std::optional<std::string> read;
};

TEST_F(QrScanTest, ScenesReadTheSameOnEveryBuild)
{
	const std::string bytes = random_bytes();
	SceneRow rows[] = {
	        {"turned 17 degrees", QrScene(kWidth, kHeight, {kWifi}).turned(17), 256, kWifi},
	        {"turned 90 degrees", QrScene(kWidth, kHeight, {kWifi}).turned(90), 256, kWifi},
	        {"Gaussian noise, sigma 25", QrScene(kWidth, kHeight, {kWifi}).noisy(25, 7), 256,
	         kWifi},
	        {"low contrast, 110 on 140", QrScene(kWidth, kHeight, {kWifi}).recoloured(110, 140),
	         256, kWifi},
	        {"two codes, only the second fits",
	         QrScene(kWidth, kHeight, {std::string(40, 'L'), "second"}), 32, "second"},
	        {"level H, smudged across the middle",
	         QrScene(kWidth, kHeight, {kWifi}, QrCorrection::high).smudged(kSmudgeRows), 256,
	         kWifi},
	        {"level M, the same smudge", QrScene(kWidth, kHeight, {kWifi}).smudged(kSmudgeRows),
	         256, std::nullopt},
	        {"1,000 random bytes", QrScene(kWidth, kHeight, {bytes}), 1001, bytes},
	        {"1,000 random bytes, a buffer one short", QrScene(kWidth, kHeight, {bytes}), 1000,
	         std::nullopt},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		show_picture(row.scene.picture(), row.scene.width(), row.scene.height());
		std::jthread pusher;
		if (!row.read)
			pusher = after_fetches(3, [] { qv::wifi_netcfg_offer("pushed"); });
		ScanRun run = scan(row.buffer);
		EXPECT_EQ(run.result, 0);
		EXPECT_EQ(run.text, row.read.value_or("pushed"));
		if (row.read)
			EXPECT_THAT(run.printed, HasSubstr("Get QRCode=" + *row.read));
		else
			EXPECT_THAT(run.printed, Not(HasSubstr("Get QRCode")));
		pusher = {};
		expect_balanced();
		TearDown();
		SetUp();
	}
}

} // namespace
