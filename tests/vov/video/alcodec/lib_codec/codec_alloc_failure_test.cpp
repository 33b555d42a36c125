// The codec API's creations, pictures and destructions through a shortage at every allocation of
// their calls.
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
constexpr int kWidth = 192;
constexpr int kHeight = 128;
// Enough pictures for a P picture after the IDR one, and a source buffer used twice.
constexpr int kPictures = 3;

// Each picture is taken back before the next goes in, so a picture lost to a shortage after
// Process accepted it leaves GetStream waiting: the try's deadline ends it.
int encode_pictures(AL_CodecEncode *handle, SourceFrames &frames)
{
	for (int i = 0; i < kPictures; i++) {
		int result = AL_Codec_Encode_Process(handle, frames.frame(i));
		if (result != 0)
			return result;
		TBuffer *stream = nullptr;
		TBuffer *source = nullptr;
		result = AL_Codec_Encode_GetStream(handle, &stream, &source);
		if (result != 0)
			return result;
		AL_Codec_Encode_ReleaseStream(handle, stream, source);
	}
	return 0;
}

// The codec and one channel made, a few pictures through it, and both destroyed again, as the
// encoder front end does. The destroys run whatever came before the refusal, as the front end
// tidies up; with no codec made there is nothing to destroy (a destroy without one is a
// programming error).
ScenarioEnd create_encode_destroy(SourceFrames &frames)
{
	AL_CodecEncode *handle = nullptr;
	AL_CodecParam param = small_param(kAllocFailureHevc, kWidth, kHeight);
	int result = AL_Codec_Create();
	if (result == 0)
		result = AL_Codec_Encode_Create(&handle, &param);
	if (result == 0)
		result = encode_pictures(handle, frames);
	if (g_pCodec) {
		AL_Codec_Encode_Destroy(handle);
		AL_Codec_Destroy();
	}
	return zercam::test::scenario_end(result, -1);
}

TEST(CodecAllocFailureTest, EveryShortageOfACallFailsItAndLeavesTheCodecUsable)
{
	// The simulated device's event log and the frames' callbacks log into lists, which
	// allocate: without them the shortage is the codec's alone.
	plat::sim::ZvpuConfig config = CodecDevice::pattern_config();
	config.log_events = false;
	CodecDevice device(config);
	FrameLog log;
	SourceFrames frames(kPictures, kWidth, kHeight, log);
	for (int i = 0; i < kPictures; i++) {
		AL_CodecFrame *frame = frames.frame(i);
		frame->waitFn = nullptr;
		frame->submittedFn = nullptr;
		frame->releaseFn = nullptr;
	}
	zercam::test::walk_allocation_failures(
	        {[&] { return create_encode_destroy(frames); }, 60s});
}

} // namespace
} // namespace alcodec_test
