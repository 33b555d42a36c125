// Time stamps of the simulated sensor's frames. Each stamp is the previous one plus the period of
// the rate in force, kept as an exact fraction of a microsecond and rounded only when read, so a
// rate of 15/1 stamps t0 + round(k * 1000000 / 15) however long it runs, and a rate change goes on
// from the last stamp.
#pragma once

#include <cstdint>

namespace plat::sim {

// Now on CLOCK_MONOTONIC_RAW, the time base of the stamps, in nanoseconds.
int64_t raw_now_ns();

class FrameClock {
public:
	// Frames per second NUM / DEN, both 1..65535 (the sensor's 16-bit rate fields).
	void set_rate(uint32_t num, uint32_t den);
	uint32_t rate_num() const { return num_; }
	uint32_t rate_den() const { return den_; }
	// One period, rounded to nanoseconds.
	int64_t period_ns() const;

	// The next tick is stamped T0_US.
	void start(int64_t t0_us);
	bool started() const { return started_; }

	// The next tick's stamp, rounded to microseconds and to nanoseconds.
	int64_t next_us() const;
	int64_t next_ns() const;
	// The next tick happens: returns its stamp in microseconds.
	int64_t tick();

private:
	// us + rem / div microseconds, 0 <= rem < div.
	struct Exact {
		int64_t us = 0;
		int64_t rem = 0;
		int64_t div = 1;
	};

	Exact next() const;
	static Exact plus_period(Exact time, uint32_t num, uint32_t den);

	uint32_t num_ = 25;
	uint32_t den_ = 1;
	bool started_ = false;
	bool has_last_ = false;
	Exact t0_;
	Exact last_;
};

} // namespace plat::sim
