// A maximum picture size left at 0 (no limit) for one picture type takes its neighbour's, so that
// a limit given for one type holds for all three.
#pragma once

#include <cstdint>

namespace alcodec {

inline void complete_max_picture_sizes(uint32_t (&pSizes)[3])
{
	if (pSizes[1] == 0)
		pSizes[1] = pSizes[2];
	if (pSizes[0] == 0)
		pSizes[0] = pSizes[1];
	if (pSizes[1] == 0)
		pSizes[1] = pSizes[0];
	if (pSizes[2] == 0)
		pSizes[2] = pSizes[1];
}

} // namespace alcodec
