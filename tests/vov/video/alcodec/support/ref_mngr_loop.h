// The GOP manager's pictures played through the reference manager as the channel manager drives
// it: the frame buffers the channel asks for, a new buffer per picture, the references chosen from
// what is available, the lists written into the picture's motion-vector area, the picture stored
// and its reconstruction read back in output order.
#pragma once

#include <string>

#include "tests/vov/video/alcodec/support/gop_driver.h"

namespace alcodec::test {

// The first fault, empty when none: a picture without a free buffer, a wanted reference missing
// from the lists or not held, reconstructed pictures out of POC order within an IDR period, one
// output missing or twice, or a buffer still held after the flush.
std::string play_through_ref_mngr(const GopSetup &setup, const GopRun &run);

} // namespace alcodec::test
