/*
 * Allocates a reference counter that already counts its first owner, starting at 1.
 */
#include "vez/ptr.hpp"

#include "common_vez/core/vez_internal.h"

namespace vez::detail {

int *newRefcount()
{
	int *counter = static_cast<int *>(fastMallocOrAbort(sizeof(int), "vez::Ptr<T>::Ptr(T*)"));
	*counter = 1;
	return counter;
}

} // namespace vez::detail
