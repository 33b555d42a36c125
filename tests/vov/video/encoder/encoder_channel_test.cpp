// Channel lifecycle, groups, registration and the settings made before creation.
#include <gmock/gmock.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/reserved_memory_board.h"
#include "tests/vov/video/encoder/encoder_test_rig.h"
#include "tests/vov/video/encoder/eventfd_refusal.h"
#include "vov_mempool.h"

// The allocation-failure case asks for more memory than there is; the sanitizers' allocators then
// answer null as the C library's does.
extern "C" const char *__asan_default_options()
{
	return "allocator_may_return_null=1";
}

// The thread sanitizer looks for a hook of its own, so the option has to be given here as well.
extern "C" const char *__tsan_default_options()
{
	return "allocator_may_return_null=1";
}

namespace zercam::test {
namespace {

using testing::ElementsAre;

// Counts the entries of a directory. For /proc/self/fd the iterator's own descriptor is counted
// too, which does no harm as long as two counts taken this way are compared with each other.
size_t entries(const char *dir)
{
	return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir),
	                                         std::filesystem::directory_iterator()));
}

using EncoderChannelTest = EncoderTest;

TEST_F(EncoderChannelTest, JpegSharesTheBuffersOfACreatedChannel)
{
	// Words that need a 64-bit host's width arrive whole.
	const uintptr_t stream_mngr =
	        sizeof(void *) == 8 ? uintptr_t(0x1234567890ull) : 0x89abcdefu;
	// The value needs 40 bits; cut to 32 it would be 0xdcba9876 and the comparisons below would
	// fail. A 32-bit host gets a word that fits.
	const uintptr_t enc_ctx = sizeof(void *) == 8 ? uintptr_t(0xfedcba9876ull) : 0x76543210u;
	CodecDouble::config().stream_mngr_ctx = stream_mngr;
	CodecDouble::config().enc_ctx = enc_ctx;
	EncChnAttr jpeg = attr(AL_PROFILE_JPEG, 0);

	// Its share channel was never created.
	ASSERT_EQ(VOV_Encoder_SetbufshareChn(5, 2), 0);
	// Opens a new window on the log: messages() below is compared with just the lines printed from
	// here on.
	mark_log();
	EXPECT_EQ(VOV_Encoder_CreateChn(5, &jpeg), -1);
	EXPECT_THAT(messages(), ElementsAre("Jpeg channel need create after channel 0\n"));
	// An index of -1 marks a channel that does not exist, so a refused creation has to leave it
	// there.
	EXPECT_EQ(enc_channels()[5].index.load(), -1);
	// The refusal comes before the library is asked for anything.
	EXPECT_TRUE(CodecDouble::created().empty());

	// The share link runs through channel 2: its creation stores the two words the library hands
	// out, and the creation of JPEG channel 5 then puts them into its own parameter block. Channel
	// 2 therefore has to exist first.
	EncChnAttr avc = attr(AL_PROFILE_AVC_HIGH, 1);
	ASSERT_EQ(VOV_Encoder_CreateChn(2, &avc), 0);
	EXPECT_EQ(enc_channels()[2].shareWord0, stream_mngr);
	EXPECT_EQ(enc_channels()[2].shareWord1, enc_ctx);
	ASSERT_EQ(VOV_Encoder_CreateChn(5, &jpeg), 0);
	AL_CodecParam block = last_block();
	EXPECT_EQ(block.bJpegShare, 1);
	EXPECT_EQ(block.pStreamMngrCtx, stream_mngr);
	EXPECT_EQ(block.pEncCtx, enc_ctx);
	EXPECT_EQ(enc_channels()[5].shareFlag, 1);

	// None: it keeps buffers of its own.
	ASSERT_EQ(VOV_Encoder_SetbufshareChn(6, -1), 0);
	mark_log();
	ASSERT_EQ(VOV_Encoder_CreateChn(6, &jpeg), 0);
	EXPECT_THAT(messages(), testing::Contains("Jpeg channel will not share buff\n"));
	// Read again because last_block() gives the block of the latest creation, now that of channel
	// 6.
	block = last_block();
	EXPECT_EQ(block.bJpegShare, 0);
	EXPECT_EQ(block.pStreamMngrCtx, 0u);
	EXPECT_EQ(enc_channels()[6].shareFlag, 0);
	EXPECT_EQ(enc_channels()[6].shareWord0, 0u)
	        << "a JPEG channel's words are not written back";
}

