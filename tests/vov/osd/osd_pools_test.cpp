// Pool requests before start-up: their refusals and counts, OSDInit building nothing once they
// were made, and requests after OSDExit.
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "src/vov/core/module/system_modules.h"
#include "src/vov/osd/ipu.h"
#include "src/vov/osd/osd_state.h"
#include "tests/support/capture.h"
#include "tests/support/osd_board.h"
#include "vov_osd.h"

namespace vov::osd {
namespace {

using testing::Contains;
using testing::HasSubstr;
using zercam::test::osd_board;

std::vector<std::string> osd_messages()
{
	return osd_board().messages();
}

// One process, one story: the pools exist from the first request on.
TEST(OsdPools, RequestsRefusalsInitAndExit)
{
	osd_board().mark_log();
	EXPECT_EQ(VOV_OSD_MemPoolRequest(4, 65536, "pool4"), -1);
	EXPECT_THAT(osd_messages(), Contains(HasSubstr(":poolID error,request pooID is 4\n")));
	EXPECT_EQ(gosd_pools(), nullptr) << "a refused id creates nothing";

	// More than the reserved memory: counted, pool not set, no device.
	osd_board().mark_log();
	EXPECT_EQ(VOV_OSD_MemPoolRequest(2, 64 << 20, "pool2"), -1);
	ASSERT_NE(gosd_pools(), nullptr);
	EXPECT_EQ(gosd_pools()->request_count, 1);
	EXPECT_EQ(gosd_pools()->pool_set[2], 0);
	EXPECT_THAT(osd_messages(), Contains("VOV_Alloc(67108864) failed\n"));
	EXPECT_THAT(osd_messages(), Contains("alloc_osd_pool failed!\n"));
	EXPECT_THAT(osd_messages(), Contains(HasSubstr(":request osd pool count 1 \n")));
	EXPECT_EQ(osd_context(), nullptr);
	EXPECT_EQ(vov::OSDInit(), 0) << "requests were made: the start-up builds nothing";
	EXPECT_EQ(osd_context(), nullptr);

	EXPECT_EQ(VOV_OSD_MemPoolRequest(1, 65536, "pool1"), 0);
	ASSERT_NE(osd_context(), nullptr);
	EXPECT_EQ(osd_context()->device->dev_id, 4);
	ASSERT_NE(osd_context()->osd_mem[1], nullptr);
	EXPECT_EQ(osd_context()->osd_mem[1]->base, osd_state().pool_mem[1].vaddr);
	EXPECT_EQ(osd_context()->freerlist.tail->handle, 511);
	osd_board().mark_log();
	EXPECT_EQ(VOV_OSD_MemPoolRequest(1, 65536, "pool1"), -1);
	EXPECT_THAT(osd_messages(), Contains(HasSubstr(":mem pool already set\n")));
	EXPECT_EQ(gosd_pools()->request_count, 2);
	EXPECT_EQ(osd_pools_requested(), 1);

	// A pic_rmem region takes the pool of the group its handle was last registered in.
	gosd_pools()->sign[5].group = 1;
	gosd_pools()->cur_handle = 5;
	EXPECT_EQ(osd_mem_pool_select(), 1);
	osd_board().mark_log();
	gosd_pools()->cur_handle = 6;
	EXPECT_EQ(osd_mem_pool_select(), 0);
	EXPECT_THAT(osd_messages(),
	            Contains(HasSubstr(",gosd_pools->sign[handle]->group error\n")));
	gosd_pools()->sign[5].group = -1;

	// The current group's pool translates; group 1 holds pool 1.
	gosd_pools()->cur_group = 1;
	uintptr_t inside = osd_state().pool_mem[1].vaddr + 4096;
	EXPECT_EQ(osd_virt_to_phys(inside), VOV_Virt_to_Phys(inside));
	gosd_pools()->cur_group = 0;

	// Pool 0 was never set up: the unit has no staging memory, so a conversion skips the flush
	// and succeeds, and the never-requested pool refuses allocations.
	osd_board().ipu().set_record_only(true);
	EXPECT_EQ(ipu_nv12_to_fmt1(0x2f10000, 0x2f80000, 64, 32), 0);
	EXPECT_TRUE(osd_board().ipu().flushes().empty());
	EXPECT_EQ(OSD_mem_alloc(osd_staging_pool(0), 16), nullptr);
	std::string out = zercam::test::printed_by([] { ipu_deinit(); });
	EXPECT_EQ(out, "");

	EXPECT_EQ(vov::OSDExit(), 0);
	EXPECT_EQ(osd_context(), nullptr);
	EXPECT_EQ(osd_state().pool_mem[1].vaddr, 0u);
	EXPECT_EQ(gosd_pools()->pool_set[1], 0);

	// After the exit a request sets up a new device.
	EXPECT_EQ(VOV_OSD_MemPoolRequest(1, 65536, "pool1"), 0);
	ASSERT_NE(osd_context(), nullptr);
	EXPECT_EQ(gosd_pools()->request_count, 3);
	EXPECT_EQ(vov::OSDExit(), 0);
}

int busy_blocks(int pool)
{
	int n = 0;
	for (const OSDMemNode *node = osd_context()->osd_mem[pool]->busy_list.head; node;
	     node = node->next)
		n++;
	return n;
}

OSDRgnAttr rmem_attr()
{
	OSDRgnAttr attr{};
	attr.type = 6;
	attr.x1 = attr.y1 = 3;
	attr.pixel_format = 17;
	return attr;
}

// Pool 1 set up (again, after the story above), pool 0 never.
TEST(OsdPools, EachRegionTakesThePoolOfItsOwnHandleAndGivesItBackThere)
{
	osd_board();
	ASSERT_EQ(VOV_OSD_MemPoolRequest(1, 65536, "pool1"), 0);
	ASSERT_NE(osd_context(), nullptr);
	OSDRgnAttr rmem = rmem_attr();
	int h = VOV_OSD_CreateRgn(nullptr);
	int elsewhere = VOV_OSD_CreateRgn(nullptr);
	ASSERT_EQ(VOV_OSD_RegisterRgn(h, 1, nullptr), 0);
	ASSERT_EQ(VOV_OSD_RegisterRgn(elsewhere, 0, nullptr), 0);
	ASSERT_EQ(VOV_OSD_SetRgnAttr(h, &rmem), 0);
	EXPECT_EQ(busy_blocks(1), 1);

	// Group 0's pool was never requested: the allocation fails and the region stays as it is.
	osd_board().mark_log();
	EXPECT_EQ(VOV_OSD_SetRgnAttr(elsewhere, &rmem), -1);
	EXPECT_THAT(
	        osd_messages(),
	        testing::ElementsAre(
	                testing::MatchesRegex("osd_set_rattr_pic\\([0-9]+\\):osd->osd_mem\\[0\\]="
	                                      "0x00000000\n"),
	                testing::MatchesRegex("osd_set_rattr_pic\\([0-9]+\\):malloc pData "
	                                      "size= 64 failed\n"),
	                testing::MatchesRegex("osd_set_rattr_pic\\([0-9]+\\):pool num = 0 "
	                                      "pdata=0\n")));
	OSDRgnAttr out;
	ASSERT_EQ(VOV_OSD_GetRgnAttr(elsewhere, &out), 0);
	EXPECT_EQ(out.type, 0u);
	// A handle never registered takes pool 0 too, which cannot give it anything.
	osd_board().mark_log();
	EXPECT_EQ(VOV_OSD_CreateRgn(&rmem), -1);
	EXPECT_THAT(osd_messages(), Contains("mem alloc prData failed\n"));
	// The next free handle was registered in group 1 before it was created: pool 1, whatever
	// handle the last attribute call named.
	ASSERT_EQ(VOV_OSD_RegisterRgn(2, 1, nullptr), 0);
	ASSERT_EQ(VOV_OSD_SetRgnAttr(elsewhere, &rmem), -1);
	EXPECT_EQ(VOV_OSD_CreateRgn(&rmem), 2);
	EXPECT_EQ(busy_blocks(1), 2);

	// The handle moves on to group 3; its block still goes back to pool 1.
	ASSERT_EQ(VOV_OSD_UnRegisterRgn(h, 1), 0);
	ASSERT_EQ(VOV_OSD_RegisterRgn(h, 3, nullptr), 0);
	ASSERT_EQ(VOV_OSD_UnRegisterRgn(h, 3), 0);
	ASSERT_EQ(VOV_OSD_DeleteRgn(h), 0);
	EXPECT_EQ(busy_blocks(1), 1);
	// pic_rmem to pic leaves the pool for the heap and gives the block back.
	OSDRgnAttr pic = rmem;
	pic.type = 5;
	ASSERT_EQ(VOV_OSD_SetRgnAttr(2, &pic), 0);
	EXPECT_EQ(busy_blocks(1), 0);
	EXPECT_EQ(vov::OSDExit(), 0);
}

} // namespace
} // namespace vov::osd
