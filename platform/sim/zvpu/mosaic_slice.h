// What the mosaic coders share: the planes of one picture, a slice's coding parameters as the
// command words give them, and what a slice adds to the status.
#pragma once

#include <array>
#include <cstdint>

#include "platform/sim/zvpu/sample_plane.h"

namespace plat::sim {

struct MosaicPlanes {
	// The source's visible size; samples beyond it repeat the last row and column.
	uint32_t width = 0;
	uint32_t height = 0;
	SamplePlane src_luma;
	SamplePlane src_chroma;
	// Written for the whole picture of LCUs.
	SamplePlane rec_luma;
	SamplePlane rec_chroma;
	// References A and B.
	std::array<SamplePlane, 2> ref_luma;
	std::array<SamplePlane, 2> ref_chroma;

	uint8_t source_luma(uint32_t x, uint32_t y) const;
	// PLANE 0 Cb, 1 Cr, at chroma coordinates.
	uint8_t source_chroma(uint32_t x, uint32_t y, int plane) const;
};

struct MosaicSlice {
	// 0 B, 1 P, 2 I.
	uint32_t type = 2;
	int qp = 26;
	// Chroma QP offsets, Cb and Cr.
	std::array<int, 2> chroma_qp_offset{};
	// The (0, 0) weights of the intra and inter lists, luma, Cb, Cr.
	std::array<int, 6> dc_weight{16, 16, 16, 16, 16, 16};
	bool transform_8x8 = false;
	// AVC CABAC: the initialisation table of P slices (0-2).
	uint32_t cabac_init_idc = 0;
	uint32_t num_ref_idx_l0_minus1 = 0;
	uint32_t num_ref_idx_l1_minus1 = 0;
	// The reference indices of references A and B; B is used only when present. In B slices
	// A is in L0 and B in L1; in P slices both are in L0.
	std::array<uint32_t, 2> ref_idx{};
	bool ref_b_present = false;
	// B blocks take L0, L1 and bi-prediction in turn, not the one of least SAD.
	bool rotate_b = false;
	// LCU columns and rows of the picture, and the slice's rows.
	uint32_t lcu_columns = 0;
	uint32_t lcu_rows = 0;
	uint32_t first_row = 0;
	uint32_t rows = 0;
	// The columns the core codes: the picture's, or its tile's (HEVC), and whether a tile of
	// the slice follows.
	uint32_t first_column = 0;
	uint32_t columns = 0;
	bool tile_follows = false;
};

} // namespace plat::sim
