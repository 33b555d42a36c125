// The entropy-coded data of a baseline JPEG scan: each block's DC difference and AC run-lengths
// (or, in a lossless scan, each sample's difference from its prediction)
// in the channel's Huffman codes, a zero byte stuffed after every 0xFF, and at a restart the
// bits padded with ones to the byte, the marker, and the DC predictions reset.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/sim/zvpu/jpeg_ep1.h"

namespace plat::sim {

class JpegScanWriter {
public:
	explicit JpegScanWriter(std::vector<uint8_t> &out) : out_(out) {}

	// LEVELS in raster order; PREDICTION is the component's last DC level, updated.
	void put_block(const std::array<int32_t, 64> &levels, const JpegHuffman &dc,
	               const JpegHuffman &ac, int32_t &prediction);
	// A DC difference, or a lossless sample's difference from its prediction (at most 11 bits).
	void put_difference(const JpegHuffman &table, int32_t difference);
	// Marker RSTn, n = COUNT mod 8; the caller resets its predictions.
	void restart(uint32_t count);
	// Pads the last byte with ones.
	void finish();

private:
	void put_code(const JpegHuffman &table, uint8_t symbol);
	void put_bits(uint32_t value, int count);

	std::vector<uint8_t> &out_;
	uint32_t pending_ = 0;
	int pending_bits_ = 0;
};

} // namespace plat::sim
