/*
 * Runs the first-fit block list over the region and prints its state. The allocation steps pass to
 * FirstFitBlocks with their own function name for the log, while the dump reads the blocks and
 * totals back from it. One template produces the dump text for both the log and the file, so the
 * two have the same lines.
 */
#include "src/vov/core/alloc/continuous_manager.h"

#include <cstdio>

#include "platform/fixed_path.h"
#include "src/vov/core/alloc/alloc_log.h"

namespace vov {

namespace {

constexpr const char *kContinuousDumpFile = "/tmp/continuous_mem_info";

// The dump's lines through PRINT(format, value...), for the log and for the file alike.
template <class Print>
void print_dump(Print &&print, const FirstFitBlocks &blocks)
{
	print("%s", "\n================ continuous dump info ============\n");
	for (const auto &block : blocks.blocks()) {
		// Address and sizes are narrowed to match the 32-bit formats they are printed with.
		print("\ninfo->addr = 0x%08x\n", static_cast<unsigned>(block.addr));
		print("info->size = %d\n", static_cast<int>(block.size));
		print("info->used = %d\n", block.used ? 1 : 0);
	}
	FitTotals totals = blocks.totals();
	print("\nMem Total Size: %d\n", static_cast<int>(totals.total));
	print("Mem Used  Size: %d\n", static_cast<int>(totals.used));
	print("Mem Free  Size: %d\n", static_cast<int>(totals.free));
	print("Mem Usage Rate: %lld%%\n", totals.usage_rate());
	print("%s", "\n=============== continuous dump info End ============\n");
}

} // namespace

// The callback given to the block list captures this object's address, so the object has to stay
// where it was built; that is why the class cannot be copied.
ContinuousManager::ContinuousManager()
        : blocks_(alloc_tag::kContinuous, kGranule, kGranule, [this] { continuous_dump_info(); })
{}

int ContinuousManager::continuous_init(uintptr_t base, int64_t length)
{
	return blocks_.init(__func__, base, length, "");
}

uintptr_t ContinuousManager::continuous_alloc(int64_t size)
{
	return blocks_.alloc(__func__, size, "");
}

void ContinuousManager::continuous_free(uintptr_t addr)
{
	blocks_.free(__func__, addr);
}

void ContinuousManager::continuous_dump_info() const
{
	if (!blocks_.inited())
		return;
	// The function name is captured outside the lambda, because __func__ inside it would name the
	// lambda's call operator instead.
	print_dump(
	        [func = __func__](const char *format, auto... values) {
		        ALLOC_LOG_AS(func, VOV_LOG_INFO, alloc_tag::kContinuous, format, values...);
	        },
	        blocks_);
}

void ContinuousManager::continuous_dump_info_to_file() const
{
	if (!blocks_.inited())
		return;
	// Opening for writing replaces the previous dump, so the file holds only the latest state.
	std::FILE *file = std::fopen(plat::FixedPath(kContinuousDumpFile).c_str(), "w");
	if (!file) {
		ALLOC_LOG_AS(__func__, VOV_LOG_ERROR, alloc_tag::kContinuous,
		             "Open /tmp/continuous_mem_info failed\n");
		return;
	}
	print_dump([file](const char *format,
	                  auto... values) { std::fprintf(file, format, values...); },
	           blocks_);
	std::fclose(file);
}

} // namespace vov
