/*
 * Turns the words of four identity registers into a chip code and the code into a model name. The
 * process-wide object reads and caches the registers, then passes them to a decision function
 * without state, which picks by family, then variant, then sub-type or extra byte. The code is the
 * index into the name table, so the numbers returned here and the order of the names must change
 * together.
 */
#include "src/vov/core/chip_identity.h"

#include <type_traits>

#include "src/vov/core/system_log.h"
#include "vov_system_util.h"

namespace vov {

namespace {

constexpr uint32_t kVariantOne = 0x01;
constexpr uint32_t kVariantLite = 0x10;

int decide_z30(uint32_t subtype)
{
	switch (subtype) {
	case 0x1111:
		return 7;
	case 0x3333:
		// This sub-type is logged as an error but still gets the same code as 0x1111.
		VOV_LOG(VOV_LOG_WARN, kSystemTag, "%s:%d get_cpuinfo subtype reg 0x%x error\n",
		        "get_cpu_id", __LINE__, subtype);
		return 7;
	case 0x4444:
		return 9;
	case 0x5555:
		return 10;
	default: // 0x2222 and every other sub-type
		return 8;
	}
}

// Z21 and Z31 parts name their model by the extra byte when it is set, else by the sub-type.
int decide_by_extra(uint32_t extra, int code_n, int code_l)
{
	// A set extra byte with another value, such as 5, gives -1; the sub-type is not tried instead.
	if (extra == 1 || extra == 7)
		return code_n;
	if (extra == 3 || extra == 15)
		return code_l;
	return -1;
}

int decide_z21(uint32_t subtype, uint32_t extra)
{
	// A set extra byte wins over the sub-type: 3 gives code 11 even when the sub-type is 0x1111,
	// which alone would give 12.
	if (extra)
		return decide_by_extra(extra, 12, 11);
	switch (subtype) {
	case 0x3333:
		return 11;
	case 0x1111:
		return 12;
	case 0x5555:
		return 14;
	default:
		return 13;
	}
}

int decide_z31(uint32_t subtype, uint32_t extra)
{
	if (extra)
		return decide_by_extra(extra, 16, 15);
	switch (subtype) {
	case 0x3333:
		return 15;
	case 0x1111:
		return 16;
	case 0x2222:
		return 17;
	case 0x4444:
		return 18;
	case 0x5555:
		return 19;
	default:
		return 20;
	}
}

} // namespace

// For example, id 0x10021000 has top bits 1 and family 0x0021. With variant 0x01, sub-type word
// 0x33330000 and extra byte 0 the result is 11, "Z21-L".
int decide_chip_code(const ChipRegisters &regs)
{
	if ((regs.id >> 28) != 1)
		return -1;
	uint32_t family = (regs.id >> 12) & 0xffff;
	uint32_t variant = regs.variant & 0xff;
	uint32_t subtype = regs.subtype >> 16;
	uint32_t extra = regs.extra_word >> 24;
	switch (family) {
	case 0x0005:
		if (variant == kVariantOne)
			return 0;
		if (variant == kVariantLite)
			return 2;
		return variant == 0 ? 1 : -1;
	case 0x2000:
		if (variant == kVariantOne)
			return 3;
		if (variant == kVariantLite)
			return 4;
		VOV_LOG(VOV_LOG_ERROR, kSystemTag, "%s:%d get_cpuinfo cppsr reg 0x%x error\n",
		        "get_cpu_id", __LINE__, regs.variant);
		return -1;
	case 0x0030:
		if (variant == kVariantOne)
			return decide_z30(subtype);
		// The Lite variant settles the code by itself, without a look at the sub-type.
		return variant == kVariantLite ? 6 : -1;
	case 0x0021:
		if (variant == kVariantOne)
			return decide_z21(subtype, extra);
		return variant == kVariantLite ? 11 : -1;
	case 0x0031:
		if (variant == kVariantOne)
			return decide_z31(subtype, extra);
		return variant == kVariantLite ? 15 : -1;
	default:
		VOV_LOG(VOV_LOG_ERROR, kSystemTag, "%s:%d get_cpuinfo id reg 0x%x error\n",
		        "get_cpu_id", __LINE__, family);
		return -1;
	}
}

int ChipIdentity::code()
{
	for (int i = 0; i < 4; i++) {
		// The acquire pairs with the release below: a thread that sees the flag set also sees the
		// stored value. Threads that race here may both read the register.
		if (known_[i].load(std::memory_order_acquire))
			continue;
		uint32_t value = 0;
		if (regrw(kChipIdentityRegs[i], &value, 0) != 0) {
			VOV_LOG(VOV_LOG_ERROR, kSystemTag, "%s:%d get_cpuinfo error\n",
			        "get_cpu_id", __LINE__);
			// Registers already read stay cached, so the next call resumes at the one that failed.
			return -1;
		}
		values_[i].store(value, std::memory_order_relaxed);
		known_[i].store(true, std::memory_order_release);
	}
	// Relaxed loads are enough, since the loop has seen or set each flag. Only the words are
	// cached; the decision, with its log records, is made again on each call.
	return decide_chip_code({values_[0].load(std::memory_order_relaxed),
	                         values_[1].load(std::memory_order_relaxed),
	                         values_[2].load(std::memory_order_relaxed),
	                         values_[3].load(std::memory_order_relaxed)});
}

void ChipIdentity::forget()
{
	// Clearing the flags is enough, as the old values are overwritten before the flags are set
	// again.
	for (auto &known : known_)
		known.store(false, std::memory_order_release);
}

ChipIdentity &process_chip_identity()
{
	// Threads may use it until the process is gone: it must have no exit-time destructor.
	static_assert(std::is_trivially_destructible_v<ChipIdentity>);
	static ChipIdentity identity;
	return identity;
}

} // namespace vov

extern "C" int get_cpu_id(void)
{
	return vov::process_chip_identity().code();
}

extern "C" const char *get_chip_name(int code)
{
	static const char *const names[] = {
	        "Z10",   "Z10-Lite", "Z10-Lite", "Z20",   "Z20-Lite", "Z20-X",  "Z30-Lite",
	        "Z30-N", "Z30-X",    "Z30-A",    "Z30-Z", "Z21-L",    "Z21-N",  "Z21-X",
	        "Z21-Z", "Z31-L",    "Z31-N",    "Z31-X", "Z31-A",    "Z31-ZL", "Z31-ZX",
	};
	// Covers the -1 of an unidentified chip as well as codes past the table.
	if (code < 0 || code >= static_cast<int>(sizeof names / sizeof names[0]))
		return "Unknown";
	return names[code];
}
