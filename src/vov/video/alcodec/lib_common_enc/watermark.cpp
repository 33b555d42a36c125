// The watermark object: marking and detection over the 16 blocks of the top-left 64x16 luma.
#include "src/vov/video/alcodec/lib_common_enc/watermark.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "icommon.h"

namespace {

constexpr int kSide = 8;
constexpr int kArea = kSide * kSide;
constexpr int kWidth = 64;
constexpr int kBlockCols = kWidth / kSide;
constexpr int kBlockRows = 2;
constexpr int kPatternSize = 2 * kBlockCols * kBlockRows;
// Sorted positions (largest first) around the middle of a block's 64 magnitudes.
constexpr int kMedianLow = 30;
constexpr int kMedian = 31;
constexpr int kMedianHigh = 32;
constexpr float kSameMagnitude = 0.000005f;
constexpr float kMinMedian = 0.5f;
constexpr float kDetectMinMedian = 0.00005f;
// A DC below this (a block mean below 10) leaves too little texture to carry the mark.
constexpr float kDarkDc = 80.0f;

// Two values per block in block order. Each coefficient's half has zero mean, so a picture whose
// blocks all look alike (a flat one) correlates with it not at all.
constexpr float kPattern[kPatternSize] = {
        -1, 1,  -1, 1,  -1, 1, 1, -1, 1,  1, 1, -1, -1, -1, -1, -1, //
        1,  -1, 1,  -1, -1, 1, 1, -1, -1, 1, 1, 1,  1,  1,  -1, -1, //
};

// What a dark block becomes before marking: mean 75 / 8 with magnitudes falling in coefficient
// order, 5 at sorted position 32 so that a 10 % change still outlasts the rounding to 8 bits. The
// signs keep every sample between 4 and 22, marked or not.
constexpr float kDarkBlock[kArea] = {
        75.00f, -5.62f, -5.60f, -5.58f, 5.56f,  5.54f,  5.52f,  -5.50f, //
        5.48f,  -5.46f, -5.44f, 5.42f,  5.40f,  -5.38f, 5.36f,  -5.34f, //
        -5.32f, 5.30f,  -5.28f, 5.26f,  -5.24f, 5.22f,  -5.20f, -5.18f, //
        5.16f,  -5.14f, -5.12f, -5.10f, -5.08f, 5.06f,  -5.04f, -5.02f, //
        5.00f,  -4.85f, -4.70f, -4.55f, 4.40f,  -4.25f, 4.10f,  -3.95f, //
        3.80f,  -3.65f, 3.50f,  3.35f,  3.20f,  -3.05f, -2.90f, -2.75f, //
        2.60f,  -2.45f, 2.30f,  2.15f,  -2.00f, 1.85f,  1.70f,  1.55f,  //
        -1.40f, 1.25f,  1.10f,  0.95f,  0.80f,  0.65f,  -0.50f, -0.35f, //
};

float sign_of(float value)
{
	return value > 0.0f ? 1.0f : -1.0f;
}

} // namespace

struct AL_t_Watermark {
	int32_t iFirstCoef;
	int32_t iSecondCoef;
	int32_t iRows;
	float fStrength;
	float fThreshold;
	float afSamples[kArea];
	float afCoefs[kArea];
	float afSorted[kArea];
	float afMagnitudes[kArea];
};

