// The members of the private tuning family that move a value, a word or a record's address as it
// is: each is its row of the table.
#include "src/vov/isp/isp_tuning_rules.h"

using vov::isp::private_get_value;
using vov::isp::private_record;
using vov::isp::private_set_value;
using vov::isp::private_word;
using vov::isp::Row;

// Only the address travels, and void * lets the compiler check nothing about the record behind it.
// SetWB and GetWB name the same control, 0x04, and differ in direction.
int VOV_ISP_Tuning_SetWB(void *attr)
{
	return private_record(Row::SetWB, attr);
}

int VOV_ISP_Tuning_GetWB(void *attr)
{
	return private_record(Row::GetWB, attr);
}

int VOV_ISP_Tuning_SetAwbWeight(void *weight)
{
	return private_record(Row::SetAwbWeight, weight);
}

int VOV_ISP_Tuning_GetAwbWeight(void *weight)
{
	return private_record(Row::GetAwbWeight, weight);
}

int VOV_ISP_Tuning_SetAwbHist(void *hist)
{
	return private_record(Row::SetAwbHist, hist);
}

int VOV_ISP_Tuning_GetAwbHist(void *hist)
{
	return private_record(Row::GetAwbHist, hist);
}

int VOV_ISP_Tuning_Awb_SetRgbCoefft(void *coefft)
{
	return private_record(Row::Awb_SetRgbCoefft, coefft);
}

int VOV_ISP_Tuning_Awb_GetRgbCoefft(void *coefft)
{
	return private_record(Row::Awb_GetRgbCoefft, coefft);
}

// The table has no set row for control 0x0b, so the zones can only be read.
int VOV_ISP_Tuning_GetAwbZone(void *zone)
{
	return private_record(Row::GetAwbZone, zone);
}

// The unsigned argument widens to the control's word without a sign, and no value is refused here.
int VOV_ISP_Tuning_SetWB_ALGO(uint32_t algo)
{
	return private_word(Row::SetWB_ALGO, algo);
}

// The argument is the word itself and gets no null test, so 0 goes to the driver like any other
// value.
int VOV_ISP_Tuning_SetAwbCt(uintptr_t ct)
{
	return private_word(Row::SetAwbCt, ct);
}

// Unlike SetAwbCt on the same control 0x0d, this passes the address of a record, and a null one is
// refused before the driver is called.
int VOV_ISP_Tuning_GetAWBCt(void *ct)
{
	return private_record(Row::GetAWBCt, ct);
}

// Negative values are allowed: -5 travels as 0xfffffffb and GetAeComp turns that word back into
// -5.
int VOV_ISP_Tuning_SetAeComp(int32_t comp)
{
	return private_set_value(Row::SetAeComp, comp);
}

int VOV_ISP_Tuning_GetAeComp(int32_t *comp)
{
	return private_get_value(Row::GetAeComp, comp);
}

int VOV_ISP_Tuning_AE_SetROI(void *roi)
{
	return private_record(Row::AE_SetROI, roi);
}

int VOV_ISP_Tuning_AE_GetROI(void *roi)
{
	return private_record(Row::AE_GetROI, roi);
}

int VOV_ISP_Tuning_SetExpr(void *expr)
{
	return private_record(Row::SetExpr, expr);
}

int VOV_ISP_Tuning_GetExpr(void *expr)
{
	return private_record(Row::GetExpr, expr);
}

int VOV_ISP_Tuning_SetMaxAgain(int32_t gain)
{
	return private_set_value(Row::SetMaxAgain, gain);
}

int VOV_ISP_Tuning_GetMaxAgain(int32_t *gain)
{
	return private_get_value(Row::GetMaxAgain, gain);
}

int VOV_ISP_Tuning_SetMaxDgain(int32_t gain)
{
	return private_set_value(Row::SetMaxDgain, gain);
}

int VOV_ISP_Tuning_GetMaxDgain(int32_t *gain)
{
	return private_get_value(Row::GetMaxDgain, gain);
}

int VOV_ISP_Tuning_SetHiLightDepress(int32_t strength)
{
	return private_set_value(Row::SetHiLightDepress, strength);
}

int VOV_ISP_Tuning_GetHiLightDepress(int32_t *strength)
{
	return private_get_value(Row::GetHiLightDepress, strength);
}

// Control 0x2b carries a bare word in this direction and a record's address in the other, so the
// arguments of SetGamma and GetGamma are not interchangeable.
int VOV_ISP_Tuning_SetGamma(uintptr_t gamma)
{
	return private_word(Row::SetGamma, gamma);
}

// The one record getter here whose row skips the null test: a null address still reaches the
// driver, and the result is the driver's.
int VOV_ISP_Tuning_GetGamma(void *gamma)
{
	return private_record(Row::GetGamma, gamma);
}

int VOV_ISP_Tuning_SetAeWeight(void *weight)
{
	return private_record(Row::SetAeWeight, weight);
}

int VOV_ISP_Tuning_GetAeWeight(void *weight)
{
	return private_record(Row::GetAeWeight, weight);
}

int VOV_ISP_Tuning_SetAeHist(void *hist)
{
	return private_record(Row::SetAeHist, hist);
}

int VOV_ISP_Tuning_GetAeHist(void *hist)
{
	return private_record(Row::GetAeHist, hist);
}

int VOV_ISP_Tuning_SetAeMin(void *min)
{
	return private_record(Row::SetAeMin, min);
}

