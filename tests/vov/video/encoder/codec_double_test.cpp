// The codec API's stand-in on its own: the callbacks in the library's order, gapped sections with
// a digest of each frame, IDR pictures, the injected refusals and lists, and the end of its
// queues.
#include <gmock/gmock.h>
#include <linux/videodev2.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "src/vov/video/alcodec/lib_common/buffer_api.h"
#include "tests/support/video/codec_double.h"

namespace zercam::test {
namespace {

using testing::ElementsAre;

constexpr int kWidth = 64;
constexpr int kHeight = 36;
// The buffer holds 48 luma rows while 36 are shown, so chroma starts at 64 * 48 = 3072 and the
// whole picture takes 3072 * 3 / 2 = 4608 bytes.
constexpr int kRows = 48;

// Taken for the append in note(), so that callbacks arriving on different threads cannot corrupt
// the vector.
std::mutex g_mutex;
std::vector<std::string> g_events;

// Writes one event as "what index value", the text the tests compare: on_wait() for frame 0 with
// 32 lines becomes "wait 0 32".
void note(const char *what, const AL_CodecFrame *frame, int value)
{
	std::lock_guard lock(g_mutex);
	g_events.push_back(std::string(what) + " " + std::to_string(frame->frame.info.index) + " " +
	                   std::to_string(value));
}

int on_wait(AL_CodecFrame *frame, int lines)
{
	note("wait", frame, lines);
	return 0;
}

// This callback has no value of its own, so a 0 fills the third field and keeps the three-part
// form.
void on_submitted(EncChannel *, AL_CodecFrame *frame)
{
	note("submitted", frame, 0);
}

int on_release(EncChannel *, AL_CodecFrame *frame, int final)
{
	note("release", frame, final);
	return 0;
}

// Owns the pixels its frame points into. virAddr is the address inside this object's own vector,
// so a copy would still point at the source's pixels, and a Picture must outlive the encoding of
// its frame.
struct Picture {
	std::vector<uint8_t> pixels = std::vector<uint8_t>(kWidth * kRows * 3 / 2);
	AL_CodecFrame frame{};

	explicit Picture(int index)
	{
		// The byte at i is i * 7 + index, cut to 8 bits. Picture 1 begins 1, 8, 15, and pictures 0
		// to 2 differ in every byte, so their digests can be told apart.
		for (size_t i = 0; i < pixels.size(); i++)
			pixels[i] = static_cast<uint8_t>(i * 7 + index);
		FrameInfo &info = frame.frame.info;
		info.index = index;
		info.width = kWidth;
		info.height = kHeight;
		info.pixfmt = V4L2_PIX_FMT_NV12;
		info.size = static_cast<int32_t>(pixels.size());
		info.virAddr = pixels.data();
		// Gives 7, 40007 and 80007 for the first three pictures, so a timestamp that is lost or
		// belongs to another frame shows in the digest.
		info.timeStamp = 40000 * index + 7;
		frame.waitFn = on_wait;
		frame.submittedFn = on_submitted;
		frame.releaseFn = on_release;
	}
};

class CodecDoubleTest : public testing::Test {
protected:
	void SetUp() override
	{
		// The list is global and outlives a test, so what an earlier test left must go before the
		// next one compares it.
		g_events.clear();
		CodecDouble::reset();
		ASSERT_EQ(AL_Codec_Create(), 0);
	}
	void TearDown() override
	{
		// The channel goes before the library. codec_ is null here after a test that has destroyed
		// its channel itself.
		AL_Codec_Encode_Destroy(codec_);
		AL_Codec_Destroy();
		EXPECT_EQ(CodecDouble::open_channels(), 0);
	}

	// The defaults are loaded first because they fill the uninitialised record; the profile, sizes
	// and buffer count written before that call would be lost.
	void create(uint32_t profile)
	{
		AL_CodecParam param;
		AL_Codec_Encode_SetDefaultParam(&param);
		TEncChanParam &ch = param.tEncSettings.tChParam[0];
		ch.eProfile = profile;
		ch.uEncWidth = ch.uSrcWidth = kWidth;
		ch.uEncHeight = ch.uSrcHeight = kHeight;
		param.iNumBuf = 2;
		ASSERT_EQ(AL_Codec_Encode_Create(&codec_, &param), 0);
	}

