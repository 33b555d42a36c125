// The faults a test plants in a simulated device, shared by every device: an error on open, on a
// request number, on reads or writes, a cap on how much one write takes, a write that takes part
// of its bytes and fails, and a one-shot error on the N-th call of a kind. A device asks before it
// acts and fails with the errno it is given.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace plat::sim {

class DeviceFaults {
public:
	enum class Call { open, read, write, request, mmap };

	// A write that misbehaves as a driver's can: it stalls for STALL, then takes at most TAKEN
	// bytes (0 or negative: none) and reports TAKEN as its count; with ERROR set it fails with
	// that errno after leaving the count.
	struct PartialWrite {
		int32_t taken = 0;
		int error = 0;
		std::chrono::milliseconds stall{0};
	};

	// Every later call of that kind fails with ERR; 0 clears the fault.
	void fail_open(int err) { fail_every(Call::open, err); }
	void fail_reads(int err) { fail_every(Call::read, err); }
	void fail_writes(int err) { fail_every(Call::write, err); }
	void fail_every(Call call, int err);
	// Every later request REQUEST fails with ERR; 0 clears the fault.
	void fail_request(unsigned long request, int err);
	// The N-th call of kind CALL from now on (1: the next one) fails once with ERR.
	void fail_nth(Call call, int n, int err);
	// A write takes at most MAX_BYTES (negative: all it is given).
	void limit_writes(ssize_t max_bytes);
	// The next TIMES writes (every one for TIMES < 0) behave as WRITE describes; 0 clears it.
	void write_partly(const PartialWrite &write, int times);

	// What the device does next: 0 to go on, else the errno to fail with. Each check counts one
	// call of its kind.
	int check(Call call);
	int check_request(unsigned long request);
	// The standing fault of kind CALL (0: none), without counting a call: what a probe that
	// mirrors a call, such as access(2) mirroring open, answers.
	int standing(Call call) const;
	// COUNT as far as the write cap lets it through.
	size_t write_allowance(size_t count) const;
	// How the write now beginning misbehaves, if it does; counts one write.
	std::optional<PartialWrite> next_partial_write();

	void clear();

private:
	struct OneShot {
		Call call;
		int remaining;
		int err;
	};

	int check_locked(Call call);

	mutable std::mutex mutex_;
	std::map<Call, int> every_;
	std::map<unsigned long, int> requests_;
	std::vector<OneShot> one_shots_;
	ssize_t write_cap_ = -1;
	PartialWrite partial_write_;
	int partial_writes_left_ = 0;
};

} // namespace plat::sim
