/*
 * Fills the sample aspect ratio fields of a VUI record and does the arithmetic for its HRD and
 * timing values. AL_UpdateAspectRatio first looks the picture size up in fixed tables, and works
 * out an explicit ratio through ReduceFraction when a display shape was requested but no entry
 * fits. Nothing is kept between calls.
 */
#include "src/vov/video/alcodec/lib_encode/vui_utils.h"

#include <cstring>
#include <span>

namespace {

constexpr uint32_t kAspectAuto = 0;
constexpr uint32_t kAspectSquare = 1;
constexpr uint32_t kAspect4_3 = 2;
constexpr uint32_t kAspect16_9 = 3;
constexpr uint32_t kAspectNone = 4;
constexpr uint8_t kExtendedSar = 255;
constexpr uint8_t kSquareSar = 1;

// A picture size and the aspect_ratio_idc (H.264 Table E-1, H.265 Table E.1) whose sample aspect
// shows it at the display's shape. A height of 1088 matches any coded height that rounds up to
// it (1080 among them).
struct AspectEntry {
	uint16_t uWidth;
	uint16_t uHeight;
	uint8_t uIdc;
};

constexpr uint16_t kCodedHeight1088 = 1088;

constexpr AspectEntry kTable4_3[] = {
        {352, 240, 3},  {352, 288, 2},  {352, 480, 7}, {352, 576, 6},
        {480, 480, 11}, {480, 576, 10}, {528, 480, 5}, {528, 576, 4},
        {640, 480, 1},  {720, 480, 3},  {720, 576, 2}, {1440, kCodedHeight1088, 1},
};
constexpr AspectEntry kTable16_9Narrow[] = {{352, 480, 8}, {352, 576, 9}};
constexpr AspectEntry kTable16_9[] = {
        {480, 480, 7},
        {480, 576, 6},
        {528, 480, 13},
        {528, 576, 12},
        {720, 480, 5},
        {720, 576, 4},
        {960, kCodedHeight1088, 16},
        {1280, 720, 1},
        {1280, kCodedHeight1088, 15},
        {1440, kCodedHeight1088, 14},
        {1920, kCodedHeight1088, 1},
};

int find_idc(std::span<const AspectEntry> table, uint32_t uWidth, uint32_t uHeight)
{
	// Rounds up to a multiple of 16, so 1080 gives 1095 / 16 * 16 = 1088; the other entries need
	// the exact height.
	uint32_t uHeight16 = (uHeight + 15) / 16 * 16;
	for (const AspectEntry &entry : table) {
		bool bHeight = entry.uHeight == kCodedHeight1088 ? uHeight16 == kCodedHeight1088
		                                                 : uHeight == entry.uHeight;
		if (entry.uWidth == uWidth && bHeight)
			return entry.uIdc;
	}
	return -1;
}

void set_idc(TVuiParam *pVuiParam, uint8_t uIdc)
{
	pVuiParam->aspect_ratio_info_present_flag = 1;
	pVuiParam->aspect_ratio_idc = uIdc;
}

} // namespace

extern "C" {

void AL_UpdateAspectRatio(TVuiParam *pVuiParam, uint32_t uWidth, uint32_t uHeight,
                          uint32_t eAspectRatio)
{
	// Cleared first, so that the early returns for no aspect and for an unmatched automatic one
	// leave the information marked absent.
	pVuiParam->aspect_ratio_info_present_flag = 0;
	pVuiParam->aspect_ratio_idc = 0;
	pVuiParam->sar_width = 0;
	pVuiParam->sar_height = 0;
	if (eAspectRatio == kAspectNone)
		return;
	if (eAspectRatio == kAspectSquare) {
		set_idc(pVuiParam, kSquareSar);
		return;
	}

	// Automatic uses the 4:3 table up to a width of 720 and the 16:9 table above it: 720x576 gets
	// idc 2, 1280x720 gets idc 1.
	bool b4_3 = eAspectRatio == kAspect4_3 || (eAspectRatio == kAspectAuto && uWidth <= 720);
	bool b16_9 = eAspectRatio == kAspect16_9 || (eAspectRatio == kAspectAuto && uWidth > 720);
	int iIdc = -1;
	if (b4_3)
		iIdc = find_idc(kTable4_3, uWidth, uHeight);
	if (b16_9 && eAspectRatio == kAspect16_9)
		iIdc = find_idc(kTable16_9Narrow, uWidth, uHeight);
	if (b16_9 && iIdc < 0)
		iIdc = find_idc(kTable16_9, uWidth, uHeight);
	if (iIdc >= 0) {
		set_idc(pVuiParam, uint8_t(iIdc));
		return;
	}
	if (eAspectRatio == kAspectAuto)
		return;

	// The sample aspect that shows the picture at the display's shape.
	uint32_t uSarWidth = uHeight, uSarHeight = uWidth;
	// A 1280x720 picture for a 4:3 display is in no 4:3 entry and gives 2880:3840, which reduces
	// to 3:4.
	if (eAspectRatio == kAspect4_3) {
		uSarWidth = 4 * uHeight;
		uSarHeight = 3 * uWidth;
	} else if (eAspectRatio == kAspect16_9) {
		uSarWidth = 16 * uHeight;
		uSarHeight = 9 * uWidth;
	}
	if (uSarWidth == uSarHeight) {
		set_idc(pVuiParam, kSquareSar);
		return;
	}
	ReduceFraction(&uSarWidth, &uSarHeight);
	set_idc(pVuiParam, kExtendedSar);
	pVuiParam->sar_width = uint16_t(uSarWidth);
	pVuiParam->sar_height = uint16_t(uSarHeight);
}

void ComputeHrdScale(uint32_t *pValue, uint8_t *pScale)
{
	constexpr uint8_t kMaxScale = 15;
	uint32_t uValue = *pValue;
	uint8_t uScale = 0;
	// Without this return zero would count as even up to the scale limit, and the final
	// subtraction would wrap.
	if (uValue == 0) {
		*pScale = 0;
		return;
	}
	// 96 halves five times to 3, giving value_minus1 2 and scale 5; 65536 stops at the limit with
	// 1 and 15.
	while (uValue % 2 == 0 && uScale < kMaxScale) {
		uValue /= 2;
		uScale++;
	}
	*pValue = uValue - 1;
	*pScale = uScale;
}

void ReduceFraction(uint32_t *pN, uint32_t *pD)
{
	constexpr uint32_t kPrimes[] = {2, 3, 5, 7, 11, 13, 17, 19, 23};
	// Two zero terms divide by every prime, so the loop below would not end.
	if (*pN == 0 || *pD == 0)
		return;
	for (uint32_t p : kPrimes)
		while (*pN % p == 0 && *pD % p == 0) {
			*pN /= p;
			*pD /= p;
		}
}

bool IsGdrOn(const TEncSettings *pSettings)
{
	// Tests one bit of the first channel's mode, so both 2 and 3 count as on.
	return (pSettings->tChParam[0].tGopParam.eGdrMode & 2) != 0;
}
}
