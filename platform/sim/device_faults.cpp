/*
 * Keeps the planted faults and answers the devices' questions about them under one mutex, so a
 * test can plant or clear a fault while another thread is inside a device. The checks use up
 * one-shots as they count, so a device has to ask once per call, no more. check_locked expects the
 * mutex to be held, which lets check_request combine it with its own lookup in one step.
 */
#include "platform/sim/device_faults.h"

#include <algorithm>

namespace plat::sim {

void DeviceFaults::fail_every(Call call, int err)
{
	std::lock_guard lock(mutex_);
	if (err)
		every_[call] = err;
	else
		every_.erase(call);
}

void DeviceFaults::fail_request(unsigned long request, int err)
{
	std::lock_guard lock(mutex_);
	if (err)
		requests_[request] = err;
	else
		requests_.erase(request);
}

void DeviceFaults::fail_nth(Call call, int n, int err)
{
	std::lock_guard lock(mutex_);
	if (n > 0 && err)
		one_shots_.push_back({call, n, err});
}

void DeviceFaults::limit_writes(ssize_t max_bytes)
{
	std::lock_guard lock(mutex_);
	write_cap_ = max_bytes;
}

void DeviceFaults::write_partly(const PartialWrite &write, int times)
{
	std::lock_guard lock(mutex_);
	partial_write_ = write;
	partial_writes_left_ = times;
}

int DeviceFaults::check_locked(Call call)
{
	int err = 0;
	// Each one-shot of the kind counts down, even after an earlier one has supplied the error. Two
	// that fall due on the same call are both used up, and the one planted first gives the errno.
	for (auto &shot : one_shots_)
		if (shot.call == call && --shot.remaining == 0 && !err)
			err = shot.err;
	std::erase_if(one_shots_, [](const OneShot &shot) { return shot.remaining <= 0; });
	if (err)
		return err;
	auto every = every_.find(call);
	return every == every_.end() ? 0 : every->second;
}

int DeviceFaults::check(Call call)
{
	std::lock_guard lock(mutex_);
	return check_locked(call);
}

int DeviceFaults::check_request(unsigned long request)
{
	std::lock_guard lock(mutex_);
	// A fault on requests as a whole comes before one planted for this number, and its one-shots
	// count requests of any number.
	if (int err = check_locked(Call::request))
		return err;
	auto planted = requests_.find(request);
	return planted == requests_.end() ? 0 : planted->second;
}

int DeviceFaults::standing(Call call) const
{
	std::lock_guard lock(mutex_);
	auto every = every_.find(call);
	return every == every_.end() ? 0 : every->second;
}

size_t DeviceFaults::write_allowance(size_t count) const
{
	std::lock_guard lock(mutex_);
	if (write_cap_ < 0)
		return count;
	return std::min(count, static_cast<size_t>(write_cap_));
}

std::optional<DeviceFaults::PartialWrite> DeviceFaults::next_partial_write()
{
	std::lock_guard lock(mutex_);
	// A negative count is never decremented, so it lasts until write_partly or clear replaces it.
	if (partial_writes_left_ == 0)
		return std::nullopt;
	if (partial_writes_left_ > 0)
		partial_writes_left_--;
	return partial_write_;
}

void DeviceFaults::clear()
{
	std::lock_guard lock(mutex_);
	every_.clear();
	requests_.clear();
	one_shots_.clear();
	write_cap_ = -1;
	partial_writes_left_ = 0;
}

} // namespace plat::sim
