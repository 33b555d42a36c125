/*
 * Carries tuning requests to the driver by two routes. A private request looks up its row in a
 * constant table, passes private_ready, and goes out through private_send, which fills the control
 * from the row and hands back the word the driver left. A standard request uses the ordinary get
 * and set controls instead and keeps a byte copy in the device's tuning cache. Both test the
 * device before touching its descriptor. The private helpers hold a TuningAccess until they
 * return, so it spans the test and the ioctl; the standard ones are given the device by their
 * caller.
 */
#include "src/vov/isp/isp_tuning_rules.h"

#include "platform/video_requests.h"

namespace vov::isp {

namespace {

using namespace plat::video;

constexpr uint32_t kSet = kTuningSet;
constexpr uint32_t kGet = kTuningGet;

// Each row gives the public function's name for the log, the direction, the offset of the control,
// the kind of argument, whether a null pointer is refused, whether tuning must be running, and the
// failure message or null for none. A message must take a string and an int, in that order,
// because private_send passes the function's name and a line number. private_set_value,
// private_record and private_word never look at the argument kind, so a wrapper has to pick the
// helper that fits its row. Rows that take a number must leave the null test off, since those
// helpers pass no pointer.
constexpr PrivateRow kPrivateRows[] = {
        {Row::SetWB, "VOV_ISP_Tuning_SetWB", kSet, 0x04, Arg::record, true, true,
         "%s(%d),ioctl  IMAGE_TUNING_CID_WB_ATTR!\n"},
        {Row::GetWB, "VOV_ISP_Tuning_GetWB", kGet, 0x04, Arg::record, true, true,
         "%s(%d),ioctl  IMAGE_TUNING_CID_WB_ATTR!\n"},
        {Row::GetWB_Statis, "VOV_ISP_Tuning_GetWB_Statis", kGet, 0x05, Arg::special, true, true,
         nullptr},
        {Row::SetAwbWeight, "VOV_ISP_Tuning_SetAwbWeight", kSet, 0x06, Arg::record, true, true,
         "%s(%d),ioctl  IMAGE_TUNING_CID_AWB_WEIGHT!\n"},
        {Row::GetAwbWeight, "VOV_ISP_Tuning_GetAwbWeight", kGet, 0x06, Arg::record, true, true,
         "%s(%d),ioctl  IMAGE_TUNING_CID_AWB_WEIGHT!\n"},
        {Row::SetAwbHist, "VOV_ISP_Tuning_SetAwbHist", kSet, 0x07, Arg::record, true, true,
         "%s(%d),ioctl  IMAGE_TUNING_CID_AWB_HIST!\n"},
        {Row::GetAwbHist, "VOV_ISP_Tuning_GetAwbHist", kGet, 0x07, Arg::record, true, true,
         "%s(%d),ioctl  IMAGE_TUNING_CID_AWB_HIST!\n"},
        {Row::Awb_SetRgbCoefft, "VOV_ISP_Tuning_Awb_SetRgbCoefft", kSet, 0x08, Arg::record, true,
         true, "%s(%d),ioctl  IMAGE_TUNING_CID_AWB_CWF_SHIFT failed!\n"},
        {Row::Awb_GetRgbCoefft, "VOV_ISP_Tuning_Awb_GetRgbCoefft", kGet, 0x08, Arg::record, true,
         true, nullptr},
        {Row::GetWB_GOL_Statis, "VOV_ISP_Tuning_GetWB_GOL_Statis", kGet, 0x09, Arg::special, true,
         true, nullptr},
        {Row::GetAwbZone, "VOV_ISP_Tuning_GetAwbZone", kGet, 0x0b, Arg::record, true, true,
         "%s(%d),ioctl  IMAGE_TUNING_CID_AWB_ZONE!\n"},
        {Row::SetWB_ALGO, "VOV_ISP_Tuning_SetWB_ALGO", kSet, 0x0c, Arg::word, false, true,
         "%s(%d),ioctl  VOV_ISP_Tuning_SetWB_ALGO failed!\n"},
        {Row::SetAwbCt, "VOV_ISP_Tuning_SetAwbCt", kSet, 0x0d, Arg::word, false, true,
         "%s(%d),ioctl VOV_ISP_Tuning_SetAwbCt!\n"},
        {Row::GetAWBCt, "VOV_ISP_Tuning_GetAWBCt", kGet, 0x0d, Arg::record, true, true,
         "%s(%d),ioctl  VOV_ISP_Tuning_GetAwbCT!\n"},
        {Row::SetAeComp, "VOV_ISP_Tuning_SetAeComp", kSet, 0x23, Arg::value, false, true,
         "%s(%d),ioctl  IMAGE_TUNING_CID_AE_COMP!\n"},
        {Row::GetAeComp, "VOV_ISP_Tuning_GetAeComp", kGet, 0x23, Arg::value_ptr, true, true,
         "%s(%d),ioctl  IMAGE_TUNING_CID_AE_COMP!\n"},
        {Row::AE_SetROI, "VOV_ISP_Tuning_AE_SetROI", kSet, 0x24, Arg::record, true, true,
         "%s(%d),ioctl  VOV_ISP_Tuning_Ae_SetROI failed!\n"},
        {Row::AE_GetROI, "VOV_ISP_Tuning_AE_GetROI", kGet, 0x24, Arg::record, true, true,
         "%s(%d),ioctl  VOV_ISP_Tuning_Ae_GetROI failed!\n"},
        {Row::SetExpr, "VOV_ISP_Tuning_SetExpr", kSet, 0x25, Arg::record, true, true,
         "%s(%d),ioctl  IMAGE_TUNING_CID_EXPR_ATTR!\n"},
        {Row::GetExpr, "VOV_ISP_Tuning_GetExpr", kGet, 0x25, Arg::record, true, true,
         "%s(%d),ioctl  IMAGE_TUNING_CID_EXPR_ATTR!\n"},
        {Row::GetEVAttr, "VOV_ISP_Tuning_GetEVAttr", kGet, kTuneEvAttr, Arg::special, true, true,
         "%s(%d),ioctl  IMAGE_TUNING_CID_ISP_EV_ATTR!\n"},
        {Row::GetTotalGain, "VOV_ISP_Tuning_GetTotalGain", kGet, kTuneTotalGain, Arg::special, true,
         false, nullptr},
        {Row::SetMaxAgain, "VOV_ISP_Tuning_SetMaxAgain", kSet, 0x28, Arg::value, false, true,
         "%s(%d),ioctl  IMAGE_TUNING_CID_MAX_AGAIN_ATTR!\n"},
        {Row::GetMaxAgain, "VOV_ISP_Tuning_GetMaxAgain", kGet, 0x28, Arg::value_ptr, true, true,
         "%s(%d),ioctl  IMAGE_TUNING_CID_MAX_AGAIN_ATTR!\n"},
        {Row::SetMaxDgain, "VOV_ISP_Tuning_SetMaxDgain", kSet, 0x29, Arg::value, false, true,
         "%s(%d),ioctl  IMAGE_TUNING_CID_MAX_DGAIN_ATTR!\n"},
        {Row::GetMaxDgain, "VOV_ISP_Tuning_GetMaxDgain", kGet, 0x29, Arg::value_ptr, true, true,
         "%s(%d),ioctl  IMAGE_TUNING_CID_MAX_DGAIN_ATTR!\n"},
        {Row::SetHiLightDepress, "VOV_ISP_Tuning_SetHiLightDepress", kSet, 0x2a, Arg::value, false,
         true, "%s(%d),ioctl  IMAGE_TUNING_CID_HILIGHT_DEPRESS_STRENGTH!\n"},
        {Row::GetHiLightDepress, "VOV_ISP_Tuning_GetHiLightDepress", kGet, 0x2a, Arg::value_ptr,
         true, true, "%s(%d),ioctl  IMAGE_TUNING_CID_HILIGHT_DEPRESS_STRENGTH!\n"},
        {Row::SetGamma, "VOV_ISP_Tuning_SetGamma", kSet, 0x2b, Arg::word, false, true,
         "%s(%d),ioctl  IMAGE_TUNING_CID_GAMMA_ATTR!\n"},
        // The driver, not this library, reads the record: a null one is the driver's to refuse.
        {Row::GetGamma, "VOV_ISP_Tuning_GetGamma", kGet, 0x2b, Arg::record, false, true,
         "%s(%d),ioctl  IMAGE_TUNING_CID_GAMMA_ATTR!\n"},
        {Row::SetAeWeight, "VOV_ISP_Tuning_SetAeWeight", kSet, 0x2d, Arg::record, true, true,
         "%s(%d),ioctl  IMAGE_TUNING_CID_AE_WEIGHT!\n"},
        {Row::GetAeWeight, "VOV_ISP_Tuning_GetAeWeight", kGet, 0x2d, Arg::record, true, true,
         "%s(%d),ioctl  IMAGE_TUNING_CID_AE_WEIGHT!\n"},
        {Row::SetAeHist, "VOV_ISP_Tuning_SetAeHist", kSet, 0x2e, Arg::record, true, true,
         "%s(%d),ioctl  IMAGE_TUNING_CID_AE_HIST!\n"},
        {Row::GetAeHist, "VOV_ISP_Tuning_GetAeHist", kGet, 0x2e, Arg::record, true, true,
         "%s(%d),ioctl  IMAGE_TUNING_CID_AE_HIST!\n"},
        {Row::SetAeMin, "VOV_ISP_Tuning_SetAeMin", kSet, 0x2f, Arg::record, true, true,
         "%s(%d),ioctl  VOV_ISP_Tuning_SetAeMin!\n"},
        {Row::GetAeMin, "VOV_ISP_Tuning_GetAeMin", kGet, 0x2f, Arg::record, true, true,
         "%s(%d),ioctl  VOV_ISP_Tuning_GetAeMin!\n"},
        {Row::GetAeZone, "VOV_ISP_Tuning_GetAeZone", kGet, kTuneAeZone, Arg::record, true, true,
         "%s(%d),ioctl  IMAGE_TUNING_CID_AE_ZONE!\n"},
        {Row::GetAeHist_Origin, "VOV_ISP_Tuning_GetAeHist_Origin", kGet, 0x31, Arg::record, true,
         true, "%s(%d),ioctl  IMAGE_TUNING_CID_AE_HIST_ORIGIN!\n"},
        {Row::SetAe_IT_MAX, "VOV_ISP_Tuning_SetAe_IT_MAX", kSet, 0x32, Arg::value, false, true,
         "%s(%d),ioctl  IMAGE_TUNING_CID_AE_IT_MAX!\n"},
        {Row::GetAE_IT_MAX, "VOV_ISP_Tuning_GetAE_IT_MAX", kGet, 0x32, Arg::value_ptr, true, true,
         "%s(%d),ioctl IMAGE_TUNING_CID_AE_IT_MAX!\n"},
        {Row::GetAeLuma, "VOV_ISP_Tuning_GetAeLuma", kGet, 0x33, Arg::value_ptr, true, true,
         "%s(%d),ioctl  IMAGE_TUNING_CID_AE_LUMA!\n"},
        {Row::SetAeFreeze, "VOV_ISP_Tuning_SetAeFreeze", kSet, 0x34, Arg::word, false, true,
         "%s(%d),ioctl IMAGE_TUNING_CID_AE_FREEZE!\n"},
        {Row::SetAeAttr, "VOV_ISP_Tuning_SetAeAttr", kSet, kTuneAeAttr, Arg::special, true, true,
         "%s(%d),ioctl VOV_ISP_Tuning_SetAeAttr!\n"},
        {Row::GetAeAttr, "VOV_ISP_Tuning_GetAeAttr", kGet, kTuneAeAttr, Arg::special, true, true,
         "%s(%d),ioctl VOV_ISP_Tuning_GetAeAttr!\n"},
        {Row::SetAfHist, "VOV_ISP_Tuning_SetAfHist", kSet, 0x42, Arg::record, true, true,
         "%s(%d),ioctl  IMAGE_TUNING_CID_AF_HIST!\n"},
        {Row::GetAfHist, "VOV_ISP_Tuning_GetAfHist", kGet, 0x42, Arg::record, true, true,
         "%s(%d),ioctl  IMAGE_TUNING_CID_AF_HIST!\n"},
        {Row::GetAFMetrices, "VOV_ISP_Tuning_GetAFMetrices", kGet, 0x43, Arg::value_ptr, true, true,
         "%s(%d),ioctl  VOV_ISP_Tuning_GetAFMetrices failed!\n"},
        {Row::SetAfWeight, "VOV_ISP_Tuning_SetAfWeight", kSet, 0x44, Arg::record, true, true,
         "%s(%d),ioctl  IMAGE_TUNING_CID_AF_WEIGHT!\n"},
        {Row::GetAfWeight, "VOV_ISP_Tuning_GetAfWeight", kGet, 0x44, Arg::record, true, true,
         "%s(%d),ioctl  IMAGE_TUNING_CID_AF_WEIGHT!\n"},
        {Row::GetSensorAttr, "VOV_ISP_Tuning_GetSensorAttr", kGet, 0x45, Arg::record, true, true,
         "%s(%d),ioctl  VOV_ISP_Tuning_GetSensorAttr!\n"},
        {Row::GetAfZone, "VOV_ISP_Tuning_GetAfZone", kGet, 0x46, Arg::record, true, true,
         "%s(%d),ioctl  IMAGE_TUNING_CID_AF_ZONE!\n"},
        {Row::SetDPC_Strength, "VOV_ISP_Tuning_SetDPC_Strength", kSet, 0x62, Arg::value, false,
         true, "%s(%d),ioctl  IMAGE_TUNING_CID_DPC_RATIO!\n"},
        {Row::GetDPC_Strength, "VOV_ISP_Tuning_GetDPC_Strength", kGet, 0x62, Arg::value_ptr, true,
         true, "%s(%d),ioctl  IMAGE_TUNING_CID_DPC_RATIO!\n"},
        {Row::GetNCUInfo, "VOV_ISP_Tuning_GetNCUInfo", kGet, 0x84, Arg::record, true, true,
         "%s(%d),ioctl  VOV_ISP_Tuning_GetNCUInfo failed!\n"},
        {Row::SetTemperStrength, "VOV_ISP_Tuning_SetTemperStrength", kSet, 0x85, Arg::word, false,
         true, "%s(%d),ioctl  IMAGE_TUNING_CID_3DNS_RATIO!\n"},
        {Row::SetSinterStrength, "VOV_ISP_Tuning_SetSinterStrength", kSet, 0x86, Arg::word, false,
         true, "%s(%d),ioctl  IMAGE_TUNING_CID_2DNS_RATIO!\n"},
        {Row::SetDRC_Strength, "VOV_ISP_Tuning_SetDRC_Strength", kSet, 0xa2, Arg::value, false,
         true, "%s(%d),ioctl  IMAGE_TUNING_CID_DRC_RATIO!\n"},
        {Row::GetDRC_Strength, "VOV_ISP_Tuning_GetDRC_Strength", kGet, 0xa2, Arg::value_ptr, true,
         true, "%s(%d),ioctl  IMAGE_TUNING_CID_DRC_RATIO!\n"},
        {Row::EnableDRC, "VOV_ISP_Tuning_EnableDRC", kSet, 0xa3, Arg::word, false, true,
         "%s(%d),ioctl  IMAGE_TUNING_CID_ENABLE_DRC!\n"},
        {Row::EnableDefog, "VOV_ISP_Tuning_EnableDefog", kSet, 0xa4, Arg::word, false, true,
         "%s(%d),ioctl IMAGE_TUNING_CID_ENABLE_DEFOG!\n"},
        {Row::SetSensorFPS, "VOV_ISP_Tuning_SetSensorFPS", kSet, kTuneSensorFps, Arg::special,
         false, false, nullptr},
        {Row::GetSensorFPS, "VOV_ISP_Tuning_GetSensorFPS", kGet, kTuneSensorFps, Arg::special, true,
         false, nullptr},
        {Row::SetISPRunningMode, "VOV_ISP_Tuning_SetISPRunningMode", kSet, kTuneRunningMode,
         Arg::special, false, false, nullptr},
        {Row::GetISPRunningMode, "VOV_ISP_Tuning_GetISPRunningMode", kGet, kTuneRunningMode,
         Arg::special, true, true, nullptr},
        {Row::SetModuleControl, "VOV_ISP_Tuning_SetModuleControl", kSet, 0xe2, Arg::record, true,
         true, "%s(%d),ioctl  VOV_ISP_Tuning_SetModuleControl!\n"},
        {Row::GetModuleControl, "VOV_ISP_Tuning_GetModuleControl", kGet, 0xe2, Arg::record, true,
         true, "%s(%d),ioctl  VOV_ISP_Tuning_GetModuleControl failed!\n"},
        {Row::SetFrontCrop, "VOV_ISP_Tuning_SetFrontCrop", kSet, 0xe3, Arg::record, true, true,
         "%s(%d),ioctl  VOV_ISP_Tuning_SetFrontCrop failed!\n"},
        {Row::GetFrontCrop, "VOV_ISP_Tuning_GetFrontCrop", kGet, 0xe3, Arg::record, true, true,
         "%s(%d),ioctl  VOV_ISP_Tuning_GetFrontCrop failed!\n"},
        {Row::SetHVFLIP, "VOV_ISP_Tuning_SetHVFLIP", kSet, kTuneHvFlip, Arg::special, false, true,
         "%s(%d),ioctl  IMAGE_TUNING_CID_HV_FLIP!\n"},
        {Row::GetHVFlip, "VOV_ISP_Tuning_GetHVFlip", kGet, kTuneHvFlip, Arg::value_ptr, true, true,
         "%s(%d),ioctl  IMAGE_TUNING_CID_HV_FLIP!\n"},
        {Row::SetMask, "VOV_ISP_Tuning_SetMask", kSet, 0xe5, Arg::word, false, true,
         "%s(%d),ioctl  VOV_ISP_Tuning_SetMask!\n"},
        {Row::GetMask, "VOV_ISP_Tuning_GetMask", kGet, 0xe5, Arg::record, true, true,
         "%s(%d),ioctl  VOV_ISP_Tuning_GetMask!\n"},
        {Row::SetISPCustomMode, "VOV_ISP_Tuning_SetISPCustomMode", kSet, 0xe7, Arg::special, false,
         false, nullptr},
        {Row::GetISPCustomMode, "VOV_ISP_Tuning_GetISPCustomMode", kGet, 0xe7, Arg::special, true,
         true, nullptr},
        {Row::SetAutoZoom, "VOV_ISP_Tuning_SetAutoZoom", kSet, 0xe8, Arg::record, true, true,
         "%s(%d),ioctl  VOV_ISP_Tuning_SetAutoZoom!\n"},
        {Row::SetCCMAttr, "VOV_ISP_Tuning_SetCCMAttr", kSet, kTuneCcm, Arg::special, true, true,
         "%s(%d),ioctl VOV_ISP_Tuning_SetCCMAttr!\n"},
        {Row::GetCCMAttr, "VOV_ISP_Tuning_GetCCMAttr", kGet, kTuneCcm, Arg::special, true, true,
         "%s(%d),ioctl VOV_ISP_Tuning_GetCCMAttr!\n"},
        {Row::SetBcshHue, "VOV_ISP_Tuning_SetBcshHue", kSet, 0x101, Arg::value, false, true,
         "%s(%d),ioctl  IMAGE_TUNING_CID_BCSH_HUE!\n"},
        {Row::GetBcshHue, "VOV_ISP_Tuning_GetBcshHue", kGet, 0x101, Arg::special, true, true,
         "%s(%d),ioctl  IMAGE_TUNING_CID_BCSH_HUE!\n"},
        {Row::WaitFrame, "VOV_ISP_Tuning_WaitFrame", kGet, kTuneWaitFrame, Arg::special, true, true,
         "%s(%d),ioctl  VOV_ISP_Tuning_WaitFrame failed!\n"},
        {Row::GetAECoeff, "VOV_ISP_Tuning_GetAECoeff", kGet, 0x1e0, Arg::value_ptr, true, true,
         "%s(%d),ioctl  VOV_ISP_Tuning_GetAECoeff failed!\n"},
};

// private_row indexes the table by enumerator, so a misplaced row would send another function's
// control. SetWB must sit at 0 and GetWB at 1; swapping them makes the first comparison 1 against
// 0 and stops the build.
constexpr bool rows_in_order()
{
	for (size_t i = 0; i < std::size(kPrivateRows); i++)
		if (static_cast<size_t>(kPrivateRows[i].row) != i)
			return false;
	// The loop alone would accept a table that ends early, as the rows present would still match
	// their positions.
	return std::size(kPrivateRows) == static_cast<size_t>(Row::count);
}
static_assert(rows_in_order(), "every row once, in the order of Row");

} // namespace

// These values belong to the process, not to one device, and are atomic so that they can be read
// and written without a lock. stored_value_get takes a source of this byte type.
std::atomic<uint8_t> gContrastValue{128};
std::atomic<uint8_t> gSharpnessValue{128};
std::atomic<int32_t> gContrastSharpnessMode{2};

// No bounds test: ROW has to be a real row, below Row::count, which is the table's size and not an
// entry.
const PrivateRow &private_row(Row row)
{
	return kPrivateRows[static_cast<size_t>(row)];
}

// The device is tested before its tuning pointer, which is read through it. POINTER matters only
// to rows with the null test; callers with a plain number pass nullptr. A missing device, missing
// tuning and a refused null pointer share one log message.
bool private_ready(const PrivateRow &row, const IspDev *dev, const void *pointer)
{
	if (!dev || !dev->tuning || (row.null_tested && !pointer)) {
		ISP_LOG_AS(row.function, VOV_LOG_ERROR, "get_ispdev error !\n");
		return false;
	}
	// A device that is merely not running is refused without a log line. Rows that clear
	// run_state, such as GetTotalGain, also work in other states.
	return !row.run_state || dev->tuning_state == ISPDEV_STATE_RUN;
}

// DATA goes both ways: it is the word sent, and afterwards the word the driver left in the
// control. The caller must have passed private_ready first, because nothing here is tested again.
int private_send(const PrivateRow &row, const IspDev &dev, uintptr_t &data)
{
	// The table stores offsets, so the SetWB row's 0x04 is sent as the base plus 4.
	IspTuningCtrl ctrl{row.dir, kTuningControlBase + row.control, data};
	int result = plat::dev_ioctl(dev.tuning_fd.get(), VIDIOC_ISP_TUNING_CTRL, &ctrl);
	// Copied back even when the call failed, so a caller must look at the result before it uses
	// the word.
	data = ctrl.data;
	// A row without a message fails quietly in the log; the result still tells the caller.
	if (result != 0 && row.failure)
		ISP_LOG_AS(row.function, VOV_LOG_ERROR, row.failure, row.function, __LINE__);
	return result;
}

// The driver's returned word stays in a local and is dropped; the caller learns only the result.
int private_set_value(Row which, int32_t value)
{
	const PrivateRow &row = private_row(which);
	TuningAccess access;
	if (!private_ready(row, access.dev, nullptr))
		return -1;
	// Going through uint32_t keeps the upper half of a 64-bit word zero: -1 is sent as 0xffffffff,
	// where a direct conversion would set all 64 bits.
	uintptr_t data = static_cast<uint32_t>(value);
	return private_send(row, *access.dev, data);
}

// The callback reverses the conversion in private_set_value: the word 0xffffffff is stored as -1.
// It ignores its first argument.
int private_get_value(Row which, int32_t *value)
{
	return private_get(which, value,
	                   [value](int, uint32_t word) { *value = static_cast<int32_t>(word); });
}

// A getter's answer arrives through the address, in the caller's record, so the word that
// private_send writes back is not needed. Whether a null record is refused here or passed on is
// the row's decision.
int private_record(Row which, void *record)
{
	const PrivateRow &row = private_row(which);
	TuningAccess access;
	if (!private_ready(row, access.dev, record))
		return -1;
	auto data = reinterpret_cast<uintptr_t>(record);
	return private_send(row, *access.dev, data);
}

// WORD is the function's own copy, so the driver's write-back does not reach the caller. It keeps
// its full pointer width, unlike a value sent by private_set_value.
int private_word(Row which, uintptr_t word)
{
	const PrivateRow &row = private_row(which);
	TuningAccess access;
	if (!private_ready(row, access.dev, nullptr))
		return -1;
	return private_send(row, *access.dev, word);
}

// Unlike private_ready, this logs a device that is not running as well. FUNC is the public
// caller's name, so that the log points there and not to this helper.
bool standard_ready(const char *func, const IspDev *dev)
{
	if (!dev || !dev->tuning) {
		ISP_LOG_AS(func, VOV_LOG_ERROR, "%s(%d), tuning is NULL\n", func, __LINE__);
		return false;
	}
	if (dev->tuning_state != ISPDEV_STATE_RUN) {
		ISP_LOG_AS(func, VOV_LOG_ERROR,
		           "%s(%d), ispdev->tuning_state is ISPDEV_STATE_RUN\n", func, __LINE__);
		return false;
	}
	return true;
}

// CACHED names the cache member to update, or is null for a control that has no cached copy. Only
// a negative result counts as failure; any other is returned as it is.
int standard_set(const char *func, IspDev *dev, uint32_t id, int32_t value,
                 std::atomic<uint8_t> IspTuningCache::*cached)
{
	if (!standard_ready(func, dev))
		return -1;
	Control control{id, value};
	int result = plat::dev_ioctl(dev->tuning_fd.get(), VIDIOC_S_CTRL, &control);
	if (result < 0) {
		ISP_LOG_AS(func, VOV_LOG_ERROR, "%s(%d), set VIDIOC_S_CTRL failed\n", func,
		           __LINE__);
		return result;
	}
	// The copy is updated after the driver has accepted the value, so a refused one never shows up
	// in the cache. This matters beyond the getters: the contrast judge job packs the cached
	// contrast next to the gain it sends. The cache keeps the low eight bits, so 128 stays 128 but
	// 256 would be stored as 0.
	if (cached)
		((*dev->tuning).*cached) = static_cast<uint8_t>(value);
	return result;
}

// POINTER is the caller's final destination and is only tested, never written, so a null one is
// refused before the driver is asked. That refusal leaves VALUE untouched and logs nothing.
int standard_get(const IspDev *dev, const void *pointer, uint32_t id, int32_t &value)
{
	if (!pointer || !tuning_running(dev))
		return -1;
	Control control{id, -1};
	int result = plat::dev_ioctl(dev->tuning_fd.get(), VIDIOC_G_CTRL, &control);
	// VALUE is overwritten even when the call failed; it may then still hold the -1 the control
	// started with.
	value = control.value;
	return result;
}

// The driver's answer goes to a local first, so on failure neither the caller's byte nor the cache
// changes. Any nonzero result is a failure here, a positive one too, which is stricter than
// standard_set.
int standard_get_byte(IspDev *dev, uint8_t *value, uint32_t id,
                      std::atomic<uint8_t> IspTuningCache::*cached)
{
	int32_t got = 0;
	int result = standard_get(dev, value, id, got);
	if (result != 0)
		return result;
	*value = static_cast<uint8_t>(got);
	((*dev->tuning).*cached) = static_cast<uint8_t>(got);
	return 0;
}

// Answers from STORED without asking the driver, yet refuses a null pointer or tuning that is not
// running just as standard_get does. It also refreshes the device's cached copy, so CACHED must
// not be null.
int stored_value_get(IspDev *dev, uint8_t *value, const std::atomic<uint8_t> &stored,
                     std::atomic<uint8_t> IspTuningCache::*cached)
{
	if (!value || !tuning_running(dev))
		return -1;
	// One load serves both writes: were STORED read twice, a change in between could leave the
	// caller and the cache with different bytes.
	uint8_t user = stored;
	*value = user;
	((*dev->tuning).*cached) = user;
	return 0;
}

} // namespace vov::isp
