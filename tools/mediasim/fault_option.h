// A fault asked for on mediasim's command line, "KIND:CODE[:TYPE]": the next reply of request
// CODE (its name, as --list-codes prints it, or its number) on channel type TYPE (any type when
// none is given) is refused or sent twice, once per time the option is given. A reply is never
// dropped from here: the client waits for its replies without limit.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "tools/mediasim/faults.h"

namespace mediasim {

struct PlannedFault {
	uint32_t code;
	int chn_type;
	ReplyFault fault;
};

// The fault TEXT asks for, or what is wrong with it.
std::variant<PlannedFault, std::string> parse_fault(const std::string &text);

// The kinds a fault may be of, for the usage.
inline constexpr const char *kFaultKinds = "refuse or twice";

} // namespace mediasim
