// Reads the lists back out of the scaling-list table the encoder hardware reads, with the
// positions of the table's layout worked out here again, for the header-trace test to compare
// with the lists the parameter sets code.
#pragma once

#include <cstdint>
#include <string>

namespace alcodec::test {

// One line per list of the table at PTABLE (the EP1 buffer from its table offset on), values in
// raster order: "list SIZE MATRIX v0 v1 ...", and for HEVC one per DC value: "dc SIZE MATRIX v".
std::string read_hw_scaling_lists(const uint8_t *pTable, bool bHevc);

} // namespace alcodec::test
