/*
 * Walks an SEI RBSP message by message and records the type, size and trace of each.
 * trace_sei_messages reads the two framing values, confines a TraceReader to the payload's bytes
 * and hands it to the caller's parser, which must consume exactly the syntax of that type. The
 * other tracers are message bodies such a parser can call. Broken framing or a length mismatch
 * throws ParseError.
 */
#include "tests/vov/video/alcodec/support/header_trace_sei.h"

#include <string>

namespace alcodec_test {

namespace {

// Sums the 0xFF bytes and the first smaller byte, leaving pos after it: FF FF 05 gives 255 + 255 +
// 5 = 515.
int64_t read_sei_value(std::span<const uint8_t> rbsp, size_t &pos)
{
	int64_t value = 0;
	while (pos < rbsp.size() && rbsp[pos] == 0xFF)
		value += rbsp[pos++];
	if (pos >= rbsp.size())
		throw ParseError("SEI value runs past the RBSP");
	return value + rbsp[pos++];
}

} // namespace

std::vector<SeiMessageTrace> trace_sei_messages(std::span<const uint8_t> rbsp,
                                                const PayloadParser &parse_payload)
{
	std::vector<SeiMessageTrace> messages;
	size_t pos = 0;
	// The RBSP ends on the byte 0x80 after the last message.
	while (pos + 1 < rbsp.size() || (pos < rbsp.size() && rbsp[pos] != 0x80)) {
		int64_t type = read_sei_value(rbsp, pos);
		int64_t size = read_sei_value(rbsp, pos);
		// Checked before subspan, whose behaviour is undefined when the range leaves the span.
		if (pos + size_t(size) > rbsp.size())
			throw ParseError("SEI payload of " + std::to_string(size) +
			                 " bytes past the RBSP");
		TraceReader payload(rbsp.subspan(pos, size_t(size)));
		parse_payload(type, payload);
		// sei_payload's closing alignment, when the message ends inside a byte.
		if (!payload.byte_aligned()) {
			payload.u("bit_equal_to_one", 1, 1, 1);
			while (!payload.byte_aligned())
				payload.u("bit_equal_to_zero", 1, 0, 0);
		}
		// Without this, a parser that stops early would leave payload bytes unread and unnoticed.
		if (payload.position() != payload.size_bits())
			throw ParseError("SEI payload type " + std::to_string(type) + " has " +
			                 std::to_string(size) + " bytes, its syntax " +
			                 std::to_string(payload.position() / 8));
		messages.push_back({type, size, payload.trace()});
		pos += size_t(size);
	}
	if (pos + 1 != rbsp.size() || rbsp[pos] != 0x80)
		throw ParseError("SEI RBSP does not end with its trailing bits");
	return messages;
}

void trace_mastering_display(TraceReader &r)
{
	for (int c = 0; c < 3; c++) {
		r.u("display_primaries_x", 16, 0, 50000);
		r.u("display_primaries_y", 16, 0, 50000);
	}
	r.u("white_point_x", 16, 0, 50000);
	r.u("white_point_y", 16, 0, 50000);
	r.u("max_display_mastering_luminance", 32);
	r.u("min_display_mastering_luminance", 32);
}

void trace_content_light_level(TraceReader &r)
{
	r.u("max_content_light_level", 16);
	r.u("max_pic_average_light_level", 16);
}

void trace_user_data_unregistered(TraceReader &r, int64_t payload_size)
{
	// The UUID loop reads 16 bytes whatever the size, so a shorter payload is refused first.
	if (payload_size < 16)
		throw ParseError("user data shorter than its UUID");
	for (int i = 0; i < 16; i++)
		r.u("uuid_iso_iec_11578", 8);
	for (int64_t i = 16; i < payload_size; i++)
		r.u("user_data_payload_byte", 8);
}

} // namespace alcodec_test
