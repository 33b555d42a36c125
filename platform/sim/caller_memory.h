// Copies between a simulated device and an address the caller handed over in a request word, as a
// kernel's user copies do: an address the caller could not read or write gives EFAULT instead of
// taking the process down with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace plat::sim {

// Copies TO.size() bytes from the caller's address FROM; 0 or EFAULT (TO then unspecified), or
// the errno of the copy's own plumbing.
int copy_from_caller(uintptr_t from, std::span<std::byte> to);
// Copies FROM to the caller's address TO; 0 or EFAULT (TO may hold part of it), or the errno of
// the copy's own plumbing.
int copy_to_caller(uintptr_t to, std::span<const std::byte> from);

} // namespace plat::sim
