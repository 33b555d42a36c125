// What the client set, per channel type and code, so that the matching get returns it.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "tools/mediasim/service.h"

namespace mediasim {

class SettingsStore {
public:
	// The set code whose value a get code returns, if it has one.
	static std::optional<uint32_t> set_code_of(uint32_t get_code);

	void remember(const Request &request);
	// Answers a get with the value set before when it has the request's size, else with the
	// request's own bytes.
	void answer(Service &service, const Request &request);

private:
	std::mutex mutex_;
	std::map<std::pair<unsigned, uint32_t>, std::vector<unsigned char>> values_;
};

} // namespace mediasim
