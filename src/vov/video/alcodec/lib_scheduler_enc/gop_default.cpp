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
// A HEVC long-term reference is named by the low bits of its POC alone, so it stays within half
// the smallest POC LSB range (10 bits) of the pictures that keep it.
constexpr int32_t kMaxLongTermPocDistance = 1 << 9;

// The reference levels of a pyramid of PARAM's B pictures.
int pyramid_depth(const TGopParam &param)
{
	TGopParam shape = param;
	shape.bEnableLT = 0;
	return GetPyramidNumRef(&shape, true) - 2;
}

} // namespace

void DefaultGop::set_param(const TGopParam &param, uint32_t uCodec)
{
	uint8_t uMaxNumB = bPyramid_ ? kMaxPyramidB : kMaxNumB;
	if (!bStarted_) {
		bStarted_ = true;
		param_ = param;
		param_.uNumB = eMode_ == kLowDelayB ? 0 : std::min(param.uNumB, uMaxNumB);
		if (bPyramid_) {
			iDepth_ = pyramid_depth(param_);
			uNumRef_ = uint8_t(iDepth_ + 2);
			uDelay_ = uint32_t(iDepth_ + 1);
		} else {
			uNumRef_ = uint8_t(std::max(1, GetGopNumRef(&param_, uCodec)));
			uDelay_ = param_.uNumB > 0 ? 1 : 0;
		}
		return;
	}
	// The mode, the long-term choice, the references the buffer holds and the output delay stay
	// as created, so the B pictures a change asks for must fit them.
	pending_ = param;
	pending_.eMode = param_.eMode;
	pending_.bEnableLT = param_.bEnableLT;
	pending_.uNumB = std::min(param.uNumB, uMaxNumB);
	bool bFits = bPyramid_ ? pyramid_depth(pending_) <= iDepth_
	                       : uDelay_ > 0 && eMode_ != kLowDelayB;
	if (!bFits)
		pending_.uNumB = bPyramid_ ? param_.uNumB : 0;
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
	return (eMode_ & 1) && eMode_ != kLowDelayB && !bPyramid_ && param_.uNumB == 0;
}

bool DefaultGop::golden_src(uint32_t uSrc) const
{
	return param_.uFreqGoldenRef > 0 && (uSrc - uISrc_) % param_.uFreqGoldenRef == 0;
}

// Every I picture becomes the long-term reference, so that nothing after it refers to a picture
// before it; a request or the long-term period makes the next reference one.
bool DefaultGop::becomes_long_term(const Planned &p) const
{
	if (!long_term_enabled() || !p.bRef)
		return false;
	return p.eType == AL_PICT_TYPE_I || bMakeLongTerm_ ||
	       (param_.uFreqLT > 0 && p.uSrc >= uLongTermDueSrc_);
}

// The long-term reference held, while the picture chosen may still keep it.
const DefaultGop::Ref *DefaultGop::long_term() const
{
	auto lt =
	        std::find_if(refs_.begin(), refs_.end(), [](const Ref &r) { return r.bLongTerm; });
	if (lt == refs_.end() || uNumCodedInQueue_ >= queue_.size())
		return nullptr;
	int32_t iDistance = poc(queue_[uNumCodedInQueue_].uSrc) - lt->iPOC;
	if (uCodec_ == AL_CODEC_HEVC && iDistance >= kMaxLongTermPocDistance)
		return nullptr;
	return &*lt;
}

const DefaultGop::Ref *DefaultGop::find_ref(int64_t iSrc) const
{
	for (const Ref &r : refs_)
		if (r.uSrc == iSrc)
			return &r;
	return nullptr;
}

// A P picture's second reference: the golden picture, or else the reference before the last.
int64_t DefaultGop::second_ref() const
{
	if (param_.uFreqGoldenRef == 0)
		return refs_.size() >= 2 ? refs_[refs_.size() - 2].uSrc : kNone;
	auto golden =
	        std::find_if(refs_.rbegin(), refs_.rend(), [](const Ref &r) { return r.bGolden; });
	return golden != refs_.rend() && golden->uSrc != refs_.back().uSrc ? golden->uSrc : kNone;
}

