// Every member of the tuning family against the simulated tuning device, one table written from
// the family's table: refused while tuning is off, the value or record that reaches the driver and
// comes back, exactly a record's size moved, a failing control's message and result, null
// pointers refused, unusable addresses answered with EFAULT.
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/device.h"
#include "platform/unique_fd.h"
#include "platform/video_requests.h"
#include "tests/vov/isp/isp_rig.h"

namespace {

using namespace zercam::test;
using plat::video::find_tuning_control;
using plat::video::IspTuningCtrl;
using plat::video::kTuningControlBase;
using plat::video::kTuningGet;
using plat::video::kTuningSet;
using plat::video::VIDIOC_ISP_TUNING_CTRL;

// Says what a row's argument means and, with it, which checks the tests below apply to the row.
enum class Kind {
	set_value,  // int32 value
	get_value,  // int32 pointer
	set_record, // record address
	get_record, // record address
	set_word,   // a word passed unchanged (an address for the record controls)
	special,    // tested on its own; here only refused while off, and null when a pointer
};

// One member of the family in a form that lets a loop call it without knowing its signature.
struct FamilyRow {
	// The full public name, which is also searched for in the logged message.
	const char *function;
	Kind kind;
	// The offset from kTuningControlBase: the simulated device's value and fault calls need the
	// base added, while its record calls and the size lookup take the offset as it is.
	uint32_t control;
	// The failure message as the family's table gives it; null for none.
	const char *message;
	// Takes either a value or an address in one integer wide enough for both; the lambda in the
	// row casts it to the parameter type of the real function.
	std::function<int(uintptr_t)> call;
	// Read only to find special rows that take a pointer, which must refuse null. For the other
	// kinds the kind itself already tells.
	bool pointer = false;
};

// Turns the integer argument back into a typed pointer. 0 becomes a null pointer, which the null
// test relies on.
template <class T>
T *as(uintptr_t arg)
{
	return reinterpret_cast<T *>(arg);
}

// Builds the row's text and its call from the same name, so the two cannot drift apart. The
// argument is cut to 32 bits, as the function takes an int32 value.
#define VALUE_SET(name, control, message)                                                          \
	{                                                                                          \
		"VOV_ISP_Tuning_" #name, Kind::set_value, control, message,                        \
		        [](uintptr_t a) { return VOV_ISP_Tuning_##name(static_cast<int32_t>(a)); } \
	}
#define VALUE_GET(name, control, message)                                                          \
	{                                                                                          \
		"VOV_ISP_Tuning_" #name, Kind::get_value, control, message,                        \
		        [](uintptr_t a) { return VOV_ISP_Tuning_##name(as<int32_t>(a)); }          \
	}
// Passes a void pointer, which C++ converts to no other object pointer type by itself. A function
// declared with a typed record does not compile here and needs a row with its own cast, as
// SetCCMAttr has.
#define RECORD_SET(name, control, message)                                                         \
	{                                                                                          \
		"VOV_ISP_Tuning_" #name, Kind::set_record, control, message,                       \
		        [](uintptr_t a) { return VOV_ISP_Tuning_##name(as<void>(a)); }             \
	}
#define RECORD_GET(name, control, message)                                                         \
	{                                                                                          \
		"VOV_ISP_Tuning_" #name, Kind::get_record, control, message,                       \
		        [](uintptr_t a) { return VOV_ISP_Tuning_##name(as<void>(a)); }             \
	}
// Hands the argument on without a cast, so an address keeps its full width.
#define WORD_SET(name, control, message)                                                           \
	{                                                                                          \
		"VOV_ISP_Tuning_" #name, Kind::set_word, control, message,                         \
		        [](uintptr_t a) { return VOV_ISP_Tuning_##name(a); }                       \
	}
// The second argument is a whole call expression, pasted into the lambda, and must name the
// lambda's parameter a. Control 0 and the null message are never checked, since the tests that use
// them pass over special rows.
#define SPECIAL(name, call_with)                                                                   \
	{                                                                                          \
		"VOV_ISP_Tuning_" #name, Kind::special, 0, nullptr,                                \
		        [](uintptr_t a) { return call_with; }                                      \
	}
// Same as SPECIAL, but marks the row as taking a pointer, so the null test includes it.
#define SPECIAL_PTR(name, call_with)                                                               \
	{                                                                                          \
		"VOV_ISP_Tuning_" #name, Kind::special, 0, nullptr,                                \
		        [](uintptr_t a) { return call_with; }, true                                \
	}

// Value words of SetWB_ALGO and friends are 32 bits; the record controls' words are addresses.
#define VALUE_WORD_SET(name, control, message)                                                     \
	{                                                                                          \
		"VOV_ISP_Tuning_" #name, Kind::set_value, control, message, [](uintptr_t a) {      \
			return VOV_ISP_Tuning_##name(static_cast<uint32_t>(a));                    \
		}                                                                                  \
	}

// The one table all tests loop over; a new member of the family is covered by adding its row.
// Names must be spelled exactly as declared, even where a pair differs, as SetAe_IT_MAX and
// GetAE_IT_MAX do. A setter and its getter carry the same control number.
const std::vector<FamilyRow> &family()
{
	// Built on the first call and shared afterwards, so the returned reference stays valid for the
	// whole run. SetHVFLIP must stay ahead of GetHVFlip, because the round-trip test reads back
	// what the setter left.
	static const std::vector<FamilyRow> rows = {
	        RECORD_SET(SetWB, 0x04, "%s(%d),ioctl  IMAGE_TUNING_CID_WB_ATTR!\n"),
	        RECORD_GET(GetWB, 0x04, "%s(%d),ioctl  IMAGE_TUNING_CID_WB_ATTR!\n"),
	        SPECIAL_PTR(GetWB_Statis, VOV_ISP_Tuning_GetWB_Statis(as<IspWbStatis>(a))),
	        RECORD_SET(SetAwbWeight, 0x06, "%s(%d),ioctl  IMAGE_TUNING_CID_AWB_WEIGHT!\n"),
	        RECORD_GET(GetAwbWeight, 0x06, "%s(%d),ioctl  IMAGE_TUNING_CID_AWB_WEIGHT!\n"),
	        RECORD_SET(SetAwbHist, 0x07, "%s(%d),ioctl  IMAGE_TUNING_CID_AWB_HIST!\n"),
	        RECORD_GET(GetAwbHist, 0x07, "%s(%d),ioctl  IMAGE_TUNING_CID_AWB_HIST!\n"),
	        RECORD_SET(Awb_SetRgbCoefft, 0x08,
	                   "%s(%d),ioctl  IMAGE_TUNING_CID_AWB_CWF_SHIFT failed!\n"),
	        RECORD_GET(Awb_GetRgbCoefft, 0x08, nullptr),
	        SPECIAL_PTR(GetWB_GOL_Statis, VOV_ISP_Tuning_GetWB_GOL_Statis(as<IspWbStatis>(a))),
	        RECORD_GET(GetAwbZone, 0x0b, "%s(%d),ioctl  IMAGE_TUNING_CID_AWB_ZONE!\n"),
	        VALUE_WORD_SET(SetWB_ALGO, 0x0c,
	                       "%s(%d),ioctl  VOV_ISP_Tuning_SetWB_ALGO failed!\n"),
	        WORD_SET(SetAwbCt, 0x0d, "%s(%d),ioctl VOV_ISP_Tuning_SetAwbCt!\n"),
	        RECORD_GET(GetAWBCt, 0x0d, "%s(%d),ioctl  VOV_ISP_Tuning_GetAwbCT!\n"),
	        VALUE_SET(SetAeComp, 0x23, "%s(%d),ioctl  IMAGE_TUNING_CID_AE_COMP!\n"),
	        VALUE_GET(GetAeComp, 0x23, "%s(%d),ioctl  IMAGE_TUNING_CID_AE_COMP!\n"),
	        RECORD_SET(AE_SetROI, 0x24, "%s(%d),ioctl  VOV_ISP_Tuning_Ae_SetROI failed!\n"),
	        RECORD_GET(AE_GetROI, 0x24, "%s(%d),ioctl  VOV_ISP_Tuning_Ae_GetROI failed!\n"),
	        RECORD_SET(SetExpr, 0x25, "%s(%d),ioctl  IMAGE_TUNING_CID_EXPR_ATTR!\n"),
	        RECORD_GET(GetExpr, 0x25, "%s(%d),ioctl  IMAGE_TUNING_CID_EXPR_ATTR!\n"),
	        SPECIAL_PTR(GetEVAttr, VOV_ISP_Tuning_GetEVAttr(as<IspEvAttr>(a))),
	        SPECIAL_PTR(GetTotalGain, VOV_ISP_Tuning_GetTotalGain(as<int32_t>(a))),
	        VALUE_SET(SetMaxAgain, 0x28, "%s(%d),ioctl  IMAGE_TUNING_CID_MAX_AGAIN_ATTR!\n"),
	        VALUE_GET(GetMaxAgain, 0x28, "%s(%d),ioctl  IMAGE_TUNING_CID_MAX_AGAIN_ATTR!\n"),
	        VALUE_SET(SetMaxDgain, 0x29, "%s(%d),ioctl  IMAGE_TUNING_CID_MAX_DGAIN_ATTR!\n"),
	        VALUE_GET(GetMaxDgain, 0x29, "%s(%d),ioctl  IMAGE_TUNING_CID_MAX_DGAIN_ATTR!\n"),
	        VALUE_SET(SetHiLightDepress, 0x2a,
	                  "%s(%d),ioctl  IMAGE_TUNING_CID_HILIGHT_DEPRESS_STRENGTH!\n"),
	        VALUE_GET(GetHiLightDepress, 0x2a,
	                  "%s(%d),ioctl  IMAGE_TUNING_CID_HILIGHT_DEPRESS_STRENGTH!\n"),
	        WORD_SET(SetGamma, 0x2b, "%s(%d),ioctl  IMAGE_TUNING_CID_GAMMA_ATTR!\n"),
	        RECORD_GET(GetGamma, 0x2b, "%s(%d),ioctl  IMAGE_TUNING_CID_GAMMA_ATTR!\n"),
	        RECORD_SET(SetAeWeight, 0x2d, "%s(%d),ioctl  IMAGE_TUNING_CID_AE_WEIGHT!\n"),
	        RECORD_GET(GetAeWeight, 0x2d, "%s(%d),ioctl  IMAGE_TUNING_CID_AE_WEIGHT!\n"),
	        RECORD_SET(SetAeHist, 0x2e, "%s(%d),ioctl  IMAGE_TUNING_CID_AE_HIST!\n"),
	        RECORD_GET(GetAeHist, 0x2e, "%s(%d),ioctl  IMAGE_TUNING_CID_AE_HIST!\n"),
	        RECORD_SET(SetAeMin, 0x2f, "%s(%d),ioctl  VOV_ISP_Tuning_SetAeMin!\n"),
	        RECORD_GET(GetAeMin, 0x2f, "%s(%d),ioctl  VOV_ISP_Tuning_GetAeMin!\n"),
	        SPECIAL_PTR(GetAeZone, VOV_ISP_Tuning_GetAeZone(as<void>(a))),
	        RECORD_GET(GetAeHist_Origin, 0x31,
	                   "%s(%d),ioctl  IMAGE_TUNING_CID_AE_HIST_ORIGIN!\n"),
	        VALUE_SET(SetAe_IT_MAX, 0x32, "%s(%d),ioctl  IMAGE_TUNING_CID_AE_IT_MAX!\n"),
	        VALUE_GET(GetAE_IT_MAX, 0x32, "%s(%d),ioctl IMAGE_TUNING_CID_AE_IT_MAX!\n"),
	        VALUE_GET(GetAeLuma, 0x33, "%s(%d),ioctl  IMAGE_TUNING_CID_AE_LUMA!\n"),
	        VALUE_WORD_SET(SetAeFreeze, 0x34, "%s(%d),ioctl IMAGE_TUNING_CID_AE_FREEZE!\n"),
	        SPECIAL_PTR(SetAeAttr, VOV_ISP_Tuning_SetAeAttr(as<IspAeAttr>(a))),
	        SPECIAL_PTR(GetAeAttr, VOV_ISP_Tuning_GetAeAttr(as<IspAeAttr>(a))),
	        RECORD_SET(SetAfHist, 0x42, "%s(%d),ioctl  IMAGE_TUNING_CID_AF_HIST!\n"),
	        RECORD_GET(GetAfHist, 0x42, "%s(%d),ioctl  IMAGE_TUNING_CID_AF_HIST!\n"),
	        VALUE_GET(GetAFMetrices, 0x43,
	                  "%s(%d),ioctl  VOV_ISP_Tuning_GetAFMetrices failed!\n"),
	        RECORD_SET(SetAfWeight, 0x44, "%s(%d),ioctl  IMAGE_TUNING_CID_AF_WEIGHT!\n"),
	        RECORD_GET(GetAfWeight, 0x44, "%s(%d),ioctl  IMAGE_TUNING_CID_AF_WEIGHT!\n"),
	        RECORD_GET(GetSensorAttr, 0x45, "%s(%d),ioctl  VOV_ISP_Tuning_GetSensorAttr!\n"),
	        RECORD_GET(GetAfZone, 0x46, "%s(%d),ioctl  IMAGE_TUNING_CID_AF_ZONE!\n"),
	        VALUE_SET(SetDPC_Strength, 0x62, "%s(%d),ioctl  IMAGE_TUNING_CID_DPC_RATIO!\n"),
	        VALUE_GET(GetDPC_Strength, 0x62, "%s(%d),ioctl  IMAGE_TUNING_CID_DPC_RATIO!\n"),
	        RECORD_GET(GetNCUInfo, 0x84, "%s(%d),ioctl  VOV_ISP_Tuning_GetNCUInfo failed!\n"),
	        VALUE_WORD_SET(SetTemperStrength, 0x85,
	                       "%s(%d),ioctl  IMAGE_TUNING_CID_3DNS_RATIO!\n"),
	        VALUE_WORD_SET(SetSinterStrength, 0x86,
	                       "%s(%d),ioctl  IMAGE_TUNING_CID_2DNS_RATIO!\n"),
	        VALUE_SET(SetDRC_Strength, 0xa2, "%s(%d),ioctl  IMAGE_TUNING_CID_DRC_RATIO!\n"),
	        VALUE_GET(GetDRC_Strength, 0xa2, "%s(%d),ioctl  IMAGE_TUNING_CID_DRC_RATIO!\n"),
	        VALUE_WORD_SET(EnableDRC, 0xa3, "%s(%d),ioctl  IMAGE_TUNING_CID_ENABLE_DRC!\n"),
	        VALUE_WORD_SET(EnableDefog, 0xa4, "%s(%d),ioctl IMAGE_TUNING_CID_ENABLE_DEFOG!\n"),
	        SPECIAL(SetSensorFPS, VOV_ISP_Tuning_SetSensorFPS(uint32_t(a), 1)),
	        SPECIAL_PTR(GetSensorFPS,
	                    VOV_ISP_Tuning_GetSensorFPS(as<uint32_t>(a), as<uint32_t>(a))),
	        SPECIAL(SetISPRunningMode, VOV_ISP_Tuning_SetISPRunningMode(int32_t(a))),
	        SPECIAL_PTR(GetISPRunningMode, VOV_ISP_Tuning_GetISPRunningMode(as<int32_t>(a))),
	        RECORD_SET(SetModuleControl, 0xe2,
	                   "%s(%d),ioctl  VOV_ISP_Tuning_SetModuleControl!\n"),
	        RECORD_GET(GetModuleControl, 0xe2,
	                   "%s(%d),ioctl  VOV_ISP_Tuning_GetModuleControl failed!\n"),
	        RECORD_SET(SetFrontCrop, 0xe3,
	                   "%s(%d),ioctl  VOV_ISP_Tuning_SetFrontCrop failed!\n"),
	        RECORD_GET(GetFrontCrop, 0xe3,
	                   "%s(%d),ioctl  VOV_ISP_Tuning_GetFrontCrop failed!\n"),
	        VALUE_SET(SetHVFLIP, 0xe4, "%s(%d),ioctl  IMAGE_TUNING_CID_HV_FLIP!\n"),
	        VALUE_GET(GetHVFlip, 0xe4, "%s(%d),ioctl  IMAGE_TUNING_CID_HV_FLIP!\n"),
	        WORD_SET(SetMask, 0xe5, "%s(%d),ioctl  VOV_ISP_Tuning_SetMask!\n"),
	        RECORD_GET(GetMask, 0xe5, "%s(%d),ioctl  VOV_ISP_Tuning_GetMask!\n"),
	        SPECIAL(SetISPCustomMode, VOV_ISP_Tuning_SetISPCustomMode(int32_t(a))),
	        SPECIAL_PTR(GetISPCustomMode, VOV_ISP_Tuning_GetISPCustomMode(as<int32_t>(a))),
	        RECORD_SET(SetAutoZoom, 0xe8, "%s(%d),ioctl  VOV_ISP_Tuning_SetAutoZoom!\n"),
	        SPECIAL_PTR(SetCCMAttr, VOV_ISP_Tuning_SetCCMAttr(as<IspCcmAttr>(a))),
	        SPECIAL_PTR(GetCCMAttr, VOV_ISP_Tuning_GetCCMAttr(as<IspCcmAttr>(a))),
	        SPECIAL(SetBcshHue, VOV_ISP_Tuning_SetBcshHue(uint8_t(a))),
	        SPECIAL_PTR(GetBcshHue, VOV_ISP_Tuning_GetBcshHue(as<uint8_t>(a))),
	        SPECIAL_PTR(WaitFrame, VOV_ISP_Tuning_WaitFrame(as<IspFrameWait>(a))),
	        VALUE_GET(GetAECoeff, 0x1e0, "%s(%d),ioctl  VOV_ISP_Tuning_GetAECoeff failed!\n"),
	        SPECIAL(SetBrightness, VOV_ISP_Tuning_SetBrightness(uint8_t(a))),
	        SPECIAL_PTR(GetBrightness, VOV_ISP_Tuning_GetBrightness(as<uint8_t>(a))),
	        SPECIAL(SetContrast_internal, VOV_ISP_Tuning_SetContrast_internal(uint8_t(a), 1)),
	        SPECIAL(SetContrast, VOV_ISP_Tuning_SetContrast(uint8_t(a))),
	        SPECIAL_PTR(GetContrast, VOV_ISP_Tuning_GetContrast(as<uint8_t>(a))),
	        SPECIAL(SetSaturation, VOV_ISP_Tuning_SetSaturation(uint8_t(a))),
	        SPECIAL_PTR(GetSaturation, VOV_ISP_Tuning_GetSaturation(as<uint8_t>(a))),
	        SPECIAL(SetSharpness_internal, VOV_ISP_Tuning_SetSharpness_internal(uint8_t(a), 1)),
	        SPECIAL(SetSharpness, VOV_ISP_Tuning_SetSharpness(uint8_t(a))),
	        SPECIAL_PTR(GetSharpness, VOV_ISP_Tuning_GetSharpness(as<uint8_t>(a))),
	        SPECIAL(SetISPHflip, VOV_ISP_Tuning_SetISPHflip(int32_t(a))),
	        SPECIAL_PTR(GetISPHflip, VOV_ISP_Tuning_GetISPHflip(as<int32_t>(a))),
	        SPECIAL(SetISPVflip, VOV_ISP_Tuning_SetISPVflip(int32_t(a))),
	        SPECIAL_PTR(GetISPVflip, VOV_ISP_Tuning_GetISPVflip(as<int32_t>(a))),
	        SPECIAL(SetAntiFlicker, VOV_ISP_Tuning_SetAntiFlicker(int32_t(a))),
	        SPECIAL_PTR(GetAntiFlicker, VOV_ISP_Tuning_GetAntiFlicker(as<int32_t>(a))),
	        SPECIAL(SetBypassControl, VOV_ISP_Tuning_SetBypassControl(int32_t(a))),
	        SPECIAL(SetIspControl165, VOV_ISP_Tuning_SetIspControl165(int32_t(a))),
	        SPECIAL(SetShading, VOV_ISP_Tuning_SetShading(int32_t(a))),
	};
	return rows;
}

size_t record_size(uint32_t control)
{
	// The control has to be in the driver's table, as the result of the lookup is used directly. A
	// size of 0 means the control carries a plain value and no record.
	return find_tuning_control(control)->record_size;
}

// A record of exactly SIZE bytes on the heap, so a byte moved past it is an AddressSanitizer
// report; filled with a pattern that names the control.
std::vector<uint8_t> pattern(size_t size, uint32_t control)
{
	std::vector<uint8_t> bytes(size);
	// The cast keeps the low eight bits. Control 0x04 starts 29, 42, 55; control 0x24 starts at
	// 253 and goes on with 10, since 266 - 256 = 10. Neighbouring bytes always differ, so a record
	// shifted by one byte does not compare equal.
	for (size_t i = 0; i < size; i++)
		bytes[i] = static_cast<uint8_t>(control * 7 + i * 13 + 1);
	return bytes;
}

// The message of FORMAT ("%s(%d)...") for FUNCTION is FUNCTION "(" line ")" and the rest.
bool logged(const std::vector<std::string> &messages, const std::string &function,
            const std::string &format)
{
	// Keeps what follows the line number: "%s(%d),ioctl  IMAGE_TUNING_CID_WB_ATTR!\n" leaves
	// ",ioctl  IMAGE_TUNING_CID_WB_ATTR!\n". The format must contain "(%d)"; without it npos + 4
	// wraps round to 3 and the tail begins at the wrong place.
	std::string tail = format.substr(format.find("(%d)") + 4);
	for (const auto &text : messages) {
		// The bracket after the name keeps GetWB from matching a message of GetWB_Statis. The line
		// number itself is not compared, so the library's source may move. The length is tested
		// first because the subtraction below is unsigned and would wrap for a text shorter than
		// the tail.
		auto at = text.find(function + "(");
		if (at != std::string::npos && text.size() >= tail.size() &&
		    text.compare(text.size() - tail.size(), tail.size(), tail) == 0)
			return true;
	}
	return false;
}

class IspFamilyTest : public IspRig {
protected:
	// The driver side of a private control, sent past the library.
	int raw(uint32_t dir, uint32_t control, uintptr_t data)
	{
		// Opens the tuning device on first use and keeps it for the later calls of the same test,
		// next to the descriptor the library holds.
		if (!raw_fd_.valid())
			raw_fd_.reset(plat::dev_open("/dev/isp-m0", O_RDWR));
		// The data word holds the value itself for a value control and the address of the record
		// for a record control.
		IspTuningCtrl ctrl{dir, kTuningControlBase + control, data};
		return plat::dev_ioctl(raw_fd_.get(), VIDIOC_ISP_TUNING_CTRL, &ctrl);
	}

	// Closed with the fixture, and GoogleTest makes a new fixture for each test, so no descriptor
	// passes from one test to the next.
	plat::UniqueFd raw_fd_;
};

TEST_F(IspFamilyTest, EveryMemberIsRefusedWhileTuningIsOff)
{
	// A real, writable address, so that a refusal can only come from tuning being off and not from
	// a bad pointer.
	auto buffer = std::make_unique<uint8_t[]>(4096);
	auto address = reinterpret_cast<uintptr_t>(buffer.get());
	// Three ways for tuning to be off: the device was never opened, it is open with tuning not yet
	// enabled, and tuning was enabled and disabled again. The last catches state that outlives
	// DisableTuning.
	for (int phase = 0; phase < 3; phase++) {
		SCOPED_TRACE(phase == 0 ? "no record" : phase == 1 ? "before" : "after");
		if (phase == 1)
			start(false);
		if (phase == 2) {
			ASSERT_EQ(VOV_ISP_EnableTuning(), 0);
			ASSERT_EQ(VOV_ISP_DisableTuning(), 0);
			// Drops what enabling and disabling sent, so the check below sees only the members'
			// own requests.
			tuning_log();
		}
		for (const auto &row : family()) {
			// Special rows get the address even where they take a number. What it is cut down to
			// does not matter, because the refusal is expected whatever the value.
			bool value = row.kind == Kind::set_value || row.kind == Kind::set_word;
			EXPECT_EQ(row.call(value ? 1 : address), -1) << row.function;
		}
		EXPECT_THAT(tuning_log(), testing::IsEmpty());
	}
}

TEST_F(IspFamilyTest, ValuesAndRecordsReachTheDriverAndComeBack)
{
	start(true);
	for (const auto &row : family()) {
		SCOPED_TRACE(row.function);
		// A different value for each control, so one that lands on the wrong control is noticed:
		// 0x23 gives 0x10023. Bit 16 is set so that cutting the value to 16 bits would show as
		// well.
		uint32_t value = 0x10000 + row.control;
		switch (row.kind) {
		case Kind::set_value:
			// The flip modes go up to 3.
			value = row.control == 0xe4 ? 3 : value;
			ASSERT_EQ(row.call(value), 0);
			// Reads what the simulated driver now holds, without going through the library's
			// getter.
			EXPECT_EQ(tuning().control(kTuningControlBase + row.control),
			          static_cast<int32_t>(value));
			break;
		case Kind::get_value: {
			// The value is planted past the library, so the getter is tested without trusting the
			// setter. The flip control is the exception: it still holds the 3 that the SetHVFLIP
			// row stored earlier in this loop.
			if (row.control != 0xe4)
				ASSERT_EQ(raw(kTuningSet, row.control, value), 0);
			else
				value = 3;
			int32_t got = 0;
			ASSERT_EQ(row.call(reinterpret_cast<uintptr_t>(&got)), 0);
			EXPECT_EQ(got, static_cast<int32_t>(value));
			break;
		}
		case Kind::set_record:
		case Kind::set_word: {
			// Record addresses and plain words share this branch, since the word of a set_word row
			// is the address of a record.
			auto sent = pattern(record_size(row.control), row.control);
			ASSERT_EQ(row.call(reinterpret_cast<uintptr_t>(sent.data())), 0);
			EXPECT_EQ(tuning().record(row.control), sent);
			break;
		}
		case Kind::get_record: {
			auto stored = pattern(record_size(row.control), row.control);
			ASSERT_EQ(raw(kTuningSet, row.control,
			              reinterpret_cast<uintptr_t>(stored.data())),
			          0);
			// Exactly as long as the record and filled with zeros, so both a short copy and one
			// that runs over are noticed.
			std::vector<uint8_t> got(stored.size());
			ASSERT_EQ(row.call(reinterpret_cast<uintptr_t>(got.data())), 0);
			EXPECT_EQ(got, stored);
			break;
		}
		case Kind::special:
			break;
		}
	}
}

TEST_F(IspFamilyTest, AFailingControlGivesItsMessageAndTheDriversResult)
{
	start(true);
	for (const auto &row : family()) {
		// Special rows name no control of their own here, so there is nothing to make fail.
		if (row.kind == Kind::special)
			continue;
		SCOPED_TRACE(row.function);
		tuning().fail_control(kTuningControlBase + row.control, EIO);
		// A value control has record size 0; four bytes then keep the vector from being empty.
		std::vector<uint8_t> record(record_size(row.control) ? record_size(row.control) : 4,
		                            0xee);
		// Starts away from 0, so the 0 expected after a failed getter must have been written by
		// it.
		int32_t word = 0x5a5a;
		uintptr_t arg = row.kind == Kind::get_value ? reinterpret_cast<uintptr_t>(&word)
		                : row.kind == Kind::set_value
		                        ? 1
		                        : reinterpret_cast<uintptr_t>(record.data());
		EXPECT_EQ(row.call(arg), -1);
		// Checked before messages() is called, since any library call in between may change errno.
		EXPECT_EQ(errno, EIO);
		auto texts = messages();
		// Awb_GetRgbCoefft has no message, and for it silence is what is checked: any text in the
		// log fails the row.
		if (row.message) {
			EXPECT_TRUE(logged(texts, row.function, row.message))
			        << testing::PrintToString(texts);
		} else {
			EXPECT_THAT(texts, testing::IsEmpty());
		}
		if (row.kind == Kind::get_value) {
			EXPECT_EQ(word, 0) << "a failed getter hands back 0";
		}
		// Lifted before the next row, so that each row fails only through the control it names.
		tuning().fail_control(kTuningControlBase + row.control, 0);
	}
}

// An address the caller cannot use reaches the driver unchanged, which answers as a kernel does:
// EFAULT, nothing stored, and the process goes on.
TEST_F(IspFamilyTest, UnusableAddressesGiveEfaultAndStoreNothing)
{
	start(true);
	for (const auto &row : family()) {
		// A set_word row counts only when its control carries a record; otherwise the word would
		// be a plain number and 1 or 8 a legitimate value.
		bool address = row.kind == Kind::set_record || row.kind == Kind::get_record ||
		               (row.kind == Kind::set_word && record_size(row.control));
		if (!address)
			continue;
		SCOPED_TRACE(row.function);
		// Both lie in the lowest page, which is not mapped for a normal process. 1 is also
		// misaligned for a word, while 8 is aligned, so the answer cannot rest on an alignment
		// check alone.
		for (uintptr_t unusable : {uintptr_t(1), uintptr_t(8)}) {
			// Cleared so that an EFAULT left by the previous call cannot pass for this one.
			errno = 0;
			EXPECT_EQ(row.call(unusable), -1) << unusable;
			EXPECT_EQ(errno, EFAULT) << unusable;
		}
		// No setter in this test has succeeded, so the driver must hold no record at all for the
		// control. Getters are left out, as they send nothing to be stored.
		if (row.kind != Kind::get_record) {
			EXPECT_EQ(tuning().record(row.control), std::nullopt);
		}
	}
}

TEST_F(IspFamilyTest, NullPointersAreRefused)
{
	start(true);
	for (const auto &row : family()) {
		// set_word rows are missing on purpose: their functions take a word and not a pointer, so
		// 0 is not covered by the rule for null.
		bool pointer = row.pointer || row.kind == Kind::get_value ||
		               row.kind == Kind::set_record || row.kind == Kind::get_record;
		if (pointer) {
			EXPECT_EQ(row.call(0), -1) << row.function;
		}
	}
	// Null gives the same text as a missing device record, so the message alone does not tell a
	// caller which of the two happened.
	EXPECT_THAT(messages(), logs("get_ispdev error !\n"));
}

} // namespace
