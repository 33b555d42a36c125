/*
 * Runs a first-fit list for one pool, adding a name, cleared memory and two dumps of the block
 * list. init must succeed before alloc can return a block, and until then both dumps return
 * without output. The log dump also serves as the list's callback after a failed request or
 * release, while the file dump runs only when called.
 */
#include "src/vov/core/alloc/mempool_continuous.h"

#include <cstdio>
#include <cstring>

#include "platform/fixed_path.h"
#include "src/vov/core/alloc/alloc_log.h"

namespace vov {

namespace {

#define POOL_LOG(func, level, ...)                                                                 \
	ALLOC_LOG_AS(func, level, alloc_tag::kMempoolContinuous, __VA_ARGS__)

// The totals' lines through PRINT(format, value), shared by the log and the file dump.
template <class Print>
void print_totals(Print &&print, const FitTotals &totals)
{
	// The totals are narrowed to int to match %d. The rate drops its fraction: 512 used of 1536
	// gives 51200 / 1536 = 33.
	print("\nMem Total Size: %d\n", static_cast<int>(totals.total));
	print("Mem Used  Size: %d\n", static_cast<int>(totals.used));
	print("Mem Free  Size: %d\n", static_cast<int>(totals.free));
	print("Mem Usage Rate: %lld%%\n", totals.usage_rate());
}

} // namespace

std::string pool_name(const char *name)
{
	// Null becomes an empty name, since std::string must not be built from a null pointer. A text
	// of 64 bytes loses its last one.
	std::string text = name ? name : "";
	if (text.size() > 63)
		text.resize(63);
	return text;
}

MempoolContinuous::MempoolContinuous()
        : blocks_(alloc_tag::kMempoolContinuous, kGranule, kGranule, [this] { dump_info(); })
{}

int MempoolContinuous::mempool_continuous_init(uintptr_t base, int64_t length, const char *name)
{
	name_ = pool_name(name);
	// The list checks base and length first, so the memset below never sees a null base or a
	// negative length.
	if (blocks_.init(__func__, base, length, name_) != 0)
		return -1;
	std::memset(reinterpret_cast<void *>(base), 0, static_cast<size_t>(length));
	return 0;
}

uintptr_t MempoolContinuous::mempool_continuous_alloc(int64_t size, const char *owner)
{
	// Owners go through the same cut as pool names, so a null owner is accepted as an empty one.
	return blocks_.alloc(__func__, size, pool_name(owner));
}

bool MempoolContinuous::mempool_continuous_free(uintptr_t addr)
{
	return blocks_.free(__func__, addr);
}

void MempoolContinuous::dump_info() const
{
	if (!blocks_.inited())
		return;
	auto print = [](const char *format, auto... values) {
		POOL_LOG("continuous_dump_info", VOV_LOG_INFO, format, values...);
	};
	print("%s", "\n================ continuous dump info ============\n");
	for (const auto &block : blocks_.blocks()) {
		print("\ninfo->addr = 0x%08x ", static_cast<unsigned>(block.addr));
		print("info->size = %d ", static_cast<int>(block.size));
		print("info->used = %d ", block.used ? 1 : 0);
	}
	print_totals(print, blocks_.totals());
	print("%s", "\n=============== continuous dump info End ============\n");
}

void MempoolContinuous::mempool_continuous_dump_info_to_file() const
{
	if (!blocks_.inited())
		return;
	std::string path = "/tmp/mempool-" + name_;
	// Mode "w" empties the file first, so it holds only the latest state. Pools with equal names
	// share one path and replace each other's dump.
	std::FILE *file = std::fopen(plat::FixedPath(path).c_str(), "w");
	if (!file) {
		POOL_LOG(__func__, VOV_LOG_ERROR, "Open %s failed\n", path.c_str());
		return;
	}
	auto print = [file](const char *format, auto... values) {
		std::fprintf(file, format, values...);
	};
	print("%s", "\n================ continuous dump info ============\n");
	for (const auto &block : blocks_.blocks()) {
		print("\nname = [%s] ", block.name.c_str());
		print("begin addr = 0x%08x ", static_cast<unsigned>(block.addr));
		print("size = %d ", static_cast<int>(block.size));
		print("used = %d", block.used ? 1 : 0);
	}
	print_totals(print, blocks_.totals());
	print("%s", "\n=============== continuous dump info End ============\n");
	std::fclose(file);
}

} // namespace vov