void DefaultGop::plan_pyramid(uint32_t uLo, uint32_t uHi, int64_t iRefLo, int64_t iRefHi,
                              int iLevel)
{
	if (uHi - uLo < 2)
		return;
	// Below the reference levels nothing refers to a picture, so the rest is coded in display
	// order: a picture nothing keeps leaves the buffer as soon as it is coded. With the
	// low-delay bit that starts at the last reference level, which shares its sub-layer with
	// the deeper pictures and so refers only below it.
	bool bLowDelay = eMode_ & 1;
	if (iLevel > iDepth_ || (bLowDelay && iLevel == iDepth_)) {
		uint8_t uTempId = uint8_t(bLowDelay ? iDepth_ : iDepth_ + 1);
		for (uint32_t k = uLo + 1; k < uHi; k++)
			queue_.push_back(
			        {k, AL_PICT_TYPE_B, false, false, uTempId, iRefLo, iRefHi});
		return;
	}
	uint32_t uMid = uLo + (uHi - uLo) / 2;
	bool bRef = uHi - uLo > 2;
	queue_.push_back({uMid, AL_PICT_TYPE_B, false, bRef, uint8_t(iLevel), iRefLo, iRefHi});
	plan_pyramid(uLo, uMid, iRefLo, bRef ? uMid : iRefHi, iLevel + 1);
	plan_pyramid(uMid, uHi, bRef ? uMid : iRefLo, iRefHi, iLevel + 1);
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
	if (intra_at_src(s) || refs_.empty()) {
		queue_.push_back({s, AL_PICT_TYPE_I, idr_at(s), true, 0, kNone, kNone});
		return;
	}
	uint32_t uLast = refs_.back().uSrc;
	if (eMode_ == kLowDelayB) {
		bool bB = refs_.size() >= 2;
		int64_t iSecond = bB ? int64_t(refs_[refs_.size() - 2].uSrc) : kNone;
		queue_.push_back(
		        {s, bB ? AL_PICT_TYPE_B : AL_PICT_TYPE_P, false, true, 0, uLast, iSecond});
		return;
	}
	// The P picture is coded first; no B picture waits across an I picture.
	uint32_t a = s;
	for (uint32_t k = s + 1; k <= s + param_.uNumB && !intra_at_src(k); k++)
		a = k;
	int64_t iSecond = a == s && two_refs() ? second_ref() : kNone;
	queue_.push_back({a, AL_PICT_TYPE_P, false, true, 0, uLast, iSecond});
	if (bPyramid_) {
		plan_pyramid(s - 1, a, uLast, a, 1);
		return;
	}
	for (uint32_t k = s; k < a; k++)
		queue_.push_back({k, AL_PICT_TYPE_B, false, false, 0, uLast, a});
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
	pict.uTempId = p.uTempId;
	// Output two field periods per picture after its coding time.
	int64_t iDelay = int64_t(uDelay_) + p.uSrc - uCodingIndex_;
	pict.uDpbOutputDelay = uint32_t(2 * std::max<int64_t>(iDelay, 0));
	pict.uSpsRpsIdx = 255;
	pict.uIdrPicId = (p.bIdr ? uIdrCount_ : uIdrCount_ - 1) & 0xFFFF;
}

void DefaultGop::choose(Choice &c)
{
	const Planned &p = queue_[uNumCodedInQueue_];
	c = Choice{};
	c.uSrc = p.uSrc;
	c.iL1Src = p.iL1Src;
	const Ref *pLongTerm = long_term();
	if (bUseLongTerm_ && p.eType == AL_PICT_TYPE_P && pLongTerm && pLongTerm->uSrc != p.iL0Src)
		c.iL1Src = pLongTerm->uSrc;
	// A long-term reference out of reach is dropped, even where the plan wants it.
	auto reachable = [&](const Ref &r) { return !r.bLongTerm || &r == pLongTerm; };
	for (int64_t iSrc : {p.iL0Src, c.iL1Src})
		if (const Ref *pRef = find_ref(iSrc); pRef && reachable(*pRef))
			c.used.push_back(*pRef);
	BoundedList<int64_t, kMaxLater> &later = later_;
	later.clear();
	for (size_t i = uNumCodedInQueue_ + 1; i < queue_.size(); i++) {
		later.push_back(queue_[i].iL0Src);
		later.push_back(queue_[i].iL1Src);
	}
	// The next mini-GOP refers to this one's P picture, and a lone P or low-delay B picture to
	// one reference more.
	later.push_back(queue_[0].uSrc);
	if (p.eType != AL_PICT_TYPE_I && !refs_.empty()) {
		if (eMode_ == kLowDelayB || (two_refs() && param_.uFreqGoldenRef == 0))
			later.push_back(refs_.back().uSrc);
		else if (two_refs() && !golden_src(p.uSrc))
			later.push_back(second_ref() == kNone ? refs_.back().uSrc : second_ref());
	}
	// A new long-term reference replaces the old one in the buffer, so it waits while later
	// pictures still refer to the old one; until then the old one stays. Nothing after an I
	// picture refers to one before it.
	bool bOldNeeded =
	        pLongTerm && std::find(later.begin(), later.end(), pLongTerm->uSrc) != later.end();
	c.bLongTerm = becomes_long_term(p) && (p.eType == AL_PICT_TYPE_I || !bOldNeeded);
	if (pLongTerm && p.eType != AL_PICT_TYPE_I && !c.bLongTerm)
		later.push_back(pLongTerm->uSrc);
	for (const Ref &r : refs_)
		if (r.uSrc != p.uSrc && reachable(r) &&
		    std::find(later.begin(), later.end(), r.uSrc) != later.end())
			c.later.push_back(r);
}

