/*
 * Reads trace files back as words or lines and turns memory into the same words, so a test can
 * compare a .hex file from read_hex with the buffer it was traced from through words_of.
 */
#include "tests/vov/video/alcodec/support/trace_files.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace alcodec_test {

std::vector<uint32_t> read_hex(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	EXPECT_TRUE(in) << path;
	std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	std::vector<uint32_t> words;
	// Each line takes 8 digits and a line feed, so a missing final line feed already fails here.
	// An empty file passes and gives no words.
	if (text.size() % 9 != 0) {
		ADD_FAILURE() << path << ": " << text.size() << " bytes, not whole 9-byte lines";
		return words;
	}
	for (size_t at = 0; at < text.size(); at += 9) {
		uint32_t word = 0;
		for (size_t i = 0; i < 8; i++) {
			char c = text[at + i];
			bool digit = c >= '0' && c <= '9';
			if (!digit && !(c >= 'A' && c <= 'F')) {
				ADD_FAILURE()
				        << path << ": line " << at / 9 << " has '" << c << "'";
				return words;
			}
			// The first digit ends up highest: "0000001F" gives 31.
			word = word << 4 | uint32_t(digit ? c - '0' : c - 'A' + 10);
		}
		if (text[at + 8] != '\n') {
			ADD_FAILURE()
			        << path << ": line " << at / 9 << " does not end after 8 digits";
			return words;
		}
		words.push_back(word);
	}
	return words;
}

// The bytes 01 02 03 04 05 give 0x04030201 and 0x00000005.
std::vector<uint32_t> words_of(const void *data, uint64_t size)
{
	const auto *p = static_cast<const uint8_t *>(data);
	std::vector<uint32_t> words;
	for (uint64_t at = 0; at < size; at += 4) {
		uint32_t word = 0;
		for (uint64_t i = 0; i < 4 && at + i < size; i++)
			word |= uint32_t(p[at + i]) << (8 * i);
		words.push_back(word);
	}
	return words;
}

// A file that can't be opened gives no lines and no failure.
std::vector<std::string> read_lines(const std::string &path)
{
	std::ifstream in(path);
	std::vector<std::string> lines;
	for (std::string line; std::getline(in, line);)
		lines.push_back(line);
	return lines;
}

bool file_exists(const std::string &path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0;
}

} // namespace alcodec_test