	// The next pair's sections, as {offset, length, flags, nal, slice} rows; the pair is given
	// back.
	std::vector<std::vector<int64_t>> take(const AL_CodecFrame *expected, CodecDigest *digest)
	{
		TBuffer *stream = nullptr;
		TBuffer *source = nullptr;
		EXPECT_EQ(AL_Codec_Encode_GetStream(codec_, &stream, &source), 0);
		// A failed EXPECT does not end the function, so null pointers are turned away here. The
		// empty rows then fail the caller's comparison as well.
		if (!stream || !source)
			return {};
		// The source buffer carries the very frame pointer given to AL_Codec_Encode_Process, which
		// ties the stream to its picture.
		EXPECT_EQ(source->pChunkUser[0], expected);
		auto *meta = reinterpret_cast<TStreamMetaData *>(
		        AL_Buffer_GetMetaData(stream, AL_META_TYPE_STREAM));
		std::vector<std::vector<int64_t>> rows;
		for (uint16_t i = 0; i < meta->uNumSection; i++) {
			const TStreamSection &s = meta->pSections[i];
			rows.push_back({s.uOffset, s.uLength, s.uFlags, s.iNalType, s.iSliceType});
		}
		// Copied out before the release below, after which the buffer can be filled again. The
		// copy is made even when no digest was written, which the test with the digest turned off
		// relies on.
		std::memcpy(digest, AL_Buffer_GetData(stream) + kPictureOffset, sizeof(*digest));
		AL_Codec_Encode_ReleaseStream(codec_, stream, source);
		return rows;
	}

