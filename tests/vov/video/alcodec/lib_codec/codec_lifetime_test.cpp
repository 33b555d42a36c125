// What the codec object and its channels leave behind: a refused creation gives back every
// thread, descriptor and block it took, the codec outlives a destroy while channels exist, and a
// channel bound to a memory pool takes its buffers there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "src/vov/video/alcodec/lib_codec/codec_object.h"
#include "tests/support/capture.h"
#include "tests/support/task_list.h"
#include "tests/support/video/encoder_pool_standin.h"
#include "tests/vov/video/alcodec/lib_codec/unbound_pool_output.h"
#include "tests/vov/video/alcodec/support/codec_rig.h"
#include "vov_alloc.h"
#include "vov_mempool.h"

namespace alcodec_test {
namespace {

using zercam::test::Output;
using zercam::test::output_of;

constexpr uint32_t kCodecLifetimeHevc = 0x1000001;
constexpr int kWidth = 192;
constexpr int kHeight = 128;

std::string read_file(const std::string &path)
{
	std::ifstream file(path);
	return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

size_t open_descriptors()
{
	return size_t(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
	                            std::filesystem::directory_iterator()));
}

// The process's threads, descriptors and contiguous blocks, taken before a step and compared
// after it.
struct Baseline {
	// The dump comes first: its first call opens the allocator's device for good.
	Baseline()
	        : blocks(blocks_now()), threads(zercam::test::thread_ids()),
	          descriptors(open_descriptors())
	{}

	static std::string blocks_now()
	{
		VOV_Alloc_Dump_To_File();
		return read_file(CodecDevice::root() + "/tmp/alloc_manager_info");
	}

	void expect_back() const
	{
		EXPECT_THAT(zercam::test::threads_beyond(threads), testing::IsEmpty());
		EXPECT_EQ(open_descriptors(), descriptors);
		EXPECT_EQ(blocks_now(), blocks);
	}

	std::string blocks;
	std::set<std::string> threads;
	size_t descriptors;
};

TEST(CodecLifetimeTest, AFailedCodecCreationLeavesNothing)
{
	CodecDevice device;
	Baseline before;
	device.device().faults().fail_open(ENODEV);
	int result = 0;
	EXPECT_EQ(output_of([&] { result = AL_Codec_Create(); }),
	          (Output{.out = "", .err = "AL_Board_Create failed\n"}));
	EXPECT_EQ(result, -1);
	EXPECT_EQ(g_pCodec, nullptr);
	device.device().faults().fail_open(0);
	before.expect_back();
}

// The largest picture at the rate one core can take.
void largest(AL_CodecParam &param)
{
	TEncChanParam &ch = param.tEncSettings.tChParam[0];
	ch.uEncWidth = ch.uSrcWidth = 2592;
	ch.uEncHeight = ch.uSrcHeight = 4096;
	ch.tRCParam.uFrameRate = 20;
}

class CodecChannelLifetimeTest : public testing::Test {
protected:
	void SetUp() override { ASSERT_EQ(AL_Codec_Create(), 0); }
	void TearDown() override { AL_Codec_Destroy(); }

