// Steps the time of day as this process reads it, without touching the machine's clock: while a
// TimeOfDayStep lives, every clock_gettime(CLOCK_REALTIME) of the process (the C library's
// time-of-day readers and the C++ system clock included) reads OFFSET later. A wait whose
// deadline is taken from the time of day then ends at the wrong moment; one on the steady clock
// does not notice.
#pragma once

#include <chrono>

namespace zercam::test {

class TimeOfDayStep {
public:
	explicit TimeOfDayStep(std::chrono::seconds offset);
	~TimeOfDayStep();
	TimeOfDayStep(const TimeOfDayStep &) = delete;
	TimeOfDayStep &operator=(const TimeOfDayStep &) = delete;
};

} // namespace zercam::test
