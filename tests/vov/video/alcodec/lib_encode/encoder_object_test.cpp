/*
 * Drives the encoder object through its C interface on a simulated device: creation, buffer
 * queueing, submission, run-time changes, SEI insertion, watermarking and tracing. A test opens an
 * encoder with the fixture's create(), queues stream buffers, submits sources and waits until the
 * end-of-encoding callback has recorded enough results. The callback and the test share the Ends
 * record, guarded by its mutex. Refusals are checked through the return value and the encoder's
 * last error, and accepted changes by looking into the encoder's context. Tests that go through
 * several cases clear the record and open a new encoder for each, destroying the one before first.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>

#include "src/vov/video/alcodec/lib_codec/codec_object.h"
#include "src/vov/video/alcodec/lib_common/pixmap_buffer.h"
#include "src/vov/video/alcodec/lib_common/stream_meta.h"
#include "src/vov/video/alcodec/lib_common_enc/settings.h"
#include "src/vov/video/alcodec/lib_common_enc/watermark.h"
#include "src/vov/video/alcodec/lib_encode/encoder_traces.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_ctx.h"
#include "tests/support/capture.h"
#include "tests/vov/video/alcodec/support/codec_rig.h"
#include "tests/vov/video/alcodec/support/trace_files.h"

namespace alcodec_test {
namespace {

constexpr uint32_t kEncoderObjectHevc = 0x1000001;
constexpr uint32_t kEncoderObjectAvcHigh = 100;
constexpr int kEncoderObjectWidth = 192;
constexpr int kEncoderObjectHeight = 128;

// What the end-of-encoding callback was given, in order.
struct Ends {
	// One callback. Both pointers are null when it reports the end of the stream rather than a
	// picture.
	struct End {
		TBuffer *stream;
		TBuffer const *source;
		// Asked of the encoder only when both buffers are there, and 0 otherwise, so a 0 beside a
		// null pointer says nothing about success.
		uint32_t error;
	};
	// Guards ends, which the callback fills while a test may be waiting on it.
	std::mutex mutex;
	std::condition_variable changed;
	std::vector<End> ends;
	// AL_Encoder_Create writes the handle here, where on_end finds it: the callback receives only
	// the user pointer, not the encoder.
	AL_HEncoder encoder = nullptr;

	// Static, so that it can be passed as a plain C callback; user is the Ends whose address
	// create() handed over.
	static void on_end(void *user, TBuffer *stream, TBuffer const *source, int)
	{
		auto *self = static_cast<Ends *>(user);
		std::lock_guard lock(self->mutex);
		uint32_t error = stream && source ? AL_Encoder_GetLastError(self->encoder) : 0;
		self->ends.push_back({stream, source, error});
		self->changed.notify_all();
	}
	// COUNT is a total since ends was last cleared, not a number of further callbacks. The
	// predicate is tested before sleeping and after each wake-up, so callbacks that came early
	// count as well. Returns false when 60 seconds pass without reaching COUNT.
	bool wait(size_t count)
	{
		std::unique_lock lock(mutex);
		return changed.wait_for(lock, std::chrono::seconds(60),
		                        [&] { return ends.size() >= count; });
	}
};

// The library's defaults are applied after the profile and size are in place. Tests change single
// fields of the returned copy, so a refusal can be put down to that field.
TEncSettings settings_of(uint32_t profile, int width = kEncoderObjectWidth,
                         int height = kEncoderObjectHeight)
{
	AL_CodecParam param = small_param(profile, width, height);
	AL_Settings_SetDefaultParam(&param.tEncSettings);
	return param.tEncSettings;
}

// Owns the callback record whose address the encoder keeps as its user pointer, so an encoder has
// to be destroyed before the fixture goes away.
class EncoderObjectTest : public testing::Test, protected SchedulerRig {
protected:
	// Returns the library's code, 0 on success, and leaves the handle in ends_.encoder. A second
	// call without destroy() in between would overwrite the handle of a live encoder.
	uint32_t create(const TEncSettings &settings)
	{
		uint32_t result = AL_Encoder_Create(&ends_.encoder, scheduler_, dma_, &settings,
		                                    Ends::on_end, &ends_);
		return result;
	}
	void destroy()
	{
		AL_Encoder_Destroy(ends_.encoder);
		// Cleared only after the destruction returns: queued buffers come back through on_end
		// during that call, and on_end may still read the handle.
		ends_.encoder = nullptr;
	}
	// The defaults match the size settings_of() gives the channel; tests pass another width to get
	// a source that is refused.
	TBuffer *source(int width = kEncoderObjectWidth, int height = kEncoderObjectHeight)
	{
		return nv12_source(width, height);
	}

	Ends ends_;
};

TEST_F(EncoderObjectTest, CreationRefusals)
{
	// A marker that is never dereferenced: with null settings the call must return its error
	// without writing the handle.
	AL_HEncoder untouched = reinterpret_cast<AL_HEncoder>(0x1);
	EXPECT_EQ(AL_Encoder_Create(&untouched, scheduler_, dma_, nullptr, nullptr, nullptr), 128u);
	EXPECT_EQ(untouched, reinterpret_cast<AL_HEncoder>(0x1));
	TEncSettings unknown = settings_of(kEncoderObjectHevc);
	unknown.tChParam[0].eProfile = 0x2000001;
	EXPECT_EQ(create(unknown), 128u);
	EXPECT_EQ(ends_.encoder, nullptr);
	// The lambda file is read from the working directory, where there is none. The refused
	// channel's watermark object is freed with it (the leak checker watches).
	TEncSettings lambdas = settings_of(kEncoderObjectHevc);
	lambdas.tChParam[0].eLdaCtrlMode = 0x80;
	lambdas.tChParam[0].bEnableWatermark = 1;
	std::filesystem::path previous = std::filesystem::current_path();
	// The working directory belongs to the whole process, so it is put back straight after the
	// call. EXPECT_EQ does not leave the function on failure, so the restoring line is reached
	// even then; an ASSERT_EQ here could skip it.
	std::filesystem::current_path(CodecDevice::root());
	EXPECT_EQ(create(lambdas), 128u);
	std::filesystem::current_path(previous);
	EXPECT_EQ(ends_.encoder, nullptr);
	// No maximum bit rate: the channel set-up refuses it.
	TEncSettings no_rate = settings_of(kEncoderObjectHevc);
	no_rate.tChParam[0].tRCParam.uMaxBitRate = 0;
	// Held only to 128 or above, not to one exact code.
	EXPECT_GE(create(no_rate), 128u);
	EXPECT_EQ(ends_.encoder, nullptr);
}

// The object refuses a buffer below the hardware's offset, the channel one without room past it
// and its part table; the smallest buffer taken gets the picture, which overflows.
TEST_F(EncoderObjectTest, StreamBufferSizesAtTheHardwareOffset)
{
	TEncSettings settings = settings_of(kEncoderObjectHevc);
	ASSERT_EQ(create(settings), 0u);
	ASSERT_EQ(AL_Encoder_GetStreamOffset(ends_.encoder), 512u);
	// Computed from the channel's parameters, so the limits below follow the settings instead of a
	// fixed number.
	uint32_t reserve = AL_ChannelMngr_GetStreamPartReserve(&settings.tChParam[0]);
	EXPECT_FALSE(AL_Encoder_PutStreamBuffer(ends_.encoder, stream_buffer(508)));
	EXPECT_FALSE(AL_Encoder_PutStreamBuffer(ends_.encoder, stream_buffer(512 + reserve)));
	// 508 falls short of the offset 512, and 512 + reserve leaves nothing for picture data. Four
	// bytes more are accepted when queued, but the picture cannot fit, which shows only in the
	// callback as error 136.
	ASSERT_TRUE(AL_Encoder_PutStreamBuffer(ends_.encoder, stream_buffer(512 + reserve + 4)));
	TBuffer *src = source();
	ASSERT_TRUE(AL_Encoder_Process(ends_.encoder, src, nullptr));
	ASSERT_TRUE(ends_.wait(1));
	{
		// The encoder is still alive here and may call back, so the record is read under its lock.
		std::lock_guard lock(ends_.mutex);
		EXPECT_EQ(ends_.ends[0].source, src);
		EXPECT_EQ(ends_.ends[0].error, 136u);
	}
	destroy();
}

// 320 buffers fill the ring; the 321st is refused and the rest come back at destruction.
TEST_F(EncoderObjectTest, TheRingHoldsThreeHundredTwentyBuffers)
{
	ASSERT_EQ(create(settings_of(kEncoderObjectHevc)), 0u);
	TEncSettings settings = settings_of(kEncoderObjectHevc);
	uint32_t bytes = 512 + AL_ChannelMngr_GetStreamPartReserve(&settings.tChParam[0]) + 1024;
	// No picture is submitted, so nothing takes a buffer out of the ring while it fills.
	for (int i = 0; i < 320; i++)
		ASSERT_TRUE(AL_Encoder_PutStreamBuffer(ends_.encoder, stream_buffer(bytes))) << i;
	EXPECT_FALSE(AL_Encoder_PutStreamBuffer(ends_.encoder, stream_buffer(bytes)));
	destroy();
	// Read without waiting, since the callbacks have run by the time the destruction returns. The
	// refused buffer is not among them, or there would be 321.
	EXPECT_EQ(ends_.ends.size(), 320u);
}

TEST_F(EncoderObjectTest, SubmissionRefusals)
{
	TEncSettings settings = settings_of(kEncoderObjectHevc);
	// The channel now needs a QP table with each picture, which the null third argument of Process
	// withholds.
	settings.eQpTableMode = 1;
	ASSERT_EQ(create(settings), 0u);
	EXPECT_FALSE(AL_Encoder_Process(ends_.encoder, source(), nullptr));
	EXPECT_FALSE(AL_Encoder_Process(
	        ends_.encoder, source(kEncoderObjectWidth + 16, kEncoderObjectHeight), nullptr));
	// A null source marks the end of the stream. It is accepted once; a second one is refused.
	EXPECT_TRUE(AL_Encoder_Process(ends_.encoder, nullptr, nullptr));
	EXPECT_FALSE(AL_Encoder_Process(ends_.encoder, nullptr, nullptr));
	ASSERT_TRUE(ends_.wait(1));
	// The first entry being the end of the stream also shows that the two refused pictures caused
	// no callback.
	EXPECT_EQ(ends_.ends[0].stream, nullptr);
	EXPECT_EQ(ends_.ends[0].source, nullptr);
	destroy();
}

// A refused picture leaves its reason as the last error, as a refused change does.
TEST_F(EncoderObjectTest, RefusedPicturesLeaveTheirReason)
{
	// One way to have a picture refused: the channel's QP table mode, whether the stream was ended
	// before, the source's width, and the code wanted.
	struct Row {
		const char *name;
		int qp_table_mode;
		bool flushed;
		int width;
		uint32_t error;
	};
	// clang-format off
	const Row rows[] = {
	        {"a source of another size", 0, false, kEncoderObjectWidth + 16, 146},
	        {"no QP table where the channel needs one", 1, false, kEncoderObjectWidth, 146},
	        {"a picture after the end of the stream", 0, true, kEncoderObjectWidth, 145},
	};
	// clang-format on
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		TEncSettings settings = settings_of(kEncoderObjectHevc);
		settings.eQpTableMode = row.qp_table_mode;
		// Destroying the previous row's encoder may have added entries, and wait(1) would be
		// satisfied by an old one. No encoder is alive at this point, so no lock is needed.
		ends_.ends.clear();
		ASSERT_EQ(create(settings), 0u);
		if (row.flushed) {
			ASSERT_TRUE(AL_Encoder_Process(ends_.encoder, nullptr, nullptr));
			ASSERT_TRUE(ends_.wait(1));
		}
		// Ending the stream is no error, so the code read after the refusal can only come from the
		// refused picture.
		ASSERT_EQ(AL_Encoder_GetLastError(ends_.encoder), 0u);
		EXPECT_FALSE(AL_Encoder_Process(ends_.encoder,
		                                source(row.width, kEncoderObjectHeight), nullptr));
		EXPECT_EQ(AL_Encoder_GetLastError(ends_.encoder), row.error);
		destroy();
	}
}

// Each refused change stores its code and leaves the settings as they were.
TEST_F(EncoderObjectTest, SetterRefusals)
{
	struct Row {
		const char *name;
		uint32_t rc_mode;
		// A plain function pointer, to which the rows' lambdas convert because they capture
		// nothing.
		bool (*set)(AL_HEncoder);
		uint32_t error;
	};
	// clang-format off
	const Row rows[] = {
	        {"QP without rate control", 0, [](AL_HEncoder h) { return AL_Encoder_SetQP(h, 30); }, 145},
	        {"QP above the bound", 1, [](AL_HEncoder h) { return AL_Encoder_SetQP(h, 60); }, 146},
	        {"frame rate above creation", 1, [](AL_HEncoder h) { return AL_Encoder_SetFrameRate(h, 26, 1000); }, 146},
	        {"frame rate 0", 1, [](AL_HEncoder h) { return AL_Encoder_SetFrameRate(h, 0, 1000); }, 146},
	        {"odd width", 1, [](AL_HEncoder h) { return AL_Encoder_SetInputResolution(h, kEncoderObjectWidth - 1, kEncoderObjectHeight); }, 145},
	        {"larger picture", 1, [](AL_HEncoder h) { return AL_Encoder_SetInputResolution(h, kEncoderObjectWidth + 16, kEncoderObjectHeight); }, 145},
	        {"more B pictures", 1, [](AL_HEncoder h) { return AL_Encoder_SetGopNumB(h, 1); }, 146},
	        {"IDR period below -1", 1, [](AL_HEncoder h) { return AL_Encoder_SetFreqIDR(h, -2); }, 146},
	        {"HDR without its SEI", 1, [](AL_HEncoder h) { THDRSEIs hdr{}; return AL_Encoder_SetHDRSEIs(h, &hdr); }, 145},
	        {"no bit rate", 1, [](AL_HEncoder h) { return AL_Encoder_SetBitRate(h, 0, 0); }, 146},
	        {"no target rate, a maximum", 2, [](AL_HEncoder h) { return AL_Encoder_SetBitRate(h, 0, 900000); }, 146},
	        {"a target rate, no maximum", 2, [](AL_HEncoder h) { return AL_Encoder_SetBitRate(h, 500000, 0); }, 146},
	        {"reversed QP bounds", 1, [](AL_HEncoder h) { return AL_Encoder_SetQPBounds(h, 40, 20); }, 146},
	};
	// clang-format on
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		TEncSettings settings = settings_of(kEncoderObjectHevc);
		// The mode decides which checks apply: a QP is refused outright in mode 0 but only above
		// its bound in mode 1, and the rows in mode 2 show that neither a target nor a maximum
		// rate will do alone.
		settings.tChParam[0].tRCParam.eRCMode = row.rc_mode;
		ASSERT_EQ(create(settings), 0u);
		// Taken from the encoder's own settings, not the caller's. Comparing the whole structure
		// catches a setter that stores one field before it refuses another.
		TEncSettings before = *ends_.encoder->pCtx->pSettings;
		EXPECT_FALSE(row.set(ends_.encoder));
		EXPECT_EQ(AL_Encoder_GetLastError(ends_.encoder), row.error);
		EXPECT_EQ(std::memcmp(&before, ends_.encoder->pCtx->pSettings, sizeof before), 0);
		destroy();
	}
}

// A channel with the watermark marks the luma of its I pictures' sources before the cores read
// them, and leaves the sources of P pictures as they came.
TEST_F(EncoderObjectTest, OnlyIPictureSourcesCarryTheWatermark)
{
	constexpr int kPictures = 3;
	for (uint32_t profile : {kEncoderObjectHevc, kEncoderObjectAvcHigh}) {
		SCOPED_TRACE(profile);
		TEncSettings settings = settings_of(profile);
		settings.tChParam[0].bEnableWatermark = 1;
		ends_.ends.clear();
		ASSERT_EQ(create(settings), 0u);
		// The watermark object is made at creation and hangs on the encoder's own copy of the
		// settings; the local settings hold only the enable flag.
		ASSERT_NE(ends_.encoder->pCtx->pSettings->tChParam[0].pWatermark, nullptr);
		uint32_t bytes =
		        512 + AL_ChannelMngr_GetStreamPartReserve(&settings.tChParam[0]) + 65536;
		std::vector<TBuffer *> sources;
		std::vector<std::vector<uint8_t>> originals;
		// Seeded with the profile, so a run repeats the same noise, while the pictures of one run
		// differ because the generator carries on.
		std::mt19937 gen(profile);
		std::normal_distribution<double> noise(128, 30);
		for (int n = 0; n < kPictures; n++) {
			ASSERT_TRUE(
			        AL_Encoder_PutStreamBuffer(ends_.encoder, stream_buffer(bytes)));
			TBuffer *src = source();
			// The luma is filled and later compared as one run of 192 * 128 = 24576 bytes, which
			// relies on the plane's pitch being equal to the width.
			uint8_t *luma = AL_PixMapBuffer_GetPlaneAddress(src, AL_PLANE_Y);
			for (int i = 0; i < kEncoderObjectWidth * kEncoderObjectHeight; i++)
				luma[i] = uint8_t(std::clamp(std::lround(noise(gen)), 0L, 255L));
			sources.push_back(src);
			// Copied before submission, because the mark is written into the caller's own source
			// buffer.
			originals.emplace_back(luma,
			                       luma + kEncoderObjectWidth * kEncoderObjectHeight);
		}
		// The wait belongs inside the capture, so that messages printed while the pictures are
		// being coded are caught as well. An ASSERT in the lambda leaves only the lambda, not the
		// test.
		std::string printed = zercam::test::written_to_stderr_by([&] {
			for (TBuffer *src : sources)
				ASSERT_TRUE(AL_Encoder_Process(ends_.encoder, src, nullptr));
			ASSERT_TRUE(ends_.wait(kPictures));
		});
		EXPECT_EQ(printed, "");
		// A detector of the test's own, separate from the channel's object, so the test has to
		// free it.
		AL_TWatermark *wm = watermark_init();
		for (int n = 0; n < kPictures; n++) {
			const uint8_t *luma =
			        AL_PixMapBuffer_GetPlaneAddress(sources[size_t(n)], AL_PLANE_Y);
			bool changed =
			        !std::equal(luma, luma + kEncoderObjectWidth * kEncoderObjectHeight,
			                    originals[size_t(n)].begin());
			// Two independent checks: the bytes differ from the copy for picture 0 alone, and the
			// detector finds the mark there and in neither P source.
			EXPECT_EQ(changed, n == 0) << n;
			EXPECT_EQ(watermark_detect(wm, luma, kEncoderObjectWidth,
			                           kEncoderObjectHeight),
			          n == 0 ? 1 : 0)
			        << n;
		}
		watermark_free(wm);
		destroy();
	}
}

// The last COUNT bytes of SECTION of STREAM (fewer when the section is shorter).
std::vector<uint8_t> section_tail(TBuffer *stream, const TStreamSection &section, size_t count)
{
	// Counting back from the end leaves out whatever stands before the unit's header, such as a
	// start code.
	const uint8_t *end = AL_Buffer_GetData(stream) + section.uOffset + section.uLength;
	return std::vector<uint8_t>(end - std::min<size_t>(count, section.uLength), end);
}

// A caller's SEI message goes into a finished stream buffer as one unit of the channel's codec:
// a prefix unit in front of the slices, a suffix unit last; a JPEG channel has no such units.
TEST_F(EncoderObjectTest, InsertedSeiUnitsFollowTheChannelsCodec)
{
	constexpr uint32_t kJpeg = 0x4000000;
	// An HEVC header holds the unit type one bit up in its first byte, so 39 becomes 78, and its
	// second byte is 1 for layer 0 and the lowest temporal level. An AVC header has the type in
	// its low bits, so 6 stands as it is, and AVC uses that one type for both places.
	struct Case {
		const char *name;
		uint32_t profile;
		// NAL-unit headers; empty when nothing may be added.
		std::vector<uint8_t> prefix_header;
		std::vector<uint8_t> suffix_header;
		int32_t suffix_type;
	} cases[] = {
	        {"HEVC", kEncoderObjectHevc, {39 << 1, 1}, {40 << 1, 1}, 40},
	        {"AVC", kEncoderObjectAvcHigh, {6}, {6}, 6},
	        {"JPEG", kJpeg, {}, {}, 0},
	};
	// No byte is zero, so the unit needs no emulation prevention bytes and the payload appears in
	// the stream unchanged.
	const std::vector<uint8_t> payload = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
	// A unit ends with its header, the message's type and size, the payload and the stop bit.
	auto unit_end = [&](std::vector<uint8_t> header, uint8_t type) {
		// The header is a copy, extended in place. Types 5 and 132 and the size 8 are all below
		// 255, so each takes a single byte; an HEVC unit ends in 2 + 2 + 8 + 1 = 13 bytes, an AVC
		// one in 12.
		header.insert(header.end(), {type, uint8_t(payload.size())});
		header.insert(header.end(), payload.begin(), payload.end());
		header.push_back(0x80);
		return header;
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		TEncSettings settings = settings_of(c.profile);
		ends_.ends.clear();
		ASSERT_EQ(create(settings), 0u);
		uint32_t bytes =
		        512 + AL_ChannelMngr_GetStreamPartReserve(&settings.tChParam[0]) + 65536;
		ASSERT_TRUE(AL_Encoder_PutStreamBuffer(ends_.encoder, stream_buffer(bytes)));
		ASSERT_TRUE(AL_Encoder_Process(ends_.encoder, source(), nullptr));
		ASSERT_TRUE(ends_.wait(1));
		// The finished buffer comes from the callback; its metadata holds the table of sections
		// that the insertions extend.
		TBuffer *stream = ends_.ends[0].stream;
		auto *meta = reinterpret_cast<TStreamMetaData *>(
		        AL_Buffer_GetMetaData(stream, AL_META_TYPE_STREAM));
		ASSERT_NE(meta, nullptr);
		int before = meta->uNumSection;
		int size = int(payload.size());
		// The third argument chooses a prefix (1) or a suffix (0) and the fourth is the message
		// type. The result is the index of the new section, or -1 when none was added.
		int prefix = AL_Common_Encoder_InsertSeiSection(ends_.encoder, stream, 1, 5,
		                                                payload.data(), size, 0);
		int suffix = AL_Common_Encoder_InsertSeiSection(ends_.encoder, stream, 0, 132,
		                                                payload.data(), size, 0);
		if (c.prefix_header.empty()) {
			EXPECT_EQ(prefix, -1);
			EXPECT_EQ(suffix, -1);
			EXPECT_EQ(meta->uNumSection, before);
		} else {
			// The prefix goes somewhere ahead of the slices, so only a valid index is asked for.
			// The suffix comes last: with 4 sections before, the prefix makes 5, the suffix gets
			// index 5 and the count ends at 6. Both are asserted because they index pSections
			// below.
			ASSERT_GE(prefix, 0);
			ASSERT_EQ(suffix, before + 1);
			EXPECT_EQ(meta->uNumSection, before + 2);
			std::vector<uint8_t> want_prefix = unit_end(c.prefix_header, 5);
			std::vector<uint8_t> want_suffix = unit_end(c.suffix_header, 132);
			EXPECT_EQ(section_tail(stream, meta->pSections[prefix], want_prefix.size()),
			          want_prefix);
			EXPECT_EQ(section_tail(stream, meta->pSections[suffix], want_suffix.size()),
			          want_suffix);
			EXPECT_EQ(meta->pSections[suffix].iNalType, c.suffix_type);
		}
		destroy();
	}
}

TEST_F(EncoderObjectTest, AcceptedChangesReachTheRequest)
{
	TEncSettings settings = settings_of(kEncoderObjectHevc);
	settings.tChParam[0].tRCParam.eRCMode = 0;
	ASSERT_EQ(create(settings), 0u);
	TEncCtx *ctx = ends_.encoder->pCtx;
	// Without rate control the maximum stays.
	uint32_t max = ctx->pSettings->tChParam[0].tRCParam.uMaxBitRate;
	EXPECT_TRUE(AL_Encoder_SetBitRate(ends_.encoder, 500000, 900000));
	EXPECT_EQ(ctx->pSettings->tChParam[0].tRCParam.uTargetBitRate, 500000u);
	EXPECT_EQ(ctx->pSettings->tChParam[0].tRCParam.uMaxBitRate, max);
	EXPECT_TRUE(AL_Encoder_SetFrameRate(ends_.encoder, 25, 1000));
	uint16_t rate = 0;
	uint16_t ratio = 0;
	AL_Encoder_GetFrameRate(ends_.encoder, &rate, &ratio);
	EXPECT_EQ(rate, 25);
	EXPECT_TRUE(AL_Encoder_SetTcOffset(ends_.encoder, 2));
	// A reference, so the checks further down see later changes too. No picture is submitted
	// between the setters, so the request gathers them: three accepted calls leave exactly two
	// flag bits set.
	const TEncRequestInfo &req = ctx->tLayerCtx[0].tRequest;
	EXPECT_EQ(req.uFlags, 0x10u | 0x400u);
	EXPECT_EQ(req.iTcOffset, 2);
	EXPECT_EQ(req.RCParam.uTargetBitRate, 500000u);
	// A sixteenth size takes entry 0 of the table.
	for (int i = 1; i <= 15; i++)
		ASSERT_TRUE(AL_Encoder_SetInputResolution(ends_.encoder,
		                                          uint32_t(kEncoderObjectWidth - 2 * i),
		                                          kEncoderObjectHeight));
	// With the creation size, the fifteen changes make sixteen sizes: 192, 190 and so on down to
	// 162. The last one wraps round to entry 0 and replaces what was there. Steps of 2 keep the
	// widths even, as an odd one is refused.
	EXPECT_EQ(req.uResIdx, 0);
	EXPECT_EQ(ctx->resolutions[0].uWidth, uint32_t(kEncoderObjectWidth - 30));
	destroy();
}

// The counter starts on its first read; a counter that never leaves 0 ends the wait.
TEST_F(EncoderObjectTest, TheHardwareTimer)
{
	TTimer timer;
	// The timer lives in the caller's storage, and the initialiser returns that same address.
	ASSERT_EQ(AL_HwTimerInit(&timer, board_), &timer);
	EXPECT_NE(timer.vtable->pfnGetTime(&timer), 0u);
	// Holds the simulated counter at 0, so the read gives up after 1000 tries, prints its message
	// and returns 0 instead of looping for good.
	device_.device().stick_timer(true);
	EXPECT_EQ(zercam::test::written_to_stderr_by(
	                  [&] { EXPECT_EQ(timer.vtable->pfnGetTime(&timer), 0u); }),
	          "hardware timer still 0 after 1000 reads\n");
	// Released again, so that nothing later on this device meets a stuck counter.
	device_.device().stick_timer(false);
}

// A traced picture's files come from the step the core ran: the address map names the words of
// the traced command list, the status takes 40 lines per slice, and only the chosen frame is
// traced; the frame marks go to standard output.
TEST_F(EncoderObjectTest, TheTraceModeDumpsTheChosenPicture)
{
	// A writable array, because mkdtemp replaces the X's in place.
	char dir[] = "/tmp/zercam-traces-XXXXXX";
	ASSERT_NE(mkdtemp(dir), nullptr);
	const std::string folder = dir;
	std::filesystem::create_directories(CodecDevice::root() + "/tmp");
	TEncSettings settings = settings_of(kEncoderObjectHevc);
	// Two slices, so that the sizes checked below show which files grow with the slice count.
	settings.tChParam[0].uNumSlices = 2;
	ASSERT_EQ(create(settings), 0u);
	AL_Encoder_SetTraceFolder(ends_.encoder, folder.c_str(), "t_");
	AL_Encoder_SetTraceMode(ends_.encoder, AL_TRACE_MODE_ONE, 1, 1);
	uint32_t bytes = 512 + AL_ChannelMngr_GetStreamPartReserve(&settings.tChParam[0]) + 65536;
	// Three pictures are coded with only the middle one chosen, which leaves an untraced one on
	// either side.
	std::string printed = zercam::test::printed_by([&] {
		for (int i = 0; i < 3; i++) {
			ASSERT_TRUE(
			        AL_Encoder_PutStreamBuffer(ends_.encoder, stream_buffer(bytes)));
			ASSERT_TRUE(AL_Encoder_Process(ends_.encoder, source(), nullptr));
		}
		ASSERT_TRUE(ends_.wait(3));
	});
	// Destroyed before the files are read, so that no encoder is still at work on them.
	destroy();
	// Three pairs of marks: the pictures that are not traced print theirs as well.
	EXPECT_EQ(printed, "start_frame,end_frame,start_frame,end_frame,start_frame,end_frame,");
	// The name joins the folder, the given prefix, the encoder and the picture's number, counted
	// from 0.
	const std::string base = folder + "/t_Encoder0_0001";
	EXPECT_FALSE(file_exists(folder + "/t_Encoder0_0000.cmd.hex"));
	EXPECT_FALSE(file_exists(folder + "/t_Encoder0_0002.cmd.hex"));
	std::vector<uint32_t> cmd = read_hex(base + ".cmd.hex");
	ASSERT_EQ(cmd.size(), 2u * 128);
	// The list has 128 words a slice, so word 128 is the first of the second slice.
	EXPECT_NE(cmd[128] & 0x80000000u, 0u);
	std::vector<std::string> map = read_lines(base + ".sram_map.hex");
	ASSERT_GE(map.size(), 3u);
	char line[64];
	// The expected lines are built from words 32, 36 and 48 of the dumped list itself, which ties
	// the map's addresses to what the core was given. The source must be on the third line; the
	// other two may stand anywhere.
	std::snprintf(line, sizeof line, "(IN )  %08X => srcY0", cmd[32]);
	EXPECT_EQ(map[2], line);
	std::snprintf(line, sizeof line, "(OUT)  %08X => recY0", cmd[36]);
	EXPECT_THAT(map, testing::Contains(std::string(line)));
	std::snprintf(line, sizeof line, "(OUT)  %08X => 26x.out0", cmd[48]);
	EXPECT_THAT(map, testing::Contains(std::string(line)));
	// Four luma bytes go into one 32-bit word: 192 / 4 * 128 = 6144 words.
	EXPECT_EQ(read_hex(base + ".srcY.hex").size(),
	          size_t(kEncoderObjectWidth / 4 * kEncoderObjectHeight));
	EXPECT_EQ(read_hex(base + ".scl.hex").size(), 6400u);
	EXPECT_FALSE(read_hex(base + ".26x.out.hex").empty());
	EXPECT_EQ(read_hex(base + ".stat.hex").size(), 2u * 128);
	// This file has no picture number in its name. With two slices it holds 80 words, against 256
	// in the picture's own status file.
	EXPECT_EQ(read_hex(folder + "/t_Encoder0.stat.hex").size(), 2u * 40);
	std::filesystem::remove_all(folder);
}

} // namespace
} // namespace alcodec_test
