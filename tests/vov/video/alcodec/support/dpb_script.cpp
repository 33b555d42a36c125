/*
 * Plays a script of pictures through the DPB and through a model that decodes only header values,
 * and compares the two after each step. plan turns the script into frame numbers, wanted
 * references and reference sets; Player applies each set, asks for the lists, feeds the resulting
 * header to the model and then stores the picture. The first difference ends the run and is
 * returned as text, while an empty string means agreement. The generators at the end build the
 * picture patterns, in coding order, that scripts are made of.
 */
#include "tests/vov/video/alcodec/support/dpb_script.h"

#include <algorithm>
#include <array>
#include <climits>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "src/vov/video/alcodec/lib_buf_mngt/dpb.h"
#include "tests/vov/video/alcodec/support/dpb_harness.h"
#include "tests/vov/video/alcodec/support/ref_rule_model.h"

namespace alcodec::test {

namespace {

// What the GOP manager keeps: references that a later picture of the same IDR period wants.
std::vector<int32_t> future_needs(const Script &script, size_t n)
{
	std::set<int32_t> needs;
	// An IDR picture starts a new period, so no earlier reference is kept across it.
	if (script.pictures[n].bIdr)
		return {};
	for (size_t k = n + 1; k < script.pictures.size() && !script.pictures[k].bIdr; k++)
		for (int32_t iPOC : {script.pictures[k].iL0, script.pictures[k].iL1})
			if (iPOC != kNoRef)
				needs.insert(iPOC);
	// A later picture may want one that is not coded yet, so only reference pictures before N,
	// back to the period's IDR, count. In the order I0 P6 B2 B4, the B pictures want 0 and 6, but
	// at P6 only 0 is stored and kept.
	std::set<int32_t> stored;
	for (size_t k = n; k-- > 0;) {
		if (script.pictures[k].bRef)
			stored.insert(script.pictures[k].iPOC);
		if (script.pictures[k].bIdr)
			break;
	}
	std::vector<int32_t> keep;
	for (int32_t iPOC : needs)
		if (stored.count(iPOC))
			keep.push_back(iPOC);
	return keep;
}

struct Limits {
	int iMaxRef;
	int iBufLimit;
};

// References held at once, plus the picture being stored, sized as the channel does; or the
// references a GOP manager declares, IMAXREF.
Limits limits_of(const Script &script, int iExtraBuffers, int iMaxRefDeclared)
{
	// A declared count is used as it is and the loop does not run; with 0 the loop finds the
	// largest need over the script.
	size_t iMax = size_t(std::max(iMaxRefDeclared, 1));
	for (size_t n = 0; iMaxRefDeclared == 0 && n < script.pictures.size(); n++) {
		std::vector<int32_t> keep = future_needs(script, n);
		std::set<int32_t> held(keep.begin(), keep.end());
		for (int32_t iPOC : {script.pictures[n].iL0, script.pictures[n].iL1})
			if (iPOC != kNoRef)
				held.insert(iPOC);
		// The set counts a reference once even if it is both used now and kept. For I0 P6 B2 B4,
		// picture B2 holds 0 and 6, which with itself makes 3.
		iMax = std::max(iMax, held.size() + 1);
	}
	int iMaxRef = int(iMax);
	// AVC keeps one buffer below its limit free for the picture being coded.
	int iLeast = script.eCodec == AL_DPB_CODEC_AVC ? iMaxRef + 1 : iMaxRef;
	// The cap leaves room for one slot more than the limit, as the DPB's pool has iBufLimit + 1
	// buffers.
	return {iMaxRef, std::min(AL_DPB_NUM_BUF - 1, iLeast + iExtraBuffers)};
}

bool is_long_term(const Script &script, size_t n, int32_t iPOC)
{
	// Searches backwards because POCs start again at each IDR, and the nearest earlier picture
	// with this POC is the one meant.
	for (size_t k = n; k-- > 0;) {
		if (script.pictures[k].iPOC == iPOC)
			return script.pictures[k].bLongTerm;
	}
	return false;
}

int32_t type_of(const Script &script, size_t n, int32_t iPOC)
{
	for (size_t k = n; k-- > 0;)
		if (script.pictures[k].iPOC == iPOC)
			return script.pictures[k].eType;
	return AL_PICT_TYPE_P;
}

HeaderValues header_of(const Script &script, const TPictureInfo &pict, const TPictureRefs &refs)
{
	HeaderValues hdr;
	hdr.bIdr = pict.uFlags & AL_PICT_INFO_IS_IDR;
	hdr.bRef = pict.uFlags & AL_PICT_INFO_IS_REF;
	hdr.bB = pict.eType == AL_PICT_TYPE_B;
	// Headers carry just the low bits: with 4 bits, frame number 17 is sent as 1.
	hdr.iFrameNum = pict.iFrameNum & ((1 << script.iLog2MaxFrameNum) - 1);
	hdr.iPocLsb = pict.iPOC & ((1 << script.iLog2MaxPocLsb) - 1);
	hdr.iNumRefIdx[0] = refs.uNumRefIdxL0;
	hdr.iNumRefIdx[1] = refs.uNumRefIdxL1;
	hdr.bModif[0] = refs.bRefPicListModifL0;
	hdr.bModif[1] = refs.bRefPicListModifL1;
	const TReorderCmd *pCmd[2] = {refs.tL0Cmd, refs.tL1Cmd};
	bool bAvc = script.eCodec == AL_DPB_CODEC_AVC;
	for (int x = 0; x < 2; x++) {
		for (int i = 0; i < AL_DPB_NUM_REORDER_CMD; i++) {
			// AVC commands run up to an end mark, while HEVC has one entry for each active
			// reference.
			if (bAvc && pCmd[x][i].uCmd == AL_REORDER_END)
				break;
			if (!bAvc && i >= hdr.iNumRefIdx[x])
				break;
			hdr.cmds[x].push_back({pCmd[x][i].uCmd, pCmd[x][i].uValue});
		}
	}
	hdr.bLongTermReference = pict.iLongTerm == 1;
	// -1 means that no picture is removed. Otherwise the header carries the distance less one:
	// removing frame number 3 at frame number 5 gives 1.
	if (refs.iMMCORemoveFrameNum != -1)
		hdr.iMmcoDiffOfPicNumsMinus1 = pict.iFrameNum - refs.iMMCORemoveFrameNum - 1;
	// Entries 0 and 1 are the picture's own references and the others are only kept for later
	// pictures, which is what the e < 2 flag records.
	for (int e : {0, 1, 3, 4, 5}) {
		const TRefPicEntry &entry = refs.RefPic[e];
		if (entry.eRefMode == AL_REF_MODE_NONE)
			continue;
		auto &rps = entry.eRefMode == AL_REF_MODE_LONG_TERM ? hdr.ltRps : hdr.stRps;
		int32_t iDelta = entry.iPOC - pict.iPOC;
		// A POC found in two entries becomes one delta, marked as used if either entry is. At POC
		// 8 a reference to POC 4 has delta -4.
		auto it = std::find_if(rps.begin(), rps.end(),
		                       [&](auto &r) { return r.first == iDelta; });
		if (it == rps.end())
			rps.push_back({iDelta, e < 2});
		else
			it->second |= e < 2;
	}
	return hdr;
}

std::string describe(const std::vector<int32_t> &v)
{
	std::ostringstream out;
	for (int32_t x : v)
		out << x << ' ';
	return out.str();
}

} // namespace

std::vector<PlannedPicture> plan(const Script &script)
{
	std::vector<PlannedPicture> plans;
	int32_t iPrevRefFrameNum = 0;
	for (size_t n = 0; n < script.pictures.size(); n++) {
		const ScriptPicture &s = script.pictures[n];
		PlannedPicture p{};
		// The number is one past that of the last reference picture, so pictures that are not
		// references do not advance it: I, P, b, b, P get 0, 1, 2, 2, 2.
		int32_t iFrameNum = s.bIdr ? 0 : iPrevRefFrameNum + 1;
		if (s.bRef)
			iPrevRefFrameNum = iFrameNum;
		p.pict = DpbHarness::picture(s.eType, s.iPOC, iFrameNum, s.bRef, s.bIdr,
		                             s.bLongTerm);
		for (TRefPicEntry &entry : p.wanted)
			entry.eRefMode = AL_REF_MODE_NONE;
		auto add = [](TPocList &list, int32_t iPOC) { list.iPOC[list.iNum++] = iPOC; };
		auto mode = [&](int32_t iPOC) {
			return is_long_term(script, n, iPOC) ? AL_REF_MODE_LONG_TERM
			                                     : AL_REF_MODE_SHORT_TERM;
		};
		int iEntry = 0;
		for (int32_t iPOC : {s.iL0, s.iL1}) {
			if (iPOC != kNoRef) {
				p.wanted[iEntry] = {
				        type_of(script, n, iPOC), mode(iPOC), iPOC, {0, 0}};
				add(mode(iPOC) == AL_REF_MODE_LONG_TERM ? p.set.tLongTerm
				                                        : p.set.tRef,
				    iPOC);
			}
			// Advances even without a reference, so entry 1 belongs to iL1 also when iL0 is
			// missing.
			iEntry++;
		}
		iEntry = AL_REF_ENTRY_KEEP;
		for (int32_t iPOC : future_needs(script, n)) {
			// The picture's own references were added above and must not appear in the set a
			// second time.
			if (iPOC == s.iL0 || iPOC == s.iL1)
				continue;
			add(mode(iPOC) == AL_REF_MODE_LONG_TERM ? p.set.tLongTerm : p.set.tKeep,
			    iPOC);
			// Kept references beyond the table's end still go into the set, only not into WANTED.
			if (iEntry < AL_REF_NUM_ENTRIES)
				p.wanted[iEntry++] = {AL_PICT_TYPE_P, mode(iPOC), iPOC, {0, 0}};
		}
		plans.push_back(p);
	}
	return plans;
}

namespace {

// What must hold between any two calls: both lists well linked and partitioning the slots, the
// counters matching the marks, the reference window on the oldest and newest held buffers, and the
// DPB holding each listed id once.
std::string broken_invariant(const TDpb &d, const std::array<int, 256> &holds)
{
	int iPics = 0;
	int32_t iPrevPOC = INT32_MIN;
	int iRefs = 0;
	uint8_t pPrev = AL_DPB_NO_SLOT;
	for (uint8_t p = d.pFirstPicPtr; p != AL_DPB_NO_SLOT; p = d.PicPool[p].pNextPtr) {
		const TDpbPicture &pic = d.PicPool[p];
		// Pictures must come in rising POC order, equal POCs allowed. The count also ends the walk
		// if the links form a loop.
		if (pic.pPrevPtr != pPrev || pic.iPOC < iPrevPOC || ++iPics > AL_DPB_NUM_PIC)
			return "picture list";
		if (pic.pBuf >= AL_DPB_NUM_BUF || d.BufPool[pic.pBuf].pPic[0] != p)
			return "picture without its buffer";
		iRefs += pic.bUsedForReference;
		iPrevPOC = pic.iPOC;
		pPrev = p;
	}
	// Listed and free slots together must make up the whole pool, so a lost slot shows here.
	if (pPrev != d.pLastPicPtr || iPics + d.iNumFreePic != AL_DPB_NUM_PIC)
		return "picture slots";
	if (iRefs != d.iNumRefPics || d.iNumRefPics < 0)
		return "reference count";
	int iBufs = 0;
	uint8_t pFirstHeld = AL_DPB_NO_SLOT, pLastHeld = AL_DPB_NO_SLOT;
	std::array<int, 256> listed{};
	pPrev = AL_DPB_NO_SLOT;
	for (uint8_t b = d.pFirstBufPtr; b != AL_DPB_NO_SLOT; b = d.BufPool[b].pNextPtr) {
		const TDpbBuffer &buf = d.BufPool[b];
		if (buf.pPrevPtr != pPrev || ++iBufs > AL_DPB_NUM_BUF ||
		    buf.pPic[0] == AL_DPB_NO_SLOT)
			return "buffer list";
		const TDpbPicture &pic = d.PicPool[buf.pPic[0]];
		// Any one of the three marks makes a buffer held; the window must run from the first such
		// buffer to the last.
		if (pic.bUsedForReference || pic.bLongTerm || pic.bKept) {
			if (pFirstHeld == AL_DPB_NO_SLOT)
				pFirstHeld = b;
			pLastHeld = b;
		}
		listed[buf.uBufId]++;
		pPrev = b;
	}
	if (pPrev != d.pLastBufPtr || iBufs != d.iNumBufInList ||
	    iBufs + d.iNumFreeBuf != d.iBufLimit + 1)
		return "buffer slots";
	if (d.pFirstRefBufPtr != pFirstHeld || d.pLastRefBufPtr != pLastHeld)
		return "reference window";
	// Compares the count of each id from 0 to 255, so both a hold without a listed buffer and a
	// listed buffer without a hold are found.
	if (listed != holds)
		return "buffer ids held";
	return "";
}

// Runs one script once. lim is declared before the DPB and the models because their constructors
// take their sizes from it. Both models are built, but only the one for the script's codec is
// used. The script is held by reference and has to outlive the player.
class Player {
public:
	Player(const Script &script, Mutation mutation, int iExtraBuffers,
	       std::vector<PlannedPicture> plans, int iMaxRef)
	        : script(script), plans(std::move(plans)), mutation(mutation),
	          lim(limits_of(script, iExtraBuffers, iMaxRef)),
	          h(script.eCodec, lim.iBufLimit, lim.iMaxRef),
	          avc(script.iLog2MaxFrameNum, script.iLog2MaxPocLsb, lim.iMaxRef,
	              lim.iBufLimit - 1),
	          hevc(script.iLog2MaxPocLsb, lim.iBufLimit, lim.iBufLimit - 1)
	{}

