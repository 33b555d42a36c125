// The exchange patterns of the request functions. FUNC is the request function's own name, the
// first value of every line it logs.
#pragma once

#include <cstdint>

namespace sync_request {

// One request carrying the body; no reply.
int set(const char *func, int chnType, uint32_t code, const void *buf, int size);
// One request carrying the caller's record; the reply of exactly its size replaces it.
// ALSO_STDOUT prints the failure lines on standard output too.
int get(const char *func, int chnType, uint32_t code, void *buf, int size, bool also_stdout);
// One request without body; the reply of exactly SIZE bytes is the record (no translation).
int fetch_raw(const char *func, int chnType, uint32_t code, void *buf, int size);
// The same for the records that live behind a wall: the reply is translated before the caller
// sees it, and a record refused after the service handed it out goes back to the service.
int fetch_frame(const char *func, int chnType, uint32_t code, void *buf, int size);
int fetch_stream(const char *func, int chnType, uint32_t code, void *buf, int size);
int fetch_audio(const char *func, int chnType, uint32_t code, void *buf, int size);
// The translation undone, then one request carrying the record; no reply.
int release_frame(const char *func, int chnType, uint32_t code, void *buf, int size);
int release_stream(const char *func, int chnType, uint32_t code, void *buf, int size);
int release_audio(const char *func, int chnType, uint32_t code, void *buf, int size);
// Audio output: an empty frame from the service, filled with the caller's bytes and sent back.
int send_frame(const char *func, int chnType, uint32_t code, void *buf, int size);

} // namespace sync_request
