// A plane of 8-bit samples in the simulated memory: the source's linear rows, or the rec's and the
// references' 64x4 tiles, where a tile holds four rows of 64 bytes one after the other, a row of
// tiles takes PITCH bytes and its tiles follow each other every 256 bytes. NV12 chroma is one
// plane of interleaved Cb and Cr bytes.
#pragma once

#include <cstdint>

namespace plat::sim {

inline constexpr uint64_t kTileWidth = 64;
inline constexpr uint64_t kTileRows = 4;

struct SamplePlane {
	uint8_t *data = nullptr;
	uint64_t pitch = 0;
	bool tiled = false;

	uint64_t offset(uint64_t x, uint64_t y) const
	{
		if (!tiled)
			return y * pitch + x;
		return y / kTileRows * pitch + x / kTileWidth * kTileWidth * kTileRows +
		       y % kTileRows * kTileWidth + x % kTileWidth;
	}
	uint8_t &at(uint64_t x, uint64_t y) const { return data[offset(x, y)]; }

	// Bytes from the plane's start that WIDTH bytes by ROWS rows reach.
	static uint64_t extent(bool tiled, uint64_t pitch, uint64_t width, uint64_t rows)
	{
		if (rows == 0 || width == 0)
			return 0;
		if (!tiled)
			return (rows - 1) * pitch + width;
		return ((rows + kTileRows - 1) / kTileRows - 1) * pitch +
		       (width + kTileWidth - 1) / kTileWidth * kTileWidth * kTileRows;
	}
};

} // namespace plat::sim
