// The block map of two luma images: argument checks, the per-pixel scalar path that also counts the
// changed blocks, and the vector path that sums the per-pixel image block by block.
#include <cstdio>

#include "common_vez/core/vez2.h"
#include "src/vov/ivs/ivs_base_move/block_difference.h"
#include "src/vov/ivs/ivs_base_move/eroded_difference.h"

namespace {

namespace v2 = vez::v2;
using base_move::row_offset;

constexpr int kVector = static_cast<int>(v2::kBytes);
// add_byte_sums adds the first and the second eight bytes of a vector apart: one block each.
static_assert(kVector == 2 * kBaseMoveBlock, "a vector spans the rows of two blocks");

int blocks_scalar(const base_move_image_t &cur, const base_move_image_t &ref,
                  const base_move_image_t &map, int threshold)
{
	int changed = 0;
	for (int i = 0; (i + 1) * kBaseMoveBlock <= cur.height; i++) {
		uint8_t *out = map.data + row_offset(i, map.step);
		for (int j = 0; (j + 1) * kBaseMoveBlock <= cur.width; j++) {
			uint8_t sum = 0;
			for (int y = i * kBaseMoveBlock; y < (i + 1) * kBaseMoveBlock; y++)
				for (int x = j * kBaseMoveBlock; x < (j + 1) * kBaseMoveBlock; x++)
					sum += base_move::eroded_difference(
					        cur.data, ref.data, cur.step, cur.width, cur.height,
					        y, x, threshold);
			out[j] = sum;
			changed += sum != 0;
		}
	}
	return changed;
}

// The low 8 bits of the sum of one block of WORK whose top-left byte is AT.
uint8_t block_sum(const uint8_t *at, int32_t step)
{
	uint8_t sum = 0;
	for (int y = 0; y < kBaseMoveBlock; y++)
		for (int x = 0; x < kBaseMoveBlock; x++)
			sum += at[row_offset(y, step) + x];
	return sum;
}

void blocks_vector(const base_move_image_t &cur, const base_move_image_t &ref,
                   const base_move_image_t &work, const base_move_image_t &map, int threshold)
{
	MergeBaseErode3_8u(cur, ref, work, threshold, 1);
	for (int i = 0; (i + 1) * kBaseMoveBlock <= cur.height; i++) {
		const uint8_t *rows = work.data + row_offset(i * kBaseMoveBlock, work.step);
		uint8_t *out = map.data + row_offset(i, map.step);
		int x = 0;
		for (; x + kVector <= cur.width; x += kVector) {
			v2::V4u32 sums = v2::splat_u32(0);
			for (int y = 0; y < kBaseMoveBlock; y++)
				sums = v2::add_byte_sums(
				        sums, v2::load_u8(rows + row_offset(y, work.step) + x));
			out[x / kBaseMoveBlock] = static_cast<uint8_t>(v2::lane(sums, 0));
			out[x / kBaseMoveBlock + 1] = static_cast<uint8_t>(v2::lane(sums, 2));
		}
		for (; x + kBaseMoveBlock <= cur.width; x += kBaseMoveBlock)
			out[x / kBaseMoveBlock] = block_sum(rows + x, work.step);
	}
}

} // namespace

int sad(base_move_image_t cur, base_move_image_t ref, base_move_image_t work, base_move_image_t map,
        int mode, int threshold, int simd)
{
	if (!cur.data || !ref.data || !work.data || !map.data) {
		std::printf(
		        "%s: %d: invalid parameter error: input data pointer is NULL: %p ,%p, %p\n",
		        "sad", __LINE__, static_cast<void *>(cur.data),
		        static_cast<void *>(ref.data), static_cast<void *>(map.data));
		return -1;
	}
	if (cur.width != ref.width || cur.height != ref.height) {
		std::printf(
		        "%s: %d: invalid parameter error: Size of src1 is different from Size of "
		        "src2\n",
		        "sad", __LINE__);
		return -1;
	}
	// A refused mode writes no map, so it must not pass for a comparison.
	if (mode != 0) {
		std::printf("%s: %d: invalid parameter error:Mode out of range\n", "sad", __LINE__);
		return -1;
	}
	if (cur.width % kBaseMoveBlock != 0 || cur.height % kBaseMoveBlock != 0) {
		std::printf(
		        "%s: %d: invalid parameter error: src.width MOD %d or src.height MOD %d is "
		        "not equal to 0\n",
		        "sad", __LINE__, kBaseMoveBlock, kBaseMoveBlock);
		return -1;
	}
	if (simd)
		blocks_vector(cur, ref, work, map, threshold);
	else
		std::printf("total_count:  %d\n", blocks_scalar(cur, ref, map, threshold));
	return 0;
}
