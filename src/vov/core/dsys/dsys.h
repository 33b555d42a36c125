// The debug-function registry: functions addressed by a module id and a function id that answer
// the requests of a debugging tool through the debug shared-memory area, in place or in chunks of
// a reply they build in their own memory.
#pragma once

#include <cstdint>

namespace vov {

inline constexpr int kDsysModules = 4;
inline constexpr int kDsysFunctions = 30;
inline constexpr int kDsysNameMax = 20;
inline constexpr int kDsysAreaSize = 20480;
inline constexpr int kDsysHeaderSize = 24;

// Request bits, and the reply bit that marks the last chunk of a reply.
inline constexpr uint32_t kDsysVerbose = 0x1;
inline constexpr uint32_t kDsysNextChunk = 0x2;
inline constexpr uint32_t kDsysLastChunk = 0x100;

// The request at the start of the shared area, little-endian; another process writes it.
struct DsysRequest {
	int32_t mid;
	int32_t fid;
	uint32_t flags;
	int32_t ret;
	int32_t value;
	int32_t size;
	uint8_t data[kDsysAreaSize - kDsysHeaderSize];
};
static_assert(sizeof(DsysRequest) == kDsysAreaSize);

// What a user-memory handler hands back: its data stays its own until the free callback runs.
struct DsysReply {
	const void *data;
	int32_t length;
	int32_t value;
	// Preset to 1; goes out as the last-chunk bit of the final chunk.
	int32_t reply_flag;
	DsysRequest *request;
};

using DsysShareMemHandler = int (*)(DsysRequest *request, int size, void **pri);
using DsysUserMemHandler = int (*)(DsysReply *reply, void **pri);
using DsysFreeCallback = void (*)(void **pri);

int dsys_func_share_mem_register(int mid, int fid, const char *name, DsysShareMemHandler handler);
int dsys_func_user_mem_register(int mid, int fid, const char *name, DsysUserMemHandler handler,
                                DsysFreeCallback free_cb);
int dsys_func_unregister(int mid, int fid);
// Clears every entry.
void dsys_func_clear();

// Answers the request in the area of SIZE bytes; 0 or -1, with ret set to -1 on failure.
int func_dispatch(void *area, int size);

} // namespace vov
