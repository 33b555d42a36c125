/*
 * Keeps the latest body remembered per channel type and set code, and plays it back when answer()
 * maps a get code to that set code. Both methods share the map under mutex_.
 */
#include "tools/mediasim/settings_store.h"

#include <algorithm>
#include <array>

namespace mediasim {

std::optional<uint32_t> SettingsStore::set_code_of(uint32_t get_code)
{
	struct CodePair {
		uint32_t get;
		uint32_t set;
	};
	// Listed pair by pair because no fixed step links them: 0x10001 goes up to 0x10002, but
	// 0x50004 goes down to 0x50003.
	static constexpr std::array<CodePair, 7> pairs = {{
	        {0x10001, 0x10002}, // ISP running mode
	        {0x20006, 0x20007}, // frame-source flip
	        {0x50004, 0x50003}, // encoder bit rate
	        {0x70006, 0x70005}, // audio-output volume
	        {0x70008, 0x70007}, // audio-output gain
	        {0x80007, 0x80006}, // audio-input volume
	        {0x80009, 0x80008}, // audio-input gain
	}};
	auto it = std::find_if(pairs.begin(), pairs.end(),
	                       [get_code](const CodePair &pair) { return pair.get == get_code; });
	if (it == pairs.end())
		return std::nullopt;
	return it->set;
}

void SettingsStore::remember(const Request &request)
{
	std::lock_guard lock(mutex_);
	values_[{request.chn_type, request.code}] = request.body;
}

void SettingsStore::answer(Service &service, const Request &request)
{
	std::vector<unsigned char> reply = request.body;
	if (auto set_code = set_code_of(request.code)) {
		// Ends before service.reply(), which may block on a delayed reply.
		std::lock_guard lock(mutex_);
		auto it = values_.find({request.chn_type, *set_code});
		if (it != values_.end() && it->second.size() == request.body.size())
			reply = it->second;
	}
	service.reply(request, reply);
}

} // namespace mediasim