	CodecDevice device_;
};

// Each step of a channel's creation that can be refused, made to fail in turn after a channel
// was made and destroyed once (the allocator's and the scheduler's first-use records stay).
TEST_F(CodecChannelLifetimeTest, EachRefusedChannelStepGivesBackWhatItTook)
{
	AL_CodecEncode *warm = nullptr;
	AL_CodecParam first = small_param(kCodecLifetimeHevc, kWidth, kHeight);
	EXPECT_THAT(output_of([&] { ASSERT_EQ(AL_Codec_Encode_Create(&warm, &first), 0); }),
	            unbound_pool_output(0));
	AL_Codec_Encode_Destroy(warm);
	struct Row {
		const char *name;
		void (*tweak)(AL_CodecParam &);
		const char *line;
	};
	// clang-format off
	const Row rows[] = {
	        {"checks", [](AL_CodecParam &p) { p.tEncSettings.tChParam[0].uEncWidth = 8; }, "ValidateParam failed\n"},
	        {"encoder",
	         [](AL_CodecParam &p) {
		         largest(p);
		         p.tEncSettings.tChParam[0].tRCParam.uFrameRate = 25;
	         },
	         "AL_Encoder_Create failed, errorCode=8e:"},
	        {"sharing",
	         [](AL_CodecParam &p) {
		         p.tEncSettings.tChParam[0].eProfile = AL_PROFILE_JPEG;
		         p.bJpegShare = 1;
	         },
	         "Jpeg Set StreamMngrCtx failed\n"},
	        // The largest picture's buffers against 256 MiB of device memory: about 4.6 MiB
	        // per stream buffer, 15.2 MiB per copied source.
	        {"stream pool", [](AL_CodecParam &p) { largest(p); p.iNumBuf = 60; }, "AL_BufPool_Init failed\n"},
	        {"source pool", [](AL_CodecParam &p) { largest(p); p.bZeroCopySrc = 0; p.iNumBuf = 12; }, "PixMapBufPollInit failed\n"},
	};
	// clang-format on
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		Baseline before;
		AL_CodecParam param = small_param(kCodecLifetimeHevc, kWidth, kHeight);
		row.tweak(param);
		AL_CodecEncode *handle = nullptr;
		int result = 0;
		Output said = output_of([&] { result = AL_Codec_Encode_Create(&handle, &param); });
		EXPECT_EQ(result, -1);
		EXPECT_THAT(said.err + said.out, testing::HasSubstr(row.line));
		EXPECT_EQ(g_pCodec->iNumEncodes, 0);
		before.expect_back();
	}
}

// The codec stays while a channel runs on it: the channel still encodes, and the destroy after
// the channel's own takes the codec away.
TEST_F(CodecChannelLifetimeTest, TheCodecOutlivesADestroyWhileChannelsExist)
{
	FrameLog log;
	SourceFrames frames(1, kWidth, kHeight, log);
	AL_CodecEncode *handle = nullptr;
	AL_CodecParam param = small_param(kCodecLifetimeHevc, kWidth, kHeight);
	EXPECT_THAT(output_of([&] { ASSERT_EQ(AL_Codec_Encode_Create(&handle, &param), 0); }),
	            unbound_pool_output(0));
	AL_Codec *codec = g_pCodec;
	EXPECT_EQ(output_of(AL_Codec_Destroy),
	          (Output{.out = "", .err = "AL_Codec_Destroy refused: 1 channels still exist\n"}));
	EXPECT_EQ(g_pCodec, codec);
	EXPECT_EQ(AL_Codec_Create(), 0);
	EXPECT_EQ(g_pCodec, codec);
	ASSERT_EQ(AL_Codec_Encode_Process(handle, frames.frame(0)), 0);
	TBuffer *stream = nullptr;
	TBuffer *source = nullptr;
	ASSERT_EQ(AL_Codec_Encode_GetStream(handle, &stream, &source), 0);
	EXPECT_THAT(stream_tag_crcs(stream), testing::Contains(frames.crc(0)));
	AL_Codec_Encode_ReleaseStream(handle, stream, source);
	AL_Codec_Encode_Destroy(handle);
	EXPECT_EQ(output_of(AL_Codec_Destroy), Output{});
	EXPECT_EQ(g_pCodec, nullptr);
}

// A channel whose number has a bound pool takes its stream buffers from that pool, which the
// pool's marker file then lists; an unbound one says so and takes them from the DMA allocator.
TEST_F(CodecChannelLifetimeTest, ABoundPoolHoldsTheChannelsBuffers)
{
	constexpr int kPool = 9;
	constexpr int kBoundChannel = 3;
	ASSERT_EQ(mempool_create(kPool, 8 << 20, "encpool"), 0);
	std::string marker =
	        CodecDevice::root() + "/tmp/mempool_manager_pool" + std::to_string(kPool);
	std::ofstream(marker).close();
	zercam::test::bind_encoder_pool(kBoundChannel, kPool);
	AL_CodecParam bound = small_param(kCodecLifetimeHevc, kWidth, kHeight);
	bound.uChnNum = kBoundChannel;
	AL_CodecEncode *handle = nullptr;
	EXPECT_EQ(output_of([&] { ASSERT_EQ(AL_Codec_Encode_Create(&handle, &bound), 0); }),
	          Output{});
	EXPECT_THAT(read_file(marker), testing::HasSubstr("info->owner = stream\n"));
	AL_Codec_Encode_Destroy(handle);
	zercam::test::bind_encoder_pool(kBoundChannel, -1);
	std::remove(marker.c_str());

	AL_CodecParam unbound = small_param(kCodecLifetimeHevc, kWidth, kHeight);
	unbound.uChnNum = kBoundChannel + 1;
	EXPECT_THAT(output_of([&] { ASSERT_EQ(AL_Codec_Encode_Create(&handle, &unbound), 0); }),
	            unbound_pool_output(kBoundChannel + 1));
	AL_Codec_Encode_Destroy(handle);
}

// A raised rate is held to what a stream buffer carries, in bits: the caller's record and the
// channel's copy both get the limit.
TEST_F(CodecChannelLifetimeTest, RaisedRatesAreHeldToTheStreamBuffer)
{
	AL_CodecParam param = small_param(kCodecLifetimeHevc, kWidth, kHeight);
	param.tEncSettings.tChParam[0].tRCParam.eRCMode = 2;
	AL_CodecEncode *handle = nullptr;
	EXPECT_THAT(output_of([&] { ASSERT_EQ(AL_Codec_Encode_Create(&handle, &param), 0); }),
	            unbound_pool_output(0));
	int32_t count = 0;
	int32_t size = 0;
	AL_Codec_Encode_GetStreamCntAndSize(handle, &count, &size);
	const uint32_t limit = uint32_t(size) * 8;
	TRCParam rc;
	AL_Codec_Encode_GetRcParam(handle, &rc);
	rc.uTargetBitRate = limit + 1;
	rc.uMaxBitRate = 4000000000u;
	rc.pMaxPictureSize[0] = 4000000000u;
	int result = -1;
	Output said = output_of([&] { result = AL_Codec_Encode_SetRcParam(handle, &rc); });
	const std::string &warnings = said.out;
	const std::string &lines = said.err;
	ASSERT_EQ(result, 0);
	const std::string limit_text = std::to_string(limit);
	EXPECT_THAT(warnings, testing::HasSubstr("Warning:AL_Codec_Encode_SetRcParam:uMaxBitRate("
	                                         "-294967296b)>streamBuf(" +
	                                         limit_text + "b)\n"));
	EXPECT_THAT(warnings,
	            testing::HasSubstr("Warning:AL_Codec_Encode_SetRcParam:uTargetBitRate(" +
	                               std::to_string(limit + 1) + "b)>streamBuf(" + limit_text +
	                               "b)\n"));
	const uint32_t picture_limit = uint32_t(double(limit) / 1.2);
	EXPECT_THAT(lines, testing::HasSubstr("pRCParam->pMaxPictureSize[0]=-294967296, "
	                                      "pCodecEncode->m_SrcBufPoolConfig.zBufSize * 8 / "
	                                      "1.2=" +
	                                      std::to_string(picture_limit) + "\n"));
	EXPECT_EQ(rc.uMaxBitRate, limit);
	EXPECT_EQ(rc.uTargetBitRate, limit);
	EXPECT_EQ(rc.pMaxPictureSize[0], picture_limit);
	const TRCParam kept =
	        AL_Codec_Encode_GetParamCopy(handle).tEncSettings.tChParam[0].tRCParam;
	EXPECT_EQ(kept.uMaxBitRate, limit);
	EXPECT_EQ(kept.uTargetBitRate, limit);
	AL_Codec_Encode_Destroy(handle);
}

} // namespace
} // namespace alcodec_test
