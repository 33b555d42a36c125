/*
 * Fills the table of lambda bytes, four columns for each of 52 QPs, in one of three ways: a copy
 * of the codec's default table, a computation from the channel's factors, or a scaled template.
 * The picture type and temporal layer first select a factor, which the last two ways apply. Those
 * two write just the columns that belong to the picture type and leave the other bytes of the
 * table as they were.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "src/vov/video/alcodec/lib_common/param_words.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/lambdas.h"

namespace {

constexpr int kNumQp = 52;
constexpr int kNumColumns = 4;
constexpr int kPicTypeB = 0;
constexpr int kPicTypeP = 1;
constexpr int kPicTypeI = 2;
constexpr int kFourthColumn = 3;
constexpr int64_t kFourthColumnFactor = 90;

using alcodec::param_words::kLdaDefault;
constexpr uint32_t kLdaComputed = 2;
constexpr uint32_t kLdaFromTemplate = 0x80;

// 16 x 2^(q/3), rounded: 16 at QP 0, 256 at QP 12.
const std::array<uint64_t, kNumQp> &lambda_base()
{
	static const std::array<uint64_t, kNumQp> base = [] {
		std::array<uint64_t, kNumQp> values{};
		for (int q = 0; q < kNumQp; q++)
			values[size_t(q)] = uint64_t(std::llround(16.0 * std::exp2(q / 3.0)));
		return values;
	}();
	return base;
}

int64_t lambda_factor(const TEncChanParam &ch, int ePicType, int iTemporalId)
{
	switch (ePicType) {
	case kPicTypeI:
		return ch.LdaFactors[0];
	case kPicTypeP:
		return ch.LdaFactors[1];
	case kPicTypeB:
		// Temporal layers above 4 share the last factor.
		return iTemporalId <= 0 ? ch.LdaFactors[2]
		                        : ch.LdaFactors[std::min(iTemporalId + 1, 5)];
	default:
		return ch.LdaFactors[2];
	}
}

// The largest m in [1, 254] with m x m <= v.
uint8_t square_root_lambda(uint64_t v)
{
	uint64_t lo = 1, hi = 254;
	while (lo < hi) {
		// The midpoint is rounded up, because with hi = lo + 1 a rounded-down one would equal lo
		// and the loop would not end.
		uint64_t mid = (lo + hi + 1) / 2;
		if (mid * mid <= v)
			lo = mid;
		else
			hi = mid - 1;
	}
	return uint8_t(lo);
}

void write_computed_column(uint8_t *pEP, int iColumn, int64_t g, bool bNoQpScale)
{
	for (int q = 0; q < kNumQp; q++) {
		// A QP-dependent scale in units of 1/4096: 2 up to QP 24, 3 at QP 30, and about 4 from QP
		// 36 on, where the clamp takes over.
		int64_t s = std::clamp<int64_t>((4096 * int64_t(q) - 49152) / 6, 8192, 16394);
		int64_t x = bNoQpScale ? g : g * s / 4096;
		// A negative factor counts as 0 and ends as lambda 1. For g = 90 at QP 36, x is 360 and
		// the base 65536, so v is 360 and the stored root is 18.
		uint64_t v = (uint64_t(std::max<int64_t>(x, 0)) * lambda_base()[size_t(q)]) >> 16;
		pEP[kNumColumns * q + iColumn] = square_root_lambda(v);
	}
}

void write_computed(const TEncChanParam &ch, int ePicType, int64_t d, uint8_t *pEP, bool bNoQpScale)
{
	const TGopParam &gop = ch.tGopParam;
	for (int j = 0; j < kNumColumns; j++) {
		bool bWritten = false;
		int64_t g = 0;
		if (j == ePicType) {
			g = d;
			bWritten = true;
		}
		if (j == kFourthColumn && ePicType != kPicTypeI) {
			g = kFourthColumnFactor;
			bWritten = true;
		}
		if (!bWritten)
			continue;
		if (j == kPicTypeI)
			g = (gop.eMode & 8) ? g * 3276 / 4096
			                    : g * (4096 - 205 * int64_t(gop.uNumB)) / 4096;
		if (j == kPicTypeB && (gop.eMode & 2))
			g *= 2;
		write_computed_column(pEP, j, g, bNoQpScale);
	}
}

void write_from_template(const uint8_t *pLoadEP1, int ePicType, int64_t d, uint8_t *pEP)
{
	// Only the three picture types have a column of their own.
	if (ePicType < kPicTypeB || ePicType > kPicTypeI)
		return;
	for (int q = 0; q < kNumQp; q++) {
		int iByte = kNumColumns * q + ePicType;
		// A factor of 256 keeps the template's byte. With 384 a byte of 40 becomes 60, and the
		// clamp keeps results from reaching 0 or wrapping past 255.
		pEP[iByte] = uint8_t(std::clamp<int64_t>(d * pLoadEP1[iByte] / 256, 1, 255));
	}
}

} // namespace

// Returns 1 for a known mode. For another mode it returns 0 and leaves pEP untouched.
extern "C" int AL_GetLambda(uint32_t eLdaCtrlMode, const uint8_t *pLoadEP1, int ePicType,
                            int iTemporalId, const TEncChanParam *pChParam, uint8_t *pEP,
                            bool bNoQpScale)
{
	AL_Assert(pEP);
	int64_t d = lambda_factor(*pChParam, ePicType, iTemporalId);
	switch (eLdaCtrlMode) {
	case kLdaDefault:
		if (AL_GET_CODEC(pChParam->eProfile) == AL_CODEC_AVC)
			std::memcpy(pEP, AL_AVC_DEFAULT_LAMBDAS, AL_LAMBDA_TABLE_SIZE);
		else if (AL_GET_CODEC(pChParam->eProfile) == AL_CODEC_HEVC)
			std::memcpy(pEP, AL_HEVC_DEFAULT_LAMBDAS, AL_LAMBDA_TABLE_SIZE);
		return 1;
	case kLdaComputed:
		write_computed(*pChParam, ePicType, d, pEP, bNoQpScale);
		return 1;
	case kLdaFromTemplate:
		AL_Assert(pLoadEP1);
		write_from_template(pLoadEP1, ePicType, d, pEP);
		return 1;
	default:
		return 0;
	}
}
