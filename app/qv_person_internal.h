// What the client library's shut-down, and the tests, need of person detection.
#pragma once

#include <cstddef>

#include "vov_ivs_interface.h"

namespace qv {

// Stops and joins every detection thread, then ends and frees the detector each one drove.
void qv_person_detect_shutdown();
// Detectors started and not yet shut down.
size_t qv_person_detectors();
// The interface of the latest start still running, or NULL.
VOVIVSInterface *qv_person_interface();

} // namespace qv
