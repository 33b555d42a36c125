#include "tools/mediasim/dma_write.h"

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mediasim {

void dma_write(std::span<const unsigned char> source, std::span<unsigned char> dest)
{
	const unsigned char *from = source.data();
	unsigned char *to = dest.data();
	size_t left = source.size();
#if defined(__SSE2__)
	// Streaming stores take whole aligned vectors: the bytes before the first aligned address
	// and after the last whole vector are copied plainly.
	constexpr size_t kVector = sizeof(__m128i);
	const size_t head =
	        std::min(left, (kVector - reinterpret_cast<uintptr_t>(to) % kVector) % kVector);
	std::copy_n(from, head, to);
	from += head;
	to += head;
	left -= head;
	for (; left >= kVector; left -= kVector, from += kVector, to += kVector)
		_mm_stream_si128(reinterpret_cast<__m128i *>(to),
		                 _mm_loadu_si128(reinterpret_cast<const __m128i *>(from)));
	// The streamed bytes are in memory before the record that names them is sent.
	_mm_sfence();
#endif
	std::copy_n(from, left, to);
}

} // namespace mediasim
