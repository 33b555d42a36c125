// Reading the encoder's trace files back: each .hex line must be 8 upper-case hex digits and a
// line feed, the words little-endian images of memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace alcodec_test {

// The words of a .hex file; a malformed line fails the test and stops the reading.
std::vector<uint32_t> read_hex(const std::string &path);
// The little-endian words of SIZE bytes, a partial last word padded with zeros.
std::vector<uint32_t> words_of(const void *data, uint64_t size);
std::vector<std::string> read_lines(const std::string &path);
bool file_exists(const std::string &path);

} // namespace alcodec_test
