/*
 * Reads syntax elements from an RBSP and records them by name, throwing ParseError as soon as one
 * is invalid. The bit reader runs over a padded copy of the input, while size_bits_ keeps the real
 * length. Each read checks the position, then the range, and only then adds to the trace. Callers
 * read in syntax order, since later elements may depend on earlier ones, and end with
 * trailing_bits().
 */
#include "tests/vov/video/alcodec/support/header_trace_reader.h"

namespace alcodec_test {

namespace {

// Ones behind the RBSP end every Exp-Golomb prefix within them, so an overlong code is caught by
// the position check rather than read past the buffer.
constexpr size_t kPadding = 8;

std::vector<uint8_t> padded(std::span<const uint8_t> rbsp)
{
	std::vector<uint8_t> bytes(rbsp.begin(), rbsp.end());
	bytes.insert(bytes.end(), kPadding, 0xFF);
	return bytes;
}

} // namespace

// Returns the first value if a name occurs more than once; all() gives every one in reading order.
int64_t Trace::operator[](const std::string &name) const
{
	for (const auto &[key, value] : elements_)
		if (key == name)
			return value;
	throw std::out_of_range("no syntax element " + name);
}

bool Trace::has(const std::string &name) const
{
	for (const auto &element : elements_)
		if (element.first == name)
			return true;
	return false;
}

std::vector<int64_t> Trace::all(const std::string &name) const
{
	std::vector<int64_t> values;
	for (const auto &[key, value] : elements_)
		if (key == name)
			values.push_back(value);
	return values;
}

TraceReader::TraceReader(std::span<const uint8_t> rbsp)
        : padded_(padded(rbsp)), size_bits_(int64_t(rbsp.size()) * 8), reader_(padded_)
{}

void TraceReader::check_inside(const std::string &name) const
{
	// A position equal to the size is fine: the last real bit has just been read.
	if (reader_.position() > size_bits_)
		throw ParseError(name + " reads past the end of the RBSP");
}

void TraceReader::check(const std::string &name, int64_t value, int64_t lo, int64_t hi) const
{
	if (value < lo || value > hi)
		throw ParseError(name + " = " + std::to_string(value) + " outside [" +
		                 std::to_string(lo) + ", " + std::to_string(hi) + "]");
}

int64_t TraceReader::u(const std::string &name, int bits)
{
	return u(name, bits, 0, (int64_t(1) << bits) - 1);
}

int64_t TraceReader::u(const std::string &name, int bits, int64_t lo, int64_t hi)
{
	int64_t value = reader_.read_bits(bits);
	// Comes before the range check, so a value made partly of padding is reported as an overrun.
	check_inside(name);
	check(name, value, lo, hi);
	trace_.add(name, value);
	return value;
}

int64_t TraceReader::ue(const std::string &name, int64_t lo, int64_t hi)
{
	int64_t value = reader_.read_ue();
	check_inside(name);
	check(name, value, lo, hi);
	trace_.add(name, value);
	return value;
}

int64_t TraceReader::se(const std::string &name, int64_t lo, int64_t hi)
{
	int64_t value = reader_.read_se();
	check_inside(name);
	check(name, value, lo, hi);
	trace_.add(name, value);
	return value;
}

bool TraceReader::more_rbsp_data() const
{
	// The last 1 bit of the RBSP is the stop bit.
	int64_t last_one = size_bits_ - 1;
	// Skips zero bits from the end. If there is no 1 at all, last_one ends at -1 and the result is
	// false.
	while (last_one >= 0 && !((padded_[size_t(last_one / 8)] >> (7 - last_one % 8)) & 1))
		last_one--;
	return reader_.position() < last_one;
}

void TraceReader::trailing_bits()
{
	if (reader_.read_bits(1) != 1)
		throw ParseError("rbsp_stop_one_bit is 0");
	// After the stop bit, zeros must fill the byte.
	while (!reader_.byte_aligned())
		if (reader_.read_bits(1) != 0)
			throw ParseError("rbsp_alignment_zero_bit is 1");
	check_inside("rbsp_trailing_bits");
	// Whole bytes left over, even zero ones, are an error.
	if (reader_.position() != size_bits_)
		throw ParseError("data after rbsp_trailing_bits");
}

} // namespace alcodec_test
