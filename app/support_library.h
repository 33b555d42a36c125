// The support library the entry function runs on: start and stop, the trace printer, the
// file-information query and the sleep. Only the entry function uses it.
#pragma once

// Starts the library in its small release mode with the build stamp; false when it refuses.
bool support_start();
void support_stop();
// Prints one line led by "[upg]: "; the printer ends the line itself.
void support_trace_line(const char *format, ...) __attribute__((format(printf, 1, 2)));
// True when the file-information query finds PATH.
bool support_file_exists(const char *path);
void support_sleep_seconds(unsigned seconds);
