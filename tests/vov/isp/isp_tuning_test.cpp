// The tuning switch and the family members with state or conversions: the colour-correction
// words, the AE word map, EV and frame-wait records, white-balance statistics, the standard
// controls with their cache, contrast and sharpness modes, running mode and the day flag, the
// sensor frame rate.
#include <fcntl.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/device.h"
#include "platform/unique_fd.h"
#include "platform/video_requests.h"
#include "src/vov/isp/isp_ccm.h"
#include "src/vov/isp/isp_device.h"
#include "tests/support/capture.h"
#include "tests/vov/isp/isp_rig.h"

namespace {

using namespace zercam::test;
using namespace plat::video;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;

// Adds a second way into the tuning device beside the VOV_ISP calls, so a getter can be checked
// against values that no setter of the library wrote.
class IspTuningTest : public IspRig {
protected:
	// DATA is either the value itself or the address of a record, depending on the control. The
	// descriptor is opened on the first call and kept for later ones, apart from the one that
	// EnableTuning opens.
	int raw(uint32_t dir, uint32_t control, uintptr_t data)
	{
		if (!raw_fd_.valid())
			raw_fd_.reset(plat::dev_open("/dev/isp-m0", O_RDWR));
		IspTuningCtrl ctrl{dir, kTuningControlBase + control, data};
		return plat::dev_ioctl(raw_fd_.get(), VIDIOC_ISP_TUNING_CTRL, &ctrl);
	}
	// Plants RECORD in the driver as the state of CONTROL, for a getter to read back. A failed
	// ASSERT leaves only this helper; the calling test runs on.
	template <class Record>
	void preset(uint32_t control, const Record &record)
	{
		ASSERT_EQ(raw(kTuningSet, control, reinterpret_cast<uintptr_t>(&record)), 0);
	}

