/*
 * Builds the words that start a program, the emulator's first, and offers them as an argv array or
 * a shell line.
 */
#include "tests/support/target_program.h"

#include <sstream>

namespace zercam::test {

const std::vector<std::string> &target_emulator()
{
	static const std::vector<std::string> words = [] {
		std::vector<std::string> split;
		std::istringstream line(ZERCAM_TARGET_EMULATOR);
		for (std::string word; line >> word;)
			split.push_back(word);
		return split;
	}();
	return words;
}

TargetCommand::TargetCommand(const std::string &program, std::initializer_list<std::string> args)
        : TargetCommand(program, std::vector<std::string>(args))
{}

TargetCommand::TargetCommand(const std::string &program, const std::vector<std::string> &args)
        : words_(target_emulator())
{
	words_.push_back(program);
	words_.insert(words_.end(), args.begin(), args.end());
	// The pointers go into the strings of words_, so they are taken only once the last word is in:
	// a later insertion could reallocate and leave them dangling.
	for (auto &word : words_)
		argv_.push_back(word.data());
	argv_.push_back(nullptr);
}

std::string TargetCommand::shell_line() const
{
	std::string line;
	for (const auto &word : words_)
		line += (line.empty() ? "" : " ") + word;
	return line;
}

} // namespace zercam::test
