// The kernel command line as the simulated kernel reads it: the root's "/proc/cmdline".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace plat::sim {

struct PhysWindow {
	uint64_t base;
	uint64_t size;
};

// Value of KEY ("rmem") in "KEY=VALUE" on the root's /proc/cmdline, if present.
std::optional<std::string> cmdline_value(const std::string &key);

// Parses "SIZE@BASE" with the kernel's size suffixes (K, M, G) and C number bases; a window that
// leaves the 32-bit physical space is refused.
std::optional<PhysWindow> parse_size_at_base(const std::string &text);

// The reserved-memory window "rmem=SIZE@BASE", if the command line names one.
std::optional<PhysWindow> rmem_window();

} // namespace plat::sim
