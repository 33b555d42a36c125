// Reads the frame-number barcode the simulated sensor draws into its top rows from a picture of
// any size the sensor's picture was brought to.
#pragma once

#include <cstdint>
#include <optional>

namespace zercam::test::video {

// The barcode of a WIDTH x HEIGHT luma plane (rows of WIDTH bytes) scaled from a sensor picture
// of SENSOR_HEIGHT rows; none when a bit and its complement agree.
std::optional<uint16_t> read_barcode(const uint8_t *luma, int width, int height, int sensor_height);

} // namespace zercam::test::video
