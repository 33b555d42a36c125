// Depth conversion beyond vez::Mat::convertTo: the saturated absolute value into 8U, and the
// unrolling of a scalar into a buffer of repeated elements.
#pragma once

#include <cstddef>

#include "vez/array_proxy.hpp"

namespace vez {

// dst becomes an 8U array of src's sizes and channel count holding |src x alpha + beta|, rounded
// half to even and saturated.
void convertScaleAbs(InputArray src, OutputArray dst, double alpha, double beta);

// Fills scbuf with blocksize elements of type buftype, each the value of sc (one component per
// channel, or one component for every channel) converted to buftype's depth. scbuf holds
// blocksize x the element size of buftype bytes.
void convertAndUnrollScalar(const Mat &sc, int buftype, uchar *scbuf, size_t blocksize);

} // namespace vez