TEST_F(EncoderChannelTest, StreamCountsAndFisheyeAreSetBeforeCreation)
{
	int count = -1;
	// Before creation the count reads 0, meaning that none was chosen. Creation then fills in a
	// default, which is 2 for the AVC channel and 1 for the JPEG one.
	ASSERT_EQ(VOV_Encoder_GetMaxStreamCnt(0, &count), 0);
	EXPECT_EQ(count, 0);
	// The 2 is the rate-control mode, not the stream count that happens to be expected below.
	EncChnAttr avc = attr(AL_PROFILE_AVC_HIGH, 2);
	EncChnAttr jpeg = attr(AL_PROFILE_JPEG, 0);
	ASSERT_EQ(VOV_Encoder_CreateChn(0, &avc), 0);
	ASSERT_EQ(VOV_Encoder_CreateChn(1, &jpeg), 0);
	ASSERT_EQ(VOV_Encoder_GetMaxStreamCnt(0, &count), 0);
	EXPECT_EQ(count, 2);
	ASSERT_EQ(VOV_Encoder_GetMaxStreamCnt(1, &count), 0);
	EXPECT_EQ(count, 1);
	EXPECT_EQ(last_block().iNumBuf, 1);

	// The first two calls fail because channel 0 exists. The third fails on its value alone, since
	// channel 2 was not created and 65 is one above the limit.
	mark_log();
	EXPECT_EQ(VOV_Encoder_SetMaxStreamCnt(0, 8), -1);
	EXPECT_EQ(VOV_Encoder_SetFisheyeEnableStatus(0, 1), -1);
	EXPECT_EQ(VOV_Encoder_SetMaxStreamCnt(2, 65), -1);
	EXPECT_THAT(messages(),
	            ElementsAre("Max StreamCnt must be set before channel created, encChn=0\n",
	                        "fisheye enabled status must be set before channel created, "
	                        "encChn=0\n",
	                        "Max StreamCnt 65 is above 64, encChn=2\n"));

	// Destruction puts the count back to 0, which opens the setting again; 64, the limit itself,
	// is then accepted.
	ASSERT_EQ(VOV_Encoder_DestroyChn(0), 0);
	ASSERT_EQ(VOV_Encoder_GetMaxStreamCnt(0, &count), 0);
	EXPECT_EQ(count, 0);
	ASSERT_EQ(VOV_Encoder_SetMaxStreamCnt(0, 64), 0);
	// A non-zero status is kept as 1, so the 7 reads back as 1 and reaches the library as
	// bEnableWatermark 1.
	ASSERT_EQ(VOV_Encoder_SetFisheyeEnableStatus(0, 7), 0);
	int fisheye = -1;
	ASSERT_EQ(VOV_Encoder_GetFisheyeEnableStatus(0, &fisheye), 0);
	EXPECT_EQ(fisheye, 1);
	ASSERT_EQ(VOV_Encoder_CreateChn(0, &avc), 0);
	EXPECT_EQ(last_block().iNumBuf, 64);
	EXPECT_EQ(last_block().tEncSettings.tChParam[0].bEnableWatermark, 1u);
	// The settings made before creation last for one life of the channel: after this both the
	// fisheye status and the stream count are back at their defaults.
	ASSERT_EQ(VOV_Encoder_DestroyChn(0), 0);
	ASSERT_EQ(VOV_Encoder_GetFisheyeEnableStatus(0, &fisheye), 0);
	EXPECT_EQ(fisheye, 0);
	ASSERT_EQ(VOV_Encoder_CreateChn(0, &avc), 0);
	EXPECT_EQ(last_block().iNumBuf, 2) << "the default again";
}

// One way for a creation to fail. arrange() sets up the codec double, refuse_eventfd holds back
// the descriptor while the channel is made, and printed lists the expected messages without the
// lines that begin with "encChn=".
struct FailureRow {
	const char *name;
	void (*arrange)(CodecDoubleConfig &config);
	bool refuse_eventfd;
	std::vector<std::string> printed;
};

