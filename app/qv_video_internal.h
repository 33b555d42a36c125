// What the client library's shut-down needs of the video streams.
#pragma once

namespace qv {

// Stops and joins both stream threads and destroys their channels.
void qv_video_shutdown();

} // namespace qv
