// The relay stand-in's command line: any words, separated by NUL bytes as the argument vector
// holds them. Options it accepts must name a command and wait no negative time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "tools/wifisim/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::vector<std::string> words{"wifisim"};
	words.emplace_back();
	for (size_t i = 0; i < size; i++) {
		if (data[i] == 0)
			words.emplace_back();
		else
			words.back() += static_cast<char>(data[i]);
	}
	std::vector<char *> argv;
	for (auto &word : words)
		argv.push_back(word.data());
	argv.push_back(nullptr);
	auto parsed = wifisim::parse_program_options(static_cast<int>(words.size()), argv.data());
	auto *options = std::get_if<wifisim::ProgramOptions>(&parsed);
	if (!options)
		return 0;
	for (const auto &push : options->pushes)
		if (push.delay.count() < 0)
			std::abort();
	for (const auto &[command, reply] : options->overrides)
		if (command.empty() || (reply && reply->delay.count() < 0))
			std::abort();
	return 0;
}