// The rows fail at successively later steps, so each has more to undo: the library's creation, its
// source count, the array of frame records, then the device file. The count 0x7ffffff0 asks for
// over two thousand million records, which makes calloc answer null.
TEST_F(EncoderChannelTest, AFailedCreationLeavesNothing)
{
	// clang-format off
	const FailureRow rows[] = {
	        {"library refuses",
	         [](CodecDoubleConfig &c) { c.encode_create = -1; },
	         false,
	         {"Codec_Encode_Create failed\n", "Channel7 encoder init failed\n"}},
	        {"no source count",
	         [](CodecDoubleConfig &c) { c.src_frame_count_result = -1; },
	         false,
	         {"Codec_Encode_GetSrcFrameCntAndSize failed\n", "Channel7 encoder init failed\n"}},
	        {"records too many",
	         [](CodecDoubleConfig &c) { c.src_frame_count = 0x7ffffff0; },
	         false,
	         {"calloc srcFrameArray failed\n", "Channel7 encoder init failed\n"}},
	        {"no descriptor", [](CodecDoubleConfig &) {}, true, {"Channel7 create device file handler failed\n"}},
	};
	// clang-format on
	// One channel made and destroyed first, so that what the first creation of a process sets
	// up for good is not counted as left behind.
	{
		EncChnAttr a = attr(AL_PROFILE_AVC_HIGH, 1);
		ASSERT_EQ(VOV_Encoder_CreateChn(7, &a), 0);
		ASSERT_EQ(VOV_Encoder_DestroyChn(7), 0);
	}
	for (const FailureRow &row : rows) {
		SCOPED_TRACE(row.name);
		// Clears what the previous row injected, which would otherwise make this row fail at the
		// wrong step.
		CodecDouble::reset();
		row.arrange(CodecDouble::config());
		// The threads and descriptors are noted just before the attempt, so what the comparison
		// finds afterwards was left by this creation.
		std::set<std::string> threads = thread_ids();
		size_t descriptors = entries("/proc/self/fd");
		// Held in an optional so that the refusal can begin for one row and end right after the
		// creation, before the log and the descriptors are looked at.
		std::optional<EventfdRefusal> refusal;
		if (row.refuse_eventfd)
			refusal.emplace();
		EncChnAttr a = attr(AL_PROFILE_AVC_HIGH, 1);
		mark_log();
		EXPECT_EQ(VOV_Encoder_CreateChn(7, &a), -1);
		refusal.reset();
		std::vector<std::string> printed = messages();
		// These lines are dropped by their prefix so that the row lists just the messages of its
		// failure.
		std::erase_if(printed,
		              [](const std::string &line) { return line.starts_with("encChn="); });
		EXPECT_EQ(printed, row.printed);
		EXPECT_EQ(enc_channels()[7].index.load(), -1);
		EXPECT_EQ(CodecDouble::open_channels(), 0);
		EXPECT_THAT(threads_beyond(threads), testing::IsEmpty());
		// A descriptor that was opened and not closed on the failure path would make this count
		// higher than the one taken before.
		EXPECT_EQ(entries("/proc/self/fd"), descriptors);
	}
	// The channel can be made once the library agrees.
	CodecDouble::reset();
	// The same channel number is used as in the failed attempts, which shows that none of them
	// left it half taken.
	EncChnAttr a = attr(AL_PROFILE_AVC_HIGH, 1);
	EXPECT_EQ(VOV_Encoder_CreateChn(7, &a), 0);
}

// One call with its expected result and log lines. The call is a plain function pointer, so its
// lambda can capture nothing and has to use constants or globals.
struct CallRow {
	const char *name;
	int (*call)();
	int result;
	std::vector<std::string> printed;
};

// Global because the lambdas in the table below cannot capture a local.
EncChnAttr g_attr;

