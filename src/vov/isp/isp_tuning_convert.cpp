// The private family members that convert between the caller's record and the driver's, or test
// the value before or after the request. The driver's records start zeroed, so the driver never
// sees stack bytes and a failed getter hands back zeros.
#include <cmath>
#include <cstring>

#include "platform/video_requests.h"
#include "src/vov/isp/isp_ccm.h"
#include "src/vov/isp/isp_tuning_rules.h"

namespace vov::isp {

namespace {

using namespace plat::video;

// The AE driver word that carries each of the caller's words.
constexpr int kAeWordMap[18] = {0, 13, 3, 14, 1, 36, 2, 15, 4, 24, 16, 19, 17, 18, 37, 25, 26, 27};

// Sends ROW with the address of the driver's RECORD.
template <class Record>
int send_record(const PrivateRow &row, const IspDev &dev, Record &record)
{
	// The driver works on the record in place, so getters read their answer from the same object
	// once this returns. The record must outlive the call, which the callers' locals do.
	auto data = reinterpret_cast<uintptr_t>(&record);
	return private_send(row, dev, data);
}

// Both halves come in one word: 0x01200100 gives upper 288 and lower 256. A failed request leaves
// the caller's record untouched.
int get_wb_statis(Row which, IspWbStatis *statis)
{
	return private_get(which, statis, [statis](int result, uint32_t word) {
		if (result != 0)
			return;
		statis->upper = static_cast<uint16_t>(word >> 16);
		statis->lower = static_cast<uint16_t>(word & 0xffff);
	});
}

// A getter whose caller's word is written only after the driver answered.
int get_on_success(Row which, int32_t *value)
{
	return private_get(which, value, [value](int result, uint32_t word) {
		if (result == 0)
			*value = static_cast<int32_t>(word);
	});
}

} // namespace

} // namespace vov::isp

using namespace vov::isp;
using namespace plat::video;

int VOV_ISP_Tuning_SetCCMAttr(IspCcmAttr *ccm)
{
	const PrivateRow &row = private_row(Row::SetCCMAttr);
	TuningAccess access;
	if (!private_ready(row, access.dev, ccm))
		return -1;
	// Converted from a copy: the caller's record stays as it was.
	const IspCcmAttr attr = *ccm;
	CcmDriverRecord record{};
	// A and B travel as single bytes: -1 goes out as 255, and the int8_t cast in
	// VOV_ISP_Tuning_GetCCMAttr turns it back into -1.
	record.a = static_cast<uint8_t>(attr.A);
	record.b = static_cast<uint8_t>(attr.B);
	for (int i = 0; i < 9; i++)
		record.coeff[i] = ccm_word(attr.matrix[i]);
	return send_record(row, *access.dev, record);
}

int VOV_ISP_Tuning_GetCCMAttr(IspCcmAttr *ccm)
{
	const PrivateRow &row = private_row(Row::GetCCMAttr);
	TuningAccess access;
	if (!private_ready(row, access.dev, ccm))
		return -1;
	CcmDriverRecord record{};
	int result = send_record(row, *access.dev, record);
	ccm->A = static_cast<int8_t>(record.a);
	ccm->B = static_cast<int8_t>(record.b);
	// ccm_value is used here where the setter uses ccm_word, so the two must stay inverse to each
	// other if the coefficient format changes.
	for (int i = 0; i < 9; i++)
		ccm->matrix[i] = ccm_value(record.coeff[i]);
	return result;
}

int VOV_ISP_Tuning_SetAeAttr(IspAeAttr *attr)
{
	const PrivateRow &row = private_row(Row::SetAeAttr);
	TuningAccess access;
	if (!private_ready(row, access.dev, attr))
		return -1;
	AeDriverRecord record{};
	// Caller word 1 goes to driver word 13, word 5 to driver word 36. The map's entries are all
	// different, so no word overwrites another, and driver words outside the map are sent as 0.
	// The largest index is 37, so the driver's record needs at least 38 words.
	for (int i = 0; i < 18; i++)
		record.words[kAeWordMap[i]] = attr->words[i];
	return send_record(row, *access.dev, record);
}

int VOV_ISP_Tuning_GetAeAttr(IspAeAttr *attr)
{
	const PrivateRow &row = private_row(Row::GetAeAttr);
	TuningAccess access;
	if (!private_ready(row, access.dev, attr))
		return -1;
	AeDriverRecord record{};
	int result = send_record(row, *access.dev, record);
	// Reads through the same map as the setter, so a changed entry moves a word in both directions
	// at once.
	for (int i = 0; i < 18; i++)
		attr->words[i] = record.words[kAeWordMap[i]];
	return result;
}

int VOV_ISP_Tuning_GetEVAttr(IspEvAttr *attr)
{
	const PrivateRow &row = private_row(Row::GetEVAttr);
	TuningAccess access;
	if (!private_ready(row, access.dev, attr))
		return -1;
	EvDriverRecord record{};
	int result = send_record(row, *access.dev, record);
	// The length is that of the caller's array, so the driver's record must be at least as long.
	std::memcpy(attr->words, record.words, sizeof attr->words);
	return result;
}

int VOV_ISP_Tuning_WaitFrame(IspFrameWait *wait)
{
	const PrivateRow &row = private_row(Row::WaitFrame);
	TuningAccess access;
	if (!private_ready(row, access.dev, wait))
		return -1;
	FrameWaitBuffer buffer{};
	// Only word 0 goes in and only words 2 and 3 come back; the caller's word 1 is neither sent
	// nor changed. The tuning access stays held until the request returns.
	buffer.words[0] = wait->words[0];
	int result = send_record(row, *access.dev, buffer);
	wait->words[2] = buffer.words[2];
	wait->words[3] = buffer.words[3];
	return result;
}

int VOV_ISP_Tuning_GetWB_Statis(IspWbStatis *statis)
{
	return get_wb_statis(Row::GetWB_Statis, statis);
}

int VOV_ISP_Tuning_GetWB_GOL_Statis(IspWbStatis *statis)
{
	return get_wb_statis(Row::GetWB_GOL_Statis, statis);
}

int VOV_ISP_Tuning_GetBcshHue(uint8_t *hue)
{
	// Unlike get_on_success, this stores the low byte whatever the result, so callers must check
	// the return value before using the hue.
	return private_get(Row::GetBcshHue, hue,
	                   [hue](int, uint32_t word) { *hue = static_cast<uint8_t>(word & 0xff); });
}

int VOV_ISP_Tuning_SetHVFLIP(int32_t mode)
{
	const PrivateRow &row = private_row(Row::SetHVFLIP);
	TuningAccess access;
	if (!private_ready(row, access.dev, nullptr))
		return -1;
	// Modes from 4 up are refused here, before a request is made.
	if (mode >= 4) {
		ISP_LOG(VOV_LOG_ERROR, "FLIP Can not support this Mode!\n");
		return -1;
	}
	// Converted through uint32_t first, as in set_mode, so the upper half of a 64-bit word stays
	// 0.
	uintptr_t data = static_cast<uint32_t>(mode);
	return private_send(row, *access.dev, data);
}

int VOV_ISP_Tuning_GetTotalGain(int32_t *gain)
{
	return get_on_success(Row::GetTotalGain, gain);
}

int VOV_ISP_Tuning_GetISPRunningMode(int32_t *mode)
{
	// On failure the caller's mode keeps its old value, so it should be set beforehand or the
	// result checked.
	return get_on_success(Row::GetISPRunningMode, mode);
}

int VOV_ISP_Tuning_GetISPCustomMode(int32_t *mode)
{
	return get_on_success(Row::GetISPCustomMode, mode);
}
