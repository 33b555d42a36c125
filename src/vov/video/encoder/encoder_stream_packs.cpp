// Laying a finished stream's sections out as one contiguous run in its buffer: the last picture
// section stays where the library wrote it, the sections listed before it are moved in front of
// it and the ones listed after it behind it, all in list order.
#include <array>
#include <cstring>

#include "src/vov/video/encoder/encoder_channel.h"

namespace vov::encoder {

namespace {

bool is_picture(const TStreamSection &section, bool jpeg)
{
	return jpeg || section.iSliceType == 1 || section.iSliceType == 2;
}

// The section that stays in place: the last picture, else (said) the first section.
int64_t anchor_of(const EncPackInput &in, bool *picture)
{
	int64_t first = -1;
	*picture = false;
	int64_t anchor = -1;
	for (uint32_t i = 0; i < in.count; i++) {
		const TStreamSection &s = in.sections[i];
		if (s.uLength == 0 || uint64_t{s.uOffset} + s.uLength > in.size)
			continue;
		if (first < 0)
			first = i;
		if (is_picture(s, in.jpeg))
			anchor = i;
	}
	*picture = anchor >= 0;
	return *picture ? anchor : first;
}

void add_pack(EncStreamSlot *slot, const TStreamSection &s, int64_t timestamp)
{
	if (slot->packCount == kEncSlotPacks) {
		// The packs are contiguous, so the last one simply grows over what no pack holds.
		slot->packs[kEncSlotPacks - 1].length += s.uLength;
		return;
	}
	EncPack &pack = slot->packs[slot->packCount++];
	pack.length = s.uLength;
	pack.nalType = s.iNalType;
	pack.sliceValue = s.iSliceType;
	pack.frameEnd = (s.uFlags & AL_SECTION_END_FRAME_FLAG) ? 1 : 0;
	pack.timestamp = timestamp;
}

void drop(const EncPackInput &in, uint32_t i, const char *why)
{
	ENC_LOG(VOV_LOG_ERROR, "Channel%d stream section %u (%u bytes at %u) dropped: %s\n", in.chn,
	        i, in.sections[i].uLength, in.sections[i].uOffset, why);
}

} // namespace

uint64_t enc_pack_sections(const EncPackInput &in, EncStreamSlot *slot, bool *picture)
{
	slot->packCount = 0;
	slot->virAddr = reinterpret_cast<uintptr_t>(in.base);
	int64_t anchor = anchor_of(in, picture);
	if (!*picture)
		ENC_LOG(VOV_LOG_ERROR, "Channel%d stream without a picture: its sections kept\n",
		        in.chn);
	if (anchor < 0)
		return 0;
	const TStreamSection &pic = in.sections[anchor];
	// Which sections fit before the anchor: walking back from it, each one ends where the
	// ones nearer the anchor begin. Only the earliest ones in list order get packs of their
	// own, so only they are remembered; the rest merge into the last pack.
	uint64_t front = pic.uOffset;
	std::array<uint32_t, kEncSlotPacks> earliest{};
	uint64_t found = 0;
	for (int64_t i = anchor - 1; i >= 0; i--) {
		const TStreamSection &s = in.sections[i];
		if (s.uLength == 0)
			continue;
		if (uint64_t{s.uOffset} + s.uLength > in.size) {
			drop(in, uint32_t(i), "outside the buffer");
			continue;
		}
		if (s.uLength > front) {
			drop(in, uint32_t(i), "no room before the picture");
			continue;
		}
		front -= s.uLength;
		std::memmove(in.base + front, in.base + s.uOffset, s.uLength);
		earliest[found++ % kEncSlotPacks] = uint32_t(i);
	}
	const uint64_t pos = front;
	uint64_t listed = 0;
	for (uint64_t j = found; j-- > (found > kEncSlotPacks ? found - kEncSlotPacks : 0);) {
		const TStreamSection &s = in.sections[earliest[j % kEncSlotPacks]];
		add_pack(slot, s, in.timestamp);
		listed += s.uLength;
	}
	if (listed < pic.uOffset - pos)
		slot->packs[kEncSlotPacks - 1].length += uint32_t(pic.uOffset - pos - listed);
	add_pack(slot, pic, in.timestamp);
	uint64_t back = uint64_t{pic.uOffset} + pic.uLength;
	for (uint32_t i = uint32_t(anchor) + 1; i < in.count; i++) {
		const TStreamSection &s = in.sections[i];
		if (s.uLength == 0)
			continue;
		if (uint64_t{s.uOffset} + s.uLength > in.size) {
			drop(in, i, "outside the buffer");
			continue;
		}
		if (back + s.uLength > in.size) {
			drop(in, i, "no room after the picture");
			continue;
		}
		std::memmove(in.base + back, in.base + s.uOffset, s.uLength);
		back += s.uLength;
		add_pack(slot, s, in.timestamp);
	}
	slot->virAddr = reinterpret_cast<uintptr_t>(in.base + pos);
	uint32_t offset = 0;
	for (uint32_t i = 0; i < slot->packCount; i++) {
		slot->packs[i].offset = offset;
		offset += slot->packs[i].length;
	}
	return back - pos;
}

} // namespace vov::encoder
