/*
 * Derives reference lists, reference marking and output order from slice-header values, as an AVC
 * or HEVC decoder would. For each picture decode() must run before store(): it computes iCurPOC,
 * which store() records, and builds the lists from the pictures stored earlier. AVC changes its
 * marking and makes room in store(), while HEVC does both in decode() from the reference set.
 * Output POCs gather in outputs, and flush() empties the buffer at the end.
 */
#include "tests/vov/video/alcodec/support/ref_rule_model.h"

#include <algorithm>

namespace alcodec::test {

namespace {

// Picks the MSB that puts the new POC nearest the previous one. With iMaxLsb 16, LSB 2 after 14
// has wrapped forward (12 >= 8), so MSB 0 becomes 16 and the POC 18; LSB 15 after 1 belongs to the
// cycle before, so MSB 16 becomes 0 and the POC 15.
int32_t poc_msb(int32_t iLsb, int32_t iPrevLsb, int32_t iPrevMsb, int32_t iMaxLsb)
{
	if (iLsb < iPrevLsb && iPrevLsb - iLsb >= iMaxLsb / 2)
		return iPrevMsb + iMaxLsb;
	if (iLsb > iPrevLsb && iLsb - iPrevLsb > iMaxLsb / 2)
		return iPrevMsb - iMaxLsb;
	return iPrevMsb;
}

bool waits(const ModelPicture &p)
{
	return p.bNeededForOutput;
}

bool is_ref(const ModelPicture &p)
{
	return p.bShortTerm || p.bLongTerm;
}

// Outputs the smallest POC waiting and empties its buffer when nothing else holds it.
void bump_dpb(std::vector<ModelPicture> &dpb, std::vector<int32_t> &outputs)
{
	// Waiting pictures order before the others, so the minimum is one that waits unless none does,
	// which the next check catches.
	auto it = std::min_element(dpb.begin(), dpb.end(), [](auto &a, auto &b) {
		if (waits(a) != waits(b))
			return waits(a);
		return a.iPOC < b.iPOC;
	});
	if (it == dpb.end() || !waits(*it))
		return;
	outputs.push_back(it->iPOC);
	it->bNeededForOutput = false;
	if (!is_ref(*it))
		dpb.erase(it);
}

// False means nothing was waiting, so callers looping for a free buffer must stop or they would
// spin forever.
bool bump_progresses(std::vector<ModelPicture> &dpb, std::vector<int32_t> &outputs)
{
	size_t iSize = dpb.size(), iOutputs = outputs.size();
	bump_dpb(dpb, outputs);
	return dpb.size() != iSize || outputs.size() != iOutputs;
}

void drop_unneeded(std::vector<ModelPicture> &dpb)
{
	std::erase_if(dpb, [](const ModelPicture &p) { return !waits(p) && !is_ref(p); });
}

std::vector<int32_t> refs_of(const std::vector<ModelPicture> &dpb)
{
	std::vector<int32_t> pocs;
	for (const ModelPicture &p : dpb)
		if (is_ref(p))
			pocs.push_back(p.iPOC);
	std::sort(pocs.begin(), pocs.end());
	return pocs;
}

} // namespace

AvcModel::AvcModel(int iLog2MaxFrameNum, int iLog2MaxPocLsb, int iNumRefFrames, int iDpbFrames)
        : iMaxFrameNum(1 << iLog2MaxFrameNum), iMaxPocLsb(1 << iLog2MaxPocLsb),
          iNumRefFrames(iNumRefFrames), iDpbFrames(iDpbFrames)
{}

// A frame number above the current one dates from before the wrap: with iMaxFrameNum 16 and
// current 2, frame 15 becomes -1 and sorts as older than 0.
int32_t AvcModel::pic_num(const ModelPicture &p, int32_t iCurFrameNum) const
{
	return p.iFrameNum > iCurFrameNum ? p.iFrameNum - iMaxFrameNum : p.iFrameNum;
}

ModelLists AvcModel::decode(const HeaderValues &hdr)
{
	if (hdr.bIdr) {
		iPrevPocMsb = 0;
		iPrevPocLsb = 0;
	}
	int32_t iMsb = poc_msb(hdr.iPocLsb, iPrevPocLsb, iPrevPocMsb, iMaxPocLsb);
	iCurPOC = iMsb + hdr.iPocLsb;
	if (hdr.bRef) {
		iPrevPocMsb = iMsb;
		iPrevPocLsb = hdr.iPocLsb;
	}
	ModelLists lists;
	if (hdr.bIdr)
		return lists;
	const int32_t iCurPicNum = hdr.iFrameNum;
	std::vector<const ModelPicture *> st, lt;
	for (const ModelPicture &p : dpb) {
		if (p.bShortTerm)
			st.push_back(&p);
		if (p.bLongTerm)
			lt.push_back(&p);
	}
	std::vector<const ModelPicture *> init[2];
	if (!hdr.bB) {
		std::sort(st.begin(), st.end(), [&](auto a, auto b) {
			return pic_num(*a, iCurPicNum) > pic_num(*b, iCurPicNum);
		});
		init[0] = st;
	} else {
		// For POC 4 with references 0, 2 and 8, list 0 starts as 2, 0, 8 and list 1 as 8, 2, 0.
		std::vector<const ModelPicture *> before, after;
		for (auto p : st)
			(p->iPOC < iCurPOC ? before : after).push_back(p);
		std::sort(before.begin(), before.end(),
		          [](auto a, auto b) { return a->iPOC > b->iPOC; });
		std::sort(after.begin(), after.end(),
		          [](auto a, auto b) { return a->iPOC < b->iPOC; });
		init[0] = before;
		init[0].insert(init[0].end(), after.begin(), after.end());
		init[1] = after;
		init[1].insert(init[1].end(), before.begin(), before.end());
	}
	// One long-term index (0) at most, so the long-term order needs no sort.
	for (int x = 0; x < (hdr.bB ? 2 : 1); x++)
		init[x].insert(init[x].end(), lt.begin(), lt.end());
	// Happens when all short-term references lie on one side of the picture; the comparison needs
	// the whole lists, before they are cut to the active count.
	if (hdr.bB && init[1].size() > 1 && init[0] == init[1])
		std::swap(init[1][0], init[1][1]);

	for (int x = 0; x < (hdr.bB ? 2 : 1); x++) {
		size_t n = size_t(hdr.iNumRefIdx[x]);
		std::vector<const ModelPicture *> list = init[x];
		// Null padding marks entries without a picture, and the spare slot takes the overflow of
		// an insertion.
		list.resize(std::max(list.size(), n) + 1, nullptr);
		// Carries over from one command to the next, since each difference is relative to the
		// number before it.
		int32_t iPred = iCurPicNum;
		int i = 0;
		for (auto [idc, value] :
		     hdr.bModif[x] ? hdr.cmds[x] : std::vector<std::pair<int, int>>{}) {
			const ModelPicture *pTarget = nullptr;
			if (idc == 0 || idc == 1) {
				// With iMaxFrameNum 16 and current 2, idc 0 and value 3 give -2, wrapped to 14; as
				// 14 exceeds 2 the picture number is -2, which is what pic_num() returns for frame
				// 14.
				int32_t iNoWrap =
				        idc == 0 ? iPred - (value + 1) : iPred + (value + 1);
				if (iNoWrap < 0)
					iNoWrap += iMaxFrameNum;
				if (iNoWrap >= iMaxFrameNum)
					iNoWrap -= iMaxFrameNum;
				iPred = iNoWrap;
				int32_t iPicNum =
				        iNoWrap > iCurPicNum ? iNoWrap - iMaxFrameNum : iNoWrap;
				for (auto p : st)
					if (pic_num(*p, iCurPicNum) == iPicNum)
						pTarget = p;
			} else if (idc == 2) {
				if (value == 0 && !lt.empty())
					pTarget = lt[0];
			}
			if (!pTarget) {
				lists.error = "modification names no reference picture";
				return lists;
			}
			list.insert(list.begin() + i, pTarget);
			// Removes the target's later copy, or the last slot when there is none, so the length
			// stays constant: C put before A, B, C, null gives C, A, B, null.
			list.erase(std::find(list.begin() + i + 1, list.end(), pTarget) ==
			                           list.end()
			                   ? list.end() - 1
			                   : std::find(list.begin() + i + 1, list.end(), pTarget));
			i++;
		}
		list.resize(n);
		std::vector<int32_t> &out = x == 0 ? lists.l0 : lists.l1;
		for (auto p : list) {
			if (!p) {
				lists.error = "list entry without reference picture";
				return lists;
			}
			out.push_back(p->iPOC);
		}
	}
	return lists;
}

void AvcModel::store(const HeaderValues &hdr)
{
	if (hdr.bIdr) {
		while (std::any_of(dpb.begin(), dpb.end(), waits))
			bump_dpb(dpb, outputs);
		dpb.clear();
	} else if (hdr.bRef) {
		// Explicit marking replaces the sliding window below. Frame number 5 with a coded
		// difference of 1 unmarks picture number 3.
		if (hdr.iMmcoDiffOfPicNumsMinus1 >= 0 || hdr.bLongTermReference) {
			int32_t iPicNumX = hdr.iFrameNum - (hdr.iMmcoDiffOfPicNumsMinus1 + 1);
			for (ModelPicture &p : dpb) {
				if (hdr.iMmcoDiffOfPicNumsMinus1 >= 0 && p.bShortTerm &&
				    pic_num(p, hdr.iFrameNum) == iPicNumX)
					p.bShortTerm = false;
				// MMCO 6 with index 0 takes the index from its previous holder.
				if (hdr.bLongTermReference && p.bLongTerm)
					p.bLongTerm = false;
			}
		} else {
			// Sliding window: at the limit, the short-term picture with the lowest picture number
			// loses its mark; long-term ones are passed over.
			auto count = std::count_if(dpb.begin(), dpb.end(), is_ref);
			if (count >= std::max(iNumRefFrames, 1)) {
				ModelPicture *pOldest = nullptr;
				for (ModelPicture &p : dpb)
					if (p.bShortTerm &&
					    (!pOldest || pic_num(p, hdr.iFrameNum) <
					                         pic_num(*pOldest, hdr.iFrameNum)))
						pOldest = &p;
				if (pOldest)
					pOldest->bShortTerm = false;
			}
		}
	}
	// The current picture is not in the buffer yet, hence the extra 1.
	if (std::count_if(dpb.begin(), dpb.end(), is_ref) + (hdr.bRef ? 1 : 0) > iNumRefFrames)
		error = "more references than max_num_ref_frames";
	drop_unneeded(dpb);
	ModelPicture cur{iCurPOC, hdr.iFrameNum, hdr.bRef && !hdr.bLongTermReference,
	                 hdr.bRef && hdr.bLongTermReference, true};
	// A non-reference picture preceding all waiting ones is output directly and never stored.
	// Otherwise a waiting picture with a lower POC exists, so each bump outputs something and the
	// loop ends.
	if (!hdr.bRef) {
		while (int(dpb.size()) >= iDpbFrames) {
			bool bLowest =
			        std::none_of(dpb.begin(), dpb.end(), [&](const ModelPicture &p) {
				        return waits(p) && p.iPOC < cur.iPOC;
			        });
			if (bLowest) {
				outputs.push_back(cur.iPOC);
				return;
			}
			bump();
		}
	} else {
		// A reference picture has to be stored. One bump may free nothing, as an output picture
		// still used for reference stays.
		while (int(dpb.size()) >= iDpbFrames) {
			if (!bump_progresses(dpb, outputs)) {
				error = "decoded picture buffer full of references";
				return;
			}
		}
	}
	dpb.push_back(cur);
}

void AvcModel::bump()
{
	bump_dpb(dpb, outputs);
}

void AvcModel::flush()
{
	while (std::any_of(dpb.begin(), dpb.end(), waits))
		bump();
	dpb.clear();
}

std::vector<int32_t> AvcModel::reference_pocs() const
{
	return refs_of(dpb);
}

HevcModel::HevcModel(int iLog2MaxPocLsb, int iDpbPictures, int iMaxReorder)
        : iMaxPocLsb(1 << iLog2MaxPocLsb), iDpbPictures(iDpbPictures), iMaxReorder(iMaxReorder)
{}

void HevcModel::bump()
{
	bump_dpb(dpb, outputs);
}

ModelLists HevcModel::decode(const HeaderValues &hdr)
{
	// Splits the previous POC by mask: 18 with iMaxPocLsb 16 gives LSB 2 and MSB 16.
	int32_t iPrevLsb = iPrevTid0Poc & (iMaxPocLsb - 1);
	int32_t iPrevMsb = iPrevTid0Poc - iPrevLsb;
	iCurPOC = hdr.bIdr ? hdr.iPocLsb
	                   : poc_msb(hdr.iPocLsb, iPrevLsb, iPrevMsb, iMaxPocLsb) + hdr.iPocLsb;
	if (hdr.bIdr)
		iCurPOC = 0;
	// A sub-layer non-reference picture does not move the POC origin.
	if (hdr.bRef)
		iPrevTid0Poc = iCurPOC;

	ModelLists lists;
	std::vector<int32_t> before, after, ltCurr;
	std::vector<ModelPicture *> keep;
	// Finds only pictures still marked, so one dropped from an earlier set cannot come back.
	auto find = [&](int32_t iPOC) -> ModelPicture * {
		for (ModelPicture &p : dpb)
			if (is_ref(p) && p.iPOC == iPOC)
				return &p;
		return nullptr;
	};
	for (auto [delta, used] : hdr.stRps) {
		ModelPicture *p = find(iCurPOC + delta);
		if (!p) {
			lists.error = "reference set names a missing picture";
			return lists;
		}
		// Unused entries stay marked for later pictures but do not enter this picture's lists.
		keep.push_back(p);
		if (used)
			(delta < 0 ? before : after).push_back(p->iPOC);
	}
	for (auto [delta, used] : hdr.ltRps) {
		ModelPicture *p = find(iCurPOC + delta);
		if (!p) {
			lists.error = "reference set names a missing long-term picture";
			return lists;
		}
		keep.push_back(p);
		if (used)
			ltCurr.push_back(p->iPOC);
	}
	// Marks are rewritten before anything is removed, because keep points into dpb and removal
	// would invalidate it.
	for (ModelPicture &p : dpb) {
		bool bListed = std::find(keep.begin(), keep.end(), &p) != keep.end();
		bool bLongTerm = false;
		for (auto [delta, used] : hdr.ltRps)
			bLongTerm |= p.iPOC == iCurPOC + delta;
		p.bLongTerm = bListed && bLongTerm;
		p.bShortTerm = bListed && !bLongTerm;
	}
	if (hdr.bIdr) {
		while (std::any_of(dpb.begin(), dpb.end(), waits))
			bump();
		dpb.clear();
	} else {
		drop_unneeded(dpb);
		auto waiting = [&] { return std::count_if(dpb.begin(), dpb.end(), waits); };
		// Leaves a free place for the current picture, which store() appends without checking the
		// capacity.
		while (waiting() > iMaxReorder || int(dpb.size()) >= iDpbPictures) {
			if (!bump_progresses(dpb, outputs)) {
				lists.error = "decoded picture buffer full of references";
				return lists;
			}
		}
	}
	// Nearest POC first on either side.
	std::sort(before.begin(), before.end(), std::greater<>());
	std::sort(after.begin(), after.end());
	std::vector<int32_t> temp[2];
	temp[0] = before;
	temp[0].insert(temp[0].end(), after.begin(), after.end());
	temp[0].insert(temp[0].end(), ltCurr.begin(), ltCurr.end());
	temp[1] = after;
	temp[1].insert(temp[1].end(), before.begin(), before.end());
	temp[1].insert(temp[1].end(), ltCurr.begin(), ltCurr.end());
	if (hdr.bIdr)
		return lists;
	for (int x = 0; x < (hdr.bB ? 2 : 1); x++) {
		int n = hdr.iNumRefIdx[x];
		if (temp[x].empty()) {
			if (n > 0)
				lists.error = "inter picture without references in its set";
			continue;
		}
		// RefPicListTemp repeats the set up to the number of active entries.
		std::vector<int32_t> cyc;
		// Entries 8, 4 with three active become 8, 4, 8. A set longer than n is kept whole, so
		// list_entry can select beyond the first n.
		while (int(cyc.size()) < std::max<int>(n, int(temp[x].size())))
			cyc.push_back(temp[x][cyc.size() % temp[x].size()]);
		std::vector<int32_t> &out = x == 0 ? lists.l0 : lists.l1;
		for (int i = 0; i < n; i++) {
			int j = i;
			if (hdr.bModif[x]) {
				if (i >= int(hdr.cmds[x].size()) ||
				    hdr.cmds[x][i].first >= int(cyc.size())) {
					lists.error = "list_entry out of range";
					return lists;
				}
				j = hdr.cmds[x][i].first;
			}
			out.push_back(cyc[j]);
		}
	}
	return lists;
}

void HevcModel::store(const HeaderValues &hdr)
{
	dpb.push_back({iCurPOC, 0, hdr.bRef, false, true});
	// The current picture counts as waiting here, so with iMaxReorder 0 it is output at once.
	while (std::count_if(dpb.begin(), dpb.end(), waits) > iMaxReorder)
		bump();
}

void HevcModel::flush()
{
	while (std::any_of(dpb.begin(), dpb.end(), waits))
		bump();
	dpb.clear();
}

std::vector<int32_t> HevcModel::reference_pocs() const
{
	return refs_of(dpb);
}

} // namespace alcodec::test
