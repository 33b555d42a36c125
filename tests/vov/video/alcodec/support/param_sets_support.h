// Settings as a channel's high-level-syntax set-up leaves them, and the RBSP bytes a writer
// produces, for the parameter-set tests.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "al_enc_settings.h"
#include "src/vov/video/alcodec/lib_bitstream/bit_stream_lite.h"

namespace alcodec_test {

TEncSettings avc_settings(AL_EProfile eProfile);
TEncSettings hevc_settings(AL_EProfile eProfile);

// The bytes WRITE puts into a writer of CAPACITY bytes; fails the test on overflow.
std::vector<uint8_t> rbsp_of(const std::function<void(TBitStreamLite *)> &write,
                             int capacity = 4096);

} // namespace alcodec_test
