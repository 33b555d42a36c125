// Parsers of parameter sets, SEI messages and slice headers typed from the standards' syntax tables
// (H.264 7.3.2, E.1, D.1; H.265 7.3.2-7.3.4, 7.3.7, E.2, D.2), each returning every syntax element
// it read in order, the way a decoder's header trace lists them. A value outside the standard's
// range, a read past the RBSP or trailing bits out of place throw, so a test sees a stream a
// decoder would refuse.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace alcodec_test {

struct ParseError : std::runtime_error {
	using std::runtime_error::runtime_error;
};

class Trace {
public:
	void add(std::string name, int64_t value)
	{
		elements_.emplace_back(std::move(name), value);
	}
	// The first element of NAME; throws when there is none.
	int64_t operator[](const std::string &name) const;
	bool has(const std::string &name) const;
	// Every value of NAME in order.
	std::vector<int64_t> all(const std::string &name) const;
	const std::vector<std::pair<std::string, int64_t>> &elements() const { return elements_; }

private:
	std::vector<std::pair<std::string, int64_t>> elements_;
};

// The SEI messages of one SEI RBSP: payload type, payload size and the message's elements.
struct SeiMessageTrace {
	int64_t payload_type;
	int64_t payload_size;
	Trace fields;
};

Trace trace_avc_sps(std::span<const uint8_t> rbsp);
// The PPS's scaling lists and second offset depend on the SPS's chroma format.
Trace trace_avc_pps(std::span<const uint8_t> rbsp, const Trace &sps);
std::vector<SeiMessageTrace> trace_avc_sei(std::span<const uint8_t> rbsp, const Trace &sps);

Trace trace_hevc_vps(std::span<const uint8_t> rbsp);
Trace trace_hevc_sps(std::span<const uint8_t> rbsp);
// Ranges of the PPS depend on the SPS's block sizes and bit depth.
Trace trace_hevc_pps(std::span<const uint8_t> rbsp, const Trace &sps);
std::vector<SeiMessageTrace> trace_hevc_sei(std::span<const uint8_t> rbsp, const Trace &vps,
                                            const Trace &sps);

// What follows an AVC slice header in the RBSP given: nothing to check, the whole RBSP of a
// header written alone (CABAC alignment included), or a skipped CAVLC picture's skip run.
enum class AvcSliceEnd { HeaderOnly, Header, SkipRun };

// The slice header's elements and "header_bits", its length before any CABAC alignment.
Trace trace_avc_slice_header(std::span<const uint8_t> rbsp, const Trace &sps, const Trace &pps,
                             int nal_unit_type, int nal_ref_idc, AvcSliceEnd end);
// The slice segment header through byte_alignment(), which must end the RBSP given.
Trace trace_hevc_slice_header(std::span<const uint8_t> rbsp, const Trace &sps, const Trace &pps,
                              int nal_unit_type);

} // namespace alcodec_test
