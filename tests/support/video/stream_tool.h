// Runs a host program (a decoder, a probe) on a stream written to a temporary file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zercam::test::video {

// What PROGRAM prints to stdout, run with ARGS where "%s" stands for a file holding STREAM; none
// when the file cannot be written or the program fails.
std::optional<std::vector<uint8_t>> run_on_stream(const std::string &program,
                                                  const std::string &args,
                                                  const std::vector<uint8_t> &stream);

} // namespace zercam::test::video
