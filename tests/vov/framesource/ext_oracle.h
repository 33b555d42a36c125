// The numpy model of extension-channel production (ext_oracle.py), run from a test: an oracle that
// shares no code with the library's conversions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zercam::test {

// The model's bytes for FRAME (a captured NV12 frame, 16-row aligned planes) with ARGS after the
// source ("yuyv", W, H; "box4", W, H, DW, DH; "scale" or "vez", W, H, DW, DH for the plain or
// vector scaling entry over the aligned frame); nullopt where the model cannot run (the cross-built
// tests have no interpreter) or failed.
std::optional<std::vector<uint8_t>> ext_oracle(const std::string &kind,
                                               const std::vector<uint8_t> &frame,
                                               const std::vector<int> &sizes);

// Whether this build can run the model.
bool ext_oracle_available();

} // namespace zercam::test
