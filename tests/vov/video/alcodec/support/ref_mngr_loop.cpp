/*
 * Plays each coded picture of a run through a real reference manager and returns the first broken
 * expectation as text, empty when there is none. play() sets up the channel and its frame buffers,
 * picture() takes one picture from buffer request to release, and read_outputs() collects what
 * comes out after each picture and after the flush. The output tag ties a reconstruction to the
 * picture stored, and the IDR period recorded for it makes POCs of different periods comparable.
 */
#include "tests/vov/video/alcodec/support/ref_mngr_loop.h"

#include <map>
#include <vector>

#include "src/vov/video/alcodec/lib_buf_mngt/ref_manager.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_utils.h"
#include "src/vov/video/alcodec/lib_common_enc/settings.h"

namespace alcodec::test {

namespace {

constexpr uint32_t kBase = 0x10000000;

class Loop {
public:
	Loop(const GopSetup &setup, const GopRun &run) : setup(setup), run(run) {}
	~Loop()
	{
		if (bInit)
			AL_RefMngr_Deinit(&ctx);
	}

	std::string play();

private:
	std::string picture(const CodedPicture &c);
	std::string read_outputs();

	const GopSetup &setup;
	const GopRun &run;
	TEncChanParam ch{};
	TRefMngrCtx ctx{};
	// Set once the manager is initialised, so every early return of play() still ends in a deinit,
	// and a context never initialised gets none.
	bool bInit = false;
	int iNumBuf = 0;
	// Backs the frame buffers; the destructor's body runs before members are destroyed, so it is
	// still there during the deinit.
	std::vector<uint8_t> memory;
	// Output order: the POC of each output within its IDR period, by output tag (the source).
	std::map<uint32_t, uint32_t> period_of;
	uint32_t uPeriod = 0;
	std::vector<std::pair<uint32_t, int32_t>> outputs;
};

std::string Loop::read_outputs()
{
	TRecPicture rec;
	while (AL_RefMngr_GetNextRecPicture(&ctx, &rec)) {
		// A tag is erased once it is output, so a second output of the same picture fails here
		// too.
		auto it = period_of.find(uint32_t(rec.iOutputTag));
		if (it == period_of.end())
			return "an output of a picture never stored";
		outputs.push_back({it->second, rec.iPOC});
		period_of.erase(it);
		AL_RefMngr_ReleaseRecPicture(&ctx, uint8_t(rec.iBufId));
	}
	return "";
}

std::string Loop::picture(const CodedPicture &c)
{
	TPictureInfo pict = c.pict.tInfo;
	// The output tag names the source, within the byte the output ring keeps.
	pict.uOutputTag = pict.uSrcOrder & 0xFF;
	if (pict.uFlags & AL_PICT_INFO_IS_IDR)
		uPeriod++;
	uint8_t uId = AL_RefMngr_GetNewBufID(&ctx);
	if (uId == uNUL)
		return "no free frame buffer";
	TAvailRefs avail{};
	AL_RefMngr_GetAvailRef(&ctx, &pict, &avail);
	// A copy, because the AVC branch and AL_RefMngr_GetRefInfo write into it while the run stays
	// const.
	TPictureRefs refs = c.refs;
	if (setup.uCodec == AL_CODEC_HEVC)
		AL_RefMngr_UpdateDPB(&ctx, &c.set);
	else
		refs.iMMCORemoveFrameNum = AL_DPB_AVC_CheckMMCO(&ctx.tDpb, &pict, &c.set);
	uint8_t *pMv = nullptr;
	AL_RefMngr_GetMvBufAddr(&ctx, uId, &pMv);
	auto *pMvArea = reinterpret_cast<int32_t *>(pMv);
	AL_RefMngr_GetRefInfo(&ctx, ch.eProfile, &pict, &refs, pMvArea);
	if (pict.eType != AL_PICT_TYPE_I) {
		const TRefPicEntry &l0 = c.refs.RefPic[AL_REF_ENTRY_L0];
		const TRefPicEntry &l1 = c.refs.RefPic[AL_REF_ENTRY_L1];
		// A P picture's second reference sits in list 0 as well, so its index is looked up among
		// the L0 POCs.
		int iL1Words =
		        pict.eType == AL_PICT_TYPE_B ? AL_MV_WORD_L1_POCS : AL_MV_WORD_L0_POCS;
		if (l0.eRefMode != AL_REF_MODE_NONE &&
		    pMvArea[AL_MV_WORD_L0_POCS + refs.uRefIdxL0] != l0.iPOC)
			return "the wanted L0 reference is not at its index";
		if (l1.eRefMode != AL_REF_MODE_NONE &&
		    pMvArea[iL1Words + refs.uRefIdxL1] != l1.iPOC)
			return "the wanted L1 reference is not at its index";
		for (const TRefPicEntry *pEntry : {&l0, &l1})
			if (pEntry->eRefMode != AL_REF_MODE_NONE &&
			    AL_RefMngr_GetRefBufIdFromPOC(&ctx, pEntry->iPOC) == uNUL)
				return "a wanted reference is not held";
	}
	// Must precede the read_outputs() call below, which may already return this very picture.
	period_of[pict.uOutputTag] = uPeriod;
	AL_RefMngr_StorePicture(&ctx, &pict, uId);
	AL_RefMngr_MarkAsReady(&ctx, uId);
	AL_RefMngr_ReleaseBufID(&ctx, uId);
	return read_outputs();
}

std::string Loop::play()
{
	TEncSettings settings;
	AL_Settings_SetDefaults(&settings);
	ch = settings.tChParam[0];
	ch.uEncWidth = 64;
	ch.uEncHeight = 32;
	ch.eProfile = setup.uCodec == AL_CODEC_HEVC ? AL_PROFILE_HEVC_MAIN : AL_PROFILE_AVC_HIGH;
	ch.uMaxCuSize = setup.uCodec == AL_CODEC_HEVC ? 5 : 4;
	ch.tGopParam = setup.gop;
	bool bAvc = setup.uCodec == AL_CODEC_AVC;
	// As many buffers as the channel asks for with its reconstructed-picture output.
	int iNumRefFrames = AL_GetNumRefFrames(&ch) + (bAvc ? 1 : 0);
	iNumBuf = iNumRefFrames + 1;
	AL_RefMngr_Init(&ctx, &ch, run.uNumRef, iNumRefFrames);
	bInit = true;
	AL_RefMngr_EnableRecOut(&ctx);
	uint32_t uSize = AL_RefMngr_GetFrameBufferSize(&ctx);
	// Sized once, before any pointer into it is handed out; growing it later would leave the
	// manager with stale addresses.
	memory.assign(size_t(uSize) * size_t(iNumBuf), 0);
	for (int i = 0; i < iNumBuf; i++)
		if (!AL_RefMngr_AddBuffer(&ctx, kBase + uint32_t(i) * uSize,
		                          memory.data() + size_t(i) * uSize, uSize, 0, 0))
			return "a frame buffer refused";
	for (size_t n = 0; n < run.coded.size(); n++) {
		std::string broken = picture(run.coded[n]);
		if (!broken.empty())
			return "reference manager, picture " + std::to_string(n) + ": " + broken;
	}
	AL_RefMngr_Flush(&ctx);
	std::string broken = read_outputs();
	if (!broken.empty())
		return "reference manager, flush: " + broken;
	if (!period_of.empty())
		return "reference manager: a picture never output";
	// Periods may not go back, and POCs must rise strictly within one: (1,8) then (2,0) passes,
	// (1,4) then (1,2) fails.
	for (size_t n = 1; n < outputs.size(); n++)
		if (outputs[n].first < outputs[n - 1].first ||
		    (outputs[n].first == outputs[n - 1].first &&
		     outputs[n].second <= outputs[n - 1].second))
			return "reference manager: output out of POC order at " + std::to_string(n);
	// Takes buffers without giving them back until none is left, so the count equals iNumBuf only
	// if nothing holds one.
	int iFree = 0;
	while (AL_RefMngr_GetNewBufID(&ctx) != uNUL)
		iFree++;
	if (iFree != iNumBuf)
		return "reference manager: a frame buffer still held after the flush";
	return "";
}

} // namespace

std::string play_through_ref_mngr(const GopSetup &setup, const GopRun &run)
{
	return Loop(setup, run).play();
}

} // namespace alcodec::test
