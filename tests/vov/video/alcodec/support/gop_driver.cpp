/*
 * Drives a GOP manager through the calls of an encoding run and then checks what it decided.
 * run_gop sets up a manager and gives it to a Driver, which repeats code_one: peek at the next
 * picture, take sources until its own has arrived, commit, select references, perhaps skip, update
 * and end. uTaken counts sources handed over and uCoded pictures finished; their difference is the
 * backlog told to the manager. check_run tests each recorded picture's fields, then replays all of
 * them through the DPB model and finally the reference manager.
 */
#include "tests/vov/video/alcodec/support/gop_driver.h"

#include <sstream>
#include <tuple>

#include "src/vov/video/alcodec/lib_common/allocator_default.h"
#include "src/vov/video/alcodec/lib_common_enc/settings.h"
#include "src/vov/video/alcodec/lib_encode/hevc_enc_utils.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_lock.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_changes.h"
#include "tests/vov/video/alcodec/support/ref_mngr_loop.h"

namespace alcodec::test {

TGopParam gop_param(uint32_t eMode, uint16_t uGopLength, uint8_t uNumB, uint32_t uFreqIDR)
{
	TEncSettings settings;
	AL_Settings_SetDefaults(&settings);
	TGopParam gop = settings.tChParam[0].tGopParam;
	gop.eMode = eMode;
	gop.uGopLength = uGopLength;
	gop.uNumB = uNumB;
	gop.uFreqIDR = uFreqIDR;
	return gop;
}

namespace {

class Driver {
public:
	Driver(const GopSetup &setup, TGopMngr &gm) : setup(setup), gm(gm), ops(*gm.pOps) {}

	GopRun run();

private:
	void peek(TPictureInfoExt &pict)
	{
		// The lock covers this one call. Once code_one holds the lock itself, it calls the slot
		// directly instead of coming here.
		RtosLock lock(gm.Mutex);
		ops.pfnGetNextPicture(&gm, &pict);
	}
	void take_source();
	bool code_one(GopRun &run);

