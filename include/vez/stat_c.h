/* Plain-function entry of the norms (vez/stat.hpp). C-compatible. */
#pragma once

#include "vez/types_c.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The norm of one single-channel array given as imgA, or as imgB when imgA is NULL. Two arrays or a
 * mask fail the precondition. */
double vezNorm(const VezArr *imgA, const VezArr *imgB, int normType, const VezArr *maskarr);

#ifdef __cplusplus
}
#endif
