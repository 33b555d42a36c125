#include "src/vov/video/alcodec/lib_scheduler_enc/rate_model.h"

#include <algorithm>
#include <cmath>

namespace alcodec {

namespace {

constexpr int kMaxQp = 51;
// Without an initial QP, a picture of 0.1 bit per pixel starts at QP 30, and every halving of the
// bits adds 6.
constexpr double kReferenceBitsPerPel = 0.1;
constexpr double kReferenceQp = 30;
// A QP step of 6 halves the bits.
constexpr double kQpPerOctave = 6;
// How far one picture's QP moves from the last one of its type: up fast, as an overspent second
// cannot be taken back, down slowly, as a picture cheaper than the model may be a passing one.
constexpr int kMaxQpRise = 12;
constexpr int kMaxQpFall = 4;
// A new size measure weighs this much against the model's; one off by more than kNewScene times
// is a new scene, and replaces it.
constexpr double kLearnRate = 0.5;
constexpr double kNewScene = 2;
// Until a P or B picture was coded, it is taken to cost this share of an I picture.
constexpr double kUnseenShare[3] = {0.125, 0.25, 1};
// A gap to the aimed level is made up within this time: well inside a second, so that every
// second holds its rate.
constexpr double kPaybackSeconds = 0.4;
// Constant rate pads past the aimed level by at most this share of a second's bits.
constexpr double kFillMargin = 0.02;
// Variable rate keeps each second under this share of its maximum, the model's error for room,
// and carries at most a second of unspent target forward.
constexpr double kMaxShareOfMaximum = 0.92;
constexpr double kMostSavedSeconds = 1;
// A picture leaves at least this share of the bucket for the ones after it.
constexpr double kBucketReserve = 0.1;
// A picture never aims at less than this share of its rate.
constexpr double kLeastShare = 0.125;
constexpr uint32_t kTicksPerSecond = 90000;

int delta_or(int16_t iDelta, int iDefault)
{
	return iDelta < 0 ? iDefault : iDelta;
}

// Without a stated offset, the bucket-driven modes give P pictures 3 QP steps more than I
// pictures and B pictures 2 more than P pictures; constant QP gives none.
constexpr int kDefaultIPDelta = 3;
constexpr int kDefaultPBDelta = 2;

} // namespace

int RateModel::type_index(int32_t eType)
{
	return eType == AL_PICT_TYPE_I ? 2 : eType == AL_PICT_TYPE_B ? 0 : 1;
}

void RateModel::set_resolution(uint16_t uWidth, uint16_t uHeight)
{
	uNumPel_ = uint32_t(uWidth) * uHeight;
}

void RateModel::set_param(const TRCParam &rc, const TGopParam &gop)
{
	// A rate of zero would leave the bucket and the per-picture budget undefined.
	if (rc.uFrameRate == 0 || rc.uClkRatio == 0 || rc.uTargetBitRate == 0 ||
	    rc.uMaxBitRate == 0)
		return;
	int8_t iMode = AL_RateCtrl_GetMode(rc.eRCMode);
	if (bHasParam_ && iMode >= 0)
		iMode_ = iMode;
	// The decoder's buffer keeps its bits across a change of rate, so far as they fit; the
	// level constant rate keeps moves with it, less the gap it had, so the pictures after the
	// change are paced as those before it.
	double dGapSeconds =
	        bHasParam_ ? double(iFullness_ - iAim_) / std::max<uint32_t>(rc_.uMaxBitRate, 1)
	                   : 0;
	rc_ = rc;
	gop_ = gop;
	dPicsPerSecond_ = double(rc.uFrameRate) * 1000 / rc.uClkRatio;
	dTargetPerPic_ = rc.uTargetBitRate / dPicsPerSecond_;
	dMaxPerPic_ = rc.uMaxBitRate / dPicsPerSecond_;
	iBucketSize_ = int64_t(uint64_t(rc.uCPBSize) * rc.uMaxBitRate / kTicksPerSecond);
	int64_t iInitial = int64_t(
	        std::min<uint64_t>(uint64_t(rc.uInitialRemDelay) * rc.uMaxBitRate / kTicksPerSecond,
	                           uint64_t(iBucketSize_)));
	int64_t iAim = iInitial > 0 ? iInitial : iBucketSize_ / 2;
	if (bHasParam_) {
		iFullness_ = std::min(iFullness_, iBucketSize_);
		iAim = iFullness_ - int64_t(dGapSeconds * rc.uMaxBitRate);
	} else {
		iFullness_ = iInitial;
	}
	// A picture's refill stays below the top of the buffer.
	iAim_ = std::clamp<int64_t>(iAim, 0,
	                            std::max<int64_t>(iBucketSize_ - std::llround(dMaxPerPic_), 0));
	dBalance_ = std::min(dBalance_, kMostSavedSeconds * rc.uTargetBitRate);
	bHasParam_ = true;
}

bool RateModel::constant_qp() const
{
	return iMode_ == AL_RC_MODE_CONST_QP || iMode_ == AL_RC_MODE_PLUGIN_QP;
}

// Constant bit rate: the bucket is filled at the rate whatever the pictures take, so filler
// keeps it from overflowing.
bool RateModel::fills() const
{
	return iMode_ == AL_RC_MODE_CBR || iMode_ == AL_RC_MODE_LOW_LATENCY;
}

int RateModel::clamp_qp(int iQP) const
{
	int iLow = std::clamp<int>(rc_.iMinQP, 0, kMaxQp);
	int iHigh = std::clamp<int>(rc_.iMaxQP, iLow, kMaxQp);
	return std::clamp(iQP, iLow, iHigh);
}

int RateModel::type_delta(int32_t eType) const
{
	bool bCqp = constant_qp();
	int iIP = delta_or(rc_.uIPDelta, bCqp ? 0 : kDefaultIPDelta);
	int iPB = delta_or(rc_.uPBDelta, bCqp ? 0 : kDefaultPBDelta);
	return eType == AL_PICT_TYPE_I ? 0 : eType == AL_PICT_TYPE_B ? iIP + iPB : iIP;
}

int RateModel::delta(const TPictureInfoExt &pict) const
{
	int32_t eType = pict.tInfo.eType;
	int iDelta = type_delta(eType);
	if (pict.uTempId >= 1 && pict.uTempId <= 4)
		iDelta += gop_.tempDQP[pict.uTempId - 1];
	bool bGolden = eType == AL_PICT_TYPE_P && rc_.bUseGoldenRef &&
	               rc_.uGoldenRefFrequency > 0 &&
	               (pict.tInfo.iPOC / 2) % rc_.uGoldenRefFrequency == 0;
	if (bGolden)
		iDelta -= delta_or(rc_.uPGoldenDelta, 0);
	return iDelta;
}

double RateModel::first_qp() const
{
	if (rc_.iInitialQP >= 0)
		return rc_.iInitialQP;
	if (constant_qp() || uNumPel_ == 0 || dTargetPerPic_ <= 0)
		return kReferenceQp;
	double dBitsPerPel = dTargetPerPic_ / uNumPel_;
	return kReferenceQp - kQpPerOctave * std::log2(dBitsPerPel / kReferenceBitsPerPel);
}

// The QP of a picture without offset at which the pictures of the pattern, in their shares,
// spend what the bucket allows per picture.
double RateModel::base_qp() const
{
	double dComplexityI = complexity_[2];
	if (dComplexityI <= 0)
		dComplexityI = *std::max_element(complexity_.begin(), complexity_.end()) /
		               kUnseenShare[complexity_[1] > 0 ? 1 : 0];
	uint32_t uPeriod = gop_.uGopLength;
	if (gop_.uFreqIDR > 1)
		uPeriod = std::min(uPeriod, gop_.uFreqIDR);
	double dShareI = uPeriod <= 1 ? 1 : 1.0 / uPeriod;
	int iNumB = std::min<int>(gop_.uNumB, 4);
	double dShareB = (1 - dShareI) * iNumB / (iNumB + 1);
	double dShare[3] = {dShareB, 1 - dShareI - dShareB, dShareI};
	int iDelta[3] = {type_delta(AL_PICT_TYPE_B), type_delta(AL_PICT_TYPE_P), 0};
	double dWeight = 0;
	for (int t = 0; t < 3; t++) {
		double dComplexity =
		        complexity_[t] > 0 ? complexity_[t] : dComplexityI * kUnseenShare[t];
		dWeight += dShare[t] * dComplexity * std::exp2(-iDelta[t] / kQpPerOctave);
	}
	double dPayback = kPaybackSeconds * dPicsPerSecond_;
	// Constant rate spends the target and makes up the gap to its level; the others spend the
	// target and, over the next second, what they saved of it or overspent.
	double dAllowed = fills() ? dTargetPerPic_ + double(iFullness_ - iAim_) / dPayback
	                          : dTargetPerPic_ + dBalance_ / dPicsPerSecond_;
	dAllowed = std::max(dAllowed, kLeastShare * dTargetPerPic_);
	return kQpPerOctave * std::log2(dWeight / dAllowed);
}

double RateModel::picture_cap(int t) const
{
	double dCap = double(iFullness_) - kBucketReserve * double(iBucketSize_);
	if (!fills()) {
		// The pictures before this one in a second.
		size_t uBefore =
		        std::clamp<size_t>(size_t(std::lround(dPicsPerSecond_)), 1, kMaxWindow) - 1;
		double dSecond = 0;
		for (size_t k = 1; k <= uBefore; k++)
			dSecond += double(recentBits_[(uRecentAt_ + kMaxWindow - k) % kMaxWindow]);
		dCap = std::min(dCap, kMaxShareOfMaximum * rc_.uMaxBitRate - dSecond);
	}
	return std::max(dCap, complexity_[t] * std::exp2(-kMaxQp / kQpPerOctave));
}

int64_t RateModel::fill_level() const
{
	return std::min<int64_t>(iBucketSize_, iAim_ + int64_t(kFillMargin * rc_.uTargetBitRate));
}

RateModel::InFlight *RateModel::in_flight(uint32_t uSrcOrder)
{
	for (InFlight &f : inFlight_)
		if (f.bUsed && f.uSrcOrder == uSrcOrder)
			return &f;
	return nullptr;
}

void RateModel::keep_in_flight(uint32_t uSrcOrder, int iQP)
{
	InFlight *pSlot = in_flight(uSrcOrder);
	if (!pSlot) {
		// A free entry, or else, the table full, the earliest source's.
		auto before = [](const InFlight &a, const InFlight &b) {
			return a.bUsed != b.bUsed ? !a.bUsed : a.uSrcOrder < b.uSrcOrder;
		};
		pSlot = &*std::min_element(inFlight_.begin(), inFlight_.end(), before);
	}
	*pSlot = {uSrcOrder, iQP, true};
}

int16_t RateModel::picture_qp(const TPictureInfoExt &pict)
{
	int iQP;
	if (pict.bForceQp) {
		iQP = clamp_qp(pict.uForcedQp);
		if (iMode_ == AL_RC_MODE_PLUGIN_QP)
			iKeptQp_ = iQP;
	} else if (iMode_ == AL_RC_MODE_PLUGIN_QP && iKeptQp_ >= 0) {
		iQP = iKeptQp_;
	} else if (constant_qp()) {
		iQP = clamp_qp(int(first_qp()) + delta(pict));
	} else {
		int t = type_index(pict.tInfo.eType);
		bool bKnown = bHasParam_ && std::any_of(complexity_.begin(), complexity_.end(),
		                                        [](double c) { return c > 0; });
		double dBase = bKnown ? base_qp() : first_qp();
		if (!std::isfinite(dBase))
			dBase = kReferenceQp;
		iQP = int(std::lround(std::clamp(dBase, 0.0, double(kMaxQp)))) + delta(pict);
		if (lastQp_[t] >= 0)
			iQP = std::clamp(iQP, lastQp_[t] - kMaxQpFall, lastQp_[t] + kMaxQpRise);
		// The picture fits what the bucket and the last second leave it.
		if (complexity_[t] > 0)
			iQP = std::max<int>(
			        iQP, int(std::ceil(kQpPerOctave *
			                           std::log2(complexity_[t] / picture_cap(t)))));
		iQP = clamp_qp(iQP);
	}
	keep_in_flight(pict.tInfo.uSrcOrder, iQP);
	return int16_t(iQP);
}

int32_t RateModel::check(const TPictureInfoExt &pict, uint32_t uBits) const
{
	if (constant_qp() || !bHasParam_)
		return 0;
	int64_t iAfter = iFullness_ - int64_t(uBits);
	int32_t eType = pict.tInfo.eType;
	if (iAfter < 0 && eType != AL_PICT_TYPE_I && eType != AL_PICT_TYPE_SKIP)
		return -1;
	int64_t iOver = iAfter + int64_t(std::llround(dMaxPerPic_)) - fill_level();
	if (fills() && iOver > 0)
		return int32_t(std::min<int64_t>((iOver + 7) / 8, INT32_MAX));
	return 0;
}

void RateModel::update(const TPictureInfoExt &pict, const TEncHwStatus &status, uint32_t uBits,
                       bool bSkipped, uint32_t uFillerBits)
{
	InFlight *pLaunched = in_flight(pict.tInfo.uSrcOrder);
	int iQP = -1;
	if (pLaunched) {
		iQP = pLaunched->iQP;
		pLaunched->bUsed = false;
	} else if (status.iMinQP >= 0 && status.iMinQP <= status.iMaxQP) {
		iQP = status.iMinQP;
	}
	if (!constant_qp() && bHasParam_) {
		iFullness_ -= int64_t(uBits) + uFillerBits;
		iFullness_ =
		        std::min(iFullness_ + int64_t(std::llround(dMaxPerPic_)), iBucketSize_);
		dBalance_ = std::min(dBalance_ + dTargetPerPic_ - double(uBits),
		                     kMostSavedSeconds * rc_.uTargetBitRate);
		remember_bits(uint64_t(uBits) + uFillerBits);
	}
	int32_t eType = pict.tInfo.eType;
	if (bSkipped || iQP < 0 || eType == AL_PICT_TYPE_SKIP || uBits == 0)
		return;
	int t = type_index(eType);
	double dMeasured = uBits * std::exp2(iQP / kQpPerOctave);
	double &dComplexity = complexity_[t];
	if (dComplexity <= 0) {
		dComplexity = dMeasured;
	} else if (dMeasured > kNewScene * dComplexity || dMeasured * kNewScene < dComplexity) {
		// What changed one type's cost changes the others' alike: the next picture of
		// another type is priced for the new scene before it is coded.
		double dRatio = dMeasured / dComplexity;
		for (double &dOther : complexity_)
			dOther *= dRatio;
	} else {
		dComplexity = (1 - kLearnRate) * dComplexity + kLearnRate * dMeasured;
	}
	lastQp_[t] = iQP;
}

void RateModel::remember_bits(uint64_t uBits)
{
	recentBits_[uRecentAt_] = uBits;
	uRecentAt_ = (uRecentAt_ + 1) % kMaxWindow;
}

} // namespace alcodec
