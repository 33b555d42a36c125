// Field splitting of the chip's "||"-separated reply texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/wifi/wifi_reply_parse.h"
#include "tests/support/capture.h"

namespace {

using namespace qv;

// Feeds reply texts to host_cmd_parse_arg and compares both the fields it yields and the text it
// prints. Each table row becomes one test, in which the pointer returned by one call is the input
// of the next until a call returns null. The output is captured around the whole loop, so it
// includes what the refusing call prints. A separate test passes null pointers for the text and
// for the field buffer.
struct ParseCase {
	const char *name;
	const char *payload; // behind a code byte, as in a reply
	int field_size;
	std::vector<std::string> fields; // taken one after another until the parser refuses
	const char *printed;
};

const ParseCase kWifiReplyParseCases[] = {
        {"TwoFields", "1||2||", 64, {"1", "2"}, "return param pc_arg is null!\n"},
        {"NoSeparator", "ab", 64, {"ab"}, "return param pc_arg is null!\n"},
        {"SingleBarSkipsWhatFollows", "a|b||c", 64, {"a"}, "return param pc_arg is null!\n"},
        {"BarRunKeepsItsLastBar", "a||||b", 64, {"a", "|b"}, "return param pc_arg is null!\n"},
        // A single trailing bar ends the text: the next field starts at its terminator.
        {"TrailingSingleBar", "a|", 64, {"a"}, "return param pc_arg is null!\n"},
        {"LeadingBar", "|a", 64, {}, "return param pc_arg is null!\n"},
        {"Empty", "", 64, {}, "return param pc_arg is null!\n"},
        {"FieldFillsItsBuffer", "abc||", 4, {"abc"}, "return param pc_arg is null!\n"},
        {"FieldTooLong", "abcd||", 4, {}, "ul_pos >= WLAN_CMD_NAME_MAX_LEN, ul_pos 4!\n"},
};

void PrintTo(const ParseCase &c, std::ostream *out)
{
	*out << c.name;
}

class ParseArg : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseArg, TakesFieldsInOrder)
{
	const ParseCase &c = GetParam();
	const std::string reply = std::string("\x0e") + c.payload;
	// The filler is not a terminator, so a field reads back correctly only if the parser ends it
	// itself. With size 4, "abc" and its terminator just fit, while "abcd" is refused.
	std::vector<char> field(static_cast<size_t>(c.field_size), 'z');
	std::vector<std::string> fields;
	const std::string printed = zercam::test::printed_by([&] {
		for (const char *rest = reply.c_str() + 1;
		     (rest = host_cmd_parse_arg(rest, field.data(), c.field_size));) {
			// Equality is allowed because the returned pointer may be the text's terminator. A
			// failed assertion leaves only the lambda, so the comparisons below still run.
			ASSERT_LE(rest, reply.c_str() + reply.size());
			fields.emplace_back(field.data());
		}
	});
	EXPECT_EQ(printed, c.printed);
	EXPECT_EQ(fields, c.fields);
}

INSTANTIATE_TEST_SUITE_P(Fields, ParseArg, testing::ValuesIn(kWifiReplyParseCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ParseArgNull, RefusesNullPointers)
{
	char field[8];
	const std::string printed = zercam::test::printed_by([&] {
		EXPECT_EQ(host_cmd_parse_arg(nullptr, field, sizeof field), nullptr);
		EXPECT_EQ(host_cmd_parse_arg("x", nullptr, 8), nullptr);
	});
	// A search from position 0 backwards can match only at the start, so the rest of the message
	// is left open.
	EXPECT_EQ(printed.rfind("pc_cmd/pc_arg null ptr error ", 0), 0u) << printed;
}

} // namespace