	plat::UniqueFd raw_fd_;
};

// A word is the value in steps of 1/1024 as 14-bit two's complement: 1.5 gives 1536, or 0x600, and
// -0.25 gives -256, which is 0x3f00 in 14 bits. Fractions of a step are cut toward zero, so
// -0.0005 (-0.512 steps) becomes 0 and not -1. Values outside -8 to 8191/1024 stop at the nearer
// end, infinities included, and NaN becomes 0.
TEST(IspCcm, WordsFromValues)
{
	struct Row {
		float value;
		uint32_t word;
	} rows[] = {
	        {1.5f, 0x600},          {0.0f, 0},
	        {-0.25f, 0x3f00},       {-0.000001f, 0},
	        {-0.0005f, 0},          {8.0f, 0x1fff},
	        {100.0f, 0x1fff},       {8191.0f / 1024, 0x1fff},
	        {-8.0f, 0x2000},        {-9.0f, 0x2000},
	        {-1.0f, 0x3c00},        {1.0f / 1024, 1},
	        {-1.0f / 1024, 0x3fff}, {INFINITY, 0x1fff},
	        {-INFINITY, 0x2000},    {NAN, 0},
	};
	for (const auto &row : rows)
		EXPECT_EQ(vov::isp::ccm_word(row.value), row.word) << row.value;
}

// Bit 13 is the sign, so 0x3fff is -1 step and 0x2000 is -8192 steps, or -8. The floats can be
// compared exactly because a multiple of 1/1024 in this range has an exact float form.
TEST(IspCcm, ValuesFromWords)
{
	struct Row {
		uint32_t word;
		float value;
	} rows[] = {
	        {0x600, 1.5f},          {0x3f00, -0.25f}, {0x2000, -8.0f}, {0x1fff, 8191.0f / 1024},
	        {0x3fff, -1.0f / 1024}, {0, 0.0f},
	};
	for (const auto &row : rows)
		EXPECT_EQ(vov::isp::ccm_value(row.word), row.value) << std::hex << row.word;
	// Every word of the range reads back to itself.
	for (uint32_t w = 0; w < 0x4000; w++)
		ASSERT_EQ(vov::isp::ccm_word(vov::isp::ccm_value(w)), w == 0x2000 ? 0x2000 : w)
		        << w;
}

TEST_F(IspTuningTest, CcmThroughTheDriver)
{
	start(true);
	// The inputs are picked to lose something on the way: 300 does not fit a byte, 8 and -9 lie
	// outside the coefficient range, and two entries are smaller than one step.
	IspCcmAttr attr{-2, 300, {1.5f, -0.25f, -0.000001f, -0.0005f, 8.0f, -9.0f, 0, 1, -1}};
	const IspCcmAttr before = attr;
	ASSERT_EQ(VOV_ISP_Tuning_SetCCMAttr(&attr), 0);
	EXPECT_EQ(std::memcmp(&attr, &before, sizeof attr), 0)
	        << "the caller's record is untouched";
	auto bytes = tuning().record(kTuneCcm);
	ASSERT_TRUE(bytes);
	CcmDriverRecord sent;
	ASSERT_EQ(bytes->size(), sizeof sent);
	std::memcpy(&sent, bytes->data(), sizeof sent);
	// Both leading fields travel as single bytes: -2 becomes 0xfe, and 300 keeps its low byte, 44.
	EXPECT_EQ(sent.a, 0xfe);
	EXPECT_EQ(sent.b, 300 & 0xff);
	EXPECT_EQ(sent.unused[0], 0);
	EXPECT_EQ(sent.unused[1], 0);
	EXPECT_THAT(sent.coeff, ElementsAre(0x600, 0x3f00, 0, 0, 0x1fff, 0x2000, 0, 0x400, 0x3c00));

	IspCcmAttr got{};
	ASSERT_EQ(VOV_ISP_Tuning_GetCCMAttr(&got), 0);
	// The first byte is sign-extended on the way back, so 0xfe reads as -2 again, while the 300
	// stays cut to 44. The matrix likewise returns the clamped and truncated values, not the ones
	// first set.
	EXPECT_EQ(got.A, -2);
	EXPECT_EQ(got.B, 300 - 256);
	EXPECT_THAT(got.matrix, ElementsAre(1.5f, -0.25f, 0.0f, 0.0f, 8191.0f / 1024, -8.0f, 0.0f,
	                                    1.0f, -1.0f));

	tuning().fail_control(kTuningControlBase + kTuneCcm, EIO);
	// The fill pattern makes sure that zeros found afterwards were written by the failing call.
	std::memset(&got, 0x5a, sizeof got);
	EXPECT_EQ(VOV_ISP_Tuning_GetCCMAttr(&got), -1);
	EXPECT_EQ(got.A, 0) << "a failed getter hands back zeros";
	EXPECT_EQ(got.matrix[0], 0.0f);
	EXPECT_THAT(messages(), logs(",ioctl VOV_ISP_Tuning_GetCCMAttr!\n"));
}

TEST_F(IspTuningTest, AeAttributesMapWordsBothWays)
{
	start(true);
	// Entry i names the driver word that carries the caller's word i. Caller word 1 maps to driver
	// word 13, so 0x101 is sent there, and on the way back driver word 13, holding 0x900d, arrives
	// as word 1. Only 18 of the 38 driver words are reached.
	const int map[18] = {0, 13, 3, 14, 1, 36, 2, 15, 4, 24, 16, 19, 17, 18, 37, 25, 26, 27};
	IspAeAttr attr;
	for (int i = 0; i < 18; i++)
		attr.words[i] = 0x100 + uint32_t(i);
	ASSERT_EQ(VOV_ISP_Tuning_SetAeAttr(&attr), 0);
	auto bytes = tuning().record(kTuneAeAttr);
	ASSERT_TRUE(bytes);
	AeDriverRecord sent;
	ASSERT_EQ(bytes->size(), sizeof sent);
	std::memcpy(&sent, bytes->data(), sizeof sent);
	AeDriverRecord expected{};
	for (int i = 0; i < 18; i++)
		expected.words[map[i]] = 0x100 + uint32_t(i);
	EXPECT_EQ(std::memcmp(&sent, &expected, sizeof sent), 0) << "unmapped words are 0";

	// Every driver word gets its own value, so a getter that picked a wrong index would show up as
	// a wrong number.
	AeDriverRecord stored;
	for (int w = 0; w < 38; w++)
		stored.words[w] = 0x9000 + uint32_t(w);
	preset(kTuneAeAttr, stored);
	IspAeAttr got{};
	ASSERT_EQ(VOV_ISP_Tuning_GetAeAttr(&got), 0);
	for (int i = 0; i < 18; i++)
		EXPECT_EQ(got.words[i], 0x9000 + uint32_t(map[i])) << i;
}

TEST_F(IspTuningTest, EvFrameWaitAndWhiteBalanceStatistics)
{
	start(true);
	EvDriverRecord ev{{1, 2, 3, 4, 5, 6}};
	preset(kTuneEvAttr, ev);
	IspEvAttr got_ev{};
	ASSERT_EQ(VOV_ISP_Tuning_GetEVAttr(&got_ev), 0);
	EXPECT_THAT(got_ev.words, ElementsAre(1, 2, 3, 4, 5, 6));

	// These two controls take the value directly instead of an address. The getters split the word
	// in halves: 0x00120034 gives upper 0x12 and lower 0x34.
	ASSERT_EQ(raw(kTuningSet, 0x05, 0x00120034), 0);
	ASSERT_EQ(raw(kTuningSet, 0x09, 0xabcd0001), 0);
	// Non-zero words in the caller's part show that the getter fills only the two halves.
	IspWbStatis statis{{9, 8, 7, 6}, 0, 0};
	ASSERT_EQ(VOV_ISP_Tuning_GetWB_Statis(&statis), 0);
	EXPECT_THAT(statis.caller, ElementsAre(9, 8, 7, 6));
	EXPECT_EQ(statis.upper, 0x12);
	EXPECT_EQ(statis.lower, 0x34);
	ASSERT_EQ(VOV_ISP_Tuning_GetWB_GOL_Statis(&statis), 0);
	EXPECT_EQ(statis.upper, 0xabcd);
	EXPECT_EQ(statis.lower, 0x0001);

	// The frame wait gives up without frames; words 2 and 3 come back 0, word 1 is the
	// caller's.
	tuning().fail_control(kTuningControlBase + kTuneWaitFrame, ETIMEDOUT);
	IspFrameWait wait{{5, 77, 99, 99}};
	EXPECT_EQ(VOV_ISP_Tuning_WaitFrame(&wait), -1);
	EXPECT_THAT(wait.words, ElementsAre(5, 77, 0, 0));
	EXPECT_THAT(messages(), logs(",ioctl  VOV_ISP_Tuning_WaitFrame failed!\n"));
}

TEST_F(IspTuningTest, EnableTwiceOpensOnceAndReadsTheInitialValues)
{
	start(false);
	ASSERT_EQ(VOV_ISP_EnableTuning(), 0);
	// Enabling opens the device once, then reads the sensor rate and two standard controls. The
	// number after the equals sign is the result of the request, not the value read.
	EXPECT_THAT(tuning_log(), ElementsAre("open", "TUNE get 0xe0 = 0", "G_CTRL 0x980900 = 0",
	                                      "G_CTRL 0x980902 = 0"));
	ASSERT_EQ(VOV_ISP_EnableTuning(), 0);
	EXPECT_THAT(tuning_log(), IsEmpty());
	uint32_t num = 0, den = 0;
	ASSERT_EQ(VOV_ISP_Tuning_GetSensorFPS(&num, &den), 0);
	EXPECT_EQ(num, 25u);
	EXPECT_EQ(den, 1u);
	ASSERT_EQ(VOV_ISP_DisableTuning(), 0);
	uint8_t value = 0;
	EXPECT_EQ(VOV_ISP_Tuning_GetBrightness(&value), -1);

	// Tuning is off here, so the next enable must open the device and meets the fault. The failed
	// attempt leaves nothing behind that would stop the later one from succeeding.
	tuning().faults().fail_open(ENOENT);
	EXPECT_EQ(VOV_ISP_EnableTuning(), -1);
	EXPECT_THAT(messages(), logs("Cannot open /dev/isp-m0\n"));
	tuning().faults().fail_open(0);
	EXPECT_EQ(VOV_ISP_EnableTuning(), 0);
}

// The sensor is disabled and deleted before Close, as in TearDown, but tuning is left on for Close
// to deal with. The gain is then asked for twice: once with no record at all, and once with a
// newly opened one.
TEST_F(IspTuningTest, CloseWithTuningOnSwitchesItOff)
{
	start(true);
	ASSERT_EQ(VOV_ISP_DisableSensor(), 0);
	ASSERT_EQ(VOV_ISP_DelSensor(&sensor_), 0);
	ASSERT_EQ(VOV_ISP_Close(), 0);
	int32_t gain = 0;
	EXPECT_EQ(VOV_ISP_Tuning_GetTotalGain(&gain), -1);
	ASSERT_EQ(VOV_ISP_Open(), 0);
	EXPECT_EQ(VOV_ISP_Tuning_GetTotalGain(&gain), -1) << "a new record starts with tuning off";
}

TEST_F(IspTuningTest, StandardControlsAndTheirCache)
{
	start(true);
	ASSERT_EQ(VOV_ISP_Tuning_SetBrightness(200), 0);
	uint8_t byte = 0;
	ASSERT_EQ(VOV_ISP_Tuning_GetBrightness(&byte), 0);
	EXPECT_EQ(byte, 200);
	ASSERT_EQ(VOV_ISP_Tuning_SetSaturation(30), 0);
	ASSERT_EQ(VOV_ISP_Tuning_GetSaturation(&byte), 0);
	EXPECT_EQ(byte, 30);
	ASSERT_EQ(VOV_ISP_Tuning_SetISPHflip(1), 0);
	int32_t word = 0;
	ASSERT_EQ(VOV_ISP_Tuning_GetISPHflip(&word), 0);
	EXPECT_EQ(word, 1);
	ASSERT_EQ(VOV_ISP_Tuning_SetISPVflip(1), 0);
	// The log has not been read since start, so it also holds the earlier requests, and only the
	// presence of this one is checked.
	EXPECT_THAT(tuning_log(), Contains("S_CTRL 0x980915 0x1 = 0"));

	tuning().fail_control(kCidBrightness, EIO);
	EXPECT_EQ(VOV_ISP_Tuning_SetBrightness(1), -1);
	auto texts = messages();
	ASSERT_EQ(texts.size(), 1u);
	EXPECT_NE(texts[0].find("VOV_ISP_Tuning_SetBrightness("), std::string::npos);
	EXPECT_NE(texts[0].find("), set VIDIOC_S_CTRL failed\n"), std::string::npos);
	// An injected failure stays until it is set back to 0, and would otherwise hit the getter too.
	tuning().fail_control(kCidBrightness, 0);
	ASSERT_EQ(VOV_ISP_Tuning_GetBrightness(&byte), 0);
	EXPECT_EQ(byte, 200) << "the driver kept its value";

	// Anti-flicker: the cached mode is not sent again; only 0 to 2.
	ASSERT_EQ(VOV_ISP_Tuning_SetAntiFlicker(1), 0);
	// Empties the log after the first send, so the repeated mode and the refused 3 can be seen to
	// send nothing.
	tuning_log();
	EXPECT_EQ(VOV_ISP_Tuning_SetAntiFlicker(1), 0);
	EXPECT_EQ(VOV_ISP_Tuning_SetAntiFlicker(3), -1);
	EXPECT_THAT(tuning_log(), IsEmpty());
	ASSERT_EQ(VOV_ISP_Tuning_GetAntiFlicker(&word), 0);
	EXPECT_EQ(word, 1);
	ASSERT_EQ(VOV_ISP_Tuning_SetIspControl165(4), 0);
	EXPECT_EQ(VOV_ISP_Tuning_SetIspControl165(4), 0);
	// The single read comes from GetAntiFlicker. Two calls with the value 4 leave one write, since
	// the second finds it in the cache.
	EXPECT_THAT(tuning_log(), ElementsAre("G_CTRL 0x980918 = 0", "S_CTRL 0x8000165 0x4 = 0"));

	std::string printed = printed_by([] { EXPECT_EQ(VOV_ISP_Tuning_SetShading(1), 0); });
	// Searching backwards from position 0 can match only at the start, which makes this a prefix
	// test.
	EXPECT_EQ(printed.rfind("##### src/vov/isp/isp_tseries,VOV_ISP_Tuning_SetShading,", 0), 0u)
	        << printed;
	EXPECT_NE(printed.find(" en = 1, ret = 0\n"), std::string::npos) << printed;
}

TEST_F(IspTuningTest, StandardSettersWithoutTuningSayItIsNull)
{
	start(false);
	EXPECT_EQ(VOV_ISP_Tuning_SetBrightness(1), -1);
	EXPECT_EQ(VOV_ISP_Tuning_SetContrast(1), -1);
	auto texts = messages();
	ASSERT_EQ(texts.size(), 2u);
	EXPECT_NE(texts[0].find("VOV_ISP_Tuning_SetBrightness("), std::string::npos);
	EXPECT_NE(texts[0].find("), tuning is NULL\n"), std::string::npos);
	EXPECT_NE(texts[1].find("VOV_ISP_Tuning_SetContrast("), std::string::npos);
}

// Mode 1 applies a value and holds it, and mode 0 lets go. The hold is one state for both
// controls: contrast sets it, sharpness is then only stored, and releasing through sharpness lets
// contrast reach the driver again.
TEST_F(IspTuningTest, ContrastAndSharpnessShareTheHoldMode)
{
	start(true);
	uint8_t stored = 0;
	ASSERT_EQ(VOV_ISP_Tuning_SetContrast(100), 0);
	ASSERT_EQ(VOV_ISP_Tuning_SetContrast_internal(40, 1), 0);
	EXPECT_THAT(tuning_log(),
	            ElementsAre("S_CTRL 0x980901 0x64 = 0", "S_CTRL 0x980901 0x28 = 0"));
	// The getters answer from the stored value without asking the driver, which is why the log
	// below stays empty.
	ASSERT_EQ(VOV_ISP_Tuning_GetContrast(&stored), 0);
	EXPECT_EQ(stored, 100) << "the user's value, while a held one is applied";

	ASSERT_EQ(VOV_ISP_Tuning_SetSharpness(77), 0);
	EXPECT_THAT(tuning_log(), IsEmpty()) << "held: stored, not sent";
	ASSERT_EQ(VOV_ISP_Tuning_GetSharpness(&stored), 0);
	EXPECT_EQ(stored, 77);
	// The 5 goes nowhere: letting go sends the stored 77, or 0x4d.
	ASSERT_EQ(VOV_ISP_Tuning_SetSharpness_internal(5, 0), 0);
	EXPECT_THAT(tuning_log(), ElementsAre("S_CTRL 0x98091b 0x4d = 0"));
	ASSERT_EQ(VOV_ISP_Tuning_SetContrast(110), 0);
	EXPECT_THAT(tuning_log(), ElementsAre("S_CTRL 0x980901 0x6e = 0")) << "let go by sharpness";

	// An unknown mode is refused before anything is sent. The contrast call reports it in the log,
	// the sharpness call on the printed output.
	EXPECT_EQ(VOV_ISP_Tuning_SetContrast_internal(1, 3), -1);
	EXPECT_THAT(messages(), logs("), We do not support this mode\n"));
	std::string printed =
	        printed_by([] { EXPECT_EQ(VOV_ISP_Tuning_SetSharpness_internal(1, -1), -1); });
	EXPECT_EQ(printed, "We do not support this mode\n");
	EXPECT_THAT(tuning_log(), IsEmpty());
}

TEST_F(IspTuningTest, RunningModeSetsTheDayFlagWhateverTheDriverSays)
{
	start(true);
	ASSERT_EQ(VOV_ISP_Tuning_SetISPRunningMode(1), 0);
	EXPECT_EQ(vov::isp::gISPDayFlag.load(), 0);
	int32_t mode = -1;
	ASSERT_EQ(VOV_ISP_Tuning_GetISPRunningMode(&mode), 0);
	EXPECT_EQ(mode, 1);
	ASSERT_EQ(VOV_ISP_Tuning_SetISPRunningMode(0), 0);
	EXPECT_EQ(vov::isp::gISPDayFlag.load(), 1);

	// The failure covers both setting and reading the mode until it is cleared below. In between,
	// the flag still moves to 0 and back to 1 with each refused request.
	tuning().fail_control(kTuningControlBase + kTuneRunningMode, EIO);
	EXPECT_EQ(VOV_ISP_Tuning_SetISPRunningMode(1), -1);
	EXPECT_EQ(vov::isp::gISPDayFlag.load(), 0);
	mode = 7;
	EXPECT_EQ(VOV_ISP_Tuning_GetISPRunningMode(&mode), -1);
	EXPECT_EQ(mode, 7) << "written on success only";
	EXPECT_THAT(messages(), IsEmpty()) << "mode requests log nothing";
	EXPECT_EQ(VOV_ISP_Tuning_SetISPRunningMode(0), -1);
	EXPECT_EQ(vov::isp::gISPDayFlag.load(), 1);
	tuning().fail_control(kTuningControlBase + kTuneRunningMode, 0);

	ASSERT_EQ(VOV_ISP_Tuning_SetISPCustomMode(3), 0);
	ASSERT_EQ(VOV_ISP_Tuning_GetISPCustomMode(&mode), 0);
	EXPECT_EQ(mode, 3);
	EXPECT_EQ(vov::isp::gISPDayFlag.load(), 1) << "the custom mode leaves the day flag";
}

// A sensor rate travels as two 16-bit parts of one word: a part of 0 or beyond 16 bits is refused
// with nothing sent, so the sensor never runs at another rate than the frames then carry.
TEST_F(IspTuningTest, SensorRatesBeyondSixteenBitsAreRefused)
{
	start(true);
	// Gives every refusal below a known rate that must survive it.
	ASSERT_EQ(VOV_ISP_Tuning_SetSensorFPS(25, 1), 0);
	tuning_log();
	struct Case {
		// 70000 needs 17 bits, and 65536 is the first value too large, with low 16 bits that would
		// be 0.
		uint32_t num, den;
	} cases[] = {{70000, 1}, {25, 65536}, {0, 1}, {25, 0}, {UINT32_MAX, UINT32_MAX}};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.num << "/" << c.den);
		EXPECT_EQ(VOV_ISP_Tuning_SetSensorFPS(c.num, c.den), -1);
		EXPECT_THAT(tuning_log(), IsEmpty());
		EXPECT_THAT(messages(), logs("invalid fps"));
		uint32_t num = 0, den = 0;
		ASSERT_EQ(VOV_ISP_Tuning_GetSensorFPS(&num, &den), 0);
		EXPECT_EQ(num, 25u);
		EXPECT_EQ(den, 1u);
		// Clears what the getter may have logged, so the next case's empty-log check sees its own
		// setter alone.
		tuning_log();
	}
	// The largest parts still accepted: 65535 in both halves makes 0xffffffff.
	ASSERT_EQ(VOV_ISP_Tuning_SetSensorFPS(65535, 65535), 0);
	EXPECT_THAT(tuning_log(), Contains("TUNE set 0xe0 0xffffffff = 0"));
}

