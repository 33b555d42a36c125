/*
 * Checks the message text returned for each listed result code, and that the other codes tried
 * share one fallback text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "src/vov/video/alcodec/lib_common_enc/error_text.h"

namespace {

// Codes 1, 128, 145 and 146 lie next to or between codes that have a text, so a lookup by range
// instead of by exact value would fail here. The expected side is a std::string, which compares
// the characters and not the pointers.
TEST(ErrorText, EveryProducedCodeHasItsMessage)
{
	// clang-format off
	const std::pair<uint32_t, std::string> cases[] = {
	        {0,           "Success"},
	        {2,           "Warning some LCU exceed the maximum allowed bits"},
	        {3,           "Warning num slices have been adjusted"},
	        {135,         "Memory shortage detected (DMA, embedded memory or virtual memory)"},
	        {136,         "Stream Error: Stream overflow"},
	        {137,         "Stream Error: Too many slices"},
	        {141,         "Channel creation failed, no channel available"},
	        {142,         "Channel creation failed, processing power of the available cores insufficient"},
	        {143,         "Channel creation failed, couldn't spread the load on enough cores"},
	        {144,         "Channel creation failed, request was malformed"},
	        {147,         "Intermediate buffer overflow"},
	        {1,           "Unknown error"},
	        {128,         "Unknown error"},
	        {145,         "Unknown error"},
	        {146,         "Unknown error"},
	        {0xFFFFFFFFu, "Unknown error"},
	};
	// clang-format on
	for (const auto &[code, text] : cases)
		EXPECT_EQ(AL_ErrorCodeToText(code), text) << code;
}

} // namespace
