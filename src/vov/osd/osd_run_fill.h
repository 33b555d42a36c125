// Runs of one colour written into a frame's rows: a luma run repeats one byte, a chroma run one
// UV pair. The runs of a line are mostly a few bytes wide, where a call per run costs more than the
// writing, so a run is written inline with a few stores of the widest size that fits, the last
// one ending on the run's end and overlapping the one before where the size does not divide it.
#pragma once

#include <cstdint>
#include <cstring>

#include "common_vez/core/vez2.h"

namespace vov::osd {

// A pattern of period two, EVEN at even offsets and ODD at odd ones (equal for a luma byte).
class RunPattern {
public:
	RunPattern(uint8_t even, uint8_t odd)
	{
		uint8_t bytes[vez::v2::kBytes];
		for (size_t i = 0; i < sizeof(bytes); i += 2) {
			bytes[i] = even;
			bytes[i + 1] = odd;
		}
		vector_ = vez::v2::load_u8(bytes);
		std::memcpy(&word8_, bytes, sizeof(word8_));
		std::memcpy(&word4_, bytes, sizeof(word4_));
		std::memcpy(&word2_, bytes, sizeof(word2_));
		byte_ = even;
	}

	// Writes the N bytes at P, P at an even offset of the pattern. A pair pattern needs an even
	// N: every store then starts on a pair.
	void fill(uint8_t *p, int64_t n) const
	{
		const auto vector = int64_t{vez::v2::kBytes};
		if (n >= vector) {
			for (int64_t i = 0; i < n - vector; i += vector)
				vez::v2::store(vector_, p + i);
			vez::v2::store(vector_, p + n - vector);
		} else if (n >= int64_t{sizeof(word8_)}) {
			for (int64_t i = 0; i < n - int64_t{sizeof(word8_)}; i += sizeof(word8_))
				std::memcpy(p + i, &word8_, sizeof(word8_));
			std::memcpy(p + n - sizeof(word8_), &word8_, sizeof(word8_));
		} else if (n >= int64_t{sizeof(word4_)}) {
			std::memcpy(p, &word4_, sizeof(word4_));
			std::memcpy(p + n - sizeof(word4_), &word4_, sizeof(word4_));
		} else if (n >= int64_t{sizeof(word2_)}) {
			std::memcpy(p, &word2_, sizeof(word2_));
			std::memcpy(p + n - sizeof(word2_), &word2_, sizeof(word2_));
		} else if (n == 1) {
			*p = byte_;
		}
	}

private:
	vez::v2::V16u8 vector_;
	uint64_t word8_;
	uint32_t word4_;
	uint16_t word2_;
	uint8_t byte_;
};

} // namespace vov::osd
