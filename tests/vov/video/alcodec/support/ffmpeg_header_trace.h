// A second reader of the slice headers: the channel's parameter sets and one slice unit framed as
// an Annex B stream and read by ffmpeg's trace_headers filter with -xerror, for the header tests
// to compare with their own trace. Host builds with ffmpeg only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/host_tool.h"
#include "tests/vov/video/alcodec/support/slice_hdr_support.h"

namespace alcodec_test {

using zercam::test::kFfmpeg;

// Every value of NAME among ELEMENTS, in order.
std::vector<int64_t> values_of(const std::vector<std::pair<std::string, int64_t>> &elements,
                               const std::string &name);

struct FfmpegSliceTrace {
	// Why ffmpeg refused the stream, empty when it read every unit.
	std::string error;
	// The slice unit's elements in order, names without their indices.
	std::vector<std::pair<std::string, int64_t>> elements;

	std::vector<int64_t> all(const std::string &name) const
	{
		return values_of(elements, name);
	}
};

// One unit of a stream as trace_headers lists it: its title ("Picture Parameter Set", "Slice
// Segment Header" and so on) and its elements in order, names without their indices.
struct FfmpegUnitTrace {
	std::string title;
	std::vector<std::pair<std::string, int64_t>> elements;

	std::vector<int64_t> all(const std::string &name) const
	{
		return values_of(elements, name);
	}
};

struct FfmpegStreamTrace {
	// Why ffmpeg refused the stream, empty when it read every unit.
	std::string error;
	std::vector<FfmpegUnitTrace> units;
};

// The channel's parameter sets, then the slice unit UNIT whose RBSP is completed with DATA as
// its slice data.
FfmpegSliceTrace ffmpeg_slice_trace(const HdrChannel &ch, const Unit &unit,
                                    const std::vector<uint8_t> &data, int codec);
// Every unit of an Annex B STREAM of CODEC (0 AVC, 1 HEVC), read with -xerror.
FfmpegStreamTrace ffmpeg_stream_trace(const std::vector<uint8_t> &stream, int codec);

// The first element of OWN that ffmpeg also names with other values, or empty: every syntax
// element both traces know reads the same.
std::string first_difference(const Trace &own, const FfmpegSliceTrace &ffmpeg);

} // namespace alcodec_test
