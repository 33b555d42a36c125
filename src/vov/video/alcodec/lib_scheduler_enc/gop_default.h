// The GOP manager of the default pattern: IDR and I periods, mini-GOPs of a P picture coded first
// and up to four non-reference B pictures, golden P pictures, and the low-delay B variant.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "src/vov/video/alcodec/lib_scheduler_enc/gop_mngr.h"

namespace alcodec {

class DefaultGop {
public:
	DefaultGop(uint32_t eMode) : eMode_(eMode) {}

	void set_stream(uint32_t uCodec) { uCodec_ = uCodec; }
	void set_param(const TGopParam &param, uint32_t uCodec);
	uint8_t num_ref() const { return uNumRef_; }
	void next_picture(TPictureInfoExt &pict);
	void commit(TPictureInfoExt &pict);
	void select_refs(const TPictureInfoExt &pict, TPictureRefs &refs, TRefPicSet &set) const;
	void skip(TPictureInfoExt &pict) const;
	void restart_after(int32_t iM);
	void intra_at(int32_t iM);
	void intra_after_chosen();

private:
	struct Planned {
		uint32_t uSrc;
		int32_t eType;
		bool bIdr;
		bool bRef;
	};
	// A coded reference since the last IDR picture.
	struct Ref {
		uint32_t uSrc;
		int32_t iPOC;
		int32_t eType;
		bool bGolden;
	};
	// What slot 5 answers for the last coded picture.
	struct Choice {
		uint32_t uSrc = UINT32_MAX;
		std::vector<Ref> used;
		std::vector<Ref> later;
	};

	bool idr_at(uint32_t uSrc) const;
	bool intra_at_src(uint32_t uSrc) const;
	void plan();
	void replan();
	uint32_t uncoded(int32_t iM) const;
	void force(uint32_t uSrc, bool bIdr);
	Choice choose(const Planned &p) const;
	bool two_refs() const;
	bool golden_src(uint32_t uSrc) const;
	int32_t poc(uint32_t uSrc) const { return int32_t(2 * (uSrc - uIdrSrc_)); }

	uint32_t eMode_;
	uint32_t uCodec_ = 0;
	TGopParam param_{};
	TGopParam pending_{};
	bool bPending_ = false;
	bool bStarted_ = false;
	uint8_t uNumRef_ = 1;
	// Output delay in pictures, fixed at creation so that the timing stays monotonic.
	uint32_t uDelay_ = 0;

	std::deque<Planned> queue_;
	size_t uNumCodedInQueue_ = 0;
	uint32_t uFirstUncoded_ = 0;
	int64_t iLastCoded_ = -1;
	uint32_t uCodingIndex_ = 0;
	uint32_t uIdrSrc_ = 0;
	uint32_t uISrc_ = 0;
	uint32_t uIdrCount_ = 0;
	int32_t iFrameNum_ = 0;
	std::vector<Ref> refs_;
	std::map<uint32_t, bool> forced_;
	Choice choice_;
};

} // namespace alcodec
