/*
 * Moves values between parameter records and 32-bit command words by walking a table of field
 * rows. For each row that applies in the given direction and context, packing reads the record
 * bytes, scales and biases the value and stores its bits. Unpacking reverses this in the order of
 * the rows. The bit helpers below carry both directions, so a change in one has to be mirrored in
 * the other.
 */
#include "src/vov/video/alcodec/lib_scheduler_enc/cmd_word_fields.h"

#include <cstring>

namespace alcodec {

namespace {

// Sizes other than 1 and 2 are read as 4 bytes. The copies through memcpy avoid alignment and
// aliasing trouble at arbitrary record offsets.
int64_t read_field(const uint8_t *at, uint8_t size, bool is_signed)
{
	switch (size) {
	case 1: {
		uint8_t v;
		std::memcpy(&v, at, 1);
		return is_signed ? int64_t(int8_t(v)) : int64_t(v);
	}
	case 2: {
		uint16_t v;
		std::memcpy(&v, at, 2);
		return is_signed ? int64_t(int16_t(v)) : int64_t(v);
	}
	default: {
		uint32_t v;
		std::memcpy(&v, at, 4);
		return is_signed ? int64_t(int32_t(v)) : int64_t(v);
	}
	}
}

void write_field(uint8_t *at, uint8_t size, int64_t value)
{
	switch (size) {
	case 1: {
		uint8_t v = uint8_t(value);
		std::memcpy(at, &v, 1);
		break;
	}
	case 2: {
		uint16_t v = uint16_t(value);
		std::memcpy(at, &v, 2);
		break;
	}
	default: {
		uint32_t v = uint32_t(value);
		std::memcpy(at, &v, 4);
		break;
	}
	}
}

uint32_t mask_of(int width)
{
	// The shift is done in 64 bits, since a width of 32 would be undefined on a 32-bit value; here
	// it yields all ones.
	return uint32_t((uint64_t(1) << width) - 1);
}

void put_bits(uint32_t &word, int bit, int width, uint64_t value)
{
	uint32_t mask = mask_of(width);
	// Only the target bits change. A value too large for the field loses its high bits, and -3 in
	// 5 bits is stored as 29.
	word = (word & ~(mask << bit)) | ((uint32_t(value) & mask) << bit);
}

uint32_t get_bits(uint32_t word, int bit, int width)
{
	return (word >> bit) & mask_of(width);
}

int64_t sign_extend(uint32_t bits, int width)
{
	uint64_t sign = uint64_t(1) << (width - 1);
	// Flipping the sign bit and subtracting it restores negatives: 29 in 5 bits gives 13 - 16 =
	// -3.
	return int64_t((uint64_t(bits) ^ sign) - sign);
}

// LCU columns and rows take 10 bits each.
constexpr int kLcuAxisBits = 10;
constexpr int kLcuRowBit = 12;

} // namespace

bool field_applies(const CmdField &field, const FieldContext &ctx)
{
	switch (field.when) {
	case FieldWhen::Always:
		return true;
	case FieldWhen::Avc:
		return ctx.codec == 0;
	case FieldWhen::Hevc:
		return ctx.codec == 1;
	case FieldWhen::AltCodec:
		return ctx.codec == 3;
	case FieldWhen::NotAltCodec:
		return ctx.codec != 3;
	case FieldWhen::RcWords:
		return ctx.rc_words;
	}
	return false;
}

void pack_fields(std::span<const CmdField> fields, const void *record, uint32_t *words,
                 const FieldContext &ctx)
{
	auto *base = static_cast<const uint8_t *>(record);
	for (const CmdField &f : fields) {
		if (f.way == FieldWay::UnpackOnly || !field_applies(f, ctx))
			continue;
		int64_t value = read_field(base + f.offset, f.size, f.is_signed);
		uint32_t &word = words[f.word];
		if (f.kind == FieldKind::LcuAddress) {
			// Cut to 32 bits so that a sign-extended value does not become a huge address. With an
			// LCU width of 120, which must not be 0, address 250 is stored as column 10, row 2.
			uint64_t address = uint64_t(value) & 0xFFFFFFFFu;
			put_bits(word, 0, kLcuAxisBits, address % ctx.lcu_width);
			put_bits(word, kLcuRowBit, kLcuAxisBits, address / ctx.lcu_width);
			continue;
		}
		// The scale is made signed so that negative values divide correctly. With scale 8 and bias
		// 1, 64 is stored as 7 and comes back as (7 + 1) * 8; a remainder of the division is lost.
		put_bits(word, f.bit, f.width, uint64_t(value / int64_t(f.scale) - f.bias));
	}
}

void unpack_fields(std::span<const CmdField> fields, const uint32_t *words, void *record,
                   FieldContext (*ctx_of)(const void *record))
{
	auto *base = static_cast<uint8_t *>(record);
	for (const CmdField &f : fields) {
		FieldContext ctx = ctx_of(record);
		if (f.way == FieldWay::PackOnly || !field_applies(f, ctx))
			continue;
		uint32_t word = words[f.word];
		int64_t value;
		if (f.kind == FieldKind::LcuAddress) {
			value = int64_t(get_bits(word, 0, kLcuAxisBits)) +
			        int64_t(get_bits(word, kLcuRowBit, kLcuAxisBits)) * ctx.lcu_width;
		} else {
			uint32_t bits = get_bits(word, f.bit, f.width);
			value = f.sext ? sign_extend(bits, f.width) : int64_t(bits);
			// A depth of 10 kept in 3 bits is stored as 2, and 2 | 8 gives 10 again.
			if (f.kind == FieldKind::LowBitsOr8)
				value |= 8;
			value = (value + f.bias) * int64_t(f.scale);
		}
		write_field(base + f.offset, f.size, value);
	}
}

} // namespace alcodec
