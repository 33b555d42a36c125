/*
 * Copies a counting pattern with dma_write into a guarded buffer and compares every byte of that
 * buffer, for a range of lengths and alignments.
 */
#include "tools/mediasim/dma_write.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <numeric>
#include <string>
#include <vector>

namespace {

// Every length around the vector width, at every alignment of the destination and of the
// source: the bytes arrive whole, and not one byte around them changes.
TEST(MediasimDmaWrite, CopiesEveryByteAndNothingAround)
{
	// Lengths sit below, on and above multiples of 16; seventeen successive offsets cover every
	// position within 16 bytes wherever the buffer starts.
	const size_t lengths[] = {0, 1, 15, 16, 17, 31, 32, 33, 100, 4096 + 7};
	constexpr size_t kGuard = 64;
	constexpr unsigned char kUntouched = 0xA5;
	for (size_t length : lengths)
		for (size_t to_offset = 0; to_offset < 17; to_offset++)
			for (size_t from_offset : {size_t{0}, size_t{3}}) {
				SCOPED_TRACE("length " + std::to_string(length) +
				             ", destination +" + std::to_string(to_offset) +
				             ", source +" + std::to_string(from_offset));
				std::vector<unsigned char> source(from_offset + length);
				std::iota(source.begin(), source.end(),
				          static_cast<unsigned char>(1));
				std::vector<unsigned char> dest(
				        kGuard + to_offset + length + kGuard, kUntouched);
				const std::span<const unsigned char> from =
				        std::span<const unsigned char>(source).subspan(from_offset);
				// The target span is a guard longer than the source, so the copy has to stop at
				// the source's end, not the target's.
				mediasim::dma_write(from,
				                    std::span(dest).subspan(kGuard + to_offset,
				                                            length + kGuard));
				for (size_t i = 0; i < dest.size(); i++) {
					const size_t at = i - kGuard - to_offset;
					// Before the start the subtraction wraps to a huge value; the first condition
					// rules those bytes out, and from[at] is read only inside.
					const bool inside = i >= kGuard + to_offset && at < length;
					ASSERT_EQ(dest[i], inside ? from[at] : kUntouched)
					        << "byte " << i;
				}
			}
}

} // namespace
