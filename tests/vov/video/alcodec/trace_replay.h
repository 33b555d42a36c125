// Replays one traced step of the encoder on the simulated encoder's mosaic core: the step's input
// files go into cleared device memory at the addresses of their address map, the core runs the
// traced command list, and what it writes is compared with the traced outputs. The traces are
// all a hardware model needs when the two agree.
#pragma once

#include <string>
#include <vector>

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

} // namespace alcodec_test
