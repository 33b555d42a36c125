// The typical tables of T.81 Annex K: quantisation tables K.1 and K.2 (raster order) and the
// Huffman tables K.3 to K.6 as BITS (codes per length 1 to 16) and HUFFVAL.
#pragma once

#include <cstdint>
#include <span>

namespace alcodec::jpeg {

extern const uint8_t kLumaQuant[64];
extern const uint8_t kChromaQuant[64];

struct HuffmanSpec {
	uint8_t bits[16];
	std::span<const uint8_t> huffval;
};

extern const HuffmanSpec kDcLuma;
extern const HuffmanSpec kDcChroma;
extern const HuffmanSpec kAcLuma;
extern const HuffmanSpec kAcChroma;

} // namespace alcodec::jpeg
