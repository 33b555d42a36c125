// The encoder's interrupt latches and mask. A latch is one bit, so a second end of the same core
// before the first is collected is one interrupt; the order of first latching decides which
// enabled interrupt a wait collects first.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>

namespace plat::sim {

class InterruptLatches {
public:
	void latch(int number)
	{
		if (!latched(number))
			order_.push_back(number);
	}
	// Clears the latches whose bits are set in BITS.
	void clear(uint32_t bits)
	{
		std::erase_if(order_, [bits](int number) { return bits & (1u << number); });
	}
	bool latched(int number) const
	{
		return std::find(order_.begin(), order_.end(), number) != order_.end();
	}
	void set_mask(uint32_t mask) { mask_ = mask; }
	uint32_t mask() const { return mask_; }
	bool any_enabled() const
	{
		return std::any_of(order_.begin(), order_.end(),
		                   [this](int number) { return enabled(number); });
	}
	// The oldest latch the mask enables, cleared: what the driver delivers and acknowledges.
	std::optional<int> take_oldest_enabled()
	{
		auto found = std::find_if(order_.begin(), order_.end(),
		                          [this](int number) { return enabled(number); });
		if (found == order_.end())
			return std::nullopt;
		int number = *found;
		order_.erase(found);
		return number;
	}

private:
	bool enabled(int number) const { return mask_ & (1u << number); }

	uint32_t mask_ = 0;
	std::deque<int> order_;
};

} // namespace plat::sim
