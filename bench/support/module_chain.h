// Bare modules linked one after the other, the least a frame's way through a chain of groups
// costs: no group, no frame released, the last module posting a semaphore for every frame.
#pragma once

#include <semaphore.h>

#include <vector>

#include "src/vov/core/module/module.h"

namespace zercam::bench {

class ModuleChain {
public:
	explicit ModuleChain(int length);
	~ModuleChain();
	ModuleChain(const ModuleChain &) = delete;
	ModuleChain &operator=(const ModuleChain &) = delete;

	// Hands the frame to the first module; 0 or its update's error.
	int send();
	// Waits until the last module has processed a frame; 0 or sem_wait's -1.
	int wait();

private:
	static int pass(void *, VBMFrame *);
	static int finish(void *pri, VBMFrame *);

	std::vector<vov::Module *> modules_;
	VBMFrame frame_{};
	// Every hop offers the same frame, as a group's output slot does.
	VBMFrame *slot_ = &frame_;
	sem_t done_;
};

} // namespace zercam::bench
