// A stream buffer and a section list of any bytes laid out as packs: the packs stay inside the
// buffer, follow one another from the stream's start, and hold exactly the bytes returned; the
// buffer is exactly its size, so a write past it is the sanitizer's to catch.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "src/vov/video/encoder/encoder_channel.h"

namespace {

// Input: buffer size (2 bytes), the JPEG flag (1 byte), then 12 bytes a section.
constexpr size_t kHeader = 3;
constexpr size_t kSectionBytes = 12;

uint32_t u16_at(const uint8_t *p)
{
	return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < kHeader)
		return 0;
	uint32_t bytes = u16_at(data) % 4097;
	bool jpeg = data[2] & 1;
	std::vector<TStreamSection> sections;
	for (size_t at = kHeader; at + kSectionBytes <= size; at += kSectionBytes) {
		const uint8_t *p = data + at;
		// Offsets and lengths reach past the buffer on purpose, and to the top of 32 bits.
		uint32_t offset = u16_at(p) | (p[10] & 0x80 ? 0xFFFF0000u : 0);
		uint32_t length = u16_at(p + 2) | (p[10] & 0x40 ? 0xFFFF0000u : 0);
		uint32_t flags = uint32_t(p[4]) << 24;
		int32_t nal = int8_t(p[5]);
		int32_t slice = int8_t(p[6]) % 4;
		sections.push_back(TStreamSection{offset, length, flags, nal, slice});
	}
	std::vector<uint8_t> buffer(bytes);
	EncStreamSlot slot{};
	bool picture = false;
	vov::encoder::EncPackInput in{
	        sections.data(), uint32_t(sections.size()), buffer.data(), bytes, jpeg, 0, 0};
	uint64_t total = vov::encoder::enc_pack_sections(in, &slot, &picture);
	auto *start = reinterpret_cast<uint8_t *>(slot.virAddr);
	if (slot.packCount > kEncSlotPacks || start < buffer.data() ||
	    start + total > buffer.data() + bytes)
		std::abort();
	uint64_t offset = 0;
	for (uint32_t i = 0; i < slot.packCount; i++) {
		if (slot.packs[i].offset != offset)
			std::abort();
		offset += slot.packs[i].length;
	}
	if (offset != total)
		std::abort();
	return 0;
}
