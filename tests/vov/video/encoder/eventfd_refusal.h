// Refuses the process's eventfd calls as a process out of descriptors would (EMFILE), without
// taking the descriptors themselves: the sanitizers open a pipe of their own to check a pointer,
// and a process really out of descriptors has them report a fault where there is none.
#pragma once

namespace zercam::test {

class EventfdRefusal {
public:
	EventfdRefusal();
	~EventfdRefusal();
	EventfdRefusal(const EventfdRefusal &) = delete;
	EventfdRefusal &operator=(const EventfdRefusal &) = delete;
};

} // namespace zercam::test
