/*
 * Checks that the clock request codes, re-encoded for the MIPS target, equal the fixed codes
 * listed here, and that each host code carries the expected record size.
 */
#include <gtest/gtest.h>

#include "platform/rtc_requests.h"
#include "tests/support/mips_ioctl.h"

namespace {

TEST(RtcRequests, MatchTheTargetEncoding)
{
	using namespace plat::rtc;
	constexpr uint32_t kTargetRecordSize = 36; // nine 32-bit ints on the camera too
	struct Case {
		const char *name;
		unsigned long host;
		uint32_t size;
		uint32_t target;
	} cases[] = {
	        {"RTC_RD_TIME", kRtcRdTime, kTargetRecordSize, 0x40247009},
	        {"RTC_SET_TIME", kRtcSetTime, kTargetRecordSize, 0x8024700A},
	        {"RTC_ALM_READ", kRtcAlmRead, kTargetRecordSize, 0x40247008},
	        {"RTC_ALM_SET", kRtcAlmSet, kTargetRecordSize, 0x80247007},
	        {"RTC_AIE_ON", kRtcAieOn, 0, 0x20007001},
	        {"RTC_AIE_OFF", kRtcAieOff, 0, 0x20007002},
	};
	for (const auto &c : cases) {
		EXPECT_EQ(zercam::test::mips_request(c.host, c.size), c.target) << c.name;
		// For RTC_RD_TIME the size 36 is the 0x24 in 0x40247009; the alarm switches carry no
		// record, hence 0.
		EXPECT_EQ(_IOC_SIZE(c.host), c.size) << c.name;
	}
}

} // namespace
