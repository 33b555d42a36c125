// A scalar unrolled into a buffer of repeated elements, the source of every fill.
#include <algorithm>

#include "common_vez/core/convert_kernels.h"
#include "common_vez/core/vez_internal.h"
#include "vez/convert.hpp"

namespace vez {

void convertAndUnrollScalar(const Mat &sc, int buftype, uchar *scbuf, size_t blocksize)
{
	constexpr const char *kSignature =
	        "void vez::convertAndUnrollScalar(const vez::Mat&, int, uchar*, size_t)";
	const int scn = (int)sc.total(), cn = VEZ_MAT_CN(buftype);
	const size_t esz = VEZ_ELEM_SIZE(buftype), esz1 = VEZ_ELEM_SIZE1(buftype);
	const VeztFunc func = lookupVezt(sc.depth(), VEZ_MAT_DEPTH(buftype));
	VEZ_ASSERT(func != nullptr, "func != 0", kSignature);
	// Only the channels both sides have are converted, so surplus scalar values are ignored.
	Size sz(std::min(cn, scn), 1);
	func(sc.data, 0, nullptr, 0, scbuf, 0, &sz, nullptr);
	if (scn < cn) {
		VEZ_ASSERT(scn == 1, "scn == 1", kSignature);
		// Each byte reads one channel back, often a byte just written, so the first channel
		// spreads over the pixel; the copy must run forwards.
		for (size_t i = esz1; i < esz; i++)
			scbuf[i] = scbuf[i - esz1];
	}
	// The same overlapping copy repeats whole pixels. The buffer needs blocksize * esz bytes.
	for (size_t k = esz; k < blocksize * esz; k++)
		scbuf[k] = scbuf[k - esz];
}

} // namespace vez
