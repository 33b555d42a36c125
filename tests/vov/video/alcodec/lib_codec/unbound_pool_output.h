// What a channel's creation prints when no pool is bound to its number: the front end's pool
// answer says so on standard error, naming its own source line.
#pragma once

#include <gmock/gmock.h>

#include <string>

#include "tests/support/capture.h"

namespace alcodec_test {

inline testing::Matcher<zercam::test::Output> unbound_pool_output(int channel)
{
	using zercam::test::Output;
	return testing::AllOf(
	        testing::Field(&Output::out, ""),
	        testing::Field(&Output::err,
	                       testing::MatchesRegex("VOV_Encoder_GetPool\\([0-9]+\\):chnNum: " +
	                                             std::to_string(channel) +
	                                             " not bind pool\n")));
}

} // namespace alcodec_test
