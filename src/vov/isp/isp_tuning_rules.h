// The rules the tuning family follows: the private tuning request driven by one table of rows, and
// the standard control requests. Each family member holds the record lock shared (TuningAccess);
// the tuning switch calls the same rules under the exclusive lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "src/vov/isp/isp_device.h"

namespace vov::isp {

struct TuningAccess {
	std::shared_lock<std::shared_mutex> lock{isp_state().record_lock};
	IspDev *dev = isp_state().gISPdev.get();
};

enum class Arg : uint8_t {
	value,     // the caller's int32 is the data word
	value_ptr, // the data word comes back into the caller's int32
	record,    // the data word is the address of the caller's record
	word,      // the caller's word goes to the driver unchanged, never tested
	special,   // the row's own function moves the data
};

// Every member of the private family, in the order of kPrivateRows.
enum class Row : uint16_t {
	SetWB,
	GetWB,
	GetWB_Statis,
	SetAwbWeight,
	GetAwbWeight,
	SetAwbHist,
	GetAwbHist,
	Awb_SetRgbCoefft,
	Awb_GetRgbCoefft,
	GetWB_GOL_Statis,
	GetAwbZone,
	SetWB_ALGO,
	SetAwbCt,
	GetAWBCt,
	SetAeComp,
	GetAeComp,
	AE_SetROI,
	AE_GetROI,
	SetExpr,
	GetExpr,
	GetEVAttr,
	GetTotalGain,
	SetMaxAgain,
	GetMaxAgain,
	SetMaxDgain,
	GetMaxDgain,
	SetHiLightDepress,
	GetHiLightDepress,
	SetGamma,
	GetGamma,
	SetAeWeight,
	GetAeWeight,
	SetAeHist,
	GetAeHist,
	SetAeMin,
	GetAeMin,
	GetAeZone,
	GetAeHist_Origin,
	SetAe_IT_MAX,
	GetAE_IT_MAX,
	GetAeLuma,
	SetAeFreeze,
	SetAeAttr,
	GetAeAttr,
	SetAfHist,
	GetAfHist,
	GetAFMetrices,
	SetAfWeight,
	GetAfWeight,
	GetSensorAttr,
	GetAfZone,
	SetDPC_Strength,
	GetDPC_Strength,
	GetNCUInfo,
	SetTemperStrength,
	SetSinterStrength,
	SetDRC_Strength,
	GetDRC_Strength,
	EnableDRC,
	EnableDefog,
	SetSensorFPS,
	GetSensorFPS,
	SetISPRunningMode,
	GetISPRunningMode,
	SetModuleControl,
	GetModuleControl,
	SetFrontCrop,
	GetFrontCrop,
	SetHVFLIP,
	GetHVFlip,
	SetMask,
	GetMask,
	SetISPCustomMode,
	GetISPCustomMode,
	SetAutoZoom,
	SetCCMAttr,
	GetCCMAttr,
	SetBcshHue,
	GetBcshHue,
	WaitFrame,
	GetAECoeff,
	count,
};

struct PrivateRow {
	Row row;
	const char *function;
	uint32_t dir;
	uint32_t control;
	Arg arg;
	// Step 1 tests the caller's pointer (every pointer this library reads or writes through).
	bool null_tested;
	// Step 2 tests tuning_state; the frame rate, total gain and mode setters need only the
	// cache.
	bool run_state;
	// Step 5's "%s(%d)" message; none when null.
	const char *failure;
};

const PrivateRow &private_row(Row row);

// Steps 1 and 2 for ROW: false (after step 1's message) when the record, its cache or POINTER is
// missing, or tuning does not run.
bool private_ready(const PrivateRow &row, const IspDev *dev, const void *pointer);
// Steps 3 to 5: sends ROW's request with DATA, which takes the driver's data word; the request's
// result.
int private_send(const PrivateRow &row, const IspDev &dev, uintptr_t &data);

// A getter's whole row: the data word is zeroed first, so a driver that writes nothing hands
// back 0, never a stale word; TAKE gets the request's result and the word, and decides what the
// caller sees. -1, with TAKE not called, when step 1 or 2 refuses.
template <class Take>
int private_get(Row which, const void *pointer, Take &&take)
{
	const PrivateRow &row = private_row(which);
	TuningAccess access;
	if (!private_ready(row, access.dev, pointer))
		return -1;
	uintptr_t data = 0;
	int result = private_send(row, *access.dev, data);
	take(result, static_cast<uint32_t>(data));
	return result;
}

// Whole rows, each under the shared record lock.
int private_set_value(Row row, int32_t value);
int private_get_value(Row row, int32_t *value);
int private_record(Row row, void *record);
int private_word(Row row, uintptr_t word);

// The standard setter rule's test: false (after its message as FUNC) when the record or its cache
// is missing, or tuning does not run.
bool standard_ready(const char *func, const IspDev *dev);
// The standard setter rule: ID set to VALUE; CACHED (when given) takes it on success.
int standard_set(const char *func, IspDev *dev, uint32_t id, int32_t value,
                 std::atomic<uint8_t> IspTuningCache::*cached = nullptr);
// The standard getter rule's test and request; the request's result, -1 when refused.
int standard_get(const IspDev *dev, const void *pointer, uint32_t id, int32_t &value);
// The byte getters (brightness, saturation): VALUE and CACHED take the driver's value.
int standard_get_byte(IspDev *dev, uint8_t *value, uint32_t id,
                      std::atomic<uint8_t> IspTuningCache::*cached);

// The private get of the sensor frame rate: the cache and the frame source take it.
int read_sensor_fps(IspDev &dev, uint32_t *num, uint32_t *den);

// The stored user contrast and sharpness and the hold mode they share.
extern std::atomic<uint8_t> gContrastValue;
extern std::atomic<uint8_t> gSharpnessValue;
extern std::atomic<int32_t> gContrastSharpnessMode;

// Writes the stored user value to the caller and the cache; -1 unless tuning runs.
int stored_value_get(IspDev *dev, uint8_t *value, const std::atomic<uint8_t> &stored,
                     std::atomic<uint8_t> IspTuningCache::*cached);

} // namespace vov::isp
