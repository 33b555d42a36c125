// The rate control behind every mode: constant QP, and the bucket-driven modes that steer the QP
// of each picture from a complexity model of each picture type (bits = complexity x 2^(-QP/6)).
// Constant rate keeps the decoder's buffer at the level the initial delay fills it to, so the first
// second is paced as any other, and pads with filler what the content cannot spend; variable rate
// pays back what it spent over its target and keeps every second under its maximum.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "src/vov/video/alcodec/lib_scheduler_enc/rate_ctrl.h"

namespace alcodec {

class RateModel {
public:
	explicit RateModel(int8_t iMode) : iMode_(iMode) {}

	void set_resolution(uint16_t uWidth, uint16_t uHeight);
	void set_param(const TRCParam &rc, const TGopParam &gop);
	int32_t check(const TPictureInfoExt &pict, uint32_t uBits) const;
	void update(const TPictureInfoExt &pict, const TEncHwStatus &status, uint32_t uBits,
	            bool bSkipped, uint32_t uFillerBits);
	int16_t picture_qp(const TPictureInfoExt &pict);

	int64_t fullness() const { return iFullness_; }
	int64_t bucket_size() const { return iBucketSize_; }

private:
	bool constant_qp() const;
	bool fills() const;
	// QP offset of a picture type from an I picture.
	int type_delta(int32_t eType) const;
	int delta(const TPictureInfoExt &pict) const;
	double base_qp() const;
	double first_qp() const;
	int clamp_qp(int iQP) const;
	// The bits a picture of type T may take, by the bucket and, for variable rate, by the last
	// second's pictures: at least what QP 51 costs it.
	double picture_cap(int t) const;
	// The level constant rate's filler tops the bucket up to: the aim and a small margin.
	int64_t fill_level() const;
	void remember_bits(uint64_t uBits);
	static int type_index(int32_t eType);

	int8_t iMode_;
	uint32_t uNumPel_ = 0;
	TRCParam rc_{};
	TGopParam gop_{};
	bool bHasParam_ = false;
	// Bits per picture at the target and at the maximum rate.
	double dTargetPerPic_ = 0;
	double dMaxPerPic_ = 0;
	double dPicsPerSecond_ = 0;
	// The decoder's buffer: filled at the maximum rate, emptied by each picture.
	int64_t iBucketSize_ = 0;
	int64_t iFullness_ = 0;
	// The level constant rate keeps the bucket at: where the initial delay filled it.
	int64_t iAim_ = 0;
	// Variable rate: the bits left of the target since the start, below 0 when it overspent.
	double dBalance_ = 0;
	// The bits of the last pictures, a second of them at most, for variable rate's maximum.
	static constexpr size_t kMaxWindow = 128;
	std::array<uint64_t, kMaxWindow> recentBits_{};
	size_t uRecentAt_ = 0;
	// Complexity of B, P and I pictures; 0 until one of that type was coded.
	std::array<double, 3> complexity_{};
	std::array<int, 3> lastQp_{-1, -1, -1};
	// A forced QP that mode 5 keeps; -1 before one comes.
	int iKeptQp_ = -1;
	// Launched pictures whose size never came back are forgotten past this many.
	static constexpr size_t kMaxInFlight = 64;
	struct InFlight {
		uint32_t uSrcOrder;
		int iQP;
		bool bUsed;
	};
	// QPs of the launched pictures, by source order, until their size is known; in place, so a
	// picture allocates nothing.
	std::array<InFlight, kMaxInFlight> inFlight_{};
	InFlight *in_flight(uint32_t uSrcOrder);
	void keep_in_flight(uint32_t uSrcOrder, int iQP);
};

} // namespace alcodec
