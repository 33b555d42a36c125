// The codec API's creations through a shortage at every allocation of their calls.
#include <gtest/gtest.h>

#include "al_codec.h"
#include "src/vov/video/alcodec/lib_codec/codec_object.h"
#include "tests/support/alloc_failure_walk.h"
#include "tests/vov/video/alcodec/support/codec_rig.h"

namespace alcodec_test {
namespace {

using namespace std::chrono_literals;
using zercam::test::ScenarioEnd;

constexpr uint32_t kAllocFailureHevc = 0x1000001;

// The codec and one channel made and destroyed again, as the encoder front end does. The
// destroys run whatever came before the refusal, as the front end tidies up; with no codec made
// there is nothing to destroy (a destroy without one is a programming error).
ScenarioEnd create_destroy()
{
	AL_CodecEncode *handle = nullptr;
	AL_CodecParam param = small_param(kAllocFailureHevc, 192, 128);
	int result = AL_Codec_Create();
	if (result == 0)
		result = AL_Codec_Encode_Create(&handle, &param);
	if (g_pCodec) {
		AL_Codec_Encode_Destroy(handle);
		AL_Codec_Destroy();
	}
	return zercam::test::scenario_end(result, -1);
}

TEST(CodecAllocFailureTest, EveryShortageOfACreationFailsItAndLeavesTheCodecUsable)
{
	CodecDevice device;
	zercam::test::walk_allocation_failures({create_destroy, 60s});
}

} // namespace
} // namespace alcodec_test
