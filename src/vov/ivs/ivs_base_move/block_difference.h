// The block difference of two luma images: per pixel the absolute difference, kept where it
// reaches the threshold, then the minimum over the 3x3 neighbourhood (edges replicated); one map
// byte per 8x8 block holds the low 8 bits of the block's sum.
#pragma once

#include <cstdint>

// An 8-bit image: row y starts at data + y x step.
struct base_move_image_t {
	uint8_t *data;
	int32_t reserved;
	int32_t step;
	int32_t width;
	int32_t height;
};
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(base_move_image_t) == 20, "an image descriptor is five words on the camera");
#endif

// Side of the square blocks the map sums over.
inline constexpr int kBaseMoveBlock = 8;

// Writes the block map of CUR against REF into MAP (the vector path uses WORK for the per-pixel
// image). 0 when the map is written, -1 for a refused argument; prints its errors. The scalar path
// prints how many blocks changed.
int sad(base_move_image_t cur, base_move_image_t ref, base_move_image_t work, base_move_image_t map,
        int mode, int threshold, int simd);

// Writes the per-pixel eroded difference of CUR and REF (CUR's size, REF addressed with CUR's
// step) into WORK: per pixel with SIMD 0, on the vector layer otherwise.
void MergeBaseErode3_8u(base_move_image_t cur, base_move_image_t ref, base_move_image_t work,
                        int threshold, int simd);