	std::string run();

private:
	std::string picture(size_t n);
	std::vector<int32_t> held_pocs();
	uint8_t free_id();

	const Script &script;
	std::vector<PlannedPicture> plans;
	Mutation mutation;
	Limits lim;
	DpbHarness h;
	AvcModel avc;
	HevcModel hevc;
};

std::vector<int32_t> Player::held_pocs()
{
	// The probe only serves to ask the DPB which references it has; sorting makes the answer
	// comparable with the model's.
	TPictureInfo probe = DpbHarness::picture(AL_PICT_TYPE_P, 0, 0);
	std::vector<int32_t> pocs = h.avail_pocs(probe);
	std::sort(pocs.begin(), pocs.end());
	return pocs;
}

uint8_t Player::free_id()
{
	// Takes the lowest of 20 ids without a hold, so ids are reused as soon as the DPB lets go of
	// them.
	for (int id = 0; id < 20; id++)
		if (h.holds[id] == 0)
			return uint8_t(id);
	return AL_DPB_NO_SLOT;
}

std::string Player::picture(size_t n)
{
	const ScriptPicture &s = script.pictures[n];
	bool bAvc = script.eCodec == AL_DPB_CODEC_AVC;
	PlannedPicture planned = plans[n];
	TPictureInfo &pict = planned.pict;
	TRefPicSet &set = planned.set;
	RefQuery q;
	std::copy(planned.wanted, planned.wanted + AL_REF_NUM_ENTRIES, q.refs.RefPic);

	std::ostringstream where;
	where << script.name << ": picture " << n << " (POC " << s.iPOC << "): ";
	TAvailRefs avail{};
	AL_DPB_GetAvailRef(&h.dpb, &pict, &avail);
	// AVC names a single frame to remove, which goes into the header as a command. HEVC applies
	// the complete set at once, and -1 tells header_of that there is no such command.
	if (bAvc) {
		q.refs.iMMCORemoveFrameNum = AL_DPB_AVC_CheckMMCO(&h.dpb, &pict, &set);
	} else {
		q.refs.iMMCORemoveFrameNum = -1;
		AL_DPB_HEVC_ApplyRefSet(&h.dpb, &set);
	}
	std::string broken = broken_invariant(h.dpb, h.holds);
	if (!broken.empty())
		return where.str() + "after the reference set: " + broken;
	if (bAvc)
		AL_DPB_AVC_GetRefInfo(&h.dpb, &pict, &q.refs, &q.info);
	else
		AL_DPB_HEVC_GetRefInfo(&h.dpb, &pict, &q.refs, &q.info, s.eType != AL_PICT_TYPE_I);
	// These counts must be set before header_of, which reads them to know how many HEVC list
	// entries to take.
	q.refs.uNumRefIdxL0 = uint8_t(q.l0.iNumRef);
	q.refs.uNumRefIdxL1 = uint8_t(q.l1.iNumRef);

	// The model gets nothing but these header values, so an error in the commands or deltas shows
	// up as different lists or marks.
	HeaderValues hdr = header_of(script, pict, q.refs);
	ModelLists lists = bAvc ? avc.decode(hdr) : hevc.decode(hdr);
	if (!lists.error.empty())
		return where.str() + lists.error;
	if ((bAvc ? avc.iCurPOC : hevc.iCurPOC) != s.iPOC)
		return where.str() + "POC decodes differently";
	// HEVC marks are compared before the insertion, because the reference set takes effect ahead
	// of the picture. AVC marks change when the picture is stored and are compared at the end.
	if (!bAvc) {
		std::vector<int32_t> model = hevc.reference_pocs();
		if (held_pocs() != model)
			return where.str() + "marking " + describe(held_pocs()) + "vs " +
			       describe(model);
	}
	if (s.eType != AL_PICT_TYPE_I) {
		if (q.l0_pocs() != lists.l0)
			return where.str() + "L0 " + describe(q.l0_pocs()) + "vs " +
			       describe(lists.l0);
		if (s.eType == AL_PICT_TYPE_B && q.l1_pocs() != lists.l1)
			return where.str() + "L1 " + describe(q.l1_pocs()) + "vs " +
			       describe(lists.l1);
		int32_t iL0 = s.iL0, iL1 = s.iL1;
		// Swaps what the check expects, not what the DPB was asked for, so a picture with two
		// different references fails and proves that the check can fail.
		if (mutation == Mutation::kSwapWantedPocs)
			std::swap(iL0, iL1);
		// A P picture has only L0, so its second reference is looked up there as well.
		const std::vector<int32_t> &l1 = s.eType == AL_PICT_TYPE_B ? lists.l1 : lists.l0;
		// The index is checked against the list size before it is used to read from the list.
		if (iL0 != kNoRef &&
		    (q.info.tL0.uIdx >= lists.l0.size() || lists.l0[q.info.tL0.uIdx] != iL0))
			return where.str() + "wanted L0 index";
		if (iL1 != kNoRef && (q.info.tL1.uIdx >= l1.size() || l1[q.info.tL1.uIdx] != iL1))
			return where.str() + "wanted L1 index";
		// In AVC the co-located picture is the first of L1 for B pictures and the first of L0
		// otherwise; HEVC chooses the list by a flag.
		bool bFromL0 = bAvc ? s.eType != AL_PICT_TYPE_B : q.refs.bColFromL0;
		const std::vector<int32_t> &col = bFromL0 ? lists.l0 : lists.l1;
		if (col.empty() || q.info.tCol.iPOC != col[0])
			return where.str() + "co-located picture";
	}

	uint8_t uId = free_id();
	// Stands for the encoder's own hold while the picture is handed over. Once it is dropped, the
	// remaining counts must be the DPB's alone, as broken_invariant requires.
	h.holds[uId]++;
	AL_DPB_Insert(&h.dpb, &pict, uId);
	h.holds[uId]--;
	broken = broken_invariant(h.dpb, h.holds);
	if (!broken.empty())
		return where.str() + "after the insertion: " + broken;
	if (bAvc) {
		avc.store(hdr);
		if (!avc.error.empty())
			return where.str() + avc.error;
		if (held_pocs() != avc.reference_pocs())
			return where.str() + "marking " + describe(held_pocs()) + "vs " +
			       describe(avc.reference_pocs());
	} else {
		hevc.store(hdr);
	}
	return "";
}

std::string Player::run()
{
	for (size_t n = 0; n < script.pictures.size(); n++) {
		std::string failure = picture(n);
		if (!failure.empty())
			return failure;
	}
	// Pushes out the pictures still waiting, so that the whole output order can be compared with
	// the model's, flushed in the same way.
	AL_DPB_Flush(&h.dpb, 1000);
	std::string broken = broken_invariant(h.dpb, h.holds);
	if (!broken.empty())
		return script.name + ": after the flush: " + broken;
	std::vector<int32_t> model;
	if (script.eCodec == AL_DPB_CODEC_AVC) {
		avc.flush();
		model = avc.outputs;
	} else {
		hevc.flush();
		model = hevc.outputs;
	}
	if (h.output_pocs() != model)
		return script.name + ": output " + describe(h.output_pocs()) + "vs " +
		       describe(model);
	// After the flush nothing may keep a buffer, so a count other than 0 is a missing or an extra
	// release.
	for (int id = 0; id < 256; id++)
		if (h.holds[id] != 0)
			return script.name + ": buffer id still held";
	return "";
}

} // namespace

std::string play(const Script &script, Mutation mutation, int iExtraBuffers)
{
	// The 0 has the reference limit worked out from the script.
	Player player(script, mutation, iExtraBuffers, plan(script), 0);
	return player.run();
}

std::string play(const Script &script, const std::vector<PlannedPicture> &plans, int iMaxRef,
                 int iExtraBuffers)
{
	// Takes the caller's plans in place of plan's, with IMAXREF as the declared limit; 0 would
	// have it worked out from the script.
	Player player(script, Mutation::kNone, iExtraBuffers, plans, iMaxRef);
	return player.run();
}

std::vector<ScriptPicture> ippp(int iCount, bool bTwoRefs)
{
	std::vector<ScriptPicture> pictures{{AL_PICT_TYPE_I, 0, true, true}};
	for (int i = 1; i < iCount; i++) {
		// POCs go up in steps of two. With four pictures and two references, the last P has POC 6
		// and refers to 4 and 2.
		ScriptPicture p{AL_PICT_TYPE_P, 2 * i};
		p.iL0 = 2 * (i - 1);
		if (bTwoRefs && i >= 2)
			p.iL1 = 2 * (i - 2);
		pictures.push_back(p);
	}
	return pictures;
}

std::vector<ScriptPicture> ibbp(int iCount, int iNumB)
{
	std::vector<ScriptPicture> pictures{{AL_PICT_TYPE_I, 0, true, true}};
	int iStep = iNumB + 1;
	// Each P comes before the B pictures shown ahead of it, since they refer to it: ibbp(4, 2)
	// gives POCs 0, 6, 2, 4. A group that does not fit within ICOUNT is left out, so ibbp(6, 2)
	// gives the same.
	for (int a = iStep; a < iCount; a += iStep) {
		ScriptPicture p{AL_PICT_TYPE_P, 2 * a};
		p.iL0 = 2 * (a - iStep);
		pictures.push_back(p);
		for (int b = a - iStep + 1; b < a; b++) {
			ScriptPicture bp{AL_PICT_TYPE_B, 2 * b, false};
			bp.iL0 = 2 * (a - iStep);
			bp.iL1 = 2 * a;
			pictures.push_back(bp);
		}
	}
	return pictures;
}

namespace {

// The middle picture of (lo, hi), then each half; the lowest level is not a reference.
void pyramid_level(int lo, int hi, std::vector<ScriptPicture> &pictures)
{
	if (hi - lo < 2)
		return;
	int mid = (lo + hi) / 2;
	// A span of 2 has nothing left to split, so its middle picture is no reference. Between
	// pictures 0 and 4, the middle one (POC 4) is a reference, then POCs 2 and 6 are not.
	ScriptPicture b{AL_PICT_TYPE_B, 2 * mid, hi - lo > 2};
	b.iL0 = 2 * lo;
	b.iL1 = 2 * hi;
	pictures.push_back(b);
	pyramid_level(lo, mid, pictures);
	pyramid_level(mid, hi, pictures);
}

} // namespace

std::vector<ScriptPicture> pyramid(int iGops, int iNumB)
{
	std::vector<ScriptPicture> pictures{{AL_PICT_TYPE_I, 0, true, true}};
	int iStep = iNumB + 1;
	for (int g = 0; g < iGops; g++) {
		ScriptPicture p{AL_PICT_TYPE_P, 2 * (g + 1) * iStep};
		p.iL0 = 2 * g * iStep;
		pictures.push_back(p);
		pyramid_level(g * iStep, (g + 1) * iStep, pictures);
	}
	return pictures;
}

} // namespace alcodec::test

