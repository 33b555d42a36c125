// Rebuilding an image from upgrade frames, and the frames that break the protocol.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/wifisim/sha256.h"
#include "tools/wifisim/upgrade_assembler.h"

namespace {

// Feeds the upgrade assembler whole sequences of datagrams and compares the rebuilt image, frame
// count, digest and errors with a table. A start frame opens an empty image, well-formed data
// frames append their pieces, and the end frame yields the report. An error comes back from feed()
// without ending the upgrade.
const std::string kStart = "cmd_upg||start_upg||";
const std::string kEnd = "cmd_upg||end_upg||";

std::string frame(const std::string &piece)
{
	return "cmd_upg||" + piece + "||";
}

const std::string kFull(200, 'f');
// The explicit 5 keeps the zero bytes in the string, and 195 bars fill it up to a full piece of
// 200. A search for || would end the piece after its first byte, so its length has to decide.
const std::string kBinary = std::string("\0||\0x", 5) + std::string(195, '|');

struct AssemblyCase {
	const char *name;
	std::vector<std::string> datagrams;
	std::string image; // of the finished upgrade
	// Data frames taken into the image, without start and end: a short piece counts although it is
	// also reported, a piece before the start does not.
	size_t frames;
	std::vector<std::string> errors;
};

void PrintTo(const AssemblyCase &c, std::ostream *out)
{
	*out << c.name;
}

// clang-format off
const AssemblyCase kUpgradeAssemblerCases[] = {
        {"Empty", {kStart, kEnd}, "", 0, {}},
        {"FullAndShort", {kStart, frame(kFull), frame("tail"), kEnd}, kFull + "tail", 2, {}},
        {"BinaryTakenByLength", {kStart, frame(kBinary), kEnd}, kBinary, 1, {}},
        {"ShortPieceBeforeTheLast", {kStart, frame("abc"), frame(kFull), kEnd}, "abc" + kFull, 2, {"short upgrade piece before the last"}},
        {"MissingTrailingBars", {kStart, "cmd_upg||abc", kEnd}, "", 0, {"upgrade frame without trailing ||"}},
        {"DataWithoutStart", {frame("x"), kStart, frame("y"), kEnd}, "y", 1, {"upgrade data without start_upg"}},
        {"RestartDropsThePartialImage", {kStart, frame("old"), kStart, frame("new"), kEnd}, "new", 1, {}},
};
// clang-format on

class Assembly : public testing::TestWithParam<AssemblyCase> {};

TEST_P(Assembly, RebuildsTheImage)
{
	const AssemblyCase &c = GetParam();
	wifisim::UpgradeAssembler assembler;
	std::vector<std::string> errors;
	std::optional<wifisim::UpgradeReport> report;
	for (const auto &datagram : c.datagrams) {
		ASSERT_TRUE(wifisim::UpgradeAssembler::is_upgrade_frame(datagram));
		auto step = assembler.feed(datagram);
		if (step.error)
			errors.push_back(*step.error);
		if (step.finished)
			report = step.finished;
	}
	ASSERT_TRUE(report);
	// The image has to stay readable after the end frame was fed.
	EXPECT_EQ(assembler.image(), c.image);
	EXPECT_EQ(report->frames, c.frames);
	EXPECT_EQ(report->bytes, c.image.size());
	EXPECT_EQ(report->sha256, wifisim::sha256_hex(c.image));
	EXPECT_EQ(errors, c.errors);
}

// The row's name becomes part of the test's name, so it must be unique and hold no spaces or
// dashes.
INSTANTIATE_TEST_SUITE_P(Frames, Assembly, testing::ValuesIn(kUpgradeAssemblerCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(AssemblyEnd, EndWithoutStartIsAnError)
{
	wifisim::UpgradeAssembler assembler;
	auto step = assembler.feed(kEnd);
	EXPECT_FALSE(step.finished);
	EXPECT_EQ(step.error, "end_upg without start_upg");
	EXPECT_FALSE(wifisim::UpgradeAssembler::is_upgrade_frame("cmd_get_version||"));
}

} // namespace
