// The encoder's debug dumps: arriving frames into "/tmp/mountdir/encsnap%d.nv12" while that file is
// there, and channel 0's streams into "/mnt/mountdir/dump.bs", while it is there, from a key frame
// on. A file put in place is found within the probe's delay; a file taken away, at once.
#include <fcntl.h>

#include <array>
#include <cstdio>
#include <mutex>
#include <span>
#include <type_traits>

#include "platform/debug_file.h"
#include "src/vov/core/dsys/debug_file_probe.h"
#include "src/vov/video/common/video_common.h"
#include "src/vov/video/encoder/encoder_channel.h"

namespace vov::encoder {

namespace {

constexpr const char *kDumpPath = "/mnt/mountdir/dump.bs";
constexpr uint32_t kSaveLogEvery = 5000;

struct DumpState {
	DebugFileProbe probe;
	std::mutex mutex;
	int running = 0;
	uint32_t saves = 0;
};

DumpState &dump_state()
{
	// Threads may use it until the process is gone: it must have no exit-time destructor.
	static_assert(std::is_trivially_destructible_v<DumpState>);
	static DumpState state;
	return state;
}

DebugFileProbe &snap_probe(int group)
{
	// Threads may use it until the process is gone: it must have no exit-time destructor.
	static_assert(std::is_trivially_destructible_v<DebugFileProbe>);
	static DebugFileProbe probes[kEncGroups];
	return probes[group];
}

// Writes BYTES of DATA to the dump opened with FLAGS. The dump's state: unchanged when the file
// does not open, stopped when the write fails, else RUNNING.
int save_to_file(int flags, const uint8_t *data, uint64_t bytes, int running, int before)
{
	const std::array<std::span<const uint8_t>, 1> stream{std::span(data, size_t(bytes))};
	switch (plat::append_debug_file(kDumpPath, stream, plat::kNoDebugLimit, flags, 0777)) {
	case plat::DebugAppend::appended:
		return running;
	case plat::DebugAppend::not_opened:
		if (flags & O_CREAT)
			ENC_LOG(VOV_LOG_ERROR, "%s:create %s failed\n", "save_to_file", kDumpPath);
		else
			ENC_LOG(VOV_LOG_ERROR, "%s:open %s failed\n", "save_to_file", kDumpPath);
		return before;
	case plat::DebugAppend::full:
	case plat::DebugAppend::failed:
		break;
	}
	ENC_LOG(VOV_LOG_ERROR, "%s:write %s %d byte failed\n", "save_to_file", kDumpPath,
	        int(bytes));
	return 0;
}

} // namespace

void enc_snap_frame(const vov::Group *group, const VBMFrame *frame)
{
	char path[64];
	std::snprintf(path, sizeof(path), "/tmp/mountdir/encsnap%d.nv12", group->group_index);
	if (snap_probe(group->group_index).present(path))
		video_append_snapshot(path, frame);
}

void enc_snap_look_again(int group)
{
	snap_probe(group).forget();
}

void enc_dump_stream(const uint8_t *data, uint64_t bytes, uint32_t packCount)
{
	DumpState &state = dump_state();
	std::lock_guard lock(state.mutex);
	// The dump is asked for by putting the file in place; without it nothing is written.
	if (!state.probe.present(kDumpPath)) {
		state.running = 0;
		state.saves = 0;
		return;
	}
	if (state.running) {
		state.running = save_to_file(O_WRONLY | O_APPEND, data, bytes, 1, 1);
	} else if (packCount >= 2) {
		state.running = save_to_file(O_RDWR | O_CREAT | O_TRUNC, data, bytes, 1, 0);
	} else {
		state.saves = 0;
	}
	if (state.saves % kSaveLogEvery == 0)
		ENC_LOG(VOV_LOG_INFO, "save_times = %d\n", int(state.saves));
	state.saves++;
}

void enc_dump_look_again()
{
	dump_state().probe.forget();
}

} // namespace vov::encoder
