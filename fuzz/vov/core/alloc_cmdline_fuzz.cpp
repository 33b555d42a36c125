// The allocator's readings of "/proc/cmdline" and "/proc/ncubuf_len": any bytes through the
// "rmem=", "pmem=%dM@%x" and decimal-key parsers and the reservation sizes computed from them.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "src/vov/core/alloc/fast_start.h"
#include "src/vov/core/alloc/rmem_cmdline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::string text(reinterpret_cast<const char *>(data), size);
	if (auto region = vov::parse_rmem_entry(text); region && region->size == 0)
		std::abort();
	vov::parse_pmem_entry(text);

	vov::FastStartParams params;
	struct Key {
		const char *key;
		int *out;
	} keys[] = {{"init_vw=", &params.width},
	            {"init_vh=", &params.height},
	            {"nrvbs=", &params.nrvbs},
	            {"len=", &params.ncubuf_len}};
	for (const Key &key : keys) {
		auto value = vov::parse_decimal_after(text, key.key);
		if (value && *value < 0)
			std::abort();
		*key.out = value.value_or(0);
	}
	for (auto bytes :
	     {vov::frame_reservation_bytes(params), vov::ncubuf_reservation_bytes(params)})
		if (bytes && *bytes <= 0)
			std::abort();
	return 0;
}