namespace {

bool fits(const AL_TWatermark *wm, int stride, int height)
{
	if (stride >= kWidth && height >= wm->iRows)
		return true;
	icommon_log(ICOMMON_LOG_ERROR, "wxh=(%d,%d) is too small\n", stride, height);
	return false;
}

// A plane of 16 rows of such a stride is in memory, so the offset fits a pointer difference.
ptrdiff_t block_offset(int stride, int row, int col)
{
	return ptrdiff_t(int64_t(row) * kSide * stride + int64_t(col) * kSide);
}

// The block's coefficients, their magnitudes and the magnitudes sorted largest first.
void transform(AL_TWatermark *wm, const uint8_t *block, int stride)
{
	for (int y = 0; y < kSide; y++)
		for (int x = 0; x < kSide; x++)
			wm->afSamples[y * kSide + x] =
			        block[size_t(y) * size_t(stride) + size_t(x)];
	std::memcpy(wm->afCoefs, wm->afSamples, sizeof(wm->afCoefs));
	DctForward(wm->afCoefs);
}

void sort_magnitudes(AL_TWatermark *wm)
{
	for (int i = 0; i < kArea; i++)
		wm->afMagnitudes[i] = std::fabs(wm->afCoefs[i]);
	std::memcpy(wm->afSorted, wm->afMagnitudes, sizeof(wm->afSorted));
	SortDescending(wm->afSorted, 0, kArea - 1);
}

// The first coefficient whose magnitude is the one at sorted position RANK; the sorted list holds
// the same magnitudes, so one always matches.
int coef_at_rank(const AL_TWatermark *wm, int rank)
{
	float wanted = wm->afSorted[rank];
	for (int i = 0; i < kArea; i++)
		if (std::fabs(wm->afMagnitudes[i] - wanted) < kSameMagnitude)
			return i;
	return 0;
}

void embed(AL_TWatermark *wm, float a, float b)
{
	float *c = wm->afCoefs;
	if (std::fabs(c[0]) < kDarkDc)
		std::memcpy(c, kDarkBlock, sizeof(kDarkBlock));
	sort_magnitudes(wm);
	int low = coef_at_rank(wm, kMedianLow);
	int mid = coef_at_rank(wm, kMedian);
	int high = coef_at_rank(wm, kMedianHigh);
	// The three middle magnitudes are made equal, so that moving the two marked coefficients
	// near them leaves the median where the detector looks for it.
	float t = c[mid];
	if (std::fabs(t) <= kMinMedian)
		t = t > 0.0f ? kMinMedian : -kMinMedian;
	c[low] = sign_of(c[low]) * std::fabs(t);
	c[high] = sign_of(c[high]) * std::fabs(t);
	int first = wm->iFirstCoef;
	int second = wm->iSecondCoef;
	c[first] = sign_of(c[first]) * std::fabs(c[high]) * (wm->fStrength * a + 1.0f);
	c[second] = sign_of(c[second]) * std::fabs(c[high]) * (wm->fStrength * b + 1.0f);
	DctInverse(c);
}

// Rounded to the nearest sample and clamped: keeping the low 8 bits would turn a bright sample
// pushed past 255 into a black one.
void store(const AL_TWatermark *wm, uint8_t *block, int stride)
{
	for (int y = 0; y < kSide; y++)
		for (int x = 0; x < kSide; x++) {
			int value = int(wm->afCoefs[y * kSide + x] + 0.5f);
			block[size_t(y) * size_t(stride) + size_t(x)] =
			        uint8_t(std::clamp(value, 0, 255));
		}
}

} // namespace

extern "C" AL_TWatermark *watermark_init(void)
{
	auto *wm = static_cast<AL_TWatermark *>(std::calloc(1, sizeof(AL_TWatermark)));
	if (!wm) {
		icommon_log(ICOMMON_LOG_ERROR, "calloc wm failed\n");
		return nullptr;
	}
	wm->iFirstCoef = 33;
	wm->iSecondCoef = 12;
	wm->iRows = kBlockRows * kSide;
	wm->fStrength = 0.1f;
	wm->fThreshold = 0.42f;
	return wm;
}

extern "C" void watermark_free(AL_TWatermark *pWm)
{
	std::free(pWm);
}

extern "C" int watermark_process(AL_TWatermark *pWm, uint8_t *pLuma, int iStride, int iHeight)
{
	if (!pWm || !pLuma || !fits(pWm, iStride, iHeight))
		return -1;
	for (int r = 0; r < kBlockRows; r++)
		for (int col = 0; col < kBlockCols; col++) {
			uint8_t *block = pLuma + block_offset(iStride, r, col);
			transform(pWm, block, iStride);
			const float *pair = &kPattern[2 * (r * kBlockCols + col)];
			embed(pWm, pair[0], pair[1]);
			store(pWm, block, iStride);
		}
	return 0;
}

extern "C" int watermark_detect(AL_TWatermark *pWm, const uint8_t *pLuma, int iStride, int iHeight)
{
	if (!pWm || !pLuma || !fits(pWm, iStride, iHeight))
		return -1;
	float values[kPatternSize];
	for (int r = 0; r < kBlockRows; r++)
		for (int col = 0; col < kBlockCols; col++) {
			transform(pWm, pLuma + block_offset(iStride, r, col), iStride);
			sort_magnitudes(pWm);
			float median = pWm->afSorted[kMedianHigh];
			if (median == 0.0f)
				median = kDetectMinMedian;
			float *pair = &values[2 * (r * kBlockCols + col)];
			pair[0] = (std::fabs(pWm->afCoefs[pWm->iFirstCoef]) / median - 1.0f) /
			          pWm->fStrength;
			pair[1] = (std::fabs(pWm->afCoefs[pWm->iSecondCoef]) / median - 1.0f) /
			          pWm->fStrength;
		}
	return PatternSimilarity(kPattern, values, kPatternSize) >= pWm->fThreshold ? 1 : 0;
}
