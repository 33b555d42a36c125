// A stream buffer as the hardware leaves it at the end of a picture part (two slices behind the
// header area and the prefix-SEI room, their stream-part table at the buffer's end) with the
// parameter sets and selection the header units are built from, and readers of the sections.
#pragma once

#include <cstdint>
#include <vector>

#include "al_enc_settings.h"
#include "src/vov/video/alcodec/lib_encode/sections.h"
#include "tests/vov/video/alcodec/support/header_trace.h"

namespace alcodec_test {

using Bytes = std::vector<uint8_t>;

constexpr int kAvc = 0;
constexpr int kHevc = 1;

class Picture {
public:
	// A P picture part that starts and ends the picture, SEI off, from the default settings.
	explicit Picture(int codec, uint32_t size = 8192,
	                 uint32_t header_size = AL_DEFAULT_HEADER_AREA);
	~Picture();
	Picture(const Picture &) = delete;
	Picture &operator=(const Picture &) = delete;

	uint32_t generate();
	// A new buffer of SIZE bytes with the same slices and no sections.
	void resize(uint32_t size);
	void set_part(int index, const TStreamPart &part);

	TBuffer *buffer() const { return buffer_; }
	TStreamMetaData *meta() const;
	uint32_t size() const { return uint32_t(data_.size()); }
	uint32_t slices_end() const;
	// The end of the last header unit's section.
	uint32_t header_end() const;
	Bytes slice_bytes() const;
	Bytes section_bytes(int index) const;
	// The section's unit without start code and header, unescaped.
	Bytes rbsp(int index) const;
	int last_section_of(uint32_t flags) const;
	std::vector<SeiMessageTrace> trace_sei(int index) const;

	int codec;
	TEncSettings settings;
	THevcVps vps{};
	AL_TSps sps{};
	AL_TPps pps{};
	TSeiData sei{};
	TNalSelection sel{};
	TEncPicStatus status{};
	TNalTypeSet types;
	const TRbspEncodingOps *ops;
	int layer = 0;
	int num_slices = 2;
	uint8_t subframe = 0;

private:
	void lay_out(uint32_t size);

	uint32_t header_size_;
	std::vector<TStreamPart> parts_;
	Bytes data_;
	TBuffer *buffer_ = nullptr;
};

} // namespace alcodec_test