namespace alcodec::test {

Script random_script(uint32_t uSeed)
{
	// The seed decides every choice below, so a failing script can be made again from the number
	// in its name.
	std::mt19937 rng(uSeed);
	auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
	Script script;
	script.name = "random " + std::to_string(uSeed);
	script.eCodec = pick(0, 1) ? AL_DPB_CODEC_HEVC : AL_DPB_CODEC_AVC;
	// With 4 bits a long segment wraps: the last of 24 P-coded pictures has frame number 23, sent
	// as 7.
	script.iLog2MaxFrameNum = pick(4, 8);
	script.iLog2MaxPocLsb = pick(6, 10);
	// Every segment opens with an IDR at POC 0, so a script of several segments repeats POCs.
	for (int iSegments = pick(1, 3); iSegments > 0; iSegments--) {
		std::vector<ScriptPicture> segment;
		switch (pick(0, 2)) {
		case 0:
			segment = ippp(pick(2, 24), pick(0, 1));
			break;
		case 1:
			segment = ibbp(pick(2, 24), pick(1, 3));
			break;
		default:
			segment = pyramid(pick(1, 3), pick(0, 1) ? 3 : 7);
			break;
		}
		// Some P pictures reach further back for their second reference.
		std::vector<int32_t> refs;
		for (ScriptPicture &p : segment) {
			// The draw leaves out the newest entry: from {0, 2, 4} it takes 0 or 2. At least two
			// entries are needed for that.
			if (p.eType == AL_PICT_TYPE_P && p.iL1 == kNoRef && refs.size() >= 2 &&
			    pick(0, 3) == 0)
				p.iL1 = refs[size_t(pick(0, int(refs.size()) - 2))];
			if (p.bRef)
				refs.push_back(p.iPOC);
			// Keeps the last four references only, which limits how far back a second reference
			// reaches.
			if (refs.size() > 4)
				refs.erase(refs.begin());
		}
		script.pictures.insert(script.pictures.end(), segment.begin(), segment.end());
	}
	return script;
}

} // namespace alcodec::test