	const GopSetup &setup;
	TGopMngr &gm;
	const TGopMngrOps &ops;
	uint32_t uTaken = 0;
	uint32_t uCoded = 0;
	bool bEndTold = false;
};

void Driver::take_source()
{
	// Sources taken but not yet coded, without the one being taken now: 5 taken and 3 coded give
	// 2. A parameter change is applied before the requests of the same source, and uTaken moves on
	// last.
	int32_t d = int32_t(uTaken - uCoded);
	auto change = setup.changes.find(uTaken);
	if (change != setup.changes.end())
		ops.pfnSetParam(&gm, &change->second, setup.uCodec);
	auto req = setup.requests.find(uTaken);
	if (req != setup.requests.end())
		AL_ChannelMngr_ApplyGopEvents(&gm, &req->second, d);
	uTaken++;
}

bool Driver::code_one(GopRun &run)
{
	TPictureInfoExt pict;
	peek(pict);
	// The choice is read again after each source, since a change or request that came with it may
	// alter the choice. With uTaken at 1 and source 3 chosen throughout, sources 1, 2 and 3 are
	// taken.
	while (pict.tInfo.uSrcOrder >= uTaken && uTaken < setup.uNumSources) {
		take_source();
		peek(pict);
	}
	// All sources have been taken by now, yet the choice lies past the last one. The manager is
	// told the end once, with the number of sources still uncoded, and the next step asks again; a
	// second such choice is an error.
	if (pict.tInfo.uSrcOrder >= setup.uNumSources) {
		if (bEndTold) {
			run.error = "the GOP manager waits for a source after the end";
			return false;
		}
		RtosLock lock(gm.Mutex);
		ops.pfnRestartAfter(&gm, int32_t(uTaken - uCoded));
		bEndTold = true;
		return true;
	}
	RtosLock lock(gm.Mutex);
	// Asking twice without a commit between must give the same picture, field by field. The lock
	// taken above stays held until the picture has ended.
	TPictureInfoExt peeked;
	ops.pfnGetNextPicture(&gm, &peeked);
	auto fields = [](const TPictureInfoExt &p) {
		return std::tuple(p.tInfo.uSrcOrder, p.tInfo.uFlags, p.tInfo.iPOC,
		                  p.tInfo.iFrameNum, p.tInfo.eType, p.uTempId, p.uDpbOutputDelay,
		                  p.uIdrPicId);
	};
	if (fields(peeked) != fields(pict)) {
		run.error = "slot 3 answered twice differently";
		return false;
	}
	auto req = setup.requests.find(pict.tInfo.uSrcOrder);
	constexpr uint32_t kPictureRequests =
	        AL_REQ_LONG_TERM_2 | AL_REQ_LONG_TERM_4 | AL_REQ_GOP_EVENT;
	// The picture-level requests of this source are applied again after the choice. They may
	// affect what follows, but must leave the chosen source and type alone; the offsets and frame
	// record filled here are discarded.
	if (req != setup.requests.end() && (req->second.uFlags & kPictureRequests)) {
		TEncRequestInfo intra{};
		intra.uFlags = req->second.uFlags & kPictureRequests;
		TDeblockOffsets offsets{};
		TPictureInfoExt frame{};
		AL_ChannelMngr_ApplyPictureRequest(&gm, &offsets, &intra, &frame);
		TPictureInfoExt again;
		ops.pfnGetNextPicture(&gm, &again);
		if (again.tInfo.uSrcOrder != pict.tInfo.uSrcOrder ||
		    again.tInfo.eType != pict.tInfo.eType) {
			run.error = "a request after the choice changed the chosen picture";
			return false;
		}
	}
	ops.pfnCommitPicture(&gm, &pict);
	// The record is copied before the later slots receive PICT, so a skip that rewrites its type
	// shows only in bSkipped.
	CodedPicture coded{pict, {}, {}};
	TAvailRefs avail{};
	ops.pfnSelectRefs(&gm, &pict, &avail, &coded.refs, &coded.set);
	TEncHwStatus status{};
	// An empty skip function means that no picture is skipped.
	coded.bSkipped = setup.skip && setup.skip(pict);
	if (coded.bSkipped) {
		ops.pfnSkipPicture(&gm, &pict);
		if (pict.tInfo.eType != AL_PICT_TYPE_SKIP) {
			run.error = "slot 6 left the picture's type";
			return false;
		}
	}
	ops.pfnUpdate(&gm, coded.bSkipped, &pict, &status);
	ops.pfnEndPicture(&gm, &pict, 0);
	run.coded.push_back(coded);
	uCoded++;
	return true;
}

GopRun Driver::run()
{
	GopRun result;
	{
		RtosLock lock(gm.Mutex);
		// Kept in the result because check_run later sizes the DPB with it.
		result.uNumRef = ops.pfnGetNumRef(&gm, setup.uCodec);
	}
	// Every step codes a picture or tells the end once, so this bounds a run that loops.
	for (uint32_t uSteps = 0; uCoded < setup.uNumSources && uSteps <= 2 * setup.uNumSources + 2;
	     uSteps++)
		if (!code_one(result))
			return result;
	// Reached with sources left only when the step limit ended the loop, as errors from code_one
	// return earlier.
	if (uCoded < setup.uNumSources)
		result.error = "the GOP manager stopped choosing pictures";
	return result;
}

} // namespace

GopRun run_gop(const GopSetup &setup)
{
	TGopMngr gm;
	if (!AL_GopMngr_Init(&gm, AL_GetDefaultAllocator(), setup.gop.eMode, 0))
		return {{}, 0, "no GOP manager"};
	// Stream and GOP parameters go in before the first picture is asked for. The Driver keeps
	// references to SETUP and GM, so it lives only for the one run, before the manager is torn
	// down.
	gm.pOps->pfnSetStream(&gm, setup.uCodec, 0, 120, 68);
	gm.pOps->pfnSetParam(&gm, &setup.gop, setup.uCodec);
	GopRun run = Driver(setup, gm).run();
	AL_GopMngr_Deinit(&gm);
	return run;
}

std::string coding_order(const GopRun &run)
{
	std::ostringstream out;
	for (const CodedPicture &c : run.coded) {
		const TPictureInfo &info = c.pict.tInfo;
		// The order of the tests matters: an IDR picture prints "D" even if skipped, and a skipped
		// picture hides its type.
		char cType = info.uFlags & AL_PICT_INFO_IS_IDR ? 'D'
		             : c.bSkipped                      ? 'S'
		             : info.eType == AL_PICT_TYPE_I    ? 'I'
		             : info.eType == AL_PICT_TYPE_P    ? 'P'
		                                               : 'B';
		out << (out.tellp() > 0 ? " " : "") << cType << info.uSrcOrder;
	}
	return out.str();
}

namespace {

int32_t wanted(const TRefPicEntry &entry)
{
	// The mode decides whether an entry is used, because 0 is a valid POC.
	return entry.eRefMode == AL_REF_MODE_NONE ? kNoRef : entry.iPOC;
}

std::string check_record(const CodedPicture &c, uint32_t uIdrSrc)
{
	const TPictureInfoExt &p = c.pict;
	bool bIdr = p.tInfo.uFlags & AL_PICT_INFO_IS_IDR;
	if (bIdr && (p.tInfo.eType != AL_PICT_TYPE_I || p.tInfo.iFrameNum != 0))
		return "an IDR picture that is not an I picture with frame number 0";
	if (c.bSkipped && (bIdr || c.refs.RefPic[AL_REF_ENTRY_L0].eRefMode == AL_REF_MODE_NONE))
		return "a skipped picture without a reference to repeat";
	// POCs count in steps of 2 from the latest IDR: with the IDR at source 4, source 7 must have
	// POC 6. The unsigned difference wraps, so source 3 coded after that IDR would need POC -2.
	if (p.tInfo.iPOC != int32_t(2 * (p.tInfo.uSrcOrder - uIdrSrc)))
		return "a POC out of source order";
	if (p.uSpsRpsIdx != 255 || p.uRecoveryCnt != 0 || p.bForceQp)
		return "per-picture fields";
	if (p.uDpbOutputDelay % 2 != 0 || p.uDpbOutputDelay > 1u << 20)
		return "output delay";
	return "";
}

// Temporal ids within the sub-layers the parameter sets declare, and every picture above
// sub-layer 0 a temporal sub-layer access point: nothing it uses or keeps is in its sub-layer or
// above.
std::string check_sub_layer(const CodedPicture &c, int iMaxTempId,
                            std::map<int32_t, uint8_t> &temp_ids)
{
	const TPictureInfoExt &p = c.pict;
	// POCs start again at an IDR, so an older entry under the same POC would answer for the wrong
	// picture.
	if (p.tInfo.uFlags & AL_PICT_INFO_IS_IDR)
		temp_ids.clear();
	if (p.uTempId > iMaxTempId)
		return "temporal id above the declared sub-layers";
	if (p.tInfo.eType != AL_PICT_TYPE_B && p.uTempId != 0)
		return "a P or I picture above sub-layer 0";
	for (int e : {0, 1, 3, 4, 5}) {
		const TRefPicEntry &entry = c.refs.RefPic[e];
		if (entry.eRefMode == AL_REF_MODE_NONE || p.uTempId == 0)
			continue;
		// A picture with temporal id 2 may use ids 0 and 1 but not 2. A reference whose POC was
		// not recorded since the last IDR fails too.
		auto it = temp_ids.find(entry.iPOC);
		if (it == temp_ids.end() || it->second >= p.uTempId)
			return "not a sub-layer access point";
	}
	temp_ids[p.tInfo.iPOC] = p.uTempId;
	return "";
}

// A HEVC slice header names a long-term reference by the low bits of its POC: it stays within
// half their smallest range. Only a reference is long-term.
std::string check_long_term(const CodedPicture &c, uint32_t uCodec)
{
	const TPictureInfo &info = c.pict.tInfo;
	if (info.iLongTerm == 1 && !(info.uFlags & AL_PICT_INFO_IS_REF))
		return "a long-term picture that is no reference";
	for (int e : {0, 1, 3, 4, 5}) {
		const TRefPicEntry &entry = c.refs.RefPic[e];
		// At POC 600 a long-term reference with POC 90 passes, at distance 510, while POC 88 fails
		// at 512.
		if (uCodec == AL_CODEC_HEVC && entry.eRefMode == AL_REF_MODE_LONG_TERM &&
		    info.iPOC - entry.iPOC >= 512)
			return "a long-term reference beyond half the POC LSB range";
	}
	return "";
}

} // namespace

std::string check_run(const GopSetup &setup, const GopRun &run)
{
	if (!run.error.empty())
		return run.error;
	std::vector<int> count(setup.uNumSources);
	Script script;
	script.name = coding_order(run).substr(0, 60);
	script.eCodec = setup.uCodec == AL_CODEC_HEVC ? AL_DPB_CODEC_HEVC : AL_DPB_CODEC_AVC;
	std::vector<PlannedPicture> plans;
	uint32_t uIdrSrc = 0;
	TEncChanParam ch{};
	ch.tGopParam = setup.gop;
	// The highest temporal id allowed follows from setup.gop alone; parameters in setup.changes do
	// not move it.
	int iMaxTempId = AL_HEVC_GetNumTemporalLayers(&ch) - 1;
	std::map<int32_t, uint8_t> temp_ids;
	for (size_t n = 0; n < run.coded.size(); n++) {
		const CodedPicture &c = run.coded[n];
		const TPictureInfo &info = c.pict.tInfo;
		// The range test comes first, so the count is never indexed past its end.
		if (info.uSrcOrder >= setup.uNumSources || count[info.uSrcOrder]++ > 0)
			return "source " + std::to_string(info.uSrcOrder) + " coded twice";
		// Updated before check_record, so an IDR picture is measured from itself and must have POC
		// 0.
		if (info.uFlags & AL_PICT_INFO_IS_IDR)
			uIdrSrc = info.uSrcOrder;
		std::string broken = check_record(c, uIdrSrc);
		if (broken.empty())
			broken = check_sub_layer(c, iMaxTempId, temp_ids);
		if (broken.empty())
			broken = check_long_term(c, setup.uCodec);
		if (!broken.empty())
			return "picture " + std::to_string(n) + ": " + broken;
		// The script and the plans grow together, so entry n of both describes the same picture,
		// with the type it had before any skip.
		ScriptPicture s{info.eType,
		                info.iPOC,
		                bool(info.uFlags & AL_PICT_INFO_IS_REF),
		                bool(info.uFlags & AL_PICT_INFO_IS_IDR),
		                info.iLongTerm == 1,
		                wanted(c.refs.RefPic[AL_REF_ENTRY_L0]),
		                wanted(c.refs.RefPic[AL_REF_ENTRY_L1])};
		script.pictures.push_back(s);
		PlannedPicture planned{info, {}, c.set};
		std::copy(c.refs.RefPic, c.refs.RefPic + AL_REF_NUM_ENTRIES, planned.wanted);
		plans.push_back(planned);
	}
	for (uint32_t u = 0; u < setup.uNumSources; u++)
		if (count[u] != 1)
			return "source " + std::to_string(u) + " never coded";
	// The reference manager replay runs only when the DPB replay found no difference, and its
	// answer is then the result.
	std::string broken = play(script, plans, run.uNumRef);
	return broken.empty() ? play_through_ref_mngr(setup, run) : broken;
}

} // namespace alcodec::test
