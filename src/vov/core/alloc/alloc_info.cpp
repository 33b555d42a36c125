/*
 * Copies a live block's record into the caller's VOVAlloc and prints whole record lists. Both
 * dumps go through print_list, which takes the printing step as a callable, so the log and the
 * file carry the same lines. Owner names are cut once by record_owner when a record is made, and
 * fill_alloc_record relies on that cut.
 */
#include "src/vov/core/alloc/alloc_info.h"

#include <cstring>
#include <iterator>

#include "src/vov/core/alloc/alloc_log.h"

namespace vov {

namespace {

// One record's lines through PRINT(format, value); NEXT is its successor in the list.
template <class Print>
void print_record(Print &&print, const AllocInfo &info, const void *next)
{
	print("\ninfo->n_info = %p\n", next);
	print("info->owner = %s\n", info.owner.c_str());
	print("info->vaddr = 0x%08x\n", static_cast<unsigned>(info.vaddr));
	print("info->paddr = 0x%08x\n", static_cast<unsigned>(info.paddr));
	print("info->length = %d\n", info.length);
	print("info->ref_cnt = %d\n", info.ref_cnt);
	print("info->mem_attr = %d\n", info.mem_attr);
}

template <class Print>
void print_list(Print &&print, const AllocInfoList &infos)
{
	// A default record stands in for the list head, so an empty list still prints one record, with
	// a null link.
	const AllocInfo head;
	print_record(print, head, infos.empty() ? nullptr : &infos.front());
	for (auto it = infos.begin(); it != infos.end(); ++it) {
		auto next = std::next(it);
		print_record(print, *it, next == infos.end() ? nullptr : &*next);
	}
}

} // namespace

std::string record_owner(const char *owner)
{
	// A null owner becomes an empty name, since a std::string cannot be built from a null pointer.
	std::string text = owner ? owner : "";
	if (text.size() > 31)
		text.resize(31);
	return text;
}

void fill_alloc_record(VOVAlloc &record, const AllocInfo &info)
{
	// Clearing the field first supplies the terminating zero, because the copy below moves only
	// the characters. That copy is bounded by the name's own length, so the name must already have
	// gone through record_owner.
	std::memset(record.owner, 0, sizeof record.owner);
	std::memcpy(record.owner, info.owner.data(), info.owner.size());
	record.vaddr = info.vaddr;
	record.paddr = info.paddr;
	record.length = info.length;
	record.ref_cnt = info.ref_cnt;
	record.mem_attr = info.mem_attr;
}

void log_alloc_infos(const char *tag, const AllocInfoList &infos)
{
	print_list(
	        [tag](const char *format, auto value) {
		        ALLOC_LOG_AS("alloc_dump_info", VOV_LOG_INFO, tag, format, value);
	        },
	        infos);
}

void write_alloc_infos(std::FILE *file, const AllocInfoList &infos)
{
	print_list([file](const char *format, auto value) { std::fprintf(file, format, value); },
	           infos);
}

} // namespace vov
