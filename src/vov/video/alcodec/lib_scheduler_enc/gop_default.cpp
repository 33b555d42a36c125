#include "src/vov/video/alcodec/lib_scheduler_enc/gop_default.h"

#include <algorithm>

#include "src/vov/video/alcodec/lib_common_enc/enc_utils.h"

namespace alcodec {

namespace {

constexpr uint32_t kLowDelayB = 9;
// More B pictures than this between two P pictures cost more references than the pattern has.
constexpr uint8_t kMaxNumB = 4;
// POCs count two per picture; an IDR picture comes before they pass 2^30.
constexpr uint32_t kMaxPicturesPerIdr = 1u << 29;

} // namespace

void DefaultGop::set_param(const TGopParam &param, uint32_t uCodec)
{
	if (!bStarted_) {
		bStarted_ = true;
		param_ = param;
		if (eMode_ == kLowDelayB)
			param_.uNumB = 0;
		param_.uNumB = std::min(param_.uNumB, kMaxNumB);
		uNumRef_ = uint8_t(std::max(1, GetGopNumRef(&param_, uCodec)));
		uDelay_ = param_.uNumB > 0 ? 1 : 0;
		return;
	}
	// The mode, the long-term choice and the references the buffer holds stay as created.
	pending_ = param;
	pending_.eMode = param_.eMode;
	pending_.bEnableLT = param_.bEnableLT;
	pending_.uNumB = uDelay_ ? std::min(param.uNumB, kMaxNumB) : 0;
	bPending_ = true;
}

bool DefaultGop::idr_at(uint32_t uSrc) const
{
	auto it = forced_.find(uSrc);
	if (it != forced_.end() && it->second)
		return true;
	if (iLastCoded_ < 0 || param_.uFreqIDR <= 1)
		return true;
	uint32_t uSince = uSrc - uIdrSrc_;
	return uSince % param_.uFreqIDR == 0 || uSince >= kMaxPicturesPerIdr;
}

bool DefaultGop::intra_at_src(uint32_t uSrc) const
{
	if (idr_at(uSrc) || forced_.count(uSrc))
		return true;
	if (eMode_ == kLowDelayB)
		return false;
	return param_.uGopLength <= 1 || (uSrc - uISrc_) % param_.uGopLength == 0;
}

bool DefaultGop::two_refs() const
{
	return (eMode_ & 1) && eMode_ != kLowDelayB && param_.uNumB == 0;
}

bool DefaultGop::golden_src(uint32_t uSrc) const
{
	return param_.uFreqGoldenRef > 0 && (uSrc - uISrc_) % param_.uFreqGoldenRef == 0;
}

void DefaultGop::plan()
{
	if (bPending_) {
		param_ = pending_;
		bPending_ = false;
	}
	queue_.clear();
	uNumCodedInQueue_ = 0;
	uint32_t s = uFirstUncoded_;
	if (intra_at_src(s)) {
		queue_.push_back({s, AL_PICT_TYPE_I, idr_at(s), true});
		return;
	}
	// The P picture is coded first; no B picture waits across an I picture.
	uint32_t a = s;
	for (uint32_t k = s + 1; k <= s + param_.uNumB && !intra_at_src(k); k++)
		a = k;
	int32_t eType = eMode_ == kLowDelayB && refs_.size() >= 2 ? AL_PICT_TYPE_B : AL_PICT_TYPE_P;
	queue_.push_back({a, eType, false, true});
	for (uint32_t k = s; k < a; k++)
		queue_.push_back({k, AL_PICT_TYPE_B, false, false});
}

void DefaultGop::next_picture(TPictureInfoExt &pict)
{
	if (uNumCodedInQueue_ >= queue_.size())
		plan();
	const Planned &p = queue_[uNumCodedInQueue_];
	pict = TPictureInfoExt{};
	TPictureInfo &info = pict.tInfo;
	info.uSrcOrder = p.uSrc;
	info.uFlags = (p.bIdr ? AL_PICT_INFO_IS_IDR : 0) | (p.bRef ? AL_PICT_INFO_IS_REF : 0);
	info.iPOC = p.bIdr ? 0 : poc(p.uSrc);
	info.iFrameNum = p.bIdr ? 0 : iFrameNum_;
	info.eType = p.eType;
	// Output two field periods per picture after its coding time.
	int64_t iDelay = int64_t(uDelay_) + p.uSrc - uCodingIndex_;
	pict.uDpbOutputDelay = uint32_t(2 * std::max<int64_t>(iDelay, 0));
	pict.uSpsRpsIdx = 255;
	pict.uIdrPicId = (p.bIdr ? uIdrCount_ : uIdrCount_ - 1) & 0xFFFF;
}

DefaultGop::Choice DefaultGop::choose(const Planned &p) const
{
	Choice c;
	c.uSrc = p.uSrc;
	if (p.eType == AL_PICT_TYPE_I || refs_.empty())
		return c;
	const Ref &last = refs_.back();
	const Ref *pPrev = refs_.size() >= 2 ? &refs_[refs_.size() - 2] : nullptr;
	if (eMode_ == kLowDelayB) {
		c.used.push_back(last);
		if (p.eType == AL_PICT_TYPE_B && pPrev)
			c.used.push_back(*pPrev);
		c.later.push_back(last);
		return c;
	}
	if (p.eType == AL_PICT_TYPE_B) {
		// The anchor P picture was coded just before the B pictures that refer to it.
		if (pPrev)
			c.used.push_back(*pPrev);
		c.used.push_back(last);
		bool bMoreB = uNumCodedInQueue_ + 1 < queue_.size();
		if (bMoreB && pPrev)
			c.later.push_back(*pPrev);
		c.later.push_back(last);
		return c;
	}
	c.used.push_back(last);
	if (queue_.size() > 1) {
		c.later.push_back(last);
		return c;
	}
	if (!two_refs())
		return c;
	if (param_.uFreqGoldenRef == 0) {
		if (pPrev)
			c.used.push_back(*pPrev);
		c.later.push_back(last);
		return c;
	}
	auto golden =
	        std::find_if(refs_.rbegin(), refs_.rend(), [](const Ref &r) { return r.bGolden; });
	if (golden != refs_.rend() && golden->uSrc != last.uSrc)
		c.used.push_back(*golden);
	if (!golden_src(p.uSrc) && golden != refs_.rend())
		c.later.push_back(*golden);
	return c;
}

void DefaultGop::commit(TPictureInfoExt &pict)
{
	if (uNumCodedInQueue_ >= queue_.size())
		plan();
	const Planned p = queue_[uNumCodedInQueue_];
	choice_ = choose(p);
	if (p.bIdr) {
		uIdrSrc_ = p.uSrc;
		iFrameNum_ = 0;
		uIdrCount_++;
	}
	if (p.eType == AL_PICT_TYPE_I) {
		// Nothing after an I picture refers to a picture before it.
		uISrc_ = p.uSrc;
		refs_.clear();
	}
	if (p.bRef) {
		refs_.push_back({p.uSrc, p.bIdr ? 0 : poc(p.uSrc), p.eType,
		                 p.eType == AL_PICT_TYPE_I || golden_src(p.uSrc)});
		iFrameNum_++;
		// The two latest references and the latest golden one are all a picture may use.
		auto golden = std::find_if(refs_.rbegin(), refs_.rend(),
		                           [](const Ref &r) { return r.bGolden; });
		uint32_t uGoldenSrc = golden != refs_.rend() ? golden->uSrc : UINT32_MAX;
		std::vector<Ref> kept;
		for (size_t i = 0; i < refs_.size(); i++)
			if (i + 2 >= refs_.size() || refs_[i].uSrc == uGoldenSrc)
				kept.push_back(refs_[i]);
		refs_ = kept;
	}
	uNumCodedInQueue_++;
	uCodingIndex_++;
	iLastCoded_ = std::max<int64_t>(iLastCoded_, p.uSrc);
	forced_.erase(p.uSrc);
	uFirstUncoded_ = uint32_t(iLastCoded_ + 1);
	for (size_t i = uNumCodedInQueue_; i < queue_.size(); i++)
		uFirstUncoded_ = std::min(uFirstUncoded_, queue_[i].uSrc);
	pict.tInfo.iLongTerm = 0;
}

void DefaultGop::select_refs(const TPictureInfoExt &pict, TPictureRefs &refs, TRefPicSet &set) const
{
	for (int e : {AL_REF_ENTRY_L0, AL_REF_ENTRY_L1, 3, 4, 5})
		refs.RefPic[e] = {AL_PICT_TYPE_P, AL_REF_MODE_NONE, 0, {0, 0}};
	if (choice_.uSrc != pict.tInfo.uSrcOrder)
		return;
	auto contains = [](const std::vector<Ref> &v, const Ref &r) {
		return std::any_of(v.begin(), v.end(),
		                   [&](const Ref &x) { return x.uSrc == r.uSrc; });
	};
	auto add = [](TPocList &list, const Ref &r) { list.iPOC[list.iNum++] = r.iPOC; };
	bool bAvc = uCodec_ == AL_CODEC_AVC;
	int e = AL_REF_ENTRY_L0;
	for (const Ref &r : choice_.used) {
		refs.RefPic[e++] = {r.eType, AL_REF_MODE_SHORT_TERM, r.iPOC, {0, 0}};
		// An AVC set lists what stays for later pictures; a HEVC one what this picture
		// uses.
		if (!bAvc || contains(choice_.later, r))
			add(set.tRef, r);
	}
	e = AL_REF_ENTRY_KEEP;
	for (const Ref &r : choice_.later) {
		if (contains(choice_.used, r))
			continue;
		refs.RefPic[e++] = {r.eType, AL_REF_MODE_SHORT_TERM, r.iPOC, {0, 0}};
		add(set.tKeep, r);
	}
}

void DefaultGop::skip(TPictureInfoExt &pict) const
{
	pict.tInfo.eType = AL_PICT_TYPE_SKIP;
}

uint32_t DefaultGop::uncoded(int32_t iM) const
{
	int64_t iPos = int64_t(uFirstUncoded_) + std::max(iM, 0);
	// A coded P picture ahead of its B pictures is not among the uncoded sources.
	if (uNumCodedInQueue_ > 0 && queue_[0].uSrc >= uFirstUncoded_ && iPos >= queue_[0].uSrc)
		iPos++;
	return uint32_t(std::min<int64_t>(iPos, UINT32_MAX));
}

void DefaultGop::force(uint32_t uSrc, bool bIdr)
{
	// A coded picture cannot be followed by one in front of it.
	uSrc = uint32_t(std::max<int64_t>(uSrc, iLastCoded_ + 1));
	forced_[uSrc] = forced_[uSrc] || bIdr;
	// A mini-GOP whose P picture is coded keeps its B pictures; any other plan is made anew.
	if (uNumCodedInQueue_ == 0)
		queue_.clear();
}

void DefaultGop::restart_after(int32_t iM)
{
	force(uncoded(iM), true);
}

void DefaultGop::intra_at(int32_t iM)
{
	force(uncoded(iM), false);
}

void DefaultGop::intra_after_chosen()
{
	if (uNumCodedInQueue_ >= queue_.size())
		plan();
	force(queue_[uNumCodedInQueue_].uSrc + 1, false);
}

} // namespace alcodec
