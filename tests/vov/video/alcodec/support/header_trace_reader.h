// The bounded reader under the header traces: each read names its syntax element, checks the
// standard's range and records the value.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tests/vov/video/alcodec/support/bit_reader.h"
#include "tests/vov/video/alcodec/support/header_trace.h"

namespace alcodec_test {

class TraceReader {
public:
	explicit TraceReader(std::span<const uint8_t> rbsp);

	int64_t u(const std::string &name, int bits);
	int64_t u(const std::string &name, int bits, int64_t lo, int64_t hi);
	int64_t flag(const std::string &name) { return u(name, 1); }
	int64_t ue(const std::string &name, int64_t lo, int64_t hi);
	int64_t se(const std::string &name, int64_t lo, int64_t hi);
	// Records a derived value (a scaling list entry) without reading.
	void note(const std::string &name, int64_t value) { trace_.add(name, value); }
	bool byte_aligned() const { return reader_.byte_aligned(); }
	int64_t position() const { return reader_.position(); }
	int64_t size_bits() const { return size_bits_; }
	// rbsp_trailing_bits, which must end the RBSP.
	void trailing_bits();
	// More RBSP data before the trailing bits (H.264 7.2 more_rbsp_data()).
	bool more_rbsp_data() const;
	Trace &trace() { return trace_; }

private:
	void check(const std::string &name, int64_t value, int64_t lo, int64_t hi) const;
	void check_inside(const std::string &name) const;

	std::vector<uint8_t> padded_;
	int64_t size_bits_;
	BitReader reader_;
	Trace trace_;
};

} // namespace alcodec_test
