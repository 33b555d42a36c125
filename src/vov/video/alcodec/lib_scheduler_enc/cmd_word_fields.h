// One row per packed field of a command block: where the field lies in its record, where it goes
// in the words and how its value is stored there. The packers and unpackers walk the same rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

namespace alcodec {

// Which records a row applies to, judged on the slice parameters' codec and rate-control flag.
enum class FieldWhen : uint8_t { Always, Avc, Hevc, AltCodec, NotAltCodec, RcWords };

enum class FieldWay : uint8_t { Both, PackOnly, UnpackOnly };

enum class FieldKind : uint8_t {
	// (value / scale - bias) in the bits, sign-extended on the way back when sext is set.
	Plain,
	// Only the low bits are stored; they read back with bit 3 set (bit depths of 8 to 11).
	LowBitsOr8,
	// An LCU raster address: the column in bits 0-9, the row in bits 12-21, by the LCU width.
	LcuAddress,
};

struct CmdField {
	uint16_t offset;
	uint8_t size;
	bool is_signed;
	uint8_t word;
	uint8_t bit;
	uint8_t width;
	FieldKind kind = FieldKind::Plain;
	int32_t bias = 0;
	uint32_t scale = 1;
	bool sext = false;
	FieldWhen when = FieldWhen::Always;
	FieldWay way = FieldWay::Both;

	constexpr CmdField minus(int32_t k) const
	{
		CmdField f = *this;
		f.bias = k;
		return f;
	}
	constexpr CmdField twos() const
	{
		CmdField f = *this;
		f.sext = true;
		return f;
	}
	constexpr CmdField per(uint32_t unit) const
	{
		CmdField f = *this;
		f.scale = unit;
		return f;
	}
	constexpr CmdField as(FieldKind k) const
	{
		CmdField f = *this;
		f.kind = k;
		return f;
	}
	constexpr CmdField only(FieldWhen w) const
	{
		CmdField f = *this;
		f.when = w;
		return f;
	}
	constexpr CmdField pack_only() const
	{
		CmdField f = *this;
		f.way = FieldWay::PackOnly;
		return f;
	}
	constexpr CmdField unpack_only() const
	{
		CmdField f = *this;
		f.way = FieldWay::UnpackOnly;
		return f;
	}
};

// Where a record's field lies: offset, size and signedness.
struct FieldPlace {
	uint16_t offset;
	uint8_t size;
	bool is_signed;

	constexpr CmdField at(int word, int bit, int width) const
	{
		return CmdField{offset,        size,         is_signed,
		                uint8_t(word), uint8_t(bit), uint8_t(width)};
	}
};

#define AL_FIELD(Record, member)                                                                   \
	(::alcodec::FieldPlace{uint16_t(offsetof(Record, member)),                                 \
	                       uint8_t(sizeof(Record{}.member)),                                   \
	                       std::is_signed_v<decltype(Record{}.member)>})

// What the rows' conditions and the LCU addresses read from the slice parameters.
struct FieldContext {
	uint32_t codec = 0;
	bool rc_words = false;
	uint32_t lcu_width = 1;
};

bool field_applies(const CmdField &field, const FieldContext &ctx);
void pack_fields(std::span<const CmdField> fields, const void *record, uint32_t *words,
                 const FieldContext &ctx);
// CTX_OF is asked again before each row, so a row may depend on rows restored before it.
void unpack_fields(std::span<const CmdField> fields, const uint32_t *words, void *record,
                   FieldContext (*ctx_of)(const void *record));

} // namespace alcodec
