/*
 * Picks the run of consecutive cores a channel will occupy. The codec tables give the list of
 * compatible cores. The two sanity checks weigh the load and width against what those cores offer
 * together, and the search walks possible first cores until one breaks no placement rule. The
 * context is only read, so nothing is reserved and an answer holds only while the capacities stay
 * as they are.
 */
#include "src/vov/video/alcodec/lib_scheduler_enc/scheduler_placement.h"

#include "src/vov/video/alcodec/lib_common/param_words.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"

namespace alcodec {

namespace {

using alcodec::param_words::kOptWpp;
constexpr int kWppMaxWidth = 2592;

// Picture rows each core needs per slice under WPP, used as the factor in the height rule.
int rows_unit(uint32_t codec)
{
	if (codec == AL_CODEC_AVC)
		return 16;
	return codec == AL_CODEC_HEVC ? 32 : 64;
}

bool refused(const TSchedulerEnc *ctx, const TEncChanParam *p, uint32_t load, int n, int c)
{
	bool wpp = p->eEncTools & kOptWpp;
	uint32_t codec = AL_GET_CODEC(p->eProfile);
	if (wpp && n >= 2 && c != 0)
		return true;
	// Two cores need a width of at least 264, since 2 * 128 + 7 = 263 is still refused.
	if (wpp && int64_t(p->uEncWidth) <= int64_t(n) * 128 + 7)
		return true;
	// HEVC on two cores with four slices needs 2 * 4 * 32 = 256 rows.
	if (wpp && int64_t(p->uEncHeight) < int64_t(n) * p->uNumSlices * rows_unit(codec))
		return true;
	if (p->uSliceSize && codec == AL_CODEC_AVC && n >= 2)
		return true;
	// The load is shared evenly, so each core of the run must have room for its own part; spare
	// room on a neighbour does not help.
	for (int k = c; k < c + n; k++)
		if (ctx->CoreResources[k].uCapacity < load / uint32_t(n))
			return true;
	return false;
}

} // namespace

int getCompatibleCores(const TSchedulerEnc *pCtx, uint32_t eProfile, int32_t *pCores)
{
	int32_t codec = int32_t(AL_GET_CODEC(eProfile));
	int count = 0;
	// The bound is inclusive because the JPEG core sits at index numCore, just after the encoder
	// cores.
	for (int core = 0; core <= pCtx->numCore; core++) {
		const TCoreManager &manager = pCtx->CoreManagers[core];
		for (int i = 0; i < manager.iNumCodecs; i++)
			if (manager.iCodecs[i] == codec) {
				pCores[count++] = core;
				break;
			}
	}
	AL_Assert(count <= AL_SCHEDULER_MAX_CHANNELS);
	return count;
}

bool NotEnoughResources(const TSchedulerEnc *pCtx, const TEncChanParam *pChParam, uint32_t uLoad)
{
	int32_t cores[AL_SCHEDULER_MAX_CORES];
	int count = getCompatibleCores(pCtx, pChParam->eProfile, cores);
	uint64_t room = 0;
	for (int i = 0; i < count; i++)
		room += pCtx->CoreResources[cores[i]].uCapacity;
	return room < uLoad;
}

bool NumCoreIsSane(const TSchedulerEnc *pCtx, const TEncChanParam *pChParam, uint32_t uLoad)
{
	if (NotEnoughResources(pCtx, pChParam, uLoad))
		return false;
	if ((pChParam->eEncTools & kOptWpp) && pChParam->uEncWidth > kWppMaxWidth)
		return false;
	int32_t cores[AL_SCHEDULER_MAX_CORES];
	int count = getCompatibleCores(pCtx, pChParam->eProfile, cores);
	if (count < pChParam->uNumCore)
		return false;
	// Takes cores in index order until their widths cover the picture: with 4096 per core, a width
	// of 5000 needs two.
	int64_t left = pChParam->uEncWidth;
	int needed = 0;
	for (int i = 0; i < count && left > 0; i++, needed++)
		left -= pCtx->CoreResources[cores[i]].uMaxWidth;
	if (left > 0)
		return false;
	return pChParam->uNumCore != 0 && pChParam->uNumCore >= needed;
}

int CheckCoreAvailability(const TSchedulerEnc *pCtx, const TEncChanParam *pChParam, uint32_t uLoad,
                          int iNumCore)
{
	int32_t cores[AL_SCHEDULER_MAX_CORES];
	int count = getCompatibleCores(pCtx, pChParam->eProfile, cores);
	// Four compatible cores and a run of two leave three starting positions; a run longer than the
	// list leaves none.
	int candidates = count - iNumCore + 1;
	if (candidates <= 0 || iNumCore <= 0)
		return -1;
	AL_Assert(pChParam->uNumCore);
	bool forward = (pChParam->eEncTools & kOptWpp) && iNumCore >= 2;
	for (int i = 0; i < candidates; i++) {
		// A WPP run of several cores may only start at core 0, so it searches upwards; other
		// channels try the highest start first.
		int core = cores[forward ? i : candidates - 1 - i];
		if (core + iNumCore > pCtx->numCore + 1)
			continue;
		if (!refused(pCtx, pChParam, uLoad, iNumCore, core))
			return core;
	}
	return -1;
}

} // namespace alcodec
