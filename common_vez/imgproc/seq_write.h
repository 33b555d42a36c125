// Appending one element through a sequence writer, with the writer's invariants checked: the
// element has the sequence's size, and the block has room for it once a new one is taken.
#pragma once

#include <cstring>

#include "vez/datastructs_c.h"
#include "vez/vez_assert.h"

// sizeText and signature are the texts the failed assertion names.
template <typename T>
void writeSeqElem(VezSeqWriter &writer, const T &elem, const char *sizeText, const char *signature)
{
	VEZ_ASSERT(writer.seq->elem_size == (int)sizeof(T), sizeText, signature);
	if (writer.ptr >= writer.block_max)
		vezCreateSeqBlock(&writer);
	VEZ_ASSERT(writer.block_max - writer.ptr >= (int)sizeof(T),
	           "(writer).ptr + sizeof(elem) <= (writer).block_max", signature);
	std::memcpy(writer.ptr, &elem, sizeof(T));
	writer.ptr += sizeof(T);
}