TEST_F(IspTuningTest, PartsTuningEdgeCases)
{
	start(true);
	EXPECT_EQ(VOV_ISP_Tuning_SetHVFLIP(4), -1);
	EXPECT_THAT(messages(), logs("FLIP Can not support this Mode!\n"));
	// The cast cuts 0x1ff to 0xff before the call, so the top of the byte range is what gets sent.
	int hue = 0x1ff;
	ASSERT_EQ(VOV_ISP_Tuning_SetBcshHue(static_cast<uint8_t>(hue)), 0);
	EXPECT_THAT(tuning_log(), ElementsAre("TUNE set 0x101 0xff = 0"));
	uint8_t got = 0;
	ASSERT_EQ(VOV_ISP_Tuning_GetBcshHue(&got), 0);
	EXPECT_EQ(got, 0xff);
	ASSERT_EQ(VOV_ISP_Tuning_SetSensorFPS(25, 1), 0);
	// The numerator sits in the upper half: 25 is 0x19, which with a denominator of 1 gives
	// 0x190001.
	EXPECT_THAT(tuning_log(), Contains("TUNE set 0xe0 0x190001 = 0"));
	tuning().set_total_gain(0x345);
	int32_t gain = 0;
	ASSERT_EQ(VOV_ISP_Tuning_GetTotalGain(&gain), 0);
	EXPECT_EQ(gain, 0x345);

	// With tuning off the same bad mode still fails, but without the complaint about the mode.
	// Messages are read once first, so that an earlier one cannot be mistaken for it.
	ASSERT_EQ(VOV_ISP_DisableTuning(), 0);
	messages();
	EXPECT_EQ(VOV_ISP_Tuning_SetHVFLIP(4), -1);
	EXPECT_THAT(messages(), testing::Not(logs("FLIP Can not support this Mode!\n")));
}

} // namespace
