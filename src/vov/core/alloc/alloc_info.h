// The allocator's record of one live block, shared by the general allocator and the memory pools,
// and the seven lines that both write for each record when they dump their lists.
#pragma once

#include <cstdint>
#include <cstdio>
#include <list>
#include <string>

#include "vov_alloc.h"

namespace vov {

struct AllocInfo {
	// At most 31 characters, as the owner field of the caller's record holds.
	std::string owner;
	uintptr_t vaddr = 0;
	uint32_t paddr = 0;
	int32_t length = 0;
	int32_t ref_cnt = 0;
	int32_t mem_attr = 0;
};

using AllocInfoList = std::list<AllocInfo>;

// OWNER cut to the 31 characters a record keeps.
std::string record_owner(const char *owner);

// Fills the caller's record from the block's record; the caller's name stays.
void fill_alloc_record(VOVAlloc &record, const AllocInfo &info);

// Logs (tag TAG, as function "alloc_dump_info") or writes the record lines of the list: first the
// list head, whose fields are zero and whose link is the first record, then every record.
void log_alloc_infos(const char *tag, const AllocInfoList &infos);
void write_alloc_infos(std::FILE *file, const AllocInfoList &infos);

} // namespace vov
