// Replays traced pictures of the encoder on the simulated encoder's cores (a one-step picture on
// the mosaic core, a two-step one on the pattern core that codes those): the input files go into
// cleared device memory at the addresses of their address map, the cores run the traced command
// lists, and what they write is compared with the traced outputs. The traces are all a hardware
// model needs when the two agree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/zvpu/pattern_core.h"

namespace alcodec_test {

struct ReplayOutcome {
	// What differed, one line per file; empty when the replay wrote what the trace holds.
	std::vector<std::string> differences;
	int slices = 0;
};

// BASE names the step's files ("<folder>/Encoder0_0001"). AVC slices take the bytes in front of
// their stream offset from the stream file (the header the library wrote before the step, whose
// last bytes decide the escaping); HEVC headers are written after the step, so nothing is
// loaded there.
ReplayOutcome replay_step(const std::string &base, bool avc);

// What the pattern core, which codes two-step pictures, takes from the device rather than from
// the lists: its length setting and the device's start number of each core's job in each step,
// which it writes into the rec and the slices' tags.
struct PatternJobs {
	plat::sim::ZvpuPattern pattern{};
	std::vector<uint32_t> first_step;
	std::vector<uint32_t> second_step;
};

// Replays a traced two-step AVC picture from the files of each of its cores (BASES[c] names core
// c's, "<folder>/Encoder<c>_0001"): every core's first step from the start of its list, then
// every second step from the entry its "cmd2" line names. The stream's slices, the rec and the
// hand-over are compared with core 0's files, each core's list with its status file; SLICES counts
// the slices the second steps wrote.
ReplayOutcome replay_two_step(const std::vector<std::string> &bases, const PatternJobs &jobs);

} // namespace alcodec_test