// The rows build on each other and must keep their order. Channels 0, 1 and 2 fill group 1, so
// channel 3 is refused; once channel 1 is unregistered, channel 3 takes its slot. The states
// checked after the loop are the sum of all rows.
TEST_F(EncoderChannelTest, ChannelAndGroupNumbersAndStates)
{
	g_attr = attr(AL_PROFILE_AVC_HIGH, 1);
	// Four channels are made because a group holds three: the fourth is needed to find it full.
	ASSERT_EQ(VOV_Encoder_CreateChn(0, &g_attr), 0);
	ASSERT_EQ(VOV_Encoder_CreateChn(1, &g_attr), 0);
	ASSERT_EQ(VOV_Encoder_CreateChn(2, &g_attr), 0);
	ASSERT_EQ(VOV_Encoder_CreateChn(3, &g_attr), 0);
	// clang-format off
	const CallRow rows[] = {
	        {"create 9", [] { return VOV_Encoder_CreateChn(9, &g_attr); }, -1, {"Invalid Channel Num: 9\n"}},
	        {"create -1", [] { return VOV_Encoder_CreateChn(-1, &g_attr); }, -1, {"Invalid Channel Num: -1\n"}},
	        {"create null", [] { return VOV_Encoder_CreateChn(4, nullptr); }, -1, {"Channel Attr is NULL\n"}},
	        {"create twice", [] { return VOV_Encoder_CreateChn(0, &g_attr); }, -1, {"This channel has already been created\n"}},
	        {"destroy absent", [] { return VOV_Encoder_DestroyChn(4); }, -1, {"VOV_Encoder_DestroyChn: Encoder Channel4 hasn't been created\n"}},
	        {"destroy -1", [] { return VOV_Encoder_DestroyChn(-1); }, -1, {"Invalid Channel Num: -1\n"}},
	        {"attr of 9", [] { return VOV_Encoder_GetChnAttr(9, &g_attr); }, -1, {"Invalid Channel Num: 9\n"}},
	        {"attr null", [] { return VOV_Encoder_GetChnAttr(0, nullptr); }, -1, {"attr is NULL\n"}},
	        {"register 0", [] { return VOV_Encoder_RegisterChn(1, 0); }, 0, {}},
	        {"register 1", [] { return VOV_Encoder_RegisterChn(1, 1); }, 0, {}},
	        {"register 2", [] { return VOV_Encoder_RegisterChn(1, 2); }, 0, {}},
	        {"group full", [] { return VOV_Encoder_RegisterChn(1, 3); }, -1, {"Encoder Group1 is full\n"}},
	        {"twice", [] { return VOV_Encoder_RegisterChn(2, 0); }, -1, {"Encoder Channel0 has been registered\n"}},
	        {"group 6", [] { return VOV_Encoder_RegisterChn(6, 3); }, -1, {"Invalid Encoder Group Num: 6\n"}},
	        {"group -1", [] { return VOV_Encoder_RegisterChn(-1, 3); }, -1, {"Invalid Encoder Group Num: -1\n"}},
	        {"register absent", [] { return VOV_Encoder_RegisterChn(2, 4); }, -1, {"VOV_Encoder_RegisterChn: Encoder Channel4 hasn't been created\n"}},
	        {"unregister unregistered", [] { return VOV_Encoder_UnRegisterChn(3); }, -1, {"Encoder Channel3 hasn't been registered\n"}},
	        {"unregister 1", [] { return VOV_Encoder_UnRegisterChn(1); }, 0, {}},
	        {"slot freed", [] { return VOV_Encoder_RegisterChn(1, 3); }, 0, {}},
	        {"start absent", [] { return VOV_Encoder_StartRecvPic(8); }, -1, {"VOV_Encoder_StartRecvPic: Encoder Channel8 hasn't been created\n"}},
	        {"stop -1", [] { return VOV_Encoder_StopRecvPic(-1); }, -1, {"Invalid Channel Num: -1\n"}},
	        {"start", [] { return VOV_Encoder_StartRecvPic(3); }, 0, {}},
	        {"share of 9", [] { return VOV_Encoder_SetbufshareChn(9, 0); }, -1, {"encChn Channel Num: 9\n"}},
	        {"share -1", [] { return VOV_Encoder_SetbufshareChn(-1, 0); }, -1, {"encChn Channel Num: -1\n"}},
	        {"share with 9", [] { return VOV_Encoder_SetbufshareChn(4, 9); }, -1, {"Invalid share Channel Num: 4\n"}},
	        {"count of -1", [] { return VOV_Encoder_SetMaxStreamCnt(-1, 2); }, -1, {"Invalid Channel Num: -1\n"}},
	        {"count into null", [] { return VOV_Encoder_GetMaxStreamCnt(4, nullptr); }, -1, {"VOV_Encoder_GetMaxStreamCnt: output is NULL\n"}},
	        {"group 6 made", [] { return VOV_Encoder_CreateGroup(6); }, -1, {"Invalid group num6\n"}},
	        {"group -1 made", [] { return VOV_Encoder_CreateGroup(-1); }, -1, {"Invalid group num-1\n"}},
	        {"group 5 made", [] { return VOV_Encoder_CreateGroup(5); }, 0, {}},
	        {"group 5 again", [] { return VOV_Encoder_CreateGroup(5); }, -1, {"create_group Encoder-5 failed\n"}},
	        {"group -1 gone", [] { return VOV_Encoder_DestroyGroup(-1); }, -1, {"Invalid group num-1\n"}},
	        {"group 4 gone", [] { return VOV_Encoder_DestroyGroup(4); }, -1, {"Group-4 is not created\n"}},
	        {"group 5 gone", [] { return VOV_Encoder_DestroyGroup(5); }, 0, {}},
	        {"skip 6", [] { return VOV_Encoder_SetGroupSkip(6, 1); }, -1, {"Invalid group num6\n"}},
	        {"skip -1", [] { return VOV_Encoder_SetGroupSkip(-1, 1); }, -1, {"Invalid group num-1\n"}},
	        {"skip", [] { return VOV_Encoder_SetGroupSkip(0, 2); }, 0, {}},
	};
	// clang-format on
	for (const CallRow &row : rows) {
		SCOPED_TRACE(row.name);
		// Marked anew for each row, so a row that expects no lines also proves that the call
		// printed nothing.
		mark_log();
		EXPECT_EQ(row.call(), row.result);
		EXPECT_EQ(messages(), row.printed);
	}
	EXPECT_EQ(enc_channels()[0].registered.load(), 1);
	EXPECT_EQ(enc_channels()[1].registered.load(), 0);
	EXPECT_EQ(enc_channels()[3].recvStarted.load(), 1);
	EncGroupRec &group = vov::encoder::encoder_dev()->groups[1];
	EXPECT_EQ(group.channelCount, 3);
	// Channel 3 sits in the middle, in the slot channel 1 gave up: registration takes a free slot
	// and does not append.
	EXPECT_THAT(group.chn,
	            ElementsAre(&enc_channels()[0], &enc_channels()[3], &enc_channels()[2]));
	// Destruction stops and unregisters.
	ASSERT_EQ(VOV_Encoder_DestroyChn(3), 0);
	// Leaving a group empties the slot without moving the others. The count drops to 2 while
	// chn[1] is null, so code that walks the group has to test each slot instead of stopping at
	// the count.
	EXPECT_EQ(group.channelCount, 2);
	EXPECT_EQ(group.chn[1], nullptr);
	// The "start" row had set this, and the channel was not stopped before it was destroyed.
	EXPECT_EQ(enc_channels()[3].recvStarted.load(), 0);
	EXPECT_EQ(enc_channels()[3].registered.load(), 0);
}

