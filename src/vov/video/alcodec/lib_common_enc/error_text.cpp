/*
 * Maps an error code to a fixed English message through a single switch.
 */
#include "src/vov/video/alcodec/lib_common_enc/error_text.h"

extern "C" const char *AL_ErrorCodeToText(uint32_t eErrorCode)
{
	// The codes are sparse: values between the cases, such as 1 or 138, fall to the default, so
	// the result is never null. The strings are literals that live for the whole program and must
	// not be freed.
	switch (eErrorCode) {
	case 0:
		return "Success";
	case 2:
		return "Warning some LCU exceed the maximum allowed bits";
	case 3:
		return "Warning num slices have been adjusted";
	case 135:
		return "Memory shortage detected (DMA, embedded memory or virtual memory)";
	case 136:
		return "Stream Error: Stream overflow";
	case 137:
		return "Stream Error: Too many slices";
	case 141:
		return "Channel creation failed, no channel available";
	case 142:
		return "Channel creation failed, processing power of the available cores "
		       "insufficient";
	case 143:
		return "Channel creation failed, couldn't spread the load on enough cores";
	case 144:
		return "Channel creation failed, request was malformed";
	case 147:
		return "Intermediate buffer overflow";
	default:
		return "Unknown error";
	}
}
