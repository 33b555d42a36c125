/*
 * Connects a decoded-picture buffer to callbacks that record its holds, releases and outputs in
 * the harness, and prepares the queries put to it. Each callback gets the harness back through its
 * user pointer.
 */
#include "tests/vov/video/alcodec/support/dpb_harness.h"

namespace alcodec::test {

namespace {

void on_increment(void *pUser, uint8_t uBufId)
{
	static_cast<DpbHarness *>(pUser)->holds[uBufId]++;
}

void on_release(void *pUser, uint8_t uBufId)
{
	auto *harness = static_cast<DpbHarness *>(pUser);
	harness->holds[uBufId]--;
	harness->released.push_back(uBufId);
}

void on_output(void *pUser, uint8_t uBufId, uint32_t uOutputTag, int32_t iPOC)
{
	static_cast<DpbHarness *>(pUser)->outputs.push_back({uBufId, uOutputTag, iPOC});
}

} // namespace

DpbHarness::DpbHarness(int32_t eCodec, int32_t iBufLimit, int32_t iMaxRef)
{
	// The DPB keeps THIS as the user pointer for its callbacks, so the harness has to stay at its
	// address.
	AL_DPB_Init(&dpb, eCodec, iBufLimit, iMaxRef, 0, this, on_increment, on_release, on_output);
}

TPictureInfo DpbHarness::picture(int32_t eType, int32_t iPOC, int32_t iFrameNum, bool bRef,
                                 bool bIdr, bool bLongTerm)
{
	TPictureInfo pict{};
	pict.uFlags = (bRef ? AL_PICT_INFO_IS_REF : 0) | (bIdr ? AL_PICT_INFO_IS_IDR : 0);
	pict.iPOC = iPOC;
	pict.iFrameNum = iFrameNum;
	pict.eType = eType;
	// The tag differs from the POC, so POC 8 has tag 1008 and a mix-up of the two shows in the
	// outputs.
	pict.uOutputTag = uint32_t(iPOC) + 1000;
	pict.iLongTerm = bLongTerm ? 1 : 0;
	return pict;
}

void DpbHarness::store(const TPictureInfo &pict, uint8_t uBufId)
{
	AL_DPB_Insert(&dpb, &pict, uBufId);
}

std::vector<int32_t> DpbHarness::output_pocs() const
{
	std::vector<int32_t> pocs;
	for (const DpbOutput &out : outputs)
		pocs.push_back(out.iPOC);
	return pocs;
}

std::vector<int32_t> DpbHarness::avail_pocs(const TPictureInfo &pict)
{
	TAvailRefs avail{};
	AL_DPB_GetAvailRef(&dpb, &pict, &avail);
	// Long-term entries follow the short-term ones in the same array, so two short and one long
	// give three POCs.
	return {avail.iPOC, avail.iPOC + avail.iNumShortTerm + avail.iNumLongTerm};
}

RefQuery::RefQuery()
{
	// The fill pattern makes a write outside the expected entries visible.
	mv.fill(0x5A5A5A5A);
	// l0, l1 and info point into this object's own members, so a copy would still refer to the
	// original.
	l0 = {refs.tL0Cmd, mv.data(), 0};
	l1 = {refs.tL1Cmd, mv.data() + AL_DPB_POC_TABLE_SIZE, 0};
	info.pL0 = &l0;
	info.pL1 = &l1;
	for (TRefPicEntry &entry : refs.RefPic)
		entry.eRefMode = AL_REF_MODE_NONE;
}

void RefQuery::want(int iEntry, int32_t iPOC, int32_t eMode, int32_t ePicType)
{
	refs.RefPic[iEntry] = {ePicType, eMode, iPOC, {0, 0}};
}

std::vector<int32_t> RefQuery::l0_pocs() const
{
	return {mv.begin(), mv.begin() + l0.iNumRef};
}

std::vector<int32_t> RefQuery::l1_pocs() const
{
	return {mv.begin() + AL_DPB_POC_TABLE_SIZE,
	        mv.begin() + AL_DPB_POC_TABLE_SIZE + l1.iNumRef};
}

} // namespace alcodec::test
