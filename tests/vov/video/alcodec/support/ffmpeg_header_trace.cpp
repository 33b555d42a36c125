/*
 * Frames headers and RBSP bytes as an Annex B stream, has the ffmpeg command-line tool trace it
 * from a temporary file, and parses the printed log back into named values. ffmpeg_slice_trace
 * assembles parameter sets and one slice and goes through ffmpeg_stream_trace, which runs the tool
 * and hands its log to units_of. Failures travel as text in the error field, not as exceptions.
 * first_difference then compares such a trace with the tests' own, name by name.
 */
#include "tests/vov/video/alcodec/support/ffmpeg_header_trace.h"

#include <unistd.h>

#include <cstdio>
#include <set>
#include <sstream>

namespace alcodec_test {

namespace {

constexpr uint8_t kAvcSps[] = {0x67};
constexpr uint8_t kAvcPps[] = {0x68};
constexpr uint8_t kHevcVps[] = {0x40, 0x01};
constexpr uint8_t kHevcSps[] = {0x42, 0x01};
constexpr uint8_t kHevcPps[] = {0x44, 0x01};

// Start code, header, and the RBSP with emulation prevention as H.264 7.4.1 asks.
void append_unit(std::vector<uint8_t> &out, std::span<const uint8_t> header,
                 std::span<const uint8_t> rbsp)
{
	out.insert(out.end(), {0, 0, 0, 1});
	out.insert(out.end(), header.begin(), header.end());
	int zeros = 0;
	for (uint8_t byte : rbsp) {
		// The sequence 00 00 01 goes out as 00 00 03 01. The count restarts after the inserted
		// byte, so four zeros become 00 00 03 00 00.
		if (zeros >= 2 && byte <= 3) {
			out.push_back(3);
			zeros = 0;
		}
		out.push_back(byte);
		zeros = byte == 0 ? zeros + 1 : 0;
	}
}

// STATUS is written only once the pipe was opened and closed, so the caller presets it to a
// failing value to notice a run that never started.
std::string run(const std::vector<uint8_t> &stream, int codec, int &status)
{
	char path[] = "/tmp/slice_trace_XXXXXX";
	int fd = mkstemp(path);
	if (fd < 0)
		return "";
	bool written = write(fd, stream.data(), stream.size()) == ssize_t(stream.size());
	close(fd);
	std::string log;
	if (written) {
		std::string command = std::string(kFfmpeg.path) +
		                      " -hide_banner -nostdin -loglevel debug -xerror -f " +
		                      (codec == 0 ? "h264" : "hevc") + " -i " + path +
		                      " -c copy -copyinkf -bsf:v trace_headers -f null - 2>&1";
		if (std::FILE *pipe = popen(command.c_str(), "r")) {
			char chunk[4096];
			for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
				log.append(chunk, got);
			status = pclose(pipe);
		}
	}
	unlink(path);
	return log;
}

// The units trace_headers listed in LOG, each with the elements under its title.
std::vector<FfmpegUnitTrace> units_of(const std::string &log)
{
	std::vector<FfmpegUnitTrace> units;
	size_t start = 0;
	while (start < log.size()) {
		size_t end = log.find('\n', start);
		if (end == std::string::npos)
			end = log.size();
		std::string line = log.substr(start, end - start);
		start = end + 1;
		size_t at = line.find("[trace_headers");
		size_t body = at == std::string::npos ? at : line.find("] ", at);
		if (body == std::string::npos)
			continue;
		// "position name[indices] bits = value", or the title of a unit.
		std::istringstream fields(line.substr(body + 2));
		std::string position, name, bits, equals;
		int64_t value = 0;
		// A line such as "12 foo[3] 00101 = 4" adds foo with value 4 to the latest unit; elements
		// ahead of the first title are dropped.
		if (fields >> position >> name >> bits >> equals >> value && equals == "=") {
			if (!units.empty())
				units.back().elements.emplace_back(name.substr(0, name.find('[')),
				                                   value);
		} else if (line.find(" = ") == std::string::npos) {
			units.push_back({line.substr(body + 2), {}});
		}
	}
	return units;
}

} // namespace

std::vector<int64_t> values_of(const std::vector<std::pair<std::string, int64_t>> &elements,
                               const std::string &name)
{
	std::vector<int64_t> values;
	for (const auto &[n, v] : elements)
		if (n == name)
			values.push_back(v);
	return values;
}

FfmpegSliceTrace ffmpeg_slice_trace(const HdrChannel &ch, const Unit &unit,
                                    const std::vector<uint8_t> &data, int codec)
{
	std::vector<uint8_t> stream;
	if (codec != 0)
		append_unit(stream, kHevcVps, ch.vps_rbsp);
	append_unit(stream, codec == 0 ? std::span<const uint8_t>(kAvcSps) : kHevcSps, ch.sps_rbsp);
	append_unit(stream, codec == 0 ? std::span<const uint8_t>(kAvcPps) : kHevcPps, ch.pps_rbsp);
	std::vector<uint8_t> rbsp = unit.rbsp;
	// Header and slice data are joined before framing, so a run of zeros that crosses their border
	// is escaped too.
	rbsp.insert(rbsp.end(), data.begin(), data.end());
	append_unit(stream, unit.header, rbsp);

	FfmpegStreamTrace units = ffmpeg_stream_trace(stream, codec);
	FfmpegSliceTrace trace{units.error, {}};
	for (const FfmpegUnitTrace &traced : units.units)
		if (traced.title.find("Slice") != std::string::npos)
			trace.elements.insert(trace.elements.end(), traced.elements.begin(),
			                      traced.elements.end());
	// A run that succeeds without listing a slice counts as an error, so callers never compare
	// against nothing.
	if (trace.error.empty() && trace.elements.empty())
		trace.error = "ffmpeg traced no slice header";
	return trace;
}

FfmpegStreamTrace ffmpeg_stream_trace(const std::vector<uint8_t> &stream, int codec)
{
	FfmpegStreamTrace trace;
	int status = -1;
	std::string log = run(stream, codec, status);
	// A zero exit status alone is not enough: the log must also be free of this message. Only the
	// last 2000 characters of a longer log are kept.
	if (status != 0 || log.find("Failed to read unit") != std::string::npos) {
		trace.error = "ffmpeg: " + log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
		return trace;
	}
	trace.units = units_of(log);
	return trace;
}

std::string first_difference(const Trace &own, const FfmpegSliceTrace &ffmpeg)
{
	// The set visits each name once and in alphabetical order, so the name returned is the first
	// by spelling, not by position in the header.
	std::set<std::string> names;
	for (const auto &[name, value] : own.elements())
		names.insert(name);
	int compared = 0;
	for (const std::string &name : names) {
		std::vector<int64_t> theirs = ffmpeg.all(name);
		if (theirs.empty())
			continue;
		compared++;
		// Whole lists are compared, so a differing number of repeats is a difference as well: 1, 2
		// against 1.
		if (theirs != own.all(name))
			return name;
	}
	return compared == 0 ? "no element in common" : "";
}

} // namespace alcodec_test
