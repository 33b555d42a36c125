/*
 * Checks how a chip's registers become a code and a printable name, and also covers the pixel
 * format names and the default devices of the simulated camera. A case presets the register
 * values, and ChipIdentity turns them into a code from 0 to 20, or -1 when they fit no rule. An
 * identity keeps what it has read, so the table tests build a new one for each preset, and tests
 * that go through get_cpu_id first make the process-wide one forget.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "platform/sim/default_devices.h"
#include "platform/sim/phys_memory.h"
#include "src/vov/core/chip_identity.h"
#include "tests/support/sim_board.h"
#include "vov_frame_info.h"
#include "vov_system.h"
#include "vov_system_util.h"

namespace {

using plat::sim::ChipPreset;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;

class ChipIdentityTest : public testing::Test {
protected:
	zercam::test::SimBoard board_;
};

// A board with family FAMILY, variant byte VARIANT, sub-type SUBTYPE and extra byte EXTRA.
ChipPreset chip(uint32_t family, uint32_t variant, uint32_t subtype, uint8_t extra = 0)
{
	// The top nibble 1 is the marker and the family sits above the low 12 bits, so family 0x0031
	// gives 0x10031000. The sub-type fills the upper half of its register: 0x4444 becomes
	// 0x44440000.
	return {0x10000000u | (family << 12), variant, subtype << 16, extra};
}

TEST_F(ChipIdentityTest, EveryCellOfTheDecisionTable)
{
	// In the Z21 and Z31 families an extra byte other than zero decides alone: sub-type 0x3333 of
	// Z21 means 11 by itself but 12 with extra 1. A value it doesn't know, such as 2, gives -1 and
	// does not fall back to the sub-type. The variant matters too: Z31 with extra 1 is 16 for
	// variant 0x01 and 15 for 0x10. The last two rows carry the Z31 family bits under a wrong top
	// nibble.
	struct Case {
		ChipPreset preset;
		int code;
	} cases[] = {
	        // Z10 family
	        {chip(0x0005, 0x01, 0), 0},
	        {chip(0x0005, 0x10, 0), 2},
	        {chip(0x0005, 0x00, 0), 1},
	        {chip(0x0005, 0x02, 0), -1},
	        // Z20 family
	        {chip(0x2000, 0x01, 0), 3},
	        {chip(0x2000, 0x10, 0), 4},
	        {chip(0x2000, 0x00, 0), -1},
	        // Z30 family
	        {chip(0x0030, 0x01, 0x1111), 7},
	        {chip(0x0030, 0x01, 0x2222), 8},
	        {chip(0x0030, 0x01, 0x3333), 7},
	        {chip(0x0030, 0x01, 0x4444), 9},
	        {chip(0x0030, 0x01, 0x5555), 10},
	        {chip(0x0030, 0x01, 0x6666), 8},
	        {chip(0x0030, 0x10, 0x1111), 6},
	        {chip(0x0030, 0x02, 0x1111), -1},
	        // Z21 family: the extra byte first, then the sub-type
	        {chip(0x0021, 0x01, 0x3333, 1), 12},
	        {chip(0x0021, 0x01, 0x3333, 7), 12},
	        {chip(0x0021, 0x01, 0x1111, 3), 11},
	        {chip(0x0021, 0x01, 0x1111, 15), 11},
	        {chip(0x0021, 0x01, 0x1111, 2), -1},
	        {chip(0x0021, 0x01, 0x3333), 11},
	        {chip(0x0021, 0x01, 0x1111), 12},
	        {chip(0x0021, 0x01, 0x5555), 14},
	        {chip(0x0021, 0x01, 0x2222), 13},
	        {chip(0x0021, 0x10, 0x1111, 1), 11},
	        {chip(0x0021, 0x20, 0x1111), -1},
	        // Z31 family
	        {chip(0x0031, 0x01, 0x4444, 1), 16},
	        {chip(0x0031, 0x01, 0x4444, 7), 16},
	        {chip(0x0031, 0x01, 0x4444, 3), 15},
	        {chip(0x0031, 0x01, 0x4444, 15), 15},
	        {chip(0x0031, 0x01, 0x4444, 0x80), -1},
	        {chip(0x0031, 0x01, 0x3333), 15},
	        {chip(0x0031, 0x01, 0x1111), 16},
	        {chip(0x0031, 0x01, 0x2222), 17},
	        {chip(0x0031, 0x01, 0x4444), 18},
	        {chip(0x0031, 0x01, 0x5555), 19},
	        {chip(0x0031, 0x01, 0x7777), 20},
	        {chip(0x0031, 0x10, 0x4444, 1), 15},
	        {chip(0x0031, 0x00, 0x4444), -1},
	        // Unknown family, and an id register without the marker nibble
	        {chip(0x0040, 0x01, 0x1111), -1},
	        {{0x20031000, 0x01, 0x44440000, 0}, -1},
	        {{0x00031000, 0x01, 0x44440000, 0}, -1},
	};
	for (const auto &c : cases) {
		plat::sim::preset_chip(c.preset);
		vov::ChipIdentity identity;
		// The extra byte is widened to int for the message, since a stream would print a uint8_t
		// as a character.
		EXPECT_EQ(identity.code(), c.code)
		        << std::hex << "id 0x" << c.preset.id << " variant 0x" << c.preset.variant
		        << " subtype 0x" << c.preset.subtype << " extra 0x" << int{c.preset.extra};
	}
}

TEST_F(ChipIdentityTest, UnidentifiedChipsAreLogged)
{
	struct Case {
		ChipPreset preset;
		// The unknown sub-type is logged at 5, not 6, and isn't fatal: the table above still gives
		// code 7 for it. The texts show the values shifted down, 0x3333 and 0x77, not the raw
		// registers.
		int level;
		const char *message_end;
	} cases[] = {
	        {chip(0x2000, 0x07, 0), 6, "get_cpuinfo cppsr reg 0x7 error\n"},
	        {chip(0x0030, 0x01, 0x3333), 5, "get_cpuinfo subtype reg 0x3333 error\n"},
	        {chip(0x0077, 0x01, 0), 6, "get_cpuinfo id reg 0x77 error\n"},
	};
	for (const auto &c : cases) {
		size_t first = zercam::test::kernel_log()->records().size();
		plat::sim::preset_chip(c.preset);
		vov::ChipIdentity().code();
		auto records = zercam::test::kernel_log()->records();
		ASSERT_EQ(records.size(), first + 1);
		const auto &record = records.back();
		EXPECT_EQ(record.priority(), c.level);
		EXPECT_EQ(record.tag(), "System");
		EXPECT_THAT(record.message(), testing::StartsWith("get_cpu_id:"));
		EXPECT_THAT(record.message(), testing::EndsWith(c.message_end));
	}
}

TEST_F(ChipIdentityTest, DefaultBoardIsZ31A)
{
	// An earlier test in the same process may have left another chip's answer in the shared
	// identity.
	vov::process_chip_identity().forget();
	EXPECT_EQ(get_cpu_id(), 18);
	EXPECT_STREQ(get_chip_name(get_cpu_id()), "Z31-A");
}

TEST_F(ChipIdentityTest, RegistersAreReadOnceAndRetriedAfterAFailure)
{
	vov::ChipIdentity identity;
	board_.mem().fail_open(EIO);
	// The failure is reported as -1 but not kept, so the same instance succeeds as soon as the
	// device can be opened.
	EXPECT_EQ(identity.code(), -1);
	EXPECT_THAT(board_.messages(), Contains(testing::EndsWith("get_cpuinfo error\n")));
	board_.mem().fail_open(0);
	EXPECT_EQ(identity.code(), 18);

	// Once read, a register is never read again: another board no longer changes the answer.
	size_t opens = board_.mem().log().texts().size();
	plat::sim::preset_chip(chip(0x0030, 0x10, 0));
	EXPECT_EQ(identity.code(), 18);
	// The device's log has not grown, so the second answer came from the instance and /dev/mem was
	// not touched again.
	EXPECT_EQ(board_.mem().log().texts().size(), opens);
}

TEST(ChipNames, EveryCodeAndUnknown)
{
	// The position in the array is the chip code. Codes 1 and 2 share a name, so a name can't be
	// turned back into one code.
	const char *expected[] = {"Z10",      "Z10-Lite", "Z10-Lite", "Z20",   "Z20-Lite", "Z20-X",
	                          "Z30-Lite", "Z30-N",    "Z30-X",    "Z30-A", "Z30-Z",    "Z21-L",
	                          "Z21-N",    "Z21-X",    "Z21-Z",    "Z31-L", "Z31-N",    "Z31-X",
	                          "Z31-A",    "Z31-ZL",   "Z31-ZX"};
	for (int code = 0; code <= 20; code++)
		EXPECT_STREQ(get_chip_name(code), expected[code]) << code;
	for (int code : {-1, 21, 1000})
		EXPECT_STREQ(get_chip_name(code), "Unknown") << code;
}

TEST(PixelFormatNames, TableAndGaps)
{
	// A null name stands for a code without an entry: 34 and 35 lie inside the numbering, 36 and
	// -1 outside it. EXPECT_STREQ accepts null and matches it only with null.
	struct Case {
		int code;
		const char *name;
	} cases[] = {
	        {0, "YUV420Planar"}, {1, "YUYV422"},   {7, "GRAY8"},  {10, "NV12"},
	        {11, "NV21"},        {18, "RGB565BE"}, {26, "0RGB"},  {33, "GRBG8"},
	        {34, nullptr},       {35, nullptr},    {36, nullptr}, {-1, nullptr},
	};
	for (const auto &c : cases)
		EXPECT_STREQ(get_pixfmt_name(c.code), c.name) << c.code;
}

// The installed codes are spelled as the media system names them, so each code's name is the
// suffix of its own identifier (but for 0, which the table calls "YUV420Planar").
TEST(PixelFormatNames, InstalledCodesCarryTheirNames)
{
	// clang-format off
#define CODE(suffix) {VOV_PIX_FMT_##suffix, #suffix}
	// The macro joins the suffix to the identifier and also turns it into the string, so the two
	// can't drift apart. A suffix such as 0RGB may start with a digit, as it becomes part of a
	// name only after the joining.
	const struct {
		int code;
		const char *name;
	} codes[] = {
	        {VOV_PIX_FMT_YUV420P, "YUV420Planar"},
	        CODE(YUYV422),  CODE(UYVY422),  CODE(YUV422P),   CODE(YUV444P),   CODE(YUV410P),
	        CODE(YUV411P),  CODE(GRAY8),    CODE(MONOWHITE), CODE(MONOBLACK), CODE(NV12),
	        CODE(NV21),     CODE(RGB24),    CODE(BGR24),     CODE(ARGB),      CODE(RGBA),
	        CODE(ABGR),     CODE(BGRA),     CODE(RGB565BE),  CODE(RGB565LE),  CODE(RGB555BE),
	        CODE(RGB555LE), CODE(BGR565BE), CODE(BGR565LE),  CODE(BGR555BE),  CODE(BGR555LE),
	        CODE(0RGB),     CODE(RGB0),     CODE(0BGR),      CODE(BGR0),      CODE(BGGR8),
	        CODE(RGGB8),    CODE(GBRG8),    CODE(GRBG8),
	};
	// clang-format on
#undef CODE
	for (const auto &c : codes)
		EXPECT_STREQ(VOV_System_GetPixFmtName(c.code), c.name) << c.code;
	// The two unnamed codes.
	EXPECT_EQ(VOV_System_GetPixFmtName(VOV_PIX_FMT_RAW), nullptr);
	EXPECT_EQ(VOV_System_GetPixFmtName(VOV_PIX_FMT_HSV), nullptr);
}

} // namespace

namespace {

TEST(SimulatedCamera, InstallsTheDefaultBoardUnlessOneIsThere)
{
	// Only a temporary root is set up, not a SimBoard, because the devices must come from the
	// install call under test.
	zercam::test::TempRoot root;
	plat::sim::install_default_devices();
	EXPECT_EQ(plat::sim::phys_read32(plat::sim::kChipIdReg), 0x10031000u);
	EXPECT_EQ(plat::sim::phys_read32(plat::sim::kDeviceIdRegs[0]),
	          plat::sim::kDefaultDeviceId[0]);
	EXPECT_NE(plat::registered_device("/dev/rtc0"), nullptr);
	EXPECT_NE(plat::registered_device("/sys/power/state"), nullptr);

	// A board preset before start-up (by a test or a peer process) is kept.
	plat::sim::preset_chip({0x10030000, 0x10, 0, 0});
	// The second install must leave the preset alone. Family 0x0030 with variant 0x10 is code 6,
	// which the process-wide identity can only report after forgetting what it knew.
	plat::sim::install_default_devices();
	EXPECT_EQ(plat::sim::phys_read32(plat::sim::kChipIdReg), 0x10030000u);
	vov::process_chip_identity().forget();
	EXPECT_EQ(get_cpu_id(), 6);
	// Registered devices belong to the process, so they are removed here, or later tests would
	// find them.
	for (const char *path : {"/dev/mem", "/dev/rmem", "/dev/rtc0", "/sys/power/state"})
		plat::unregister_device(path);
}

} // namespace

namespace {

TEST(ChipIdentityThreads, FirstCallersRaceToFillTheCache)
{
	zercam::test::SimBoard board;
	vov::ChipIdentity identity;
	std::vector<int> codes(4, -2);
	std::vector<std::thread> callers;
	// The index is captured by value because the loop goes on changing it. Each thread writes only
	// its own element, so the vector needs no lock, and the identity is the one object they share.
	for (size_t i = 0; i < codes.size(); i++)
		callers.emplace_back([&, i] { codes[i] = identity.code(); });
	for (auto &caller : callers)
		caller.join();
	// Whichever thread reads the registers first, no caller may see a half-filled cache: all four
	// must get 18.
	EXPECT_THAT(codes, testing::Each(18));
}

} // namespace
