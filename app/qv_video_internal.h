// What the client library's shut-down needs of the video streams.
#pragma once

// Stops and joins both stream threads and destroys their channels.
void qv_video_shutdown();
