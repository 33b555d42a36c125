// Kernel tables indexed by element size in bytes (0 to 32): the copying kernels of the library are
// specialised for the ten sizes of the usual element types (1, 2, 3, 4, 6, 8, 12, 16, 24 and 32
// bytes) and have no entry for the others.
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace vez {

// kernelFor(std::integral_constant<size_t, E>) for each of the ten sizes E, null elsewhere.
template <typename Func, typename KernelFor>
constexpr std::array<Func, 33> elementSizeTable(KernelFor kernelFor)
{
	std::array<Func, 33> table{};
	auto set = [&]<size_t... E>(std::index_sequence<E...>)
	{
		((table[E] = kernelFor(std::integral_constant<size_t, E>())), ...);
	};
	set(std::index_sequence<1, 2, 3, 4, 6, 8, 12, 16, 24, 32>());
	return table;
}

} // namespace vez
