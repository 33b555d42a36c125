// The reference work of one picture of a 15-B pyramid (HEVC, as the channel manager does it: a new
// id, the available references, the reference set, the lists and the storing of the picture)
// against copying one 3160-byte frame request, the record the channel manager moves per picture.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <vector>

#include "bench/support/baseline.h"
#include "src/vov/video/alcodec/lib_buf_mngt/ref_manager.h"
#include "tests/vov/video/alcodec/support/dpb_script.h"

namespace {

using zercam::bench::require;

constexpr size_t kFrameRequestBytes = 3160;

void BM_CopyFrameRequest(benchmark::State &state)
{
	std::array<uint8_t, kFrameRequestBytes> source;
	source.fill(0x5A);
	std::array<uint8_t, kFrameRequestBytes> copy;
	for (auto _ : state) {
		std::memcpy(copy.data(), source.data(), kFrameRequestBytes);
		benchmark::DoNotOptimize(copy.data());
		benchmark::ClobberMemory();
		if (!require(state, copy[kFrameRequestBytes - 1] == 0x5A, "memcpy"))
			break;
	}
}
BENCHMARK(BM_CopyFrameRequest);

// Pictures after the first GOP repeat its pattern, so the script runs round without an IDR: each
// pass flushes and starts from its IDR again.
void BM_Pyramid15ReferenceWork(benchmark::State &state)
{
	alcodec::test::Script script{"pyramid 15", AL_DPB_CODEC_HEVC,
	                             alcodec::test::pyramid(8, 15)};
	std::vector<alcodec::test::PlannedPicture> plans = alcodec::test::plan(script);
	TEncChanParam param{};
	param.uEncWidth = 64;
	param.uEncHeight = 64;
	param.ePicFormat = (AL_CHROMA_4_2_0 << 8) | (8 << 4) | 8;
	param.eProfile = AL_CODEC_HEVC << 24;
	param.uMaxCuSize = 5;
	TRefMngrCtx ctx;
	AL_RefMngr_Init(&ctx, &param, 6, 16);
	uint32_t uSize = AL_RefMngr_GetFrameBufferSize(&ctx);
	std::vector<uint8_t> memory(size_t(uSize) * AL_REF_MNGR_NUM_BUF);
	for (uint32_t i = 0; i < AL_REF_MNGR_NUM_BUF; i++)
		AL_RefMngr_AddBuffer(&ctx, 0x1000 + i * uSize, memory.data() + i * uSize, uSize, 0,
		                     0);
	size_t n = 0;
	for (auto _ : state) {
		const alcodec::test::PlannedPicture &p = plans[n];
		uint8_t id = AL_RefMngr_GetNewBufID(&ctx);
		if (!require(state, id != uNUL, "AL_RefMngr_GetNewBufID"))
			break;
		TAvailRefs avail;
		AL_RefMngr_GetAvailRef(&ctx, &p.pict, &avail);
		AL_RefMngr_UpdateDPB(&ctx, &p.set);
		TPictureRefs refs{};
		std::copy(p.wanted, p.wanted + AL_REF_NUM_ENTRIES, refs.RefPic);
		uint8_t *pMv;
		AL_RefMngr_GetMvBufAddr(&ctx, id, &pMv);
		AL_RefMngr_GetRefInfo(&ctx, param.eProfile, &p.pict, &refs,
		                      reinterpret_cast<int32_t *>(pMv));
		bool bInter = p.pict.eType != AL_PICT_TYPE_I;
		if (!require(state,
		             !bInter || refs.RefPic[AL_REF_ENTRY_L0].iPOC ==
		                                reinterpret_cast<int32_t *>(pMv)[refs.uRefIdxL0],
		             "wanted L0 reference at its index"))
			break;
		AL_RefMngr_MarkAsReady(&ctx, id);
		if (!require(state, AL_RefMngr_StorePicture(&ctx, &p.pict, id) == 1,
		             "AL_RefMngr_StorePicture"))
			break;
		AL_RefMngr_ReleaseBufID(&ctx, id);
		if (++n == plans.size()) {
			AL_RefMngr_Flush(&ctx);
			n = 0;
		}
	}
	AL_RefMngr_Deinit(&ctx);
	state.SetItemsProcessed(state.iterations());
	zercam::bench::compare_to(state, "BM_CopyFrameRequest");
}
BENCHMARK(BM_Pyramid15ReferenceWork);

} // namespace