void DefaultGop::commit(TPictureInfoExt &pict)
{
	if (uNumCodedInQueue_ >= queue_.size())
		plan();
	const Planned p = queue_[uNumCodedInQueue_];
	choose(choice_);
	if (p.bIdr) {
		uIdrSrc_ = p.uSrc;
		iFrameNum_ = 0;
		uIdrCount_++;
	}
	// Nothing after an I picture refers to a picture before it.
	if (p.eType == AL_PICT_TYPE_I)
		uISrc_ = p.uSrc;
	// The buffer keeps what later pictures need, and this picture when it is a reference.
	refs_ = choice_.later;
	if (p.bRef) {
		refs_.push_back({p.uSrc, p.bIdr ? 0 : poc(p.uSrc), p.eType,
		                 p.eType == AL_PICT_TYPE_I || golden_src(p.uSrc),
		                 choice_.bLongTerm});
		iFrameNum_++;
	}
	if (choice_.bLongTerm) {
		bMakeLongTerm_ = false;
		uLongTermDueSrc_ =
		        uint32_t(std::min<uint64_t>(uint64_t(p.uSrc) + param_.uFreqLT, UINT32_MAX));
	}
	if (p.eType == AL_PICT_TYPE_P)
		bUseLongTerm_ = false;
	uNumCodedInQueue_++;
	uCodingIndex_++;
	iLastCoded_ = std::max<int64_t>(iLastCoded_, p.uSrc);
	forced_.erase(p.uSrc);
	uFirstUncoded_ = uint32_t(iLastCoded_ + 1);
	for (size_t i = uNumCodedInQueue_; i < queue_.size(); i++)
		uFirstUncoded_ = std::min(uFirstUncoded_, queue_[i].uSrc);
	pict.tInfo.iLongTerm = choice_.bLongTerm ? 1 : 0;
}

void DefaultGop::select_refs(const TPictureInfoExt &pict, TPictureRefs &refs, TRefPicSet &set) const
{
	for (int e : {AL_REF_ENTRY_L0, AL_REF_ENTRY_L1, 3, 4, 5})
		refs.RefPic[e] = {AL_PICT_TYPE_P, AL_REF_MODE_NONE, 0, {0, 0}};
	if (choice_.uSrc != pict.tInfo.uSrcOrder)
		return;
	auto contains = [](const auto &v, const Ref &r) {
		return std::any_of(v.begin(), v.end(),
		                   [&](const Ref &x) { return x.uSrc == r.uSrc; });
	};
	auto add = [](TPocList &list, const Ref &r) { list.iPOC[list.iNum++] = r.iPOC; };
	auto mode = [](const Ref &r) {
		return r.bLongTerm ? AL_REF_MODE_LONG_TERM : AL_REF_MODE_SHORT_TERM;
	};
	bool bAvc = uCodec_ == AL_CODEC_AVC;
	int e = AL_REF_ENTRY_L0;
	for (const Ref &r : choice_.used) {
		refs.RefPic[e++] = {r.eType, mode(r), r.iPOC, {0, 0}};
		// An AVC set lists what stays for later pictures; a HEVC one what this picture
		// uses.
		if (r.bLongTerm)
			add(set.tLongTerm, r);
		else if (!bAvc || contains(choice_.later, r))
			add(set.tRef, r);
	}
	e = AL_REF_ENTRY_KEEP;
	for (const Ref &r : choice_.later) {
		if (contains(choice_.used, r) || e >= AL_REF_NUM_ENTRIES)
			continue;
		refs.RefPic[e++] = {r.eType, mode(r), r.iPOC, {0, 0}};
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
	// A mini-GOP whose P picture is coded keeps its B pictures, and one that ends before the
	// new intra picture stays as planned; any other plan is made anew.
	bool bAhead = std::all_of(queue_.begin(), queue_.end(),
	                          [&](const Planned &p) { return p.uSrc < uSrc; });
	if (uNumCodedInQueue_ == 0 && !bAhead)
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
