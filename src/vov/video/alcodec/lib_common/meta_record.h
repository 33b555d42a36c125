// Making the library's metadata records: each kind is a plain record that begins with its
// TMetaData header, made on the heap and freed by its own destroy callback.
#pragma once

#include <new>

#include "al_buffer.h"

namespace alcodec {

template <class Record>
bool destroy_record(TMetaData *pMeta)
{
	delete reinterpret_cast<Record *>(pMeta);
	return true;
}

// A zeroed record of kind TYPE; null on a shortage.
template <class Record>
Record *new_record(uint32_t type, AL_MetaClone clone,
                   AL_MetaDestroy destroy = destroy_record<Record>)
{
	auto *record = new (std::nothrow) Record{};
	if (record)
		record->tMeta = TMetaData{type, destroy, clone};
	return record;
}

} // namespace alcodec