int VOV_ISP_Tuning_GetAeMin(void *min)
{
	return private_record(Row::GetAeMin, min);
}

int VOV_ISP_Tuning_GetAeZone(void *zone)
{
	return private_record(Row::GetAeZone, zone);
}

int VOV_ISP_Tuning_GetAeHist_Origin(void *hist)
{
	return private_record(Row::GetAeHist_Origin, hist);
}

// Spelled differently from GetAE_IT_MAX, yet both rows use control 0x32, so what is set here is
// what that getter asks for.
int VOV_ISP_Tuning_SetAe_IT_MAX(int32_t it_max)
{
	return private_set_value(Row::SetAe_IT_MAX, it_max);
}

int VOV_ISP_Tuning_GetAE_IT_MAX(int32_t *it_max)
{
	return private_get_value(Row::GetAE_IT_MAX, it_max);
}

int VOV_ISP_Tuning_GetAeLuma(int32_t *luma)
{
	return private_get_value(Row::GetAeLuma, luma);
}

// The value is not reduced to 0 or 1: a caller passing 2 sends 2.
int VOV_ISP_Tuning_SetAeFreeze(uint32_t freeze)
{
	return private_word(Row::SetAeFreeze, freeze);
}

int VOV_ISP_Tuning_SetAfHist(void *hist)
{
	return private_record(Row::SetAfHist, hist);
}

int VOV_ISP_Tuning_GetAfHist(void *hist)
{
	return private_record(Row::GetAfHist, hist);
}

int VOV_ISP_Tuning_GetAFMetrices(int32_t *metric)
{
	return private_get_value(Row::GetAFMetrices, metric);
}

int VOV_ISP_Tuning_SetAfWeight(void *weight)
{
	return private_record(Row::SetAfWeight, weight);
}

int VOV_ISP_Tuning_GetAfWeight(void *weight)
{
	return private_record(Row::GetAfWeight, weight);
}

int VOV_ISP_Tuning_GetSensorAttr(void *attr)
{
	return private_record(Row::GetSensorAttr, attr);
}

int VOV_ISP_Tuning_GetAfZone(void *zone)
{
	return private_record(Row::GetAfZone, zone);
}

// Strengths are forwarded without a range check; a refusal can come only from the readiness test
// or the driver.
int VOV_ISP_Tuning_SetDPC_Strength(int32_t ratio)
{
	return private_set_value(Row::SetDPC_Strength, ratio);
}

int VOV_ISP_Tuning_GetDPC_Strength(int32_t *ratio)
{
	return private_get_value(Row::GetDPC_Strength, ratio);
}

int VOV_ISP_Tuning_GetNCUInfo(void *info)
{
	return private_record(Row::GetNCUInfo, info);
}

// Goes through private_word because its argument is unsigned; SetDRC_Strength takes a signed one
// and goes through private_set_value. Both end as a zero-extended 32-bit word.
int VOV_ISP_Tuning_SetTemperStrength(uint32_t ratio)
{
	return private_word(Row::SetTemperStrength, ratio);
}

int VOV_ISP_Tuning_SetSinterStrength(uint32_t ratio)
{
	return private_word(Row::SetSinterStrength, ratio);
}

int VOV_ISP_Tuning_SetDRC_Strength(int32_t ratio)
{
	return private_set_value(Row::SetDRC_Strength, ratio);
}

int VOV_ISP_Tuning_GetDRC_Strength(int32_t *ratio)
{
	return private_get_value(Row::GetDRC_Strength, ratio);
}

// As with SetAeFreeze, the driver gets the caller's number unchanged, not a normalised flag.
int VOV_ISP_Tuning_EnableDRC(uint32_t enable)
{
	return private_word(Row::EnableDRC, enable);
}

int VOV_ISP_Tuning_EnableDefog(uint32_t enable)
{
	return private_word(Row::EnableDefog, enable);
}

int VOV_ISP_Tuning_SetModuleControl(void *control)
{
	return private_record(Row::SetModuleControl, control);
}

int VOV_ISP_Tuning_GetModuleControl(void *control)
{
	return private_record(Row::GetModuleControl, control);
}

int VOV_ISP_Tuning_SetFrontCrop(void *crop)
{
	return private_record(Row::SetFrontCrop, crop);
}

int VOV_ISP_Tuning_GetFrontCrop(void *crop)
{
	return private_record(Row::GetFrontCrop, crop);
}

// A plain value read, although the set row of the same control is marked special.
int VOV_ISP_Tuning_GetHVFlip(int32_t *mode)
{
	return private_get_value(Row::GetHVFlip, mode);
}

// A word here, but a record's address in GetMask: passing the address of a mask is the caller's
// choice and is not tested for null.
int VOV_ISP_Tuning_SetMask(uintptr_t mask)
{
	return private_word(Row::SetMask, mask);
}

int VOV_ISP_Tuning_GetMask(void *mask)
{
	return private_record(Row::GetMask, mask);
}

int VOV_ISP_Tuning_SetAutoZoom(void *zoom)
{
	return private_record(Row::SetAutoZoom, zoom);
}

// The parameter's type bounds the hue to 0 to 255, so the widening to a signed value cannot turn
// it negative.
int VOV_ISP_Tuning_SetBcshHue(uint8_t hue)
{
	return private_set_value(Row::SetBcshHue, hue);
}

int VOV_ISP_Tuning_GetAECoeff(int32_t *coeff)
{
	return private_get_value(Row::GetAECoeff, coeff);
}
