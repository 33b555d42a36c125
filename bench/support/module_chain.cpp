/*
 * Builds a line of modules, each observing the one before, so that a frame handed to the first
 * ends at the last, whose handler posts the semaphore wait() takes.
 */
#include "bench/support/module_chain.h"

#include <string>

namespace zercam::bench {

ModuleChain::ModuleChain(int length)
{
	sem_init(&done_, 0, 0);
	for (int i = 0; i < length; i++) {
		vov::Module *module = vov::AllocModule(("hop" + std::to_string(i)).c_str(),
		                                       sizeof(ModuleChain *));
		*static_cast<ModuleChain **>(vov::module_pri(module)) = this;
		// With length 3, hops 0 and 1 pass and hop 2 finishes; length must be at least 1, as
		// send() uses the front module.
		module->process = i + 1 == length ? finish : pass;
		if (!modules_.empty())
			modules_.back()->add_observer(modules_.back(), module, &slot_);
		modules_.push_back(module);
	}
}

ModuleChain::~ModuleChain()
{
	for (vov::Module *module : modules_)
		vov::FreeModule(module);
	sem_destroy(&done_);
}

int ModuleChain::send()
{
	VBMFrame *frame = &frame_;
	return modules_.front()->update(modules_.front(), &frame);
}

int ModuleChain::wait()
{
	return sem_wait(&done_);
}

int ModuleChain::pass(void *, VBMFrame *)
{
	return 0;
}

int ModuleChain::finish(void *pri, VBMFrame *)
{
	sem_post(&(*static_cast<ModuleChain **>(pri))->done_);
	return 0;
}

} // namespace zercam::bench
