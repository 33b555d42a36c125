// The GOP managers of both kinds. Kind 0: IDR and I periods, mini-GOPs of a P picture coded first
// and up to four non-reference B pictures, golden P pictures, and the low-delay B variant. Kind 1:
// the B pictures of a mini-GOP split at the middle and coded depth-first, the upper levels as
// references in temporal sub-layers of their own.
#pragma once

#include <cstdint>
#include <map>

#include "src/vov/video/alcodec/lib_scheduler_enc/bounded_list.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/gop_mngr.h"

namespace alcodec {

class DefaultGop {
public:
	DefaultGop(uint32_t eMode, bool bPyramid) : eMode_(eMode), bPyramid_(bPyramid) {}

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
	void set_long_term() { bMakeLongTerm_ = true; }
	void use_long_term() { bUseLongTerm_ = true; }

private:
	static constexpr int64_t kNone = -1;
	static constexpr uint8_t kMaxPyramidB = 15;
	// A plan: the P picture and the B pictures before it.
	static constexpr size_t kMaxPlanned = 1 + kMaxPyramidB;
	// Sources later pictures refer to: two for each planned picture after the chosen one, the
	// next mini-GOP's P picture, one more reference and the long-term one.
	static constexpr size_t kMaxLater = 2 * (kMaxPlanned - 1) + 3;
	// The buffer keeps what later pictures refer to, and the picture just coded.
	static constexpr size_t kMaxRefs = kMaxLater + 1;

	struct Planned {
		uint32_t uSrc;
		int32_t eType;
		bool bIdr;
		bool bRef;
		uint8_t uTempId;
		int64_t iL0Src;
		int64_t iL1Src;
	};
	// A coded reference still held.
	struct Ref {
		uint32_t uSrc;
		int32_t iPOC;
		int32_t eType;
		bool bGolden;
		bool bLongTerm;
	};
	// What slot 5 answers for the last coded picture.
	struct Choice {
		uint32_t uSrc = UINT32_MAX;
		// The picture becomes the long-term reference.
		bool bLongTerm = false;
		int64_t iL1Src = kNone;
		BoundedList<Ref, 2> used;
		BoundedList<Ref, kMaxRefs> later;
	};

	bool idr_at(uint32_t uSrc) const;
	bool intra_at_src(uint32_t uSrc) const;
	uint8_t num_b() const;
	void plan();
	void plan_pyramid(uint32_t uLo, uint32_t uHi, int64_t iRefLo, int64_t iRefHi, int iLevel);
	int64_t second_ref() const;
	uint32_t uncoded(int32_t iM) const;
	void force(uint32_t uSrc, bool bIdr);
	void choose(Choice &c);
	bool long_term_enabled() const { return param_.bEnableLT && !bPyramid_; }
	bool becomes_long_term(const Planned &p) const;
	const Ref *long_term() const;
	const Ref *find_ref(int64_t iSrc) const;
	bool two_refs() const;
	bool golden_src(uint32_t uSrc) const;
	int32_t poc(uint32_t uSrc) const { return int32_t(2 * (uSrc - uIdrSrc_)); }

	uint32_t eMode_;
	bool bPyramid_;
	uint32_t uCodec_ = 0;
	TGopParam param_{};
	TGopParam pending_{};
	bool bPending_ = false;
	bool bStarted_ = false;
	uint8_t uNumRef_ = 1;
	// Reference levels of a pyramid; deeper B pictures are not references.
	int iDepth_ = 0;
	// Output delay in pictures, fixed at creation so that the timing stays monotonic.
	uint32_t uDelay_ = 0;

	BoundedList<Planned, kMaxPlanned> queue_;
	size_t uNumCodedInQueue_ = 0;
	uint32_t uFirstUncoded_ = 0;
	int64_t iLastCoded_ = -1;
	uint32_t uCodingIndex_ = 0;
	uint32_t uIdrSrc_ = 0;
	uint32_t uISrc_ = 0;
	uint32_t uIdrCount_ = 0;
	int32_t iFrameNum_ = 0;
	// The references the decoded-picture buffer holds after the last coded picture, oldest
	// first.
	BoundedList<Ref, kMaxRefs> refs_;
	std::map<uint32_t, bool> forced_;
	// Long-term requests waiting for the next reference and the next P picture, and the source
	// from which the long-term period next makes a reference long-term.
	bool bMakeLongTerm_ = false;
	bool bUseLongTerm_ = false;
	uint32_t uLongTermDueSrc_ = 0;
	Choice choice_;
	// Where choose() gathers the sources later pictures refer to.
	BoundedList<int64_t, kMaxLater> later_;
};

} // namespace alcodec
