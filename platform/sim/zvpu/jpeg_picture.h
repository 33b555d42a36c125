// A whole baseline JFIF file of one picture: SOI, APP0 with the densities, DQT with the EP1 tables
// as they are, SOF0 sampled after the chroma mode, DHT, DRI when restarts are asked for, SOS, the
// scan and EOI. The picture is padded to whole MCUs by repeating its last column and row. A
// lossless file has SOF3, no DQT and only DC tables.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/sim/zvpu/jpeg_ep1.h"
#include "platform/sim/zvpu/sample_plane.h"

namespace plat::sim {

enum class JpegSampling : uint32_t {
	monochrome = 0,
	yuv420 = 1,
	yuv422 = 2,
};

struct JpegFrame {
	uint32_t width = 0;
	uint32_t height = 0;
	JpegSampling sampling = JpegSampling::yuv420;
	// SOF3 with predictor 1 and no point transform: each sample coded as its difference from
	// its neighbour, in the DC tables alone.
	bool lossless = false;
	// MCUs between restart markers; 0 for none.
	uint32_t restart_interval = 0;
	uint8_t density_unit = 0;
	uint16_t x_density = 1;
	uint16_t y_density = 1;
	// Linear planes; chroma interleaves Cb and Cr and has half the rows in 4:2:0.
	SamplePlane luma{};
	SamplePlane chroma{};
};

// TABLES hold chroma tables unless the frame is monochrome; a lossless frame's hold no
// quantisation and no AC tables.
std::vector<uint8_t> code_jfif(const JpegFrame &frame, const JpegTables &tables);

} // namespace plat::sim
