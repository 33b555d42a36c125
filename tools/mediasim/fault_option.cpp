/*
 * Turns the text of one --fault option into a PlannedFault. The text is checked from left to
 * right: the kind, the request code, whether that code has a reply, then the optional channel
 * type. The first check that fails returns its message as the string alternative, so the variant's
 * held type tells success from failure. Nothing is queued here: the caller passes the result to
 * FaultPlan::add.
 */
#include "tools/mediasim/fault_option.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>

#include "tools/mediasim/number_arg.h"
#include "tools/mediasim/protocol.h"

namespace mediasim {

namespace {

struct Kind {
	std::string_view name;
	// Called once per parsed option, so each PlannedFault owns a fresh ReplyFault.
	ReplyFault (*make)();
};

// These names decide what is accepted; kFaultKinds spells them again for the messages, so a new
// row needs a change there too.
constexpr Kind kKinds[] = {
        {"refuse", ReplyFault::refused},
        {"twice", ReplyFault::duplicated},
};

// The code named NAME in the table, or written in hexadecimal as --list-codes prints it.
std::optional<CodeInfo> code_named(const std::string &name)
{
	const auto *found = std::find_if(codes_begin(), codes_end(),
	                                 [&](const CodeInfo &info) { return info.name == name; });
	if (found != codes_end())
		return *found;
	// Eight digits fill 32 bits, so std::stoul has a value it can hold and the cast loses nothing.
	constexpr size_t kMostDigits = 8;
	if (name.rfind("0x", 0) != 0 || name.size() == 2 || name.size() > 2 + kMostDigits ||
	    name.find_first_not_of("0123456789abcdefABCDEF", 2) != std::string::npos)
		return std::nullopt;
	return find_code(static_cast<uint32_t>(std::stoul(name.substr(2), nullptr, 16)));
}

// A code whose exchange has no reply leaves nothing to spoil: its fault would wait for ever.
bool has_reply(Pattern pattern)
{
	return pattern != Pattern::Set && pattern != Pattern::Release;
}

} // namespace

std::variant<PlannedFault, std::string> parse_fault(const std::string &text)
{
	const size_t first = text.find(':');
	if (first == std::string::npos)
		return "--fault takes KIND:CODE[:TYPE], not '" + text + "'";
	const std::string kind_name = text.substr(0, first);
	const auto *kind = std::find_if(std::begin(kKinds), std::end(kKinds),
	                                [&](const Kind &k) { return k.name == kind_name; });
	if (kind == std::end(kKinds))
		return "--fault: the kind is " + std::string(kFaultKinds) + ", not '" + kind_name +
		       "'";
	const size_t second = text.find(':', first + 1);
	// For "refuse:0x12:3", first is 6 and second is 11, which gives the 4 characters "0x12".
	// Without a second colon the length is huge and substr stops at the end of the text.
	const std::string code_name = text.substr(first + 1, second - first - 1);
	const std::optional<CodeInfo> code = code_named(code_name);
	if (!code)
		return "--fault: no request code '" + code_name + "' (--list-codes names them)";
	if (!has_reply(code->pattern))
		return "--fault: " + std::string(code->name) + " has no reply to spoil";
	int chn_type = FaultPlan::kAnyType;
	if (second != std::string::npos) {
		const std::string type_text = text.substr(second + 1);
		const auto type = number_arg(type_text, 0, kChannelTypes - 1);
		if (!type)
			return "--fault: the channel type is 0 to " +
			       std::to_string(kChannelTypes - 1) + ", not '" + type_text + "'";
		chn_type = static_cast<int>(*type);
	}
	return PlannedFault{code->code, chn_type, kind->make()};
}

} // namespace mediasim
