// Log tags of the allocator's parts; a line that names the step it reports from passes that name.
#pragma once

#include "vov_log.h"

namespace vov::alloc_tag {

inline constexpr const char *kApi = "VOV Alloc APIs";
inline constexpr const char *kManager = "Alloc Manager";
inline constexpr const char *kKmem = "KMEM Method";
inline constexpr const char *kPmem = "PMEM Method";
inline constexpr const char *kMalloc = "Malloc Method";
inline constexpr const char *kContinuous = "Continuous Alloc";
inline constexpr const char *kBuddy = "Buddy Alloc";
inline constexpr const char *kMempool = "ZA_MEMPOOL";
inline constexpr const char *kMempoolContinuous = "MEMPOOL Continuous Alloc";

} // namespace vov::alloc_tag

#define ALLOC_LOG_AS(func, level, tag, ...)                                                        \
	vov_log_fun((level), VOV_Log_Get_Option(), VOV_LOG_OUT_LOGGER, (tag), __FILE__, __LINE__,  \
	            (func), __VA_ARGS__)