TEST_F(EncoderChannelTest, PoolsOfTheLibraryChannels)
{
	reserved_memory_root();
	// Pool 3 is the one that exists here. Pool 9 is not made, which is what the refused binding
	// below needs.
	ASSERT_EQ(mempool_create(3, 64 * 1024, "encpool"), 0);
	mark_log();
	// These channel numbers run from 0 to 31, wider than the encoder's own, where 9 is already
	// refused: 31 is accepted further down, while 32 and -1 are errors.
	EXPECT_EQ(VOV_Encoder_GetPool(5), -1);
	EXPECT_EQ(VOV_Encoder_GetPool(32), -1);
	EXPECT_EQ(VOV_Encoder_GetPool(-1), -1);
	EXPECT_EQ(VOV_Encoder_SetPool(5, 9), -1);
	EXPECT_EQ(VOV_Encoder_SetPool(32, 3), -1);
	ASSERT_EQ(VOV_Encoder_SetPool(5, 3), 0);
	// A second binding of the channel is refused even with the same pool. The pool itself can
	// serve several channels, as 31 shows.
	EXPECT_EQ(VOV_Encoder_SetPool(5, 3), -1);
	EXPECT_EQ(VOV_Encoder_GetPool(5), 3);
	EXPECT_EQ(VOV_Encoder_SetPool(31, 3), 0);
	EXPECT_EQ(VOV_Encoder_GetPool(31), 3);
	std::vector<std::string> printed = messages();
	// Six calls fail and print one line apiece, while the successful ones print nothing. The
	// assertion also guards the indexing below.
	ASSERT_EQ(printed.size(), 6u);
	// The pattern leaves the number in parentheses open and fixes the rest of the text.
	EXPECT_THAT(
	        printed[0],
	        testing::MatchesRegex("VOV_Encoder_GetPool\\([0-9]+\\):chnNum: 5 not bind pool\n"));
	EXPECT_THAT(printed[1], testing::MatchesRegex(
	                                "VOV_Encoder_GetPool\\([0-9]+\\):chnNum\\(32\\) error\n"));
	EXPECT_THAT(printed[2], testing::MatchesRegex(
	                                "VOV_Encoder_GetPool\\([0-9]+\\):chnNum\\(-1\\) error\n"));
	EXPECT_THAT(printed[3],
	            testing::MatchesRegex("VOV_Encoder_SetPool\\([0-9]+\\):POOL is not init\n"));
	EXPECT_THAT(printed[4], testing::MatchesRegex(
	                                "VOV_Encoder_SetPool\\([0-9]+\\):chnNum\\(32\\) error\n"));
	EXPECT_THAT(printed[5],
	            testing::MatchesRegex("VOV_Encoder_SetPool\\([0-9]+\\):pools already set\n"));
}

