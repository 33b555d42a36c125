// What the channel manager computes for every picture before and after the hardware runs: the
// lambda table of a P picture (computed mode), the automatic QP control record, and three
// command-list entries' status decoded and merged into the picture's. The baseline copies the same
// 1764 bytes (208 + 20 + 3 x 512) with memcpy.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>

#include "bench/support/baseline.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_hw_status.h"
#include "src/vov/video/alcodec/lib_common_enc/settings.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/lambdas.h"

namespace {

using zercam::bench::require;

constexpr int kEntries = 3;
constexpr size_t kEntrySize = 512;
constexpr size_t kPictureBytes = AL_LAMBDA_TABLE_SIZE + sizeof(TAutoQpCtrl) + kEntries * kEntrySize;
// Stops the build if the lambda table or the QP record changes size, since the figure in the
// heading would then no longer hold.
static_assert(kPictureBytes == 1764);

// Three identical status entries, zero except for eight words. The sums checked in
// BM_PictureTables depend on these values, so the two must change together.
struct Entries {
	Entries()
	{
		for (int e = 0; e < kEntries; e++) {
			uint8_t *entry = bytes[size_t(e)].data();
			std::memset(entry, 0, kEntrySize);
			const uint32_t words[][2] = {{0x008, 1u << 11},   {0x0CC, 65536},
			                             {0x104, 1000},       {0x10C, 10},
			                             {0x110, 20},         {0x114, 30},
			                             {0x138, 0x01002010}, {0x15C, 12345}};
			// The words go in through memcpy because the entry is a plain byte array, with no
			// uint32_t objects to assign to.
			for (const auto &[offset, value] : words)
				std::memcpy(entry + offset, &value, sizeof value);
		}
	}
	std::array<std::array<uint8_t, kEntrySize>, kEntries> bytes;
};

void BM_CopyPictureTables(benchmark::State &state)
{
	Entries entries;
	std::array<uint8_t, kPictureBytes> source;
	// The nested arrays lie back to back, so one copy takes all three entries, 1536 bytes.
	std::memcpy(source.data(), entries.bytes.data(), kEntries * kEntrySize);
	std::array<uint8_t, kPictureBytes> copy;
	for (auto _ : state) {
		std::memcpy(copy.data(), source.data(), kPictureBytes);
		benchmark::DoNotOptimize(copy.data());
		benchmark::ClobberMemory();
		// Offset 0x104 falls in the first entry, on the word holding 1000.
		if (!require(state, copy[0x104] == source[0x104], "memcpy"))
			break;
	}
}
BENCHMARK(BM_CopyPictureTables);

void BM_PictureTables(benchmark::State &state)
{
	TEncSettings settings;
	AL_Settings_SetDefaults(&settings);
	TEncChanParam &ch = settings.tChParam[0];
	ch.LdaFactors[1] = 256;
	Entries entries;
	std::array<uint8_t, AL_LAMBDA_TABLE_SIZE> lambdas;
	TAutoQpCtrl ctrl;
	for (auto _ : state) {
		if (!require(state, AL_GetLambda(2, nullptr, 1, 0, &ch, lambdas.data(), false) == 1,
		             "AL_GetLambda"))
			break;
		AL_UpdateAutoQpCtrl(reinterpret_cast<uint8_t *>(&ctrl), 800000, 8160, 30, 10, 45,
		                    false, false, false);
		// A fresh status for each iteration: the merge adds up, so one carried over would reach
		// 6000 bytes on the second pass and fail the check for 3000.
		TEncHwStatus picture;
		AL_EncHwStatus_Reset(&picture);
		for (const auto &entry : entries.bytes) {
			TEncHwStatus slice;
			AL_EncHwStatus_Reset(&slice);
			AL_EncHwStatus_FromCmdList(entry.data(), &slice);
			AL_EncHwStatus_StreamFromCmdList(entry.data(), &slice, 65536);
			slice.uNumParts = 1;
			AL_EncHwStatus_Merge(&picture, &slice);
			AL_EncHwStatus_MergeStream(&picture, &slice);
		}
		benchmark::DoNotOptimize(lambdas.data());
		benchmark::DoNotOptimize(&ctrl);
		// The table has four bytes per QP, so index 205 is the second byte of the last of 52
		// entries. Merged counts are sums over three entries, 3 x 1000 bytes for example, while
		// the minimum QP stays at the 0x10 they share. No word is stored for the SAD, which stays
		// 0.
		if (!require(state, lambdas[4 * 51 + 1] == 181, "lambda of QP 51") ||
		    !require(state, ctrl.uThreshold[5] == 392 && ctrl.uMaxQP == 45, "QP control") ||
		    !require(state,
		             picture.uNumBytes == 3000 && picture.uNumLcuSkip == 90 &&
		                     picture.iMinQP == 0x10 && picture.uSad == 0 &&
		                     picture.uSse == 3 * 12345ull,
		             "merged status"))
			break;
	}
	zercam::bench::compare_to(state, "BM_CopyPictureTables");
}
BENCHMARK(BM_PictureTables);

} // namespace