	AL_CodecEncode *codec_ = nullptr;
};

using Rows = std::vector<std::vector<int64_t>>;
constexpr int64_t kConfig = AL_SECTION_CONFIG_FLAG;
constexpr int64_t kSync = AL_SECTION_SYNC_FLAG;
constexpr int64_t kSei = AL_SECTION_SEI_PREFIX_FLAG;
constexpr int64_t kEnd = AL_SECTION_END_FRAME_FLAG;
constexpr int64_t kDigest = sizeof(CodecDigest);

TEST_F(CodecDoubleTest, EachFrameGivesAGappedStreamWithItsDigest)
{
	create(AL_PROFILE_AVC_HIGH);
	Picture pictures[3] = {Picture(0), Picture(1), Picture(2)};
	// All three frames are queued before a stream is read, though the channel has two stream
	// buffers; the third needs one that take() gives back.
	for (Picture &p : pictures)
		ASSERT_EQ(AL_Codec_Encode_Process(codec_, &p.frame), 0);
	// The gaps are deliberate: the first section ends at byte 16 and the next starts at 64, so a
	// reader must go by the offsets and not add up lengths. The last row has no bytes and just
	// carries the end flag.
	const Rows idr = {{0, 16, kConfig | kSync, 7, -1},
	                  {64, 8, kConfig | kSync, 8, -1},
	                  {128, 16, kSei | kSync, 6, -1},
	                  {512, kDigest, kSync, 5, 2},
	                  {0, 0, kEnd, -1, -1}};
	const Rows inter = {{0, 16, kConfig, 7, -1},
	                    {64, 8, kConfig, 8, -1},
	                    {128, 16, kSei, 6, -1},
	                    {512, kDigest, 0, 1, 1},
	                    {0, 0, kEnd, -1, -1}};
	for (uint32_t i = 0; i < 3; i++) {
		CodecDigest digest{};
		EXPECT_EQ(take(&pictures[i].frame, &digest), i == 0 ? idr : inter);
		EXPECT_EQ(digest.magic, kCodecDigestMagic);
		EXPECT_EQ(digest.seq, i);
		EXPECT_EQ(digest.timestamp, pictures[i].frame.frame.info.timeStamp);
		// The CRCs cover the 36 shown rows: 64 * 36 = 2304 luma bytes, then 1152 chroma bytes from
		// offset 3072. The padding rows between them are left out.
		const uint8_t *pixels = pictures[i].pixels.data();
		EXPECT_EQ(digest.luma_crc, crc32_of(pixels, kWidth * kHeight));
		EXPECT_EQ(digest.chroma_crc,
		          crc32_of(pixels + kWidth * kRows, kWidth * kHeight / 2));
	}
	// The order shows that frames do not overlap: one is released before the next is waited for.
	EXPECT_THAT(g_events, ElementsAre("wait 0 32", "submitted 0 0", "release 0 1", "wait 1 32",
	                                  "submitted 1 0", "release 1 1", "wait 2 32",
	                                  "submitted 2 0", "release 2 1"));
	// A restarted GOP begins with an IDR picture.
	ASSERT_EQ(AL_Codec_Encode_RestartGop(codec_), 0);
	ASSERT_EQ(AL_Codec_Encode_Process(codec_, &pictures[0].frame), 0);
	CodecDigest digest{};
	EXPECT_EQ(take(&pictures[0].frame, &digest), idr);
	// 0xCBF43926 is the well-known check value of CRC-32 for these nine digits, so the digests
	// rest on the standard polynomial and not on two equal mistakes.
	EXPECT_EQ(crc32_of(reinterpret_cast<const uint8_t *>("123456789"), 9), 0xCBF43926u);
}

TEST_F(CodecDoubleTest, InjectedListsRefusalsAndNoDigest)
{
	CodecDouble::config().digest = false;
	// The list covers what the default layout lacks: an empty section in the middle, and the end
	// flag on a section that has bytes.
	CodecDouble::config().sections = {
	        {600, 10, 0, 1, 1}, {0, 0, 0, 6, -1}, {700, 4, kEnd, 1, 1}};
	create(AL_PROFILE_HEVC_MAIN);
	Picture p(4);
	ASSERT_EQ(AL_Codec_Encode_Process(codec_, &p.frame), 0);
	CodecDigest digest{};
	EXPECT_EQ(take(&p.frame, &digest),
	          (Rows{{600, 10, 0, 1, 1}, {0, 0, 0, 6, -1}, {700, 4, kEnd, 1, 1}}));
	EXPECT_EQ(digest.magic, 0u);
	EXPECT_THAT(g_events, ElementsAre("wait 4 64", "submitted 4 0", "release 4 1"));

	// The configuration still counts after creation: the same channel that took a frame above now
	// refuses one.
	CodecDouble::config().process = -1;
	EXPECT_EQ(AL_Codec_Encode_Process(codec_, &p.frame), -1);
	// The ended queues answer at once.
	ASSERT_EQ(AL_Codec_Encode_Commit_FilledFifo(codec_), 0);
	TBuffer *stream = nullptr;
	TBuffer *source = nullptr;
	EXPECT_EQ(AL_Codec_Encode_GetStream(codec_, &stream, &source), -1);
	EXPECT_EQ(stream, nullptr);
}

TEST_F(CodecDoubleTest, DestroyLetsGoOfFramesInFlight)
{
	create(AL_PROFILE_AVC_HIGH);
	// Two stream buffers, filled and never read: the third frame waits for one.
	Picture pictures[3] = {Picture(0), Picture(1), Picture(2)};
	for (Picture &p : pictures)
		ASSERT_EQ(AL_Codec_Encode_Process(codec_, &p.frame), 0);
	AL_Codec_Encode_Destroy(codec_);
	// Keeps TearDown from destroying the same channel a second time.
	codec_ = nullptr;
}

// As the library's buffers, which count their users: a channel destroyed while a stream is out
// would free it under its reader.
TEST_F(CodecDoubleTest, DestroyWithAStreamHandedOutAborts)
{
	create(AL_PROFILE_AVC_HIGH);
	Picture picture(0);
	ASSERT_EQ(AL_Codec_Encode_Process(codec_, &picture.frame), 0);
	TBuffer *stream = nullptr;
	TBuffer *source = nullptr;
	ASSERT_EQ(AL_Codec_Encode_GetStream(codec_, &stream, &source), 0);
	// In this style the child process runs the test binary anew instead of going on from a bare
	// fork, which matters when other threads are running.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// The abort happens in the child. The parent's channel and stream are untouched, so the stream
	// must still be released below before TearDown destroys the channel.
	EXPECT_DEATH(AL_Codec_Encode_Destroy(codec_), "destroyed with 1 streams handed out");
	AL_Codec_Encode_ReleaseStream(codec_, stream, source);
}

TEST_F(CodecDoubleTest, SettersAreRecorded)
{
	// The setters refuse, yet their calls are recorded, so the test sees both the passed-on result
	// and the arguments.
	CodecDouble::config().setters = -1;
	create(AL_PROFILE_AVC_HIGH);
	TRCParam rc{};
	rc.eRCMode = 2;
	EXPECT_EQ(AL_Codec_Encode_SetRcParam(codec_, &rc), -1);
	EXPECT_EQ(AL_Codec_Encode_SetFrameRate(codec_, 15, 1000), -1);
	EXPECT_EQ(AL_Codec_Encode_SetBitRate(codec_, 100, 200), -1);
	EXPECT_EQ(AL_Codec_Encode_SetGopLength(codec_, 30), -1);
	EXPECT_THAT(CodecDouble::calls(), ElementsAre("SetRcParam 2", "SetFrameRate 15 1000",
	                                              "SetBitRate 100 200", "SetGopLength 30"));
	uint16_t rate = 0, ratio = 0;
	AL_Codec_Encode_GetFrameRate(codec_, &rate, &ratio);
	// The double keeps the rate it was given even though the setter answered -1.
	EXPECT_EQ(rate, 15);
	EXPECT_EQ(ratio, 1000);
}

} // namespace
} // namespace zercam::test
