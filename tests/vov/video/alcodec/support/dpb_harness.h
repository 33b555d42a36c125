// A decoded-picture buffer with callbacks that record who holds each buffer id and what was output.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "src/vov/video/alcodec/lib_buf_mngt/dpb.h"

namespace alcodec::test {

struct DpbOutput {
	uint8_t uBufId;
	uint32_t uOutputTag;
	int32_t iPOC;

	bool operator==(const DpbOutput &) const = default;
};

class DpbHarness {
public:
	DpbHarness(int32_t eCodec, int32_t iBufLimit, int32_t iMaxRef);

	TDpb dpb;
	std::array<int, 256> holds{};
	std::vector<DpbOutput> outputs;
	std::vector<uint8_t> released;

	// A reference picture unless the type says otherwise; the frame number is the POC / 2.
	static TPictureInfo picture(int32_t eType, int32_t iPOC, int32_t iFrameNum,
	                            bool bRef = true, bool bIdr = false, bool bLongTerm = false);
	void store(const TPictureInfo &pict, uint8_t uBufId);
	std::vector<int32_t> output_pocs() const;
	std::vector<int32_t> avail_pocs(const TPictureInfo &pict);
};

// The lists and commands of one GetRefInfo call, with POC tables as the motion-vector area holds
// them (L0 at words 0-15, L1 at 16-31) and the words after them kept to see that nothing runs over.
struct RefQuery {
	TPictureRefs refs{};
	TRefInfo info{};
	TRefListOut l0{};
	TRefListOut l1{};
	std::array<int32_t, 48> mv{};

	RefQuery();
	void want(int iEntry, int32_t iPOC, int32_t eMode = AL_REF_MODE_SHORT_TERM,
	          int32_t ePicType = AL_PICT_TYPE_P);
	std::vector<int32_t> l0_pocs() const;
	std::vector<int32_t> l1_pocs() const;
};

} // namespace alcodec::test
