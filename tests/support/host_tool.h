// The host programs tests run to read back what the code made: decoders and probes. The build
// names each one it found by a definition (ZERCAM_FFMPEG ...); a cross build, or a machine
// without the package, has none, and a check that needs a missing program must not read as
// passed: it is skipped with one fixed text, which the host test run refuses (scripts/test.sh).
#pragma once

namespace zercam::test {

struct HostTool {
	// As the skip text names it.
	const char *name;
	// Empty where the build found none.
	const char *path;
};

// Internal linkage on purpose: each test program sees the paths its own build definitions give.
#ifdef ZERCAM_FFMPEG
constexpr HostTool kFfmpeg{"ffmpeg", ZERCAM_FFMPEG};
#else
constexpr HostTool kFfmpeg{"ffmpeg", ""};
#endif
#ifdef ZERCAM_FFPROBE
constexpr HostTool kFfprobe{"ffprobe", ZERCAM_FFPROBE};
#else
constexpr HostTool kFfprobe{"ffprobe", ""};
#endif
#ifdef ZERCAM_DEC265
constexpr HostTool kDec265{"dec265", ZERCAM_DEC265};
#else
constexpr HostTool kDec265{"dec265", ""};
#endif
#ifdef ZERCAM_DJPEG
constexpr HostTool kDjpeg{"djpeg", ZERCAM_DJPEG};
#else
constexpr HostTool kDjpeg{"djpeg", ""};
#endif

// True when TOOL is there. Otherwise the running test is marked skipped, naming TOOL, and the
// caller leaves out what needs it.
bool have_tool(const HostTool &tool);

} // namespace zercam::test
