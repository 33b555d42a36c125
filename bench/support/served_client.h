// mediasim in a child process pinned beside the benchmark, serving from a private root, and this
// process's client with the system and frame channels open: the set-up of a benchmark that times
// requests between two processes.
#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>

#include "tools/mediasim/media_handlers.h"

namespace zercam::bench {

class ServedClient {
public:
	explicit ServedClient(const mediasim::MediaOptions &options = {});
	~ServedClient();
	ServedClient(const ServedClient &) = delete;
	ServedClient &operator=(const ServedClient &) = delete;

	bool ready() const { return ready_; }

private:
	std::filesystem::path root_;
	pid_t child_ = -1;
	bool ready_ = false;
};

} // namespace zercam::bench