// A plain TEST, as the start and the exit of the device are themselves what is tested here.
TEST(EncoderInitTest, ALibraryFailureFreesTheDevice)
{
	kernel_log();
	CodecDoubleConfig config;
	config.codec_create = -1;
	CodecDouble::reset(config);
	// The log is not emptied; the number of records so far marks where this test's messages begin.
	size_t first = kernel_log()->records().size();
	EXPECT_EQ(vov::EncoderInit(), -1);
	EXPECT_THAT(log_messages(first), ElementsAre("encoder_init failed\n"));
	EXPECT_EQ(vov::encoder::encoder_dev(), nullptr);
	// With no device a group cannot be made, and the call answers -1 instead of using the null
	// pointer.
	EXPECT_EQ(VOV_Encoder_CreateGroup(0), -1);
	// An exit after a failed start has nothing to free and still succeeds.
	EXPECT_EQ(vov::EncoderExit(), 0);
	CodecDouble::reset();
	// The failed start must leave nothing that blocks this one.
	ASSERT_EQ(vov::EncoderInit(), 0);
	EXPECT_TRUE(CodecDouble::codec_exists());
	EXPECT_EQ(VOV_Encoder_CreateGroup(0), 0);
	EXPECT_EQ(vov::EncoderExit(), 0);
	EXPECT_FALSE(CodecDouble::codec_exists());
	EXPECT_EQ(vov::encoder::encoder_dev(), nullptr);
}

} // namespace
} // namespace zercam::test

namespace zercam::test {
namespace {

// The device's exit ends the channels still alive, each named in a warning, before the library
// goes: the library refuses to go while a channel of it exists, and the channel's threads would
// run on. A new start finds every channel absent.
TEST(EncoderInitTest, TheDeviceExitDestroysTheChannelsLeft)
{
	kernel_log();
	CodecDouble::reset();
	ASSERT_EQ(vov::EncoderInit(), 0);
	EncChnAttr a{};
	ASSERT_EQ(VOV_Encoder_SetDefaultParam(&a, AL_PROFILE_AVC_HIGH, 1, 640, 360, 25, 1, 50, 0,
	                                      30, 1000),
	          0);
	// Channels 0 and 2 leave a gap at 1, so the exit has to look at every number and not stop at
	// the first absent one.
	ASSERT_EQ(VOV_Encoder_CreateChn(0, &a), 0);
	ASSERT_EQ(VOV_Encoder_CreateChn(2, &a), 0);
	ASSERT_EQ(VOV_Encoder_CreateGroup(1), 0);
	// Channel 0 is also registered and started while channel 2 is merely created, so the exit has
	// to undo both states.
	ASSERT_EQ(VOV_Encoder_RegisterChn(1, 0), 0);
	ASSERT_EQ(VOV_Encoder_StartRecvPic(0), 0);
	size_t first = kernel_log()->records().size();
	ASSERT_EQ(vov::EncoderExit(), 0);
	// A superset is asked for, so further lines and either order of the two warnings are accepted.
	EXPECT_THAT(
	        log_messages(first),
	        testing::IsSupersetOf({"Encoder Channel0 still exists at exit: destroying it\n",
	                               "Encoder Channel2 still exists at exit: destroying it\n"}));
	EXPECT_EQ(CodecDouble::open_channels(), 0);
	EXPECT_FALSE(CodecDouble::codec_exists());
	for (int chn : {0, 2}) {
		// Both channels are checked for the full absent state: index -1, not registered, and no
		// pointer left to a group of the device that is gone.
		EXPECT_EQ(enc_channels()[chn].index.load(), -1);
		EXPECT_EQ(enc_channels()[chn].registered.load(), 0);
		EXPECT_EQ(enc_channels()[chn].group.load(), nullptr);
	}
	ASSERT_EQ(vov::EncoderInit(), 0);
	ASSERT_EQ(VOV_Encoder_CreateChn(0, &a), 0) << "the number is free again";
	ASSERT_EQ(VOV_Encoder_DestroyChn(0), 0);
	ASSERT_EQ(vov::EncoderExit(), 0);
}

} // namespace
} // namespace zercam::test
