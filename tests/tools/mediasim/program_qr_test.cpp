// mediasim's QR frames as the client library's scan reads them: built only where the library has
// the scan.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "qv_qrcode.h"
#include "tests/support/child_deadline.h"
#include "tests/tools/mediasim/program_run.h"

namespace {

using namespace std::chrono_literals;
using zercam::test::holds;

TEST(MediasimServing, TheFramesShowTheQrCodesAskedFor)
{
	mediasim_test::as_client_of(
	        [](const std::string &) {
		        return std::vector<std::string>{"--frame-size", "640x360", "--qr",
		                                        "WIFI:S:zercam;P:42;;"};
	        },
	        [](pid_t, const std::string &) {
		        char text[64] = {};
		        return holds(Qv_QRCodeScan(text, sizeof text) == 0, "no code found") &&
		               holds(std::strcmp(text, "WIFI:S:zercam;P:42;;") == 0,
		                     "another code found");
	        },
	        60s);
}

} // namespace
