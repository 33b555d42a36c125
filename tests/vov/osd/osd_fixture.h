// A fresh OSD device for each test over the board of the process, and what tests of regions and
// groups read back from it. The image-processing unit's records come before the frame records,
// whose header defines some of their names as macros.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/vov/core/module/system_modules.h"
#include "src/vov/osd/ipu.h"
#include "src/vov/osd/osd_state.h"
#include "src/vov/osd/osd_timestamps.h"
#include "tests/support/osd_board.h"
#include "vov_osd.h"

namespace vov::osd {

class OsdFixture : public testing::Test {
protected:
	void SetUp() override
	{
		zercam::test::osd_board();
		ASSERT_EQ(vov::OSDInit(), 0);
		zercam::test::osd_board().mark_log();
	}
	void TearDown() override { vov::OSDExit(); }

	static std::vector<std::string> messages() { return zercam::test::osd_board().messages(); }
	static void mark_log() { zercam::test::osd_board().mark_log(); }
	static OSDContext &ctx() { return *osd_context(); }

	// Blocks the pool holds for regions and staging.
	static int busy_blocks(int pool = 0)
	{
		int n = 0;
		for (const OSDMemNode *node = ctx().osd_mem[pool]->busy_list.head; node;
		     node = node->next)
			n++;
		return n;
	}
};

// An attribute record that passes as the pointer the calls take.
struct Rgn : OSDRgnAttr {
	operator const OSDRgnAttr *() const { return this; }
};

// An attribute record of TYPE over the corners (X0, Y0)-(X1, Y1).
inline Rgn rgn(uint32_t type, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t format = 17,
               uintptr_t data = 0)
{
	Rgn attr{};
	attr.type = type;
	attr.x0 = x0;
	attr.y0 = y0;
	attr.x1 = x1;
	attr.y1 = y1;
	attr.pixel_format = format;
	attr.data = data;
	return attr;
}

} // namespace vov::osd
