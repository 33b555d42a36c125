// The MD5 digest (RFC 1321), with which an HEVC picture-hash message names each plane.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace alcodec_test {

std::array<uint8_t, 16> md5(std::span<const uint8_t> bytes);

} // namespace alcodec_test
