/*
 * Replays a traced step by turning its hex files back into device memory and running its command
 * list through the simulated core's code_slice(). Both entry points keep one order: read map and
 * list, clear memory, load inputs, add the stream bytes lying outside the slices' windows, run,
 * compare. Clearing must come before loading, and the windows stay zero until a core writes them.
 * Each helper appends its findings to one Differ, the outcome's differences, so a mismatch does
 * not stop later comparisons. Only a missing job, list or second-step entry ends a replay early.
 */
#include "tests/vov/video/alcodec/lib_trace/trace_replay.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/sim/zvpu/core_job.h"
#include "platform/sim/zvpu/mosaic_core.h"
#include "platform/sim/zvpu/pattern_core.h"
#include "platform/sim/zvpu/phys_bus.h"
#include "tests/vov/video/alcodec/support/trace_files.h"

namespace alcodec_test {
namespace {

// An entry is 128 words or 512 bytes, and the word indexes below count from the start of an entry,
// not of the list.
constexpr int kEntryWords = 128;
constexpr int kWordStream = 48;
constexpr int kWordStreamSize = 49;
constexpr int kWordOffset = 50;
constexpr int kWordRoom = 51;
// A second-step entry's stream: base, size, the slice's offset and room.
constexpr int kWordCmd2Stream = 60;
constexpr int kWordCmd2StreamSize = 61;
constexpr int kWordCmd2Offset = 62;
constexpr int kWordCmd2Room = 63;
// Bit 31 of an entry's word 0, which ends the walk over a core's second-step entries.
constexpr uint32_t kLastSlice = 1u << 31;

// The address map's names (without the core number) and addresses.
std::map<std::string, uint32_t> read_map(const std::string &path)
{
	std::map<std::string, uint32_t> map;
	for (const std::string &line : read_lines(path)) {
		// A line reads "(IN )  40000000 => cmd0". Skipping six characters drops the direction and
		// one space, leaving the hex address, the arrow and the name. A line shorter than six
		// characters would throw here.
		std::istringstream in(line.substr(6));
		uint32_t address = 0;
		std::string arrow, name;
		in >> std::hex >> address >> arrow >> name;
		// Removes one digit of core number: "cmd0" becomes "cmd" and "cmd20" becomes "cmd2".
		// emplace() keeps the first line of a repeated name, so "cpr.map", listed as output and
		// later as input, keeps the output's address.
		map.emplace(name.substr(0, name.size() - 1), address);
	}
	return map;
}

std::vector<uint8_t> bytes_of(const std::vector<uint32_t> &words)
{
	// Lowest byte first, so the word EFCDAB01 becomes 01 AB CD EF, the order in which memory held
	// it.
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
		// The whole window is zeroed, not just the ranges to be loaded, because compare_windows()
		// expects zero wherever the traced stream has ended.
		const auto &w = bus_.window();
		std::memset(bus_.at(w.base, w.size), 0, size_t(w.size));
	}
	// False when the range lies outside the bus window.
	bool write(uint32_t address, const std::vector<uint8_t> &bytes)
	{
		// An empty write succeeds without asking the bus for an address, so a null pointer means
		// failure only when there are bytes to copy.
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

using Differ = std::vector<std::string>;
using AddressMap = std::map<std::string, uint32_t>;

// A slice's stretch of the stream buffer, from its offset.
struct Window {
	uint64_t offset;
	uint64_t room;
};

// A step's command list as traced: its words, entry after entry.
struct TracedList {
	std::vector<uint32_t> words;

	// Rounds down, so a partial entry at the end is not counted. word() checks no bounds and
	// relies on callers staying below this count.
	int entries() const { return int(words.size() / kEntryWords); }
	uint32_t word(int entry, int index) const
	{
		return words[size_t(entry) * kEntryWords + size_t(index)];
	}
};

// The inputs of BASE's step at their map's addresses.
void load_inputs(Memory &memory, const std::string &base, const AddressMap &map, Differ &differ)
{
	// The hand-over files "cpr.map" and "cpr.dat" are not loaded, since the first step has to
	// produce them. An input with no map line, a zero address or no file is skipped silently; only
	// a range outside the window is reported.
	for (const char *name : {"cmd", "srcY", "srcC", "qp", "scl", "refAY", "refAC", "refBY",
	                         "refBC", "mvcol", "hwrc.in"}) {
		std::string file = base + "." + name + ".hex";
		auto at = map.find(name);
		if (at != map.end() && at->second != 0 && file_exists(file) &&
		    !memory.write(at->second, bytes_of(read_hex(file))))
			differ.push_back(std::string(name) + " lies outside the device memory");
	}
}

// AVC: the traced bytes around the slices' windows, which decide how their first bytes escape.
void load_around(Memory &memory, uint32_t stream_address, const std::vector<uint8_t> &stream,
                 std::vector<Window> windows)
{
	// Sorts its own copy, because compare_windows() numbers slices by their position in the
	// caller's vector.
	std::sort(windows.begin(), windows.end(),
	          [](const Window &a, const Window &b) { return a.offset < b.offset; });
	uint64_t from = 0;
	for (const Window &window : windows) {
		// Copies only the gaps in front of windows. With windows at 100 (room 400) and 600 (room
		// 300), bytes 0 to 99 and 500 to 599 are loaded. The windows themselves stay zero, so a
		// slice that is never coded cannot match through preloaded bytes.
		if (window.offset > from && window.offset <= stream.size())
			memory.write(stream_address + uint32_t(from),
			             std::vector<uint8_t>(stream.begin() + int64_t(from),
			                                  stream.begin() + int64_t(window.offset)));
		from = window.offset + window.room;
	}
}

// Each slice's window, from its offset: the replayed bytes against the traced.
void compare_windows(Memory &memory, uint32_t stream_address, uint64_t stream_size,
                     const std::vector<uint8_t> &stream, const std::vector<Window> &windows,
                     Differ &differ)
{
	const std::vector<uint8_t> replayed = memory.read(stream_address, stream_size);
	for (size_t k = 0; k < windows.size(); k++) {
		uint64_t end =
		        std::min<uint64_t>(windows[k].offset + windows[k].room, replayed.size());
		for (uint64_t i = windows[k].offset; i < end; i++) {
			// Past the end of the traced stream the expected byte is zero, which also catches a
			// slice that writes beyond its traced length.
			uint8_t traced = i < stream.size() ? stream[i] : 0;
			if (replayed[i] != traced) {
				differ.push_back("slice " + std::to_string(k) +
				                 " differs at byte " + std::to_string(i));
				// One line per slice is enough; later bytes usually differ as a consequence of the
				// first.
				break;
			}
		}
	}
}

// The files of NAMES against the memory at their map's addresses.
void compare_files(Memory &memory, const std::string &base, const AddressMap &map,
                   std::initializer_list<const char *> names, Differ &differ)
{
	for (const char *name : names) {
		std::vector<uint8_t> traced = bytes_of(read_hex(base + "." + name + ".hex"));
		auto at = map.find(name);
		// An empty trace counts as a difference, otherwise a file without words would equal an
		// empty read and pass.
		if (traced.empty() || at == map.end() ||
		    memory.read(at->second, traced.size()) != traced)
			differ.push_back(base + ": " + name + " differs");
	}
}

void compare_status(Memory &memory, const std::string &base, uint32_t list, Differ &differ)
{
	// Status is compared at the list's own address, so this must run after the cores have finished
	// with the list.
	std::vector<uint8_t> status = bytes_of(read_hex(base + ".stat.hex"));
	if (status.empty() || memory.read(list, status.size()) != status)
		differ.push_back(base + ": status words differ");
}

} // namespace

ReplayOutcome replay_step(const std::string &base, bool avc)
{
	ReplayOutcome outcome;
	Differ &differ = outcome.differences;
	AddressMap map = read_map(base + ".sram_map.hex");
	const TracedList cmd{read_hex(base + ".cmd.hex")};
	// Checked first because map["cmd"] below would insert address 0 for a missing name, and
	// word(0, ...) needs a complete entry.
	if (map.count("cmd") == 0 || cmd.entries() == 0) {
		differ.push_back("no command list");
		return outcome;
	}
	Memory memory;
	memory.clear();
	load_inputs(memory, base, map, differ);
	const std::vector<uint8_t> stream = bytes_of(read_hex(base + ".26x.out.hex"));
	const uint32_t stream_address = cmd.word(0, kWordStream);
	std::vector<Window> windows;
	// One window per entry in list order, so the index in a "slice k differs" line is the entry's
	// index.
	for (int k = 0; k < cmd.entries(); k++)
		windows.push_back({cmd.word(k, kWordOffset), cmd.word(k, kWordRoom)});
	if (avc)
		load_around(memory, stream_address, stream, windows);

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
	// A violation fails the replay even when every output byte matches.
	for (const std::string &v : result.violations)
		differ.push_back("core: " + v);

	compare_windows(memory, stream_address, cmd.word(0, kWordStreamSize), stream, windows,
	                differ);
	compare_files(memory, base, map, {"recY", "recC"}, differ);
	compare_status(memory, base, map["cmd"], differ);
	return outcome;
}

ReplayOutcome replay_two_step(const std::vector<std::string> &bases, const PatternJobs &jobs)
{
	ReplayOutcome outcome;
	Differ &differ = outcome.differences;
	const size_t cores = bases.size();
	// Each core needs a first-step number, while second_step may be shorter: its numbers go to
	// cores 0 upward, and the remaining cores run only their first step.
	if (cores == 0 || jobs.first_step.size() != cores || jobs.second_step.size() > cores) {
		differ.push_back("no job for every core");
		return outcome;
	}
	std::vector<AddressMap> maps;
	std::vector<TracedList> lists;
	for (const std::string &base : bases) {
		maps.push_back(read_map(base + ".sram_map.hex"));
		lists.push_back({read_hex(base + ".cmd.hex")});
		if (maps.back().count("cmd") == 0 || lists.back().entries() == 0) {
			differ.push_back(base + ": no command list");
			return outcome;
		}
	}
	Memory memory;
	memory.clear();
	// All cores share one memory, so every core's inputs are in place before any list runs.
	for (size_t c = 0; c < cores; c++)
		load_inputs(memory, bases[c], maps[c], differ);

	// The second steps' entries, from where each core's "cmd2" line says it starts to the
	// last slice of its list, hold the stream and the slices' windows.
	std::vector<Window> windows;
	uint32_t stream_address = 0;
	uint64_t stream_size = 0;
	for (size_t c = 0; c < jobs.second_step.size(); c++) {
		auto cmd2 = maps[c].find("cmd2");
		// The order check keeps the unsigned subtraction below from wrapping.
		if (cmd2 == maps[c].end() || cmd2->second < maps[c]["cmd"]) {
			differ.push_back(bases[c] + ": no second-step entry");
			return outcome;
		}
		// With "cmd" at 40000000 and "cmd2" at 40000200 (hex), the distance is 512 bytes and the
		// entry is 1.
		int entry = int((cmd2->second - maps[c]["cmd"]) / (kEntryWords * 4));
		for (int k = entry; k < lists[c].entries(); k++) {
			windows.push_back({lists[c].word(k, kWordCmd2Offset),
			                   lists[c].word(k, kWordCmd2Room)});
			// Each entry overwrites the last, so the final one read supplies the address and size
			// used for the whole picture. The map check after the loop ties that address to each
			// core's "26x.out" line.
			stream_address = lists[c].word(k, kWordCmd2Stream);
			stream_size = lists[c].word(k, kWordCmd2StreamSize);
			if (lists[c].word(k, 0) & kLastSlice)
				break;
		}
		if (maps[c]["26x.out"] != stream_address)
			differ.push_back(bases[c] + ": the map names another stream");
	}
	const std::vector<uint8_t> stream = bytes_of(read_hex(bases[0] + ".26x.out.hex"));
	load_around(memory, stream_address, stream, windows);

	plat::sim::PatternCore pattern(memory.bus(), jobs.pattern);
	// Runs one core's list for one step and returns its slice count; violations are recorded with
	// the core's number.
	auto run = [&](size_t core, plat::sim::ZvpuStep step, uint32_t list, uint32_t number) {
		plat::sim::ZvpuJob job;
		job.core = int(core);
		job.step = step;
		job.list = list;
		job.number = number;
		plat::sim::ZvpuJobResult result = plat::sim::run_list(
		        memory.bus(), list, {},
		        [&](const plat::sim::SliceWords &slice, int index,
		            plat::sim::ZvpuJobResult &r) {
			        return pattern.code_slice(job, slice, index, r);
		        },
		        step);
		for (const std::string &v : result.violations)
			differ.push_back("core " + std::to_string(core) + ": " + v);
		return result.slices;
	};
	// Every first step finishes before a second step starts, because the second steps read the
	// hand-over the first ones leave in memory. The first steps' slice counts are dropped.
	for (size_t c = 0; c < cores; c++)
		run(c, plat::sim::ZvpuStep::first, maps[c]["cmd"], jobs.first_step[c]);
	for (size_t c = 0; c < jobs.second_step.size(); c++)
		outcome.slices +=
		        run(c, plat::sim::ZvpuStep::second, maps[c]["cmd2"], jobs.second_step[c]);

	compare_windows(memory, stream_address, stream_size, stream, windows, differ);
	compare_files(memory, bases[0], maps[0], {"recY", "recC", "cpr.map", "cpr.dat"}, differ);
	// Covers all cores, including those without a second-step job.
	for (size_t c = 0; c < cores; c++)
		compare_status(memory, bases[c], maps[c]["cmd"], differ);
	return outcome;
}

} // namespace alcodec_test
