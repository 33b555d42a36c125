/*
 * Loads the traced inputs of one encoding step into the simulated device memory, runs the command
 * list there on a mosaic core and gathers each mismatch as text. The address map, with the core
 * number cut from its names, decides where inputs go and where the rec planes and status are read
 * back. The order matters: memory is cleared, inputs and AVC header bytes are written, the list
 * runs, and only then are results compared. A missing or short command list ends the replay at
 * once; other mismatches add up.
 */
#include "tests/vov/video/alcodec/trace_replay.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/sim/zvpu/core_job.h"
#include "platform/sim/zvpu/mosaic_core.h"
#include "platform/sim/zvpu/phys_bus.h"
#include "tests/vov/video/alcodec/trace_files.h"

namespace alcodec_test {
namespace {

// Indexes of 32-bit words in one 128-word block of the command list. Slice k's block starts at
// word 128 * k, so the stream offset of slice 1 is word 178.
constexpr int kEntryWords = 128;
constexpr int kWordStream = 48;
constexpr int kWordStreamSize = 49;
constexpr int kWordOffset = 50;
constexpr int kWordRoom = 51;

// The address map's names (without the core number) and addresses.
std::map<std::string, uint32_t> read_map(const std::string &path)
{
	std::map<std::string, uint32_t> map;
	for (const std::string &line : read_lines(path)) {
		// A line reads like "(IN )  00001000 => cmd0": the first six characters are skipped, and
		// "cmd0" is stored as "cmd".
		std::istringstream in(line.substr(6));
		uint32_t address = 0;
		std::string arrow, name;
		in >> std::hex >> address >> arrow >> name;
		// When several cores' names shorten to the same one, emplace keeps the first address.
		map.emplace(name.substr(0, name.size() - 1), address);
	}
	return map;
}

std::vector<uint8_t> bytes_of(const std::vector<uint32_t> &words)
{
	// Lowest byte first whatever the host's byte order: 0x5450565A becomes 5A 56 50 54.
	std::vector<uint8_t> bytes(words.size() * 4);
	for (size_t i = 0; i < words.size(); i++)
		for (int b = 0; b < 4; b++)
			bytes[4 * i + size_t(b)] = uint8_t(words[i] >> (8 * b));
	return bytes;
}

class Memory {
public:
	Memory() : bus_(plat::sim::ZvpuBusWindow::from_root()) {}
	plat::sim::PhysBus &bus() { return bus_; }
	// Everything the earlier encoding left behind goes.
	void clear()
	{
		const auto &w = bus_.window();
		std::memset(bus_.at(w.base, w.size), 0, size_t(w.size));
	}
	// False when the range lies outside the bus window.
	bool write(uint32_t address, const std::vector<uint8_t> &bytes)
	{
		// Empty input never asks the bus for an address and counts as written.
		uint8_t *p = bytes.empty() ? nullptr : bus_.at(address, bytes.size());
		if (p)
			std::memcpy(p, bytes.data(), bytes.size());
		return p || bytes.empty();
	}
	// Empty when the range lies outside the bus window.
	std::vector<uint8_t> read(uint32_t address, uint64_t size)
	{
		const uint8_t *p = bus_.at(address, size);
		return p ? std::vector<uint8_t>(p, p + size) : std::vector<uint8_t>{};
	}

private:
	plat::sim::PhysBus bus_;
};

} // namespace

ReplayOutcome replay_step(const std::string &base, bool avc)
{
	ReplayOutcome outcome;
	auto differ = [&](const std::string &what) { outcome.differences.push_back(what); };
	std::map<std::string, uint32_t> map = read_map(base + ".sram_map.hex");
	std::vector<uint32_t> cmd = read_hex(base + ".cmd.hex");
	// The size check also covers the reads of words 48 and 49 below.
	if (map.count("cmd") == 0 || cmd.size() < kEntryWords) {
		differ("no command list");
		return outcome;
	}
	Memory memory;
	memory.clear();
	for (const char *name : {"cmd", "srcY", "srcC", "qp", "scl", "refAY", "refAC", "refBY",
	                         "refBC", "mvcol", "hwrc.in"}) {
		std::string file = base + "." + name + ".hex";
		// The count test comes first because map[name] would insert a missing name. An input
		// without an address or a file is skipped without a report.
		if (map.count(name) && map[name] != 0 && file_exists(file) &&
		    !memory.write(map[name], bytes_of(read_hex(file))))
			differ(std::string(name) + " lies outside the device memory");
	}
	const std::vector<uint8_t> stream = bytes_of(read_hex(base + ".26x.out.hex"));
	const uint32_t stream_address = cmd[kWordStream];
	const int entries = int(cmd.size() / kEntryWords);
	if (avc) {
		uint64_t from = 0;
		for (int k = 0; k < entries; k++) {
			// With offset 64 and room 1000 in slice 0, bytes 0 to 63 are loaded and from becomes
			// 1064; a slice 1 at offset 1100 then gets bytes 1064 to 1099.
			uint64_t offset = cmd[size_t(k * kEntryWords + kWordOffset)];
			if (offset > from && offset <= stream.size())
				memory.write(
				        stream_address + uint32_t(from),
				        std::vector<uint8_t>(stream.begin() + int64_t(from),
				                             stream.begin() + int64_t(offset)));
			from = offset + cmd[size_t(k * kEntryWords + kWordRoom)];
		}
	}

	plat::sim::PatternCore pattern(memory.bus(), plat::sim::ZvpuPattern{});
	plat::sim::MosaicCore mosaic(memory.bus(), pattern, plat::sim::ImpliedOverrides{});
	plat::sim::ZvpuJob job;
	job.list = map["cmd"];
	plat::sim::ZvpuJobResult result = plat::sim::run_list(
	        memory.bus(), job.list, {},
	        [&](const plat::sim::SliceWords &slice, int index, plat::sim::ZvpuJobResult &r) {
		        return mosaic.code_slice(job, slice, index, r);
	        });
	outcome.slices = result.slices;
	for (const std::string &v : result.violations)
		differ("core: " + v);

	// Each slice's window, from its offset: the replayed bytes against the traced.
	const std::vector<uint8_t> replayed = memory.read(stream_address, cmd[kWordStreamSize]);
	for (int k = 0; k < entries; k++) {
		uint64_t offset = cmd[size_t(k * kEntryWords + kWordOffset)];
		uint64_t end = std::min<uint64_t>(offset + cmd[size_t(k * kEntryWords + kWordRoom)],
		                                  replayed.size());
		for (uint64_t i = offset; i < end; i++) {
			// Past the end of the traced stream zeros are expected, which is what cleared memory
			// holds where the core wrote nothing.
			uint8_t traced = i < stream.size() ? stream[i] : 0;
			if (replayed[i] != traced) {
				differ("slice " + std::to_string(k) + " differs at byte " +
				       std::to_string(i));
				break;
			}
		}
	}
	for (const char *name : {"recY", "recC"}) {
		std::vector<uint8_t> traced = bytes_of(read_hex(base + "." + name + ".hex"));
		// An empty trace counts as a difference, so it cannot pass for agreement.
		if (traced.empty() || memory.read(map[name], traced.size()) != traced)
			differ(std::string(name) + " differs");
	}
	// The status is read back from the start of the command list's own memory.
	std::vector<uint8_t> status = bytes_of(read_hex(base + ".stat.hex"));
	if (status.empty() || memory.read(map["cmd"], status.size()) != status)
		differ("status words differ");
	return outcome;
}

} // namespace alcodec_test
