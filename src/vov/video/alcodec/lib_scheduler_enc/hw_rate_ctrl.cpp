#include "src/vov/video/alcodec/lib_scheduler_enc/hw_rate_ctrl.h"

#include <algorithm>
#include <cstring>

#include "src/vov/video/alcodec/lib_common_enc/enc_buffers.h"

static_assert(sizeof(TRateCtrlStats) == 40, "the statistics entries are 40 bytes");

namespace {

constexpr uint32_t kMax24 = (1u << 24) - 1;
constexpr uint32_t kBucketUnit = 32768;
// An I picture costs about this many times an average picture.
constexpr uint64_t kIntraWeight = 3;
constexpr uint8_t kQpStep = 4;

// Also guards bits_per_picture against dividing by a frame rate of 0.
bool has_rates(const TRCParam &rc)
{
	return rc.uFrameRate != 0 && rc.uClkRatio != 0 && rc.uTargetBitRate != 0 &&
	       rc.uMaxBitRate != 0;
}

// Bits per picture at BITRATE, in 64 bits: frame rate = uFrameRate x 1000 / uClkRatio.
uint64_t bits_per_picture(const TRCParam &rc, uint32_t uBitRate)
{
	// At 4,000,000 bits a second, uFrameRate 25 and uClkRatio 1000, this gives 160,000 bits.
	return uint64_t(uBitRate) * rc.uClkRatio / (uint64_t(rc.uFrameRate) * 1000);
}

uint8_t qp6(int16_t iQp, uint8_t uDefault)
{
	return iQp < 0 || iQp > 51 ? uDefault : uint8_t(iQp);
}

// One sub-record: the LCU grid of the core, its share of the picture budget and of the maximum,
// the decoder's bucket, the QP bounds and start, the LCU cap.
TSliceRcParam sub_record(const THwRcCoreParam &core, const TRCParam &rc, bool bIntra)
{
	TSliceRcParam p{};
	p.NumA = uint8_t(std::clamp<uint32_t>(core.uLcuRows, 1, 64));
	p.NumB = uint16_t(std::clamp<uint32_t>(core.uLcuPerRow, 1, 1024));
	uint64_t uTarget = bits_per_picture(rc, rc.uTargetBitRate) * (bIntra ? kIntraWeight : 1);
	uint64_t uMax = bits_per_picture(rc, rc.uMaxBitRate) * (bIntra ? kIntraWeight : 1);
	uint32_t uLimit = rc.pMaxPictureSize[bIntra ? 2 : 1];
	if (uLimit != 0)
		uMax = std::min<uint64_t>(uMax, uLimit);
	// Bytes of the core's share, which is a fraction of 2^16 of the picture.
	p.Size21 = uint32_t(std::min<uint64_t>(uTarget * core.uPictureShare >> 19, kMax24));
	// The shift by 19 is 16 for the fraction and 3 for bits to bytes: 160,000 bits at a share of
	// 32768 (one half) give 10,000 bytes.
	p.Size22 = uint32_t(std::min<uint64_t>(uMax * core.uPictureShare >> 19, kMax24));
	p.Mode21 = uint8_t(rc.eRCMode & 3);
	// uCPBSize counts in 90 kHz ticks: 90000 at 4,000,000 bits a second is 4,000,000 bits, rounded
	// down to 122 units of 32768.
	uint64_t uBucket = uint64_t(rc.uCPBSize) * rc.uMaxBitRate / 90000;
	p.Value22 = kBucketUnit * uint32_t(std::clamp<uint64_t>(uBucket / kBucketUnit, 1, 256));
	uint8_t uMin = qp6(rc.iMinQP, 0);
	// A maximum below the minimum is raised to it, since std::clamp needs ordered bounds.
	uint8_t uMax51 = std::max(uMin, qp6(rc.iMaxQP, 51));
	uint8_t uStart = std::clamp(qp6(rc.iInitialQP, 30), uMin, uMax51);
	p.Qp23[0] = uMin;
	p.Qp23[1] = uMax51;
	p.Qp23[2] = uStart;
	p.Qp23[3] = kQpStep;
	// Rounds up to a multiple of 8: 1001 becomes 1008.
	p.Value24 = std::min<uint32_t>((core.uMaxLcuBits + 7u) / 8u * 8u, 0xFFFFu * 8u);
	p.Byte24 = uStart;
	return p;
}

void fill(THwRcCoreParam &core, const TRCParam &rc)
{
	core.tPict[0] = sub_record(core, rc, true);
	core.tPict[1] = sub_record(core, rc, false);
}

} // namespace

extern "C" {

void InitHwRateCtrlEP3(const TRCParam *, const TGopParam *, int, int, uint8_t *pEP3)
{
	std::memset(pEP3, 0, AL_GetAllocSizeEP3());
}

void InitHwRateCtrlParam(THwRcCoreParam *pCore, const TRCParam *pRCParam, const TGopParam *,
                         uint16_t uWidth, uint16_t uHeight, uint8_t uLcuSize, uint16_t uMaxLcuBits,
                         uint16_t uTileWidth)
{
	THwRcCoreParam core{};
	uint32_t uLcu = std::max<uint32_t>(uLcuSize, 1);
	uint32_t uLcuPerRow = (uint32_t(uWidth) + uLcu - 1) / uLcu;
	// A tile width of 0 counts as one column, and one wider than the picture as the whole row.
	core.uLcuPerRow = uint16_t(std::clamp<uint32_t>(uTileWidth, 1, std::max(uLcuPerRow, 1u)));
	core.uLcuRows = uint16_t((uint32_t(uHeight) + uLcu - 1) / uLcu);
	core.uMaxLcuBits = uMaxLcuBits;
	// Covering 15 of 30 columns gives 32768, half of 2^16.
	core.uPictureShare = uint32_t((uint64_t(core.uLcuPerRow) << 16) / std::max(uLcuPerRow, 1u));
	core.uNeighbourValue = 0;
	if (has_rates(*pRCParam))
		fill(core, *pRCParam);
	*pCore = core;
}

void UpdateHwRateCtrlParam(THwRcCoreParam *pCore, const TRCParam *pRCParam, const TGopParam *)
{
	if (has_rates(*pRCParam))
		fill(*pCore, *pRCParam);
}

void AL_RateCtrl_WriteStatistics(const TEncHwStatus *pStatus, TRateCtrlStats *pStats)
{
	TRateCtrlStats stats{};
	stats.uNumLcuIntra = pStatus->uNumLcuIntra;
	stats.uNumLcuInter = pStatus->uNumLcuInter;
	stats.uNumLcuSkip = pStatus->uNumLcuSkip;
	stats.uNumCoeffs = pStatus->uNumCoeffs;
	stats.iMinQP = pStatus->iMinQP;
	stats.iMaxQP = pStatus->iMaxQP;
	stats.uNumBytes = pStatus->uNumBytes;
	stats.uSse = pStatus->uSse;
	stats.uSad = pStatus->uSad;
	*pStats = stats;
}
}
