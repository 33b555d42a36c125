#include "common_vez/core/masked_copy.h"

#include <cstring>

#include "common_vez/core/element_size_table.h"

namespace vez {

namespace {

// Elements move as one copy of a size known at compile time, which the compiler turns into the
// element's natural loads and stores without assuming any alignment of the rows.
template <size_t Esz>
void maskedCopyKernel(const uchar *src, size_t sstep, const uchar *mask, size_t mstep, uchar *dst,
                      size_t dstep, Size size, size_t)
{
	for (int y = 0; y < size.height; y++, src += sstep, mask += mstep, dst += dstep) {
		auto one = [&](int x) {
			if (mask[x])
				std::memcpy(dst + (size_t)x * Esz, src + (size_t)x * Esz, Esz);
		};
		int x = 0;
		for (; x <= size.width - 4; x += 4) {
			one(x);
			one(x + 1);
			one(x + 2);
			one(x + 3);
		}
		for (; x < size.width; x++)
			one(x);
	}
}

constexpr auto maskedCopyTable = elementSizeTable<MaskedCopyFunc>(
        [](auto esz) -> MaskedCopyFunc { return maskedCopyKernel<esz()>; });

} // namespace

void maskedCopyAnySize(const uchar *src, size_t sstep, const uchar *mask, size_t mstep, uchar *dst,
                       size_t dstep, Size size, size_t esz)
{
	for (int y = 0; y < size.height; y++, src += sstep, mask += mstep, dst += dstep)
		for (int x = 0; x < size.width; x++)
			if (mask[x])
				for (size_t k = 0; k < esz; k++)
					dst[(size_t)x * esz + k] = src[(size_t)x * esz + k];
}

MaskedCopyFunc pickMaskedCopyKernel(size_t esz)
{
	if (esz < maskedCopyTable.size() && maskedCopyTable[esz])
		return maskedCopyTable[esz];
	return maskedCopyAnySize;
}

} // namespace vez
