// Lambdas read from a file into the EP1 buffer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "src/vov/video/alcodec/lib_common_enc/lambda_file.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/lambdas.h"

namespace {

// Gives each test its own temporary directory and a 256-byte buffer filled with 0xEE, larger than
// the 208-byte table, so that a write past its end shows. Flag 0x10 is set beforehand to show that
// loading adds bit 0 and keeps the rest.
class LambdaFile : public testing::Test {
protected:
	LambdaFile()
	{
		std::string pattern =
		        (std::filesystem::temp_directory_path() / "lambdasXXXXXX").string();
		// mkdtemp replaces the six X in place, so the pattern has to be a writable string.
		dir_ = mkdtemp(pattern.data()) ? pattern : "";
		buffer_.fill(0xEE);
		ep_.uFlags = 0x10;
		ep_.tMD.pVirtualAddr = buffer_.data();
		ep_.tMD.uSize = uint32_t(buffer_.size());
	}
	~LambdaFile() override { std::filesystem::remove_all(dir_); }

	std::string write(const std::string &content)
	{
		std::string path = dir_ + "/Lambdas.hex";
		// The temporary stream closes at the end of this statement, so the content is in the file
		// before the path is returned. An earlier file is overwritten.
		std::ofstream(path, std::ios::binary) << content;
		return path;
	}
	static std::string lines(int count, const std::string &first = "0A0B0C0D")
	{
		std::string text = first + "\n";
		for (int i = 1; i < count; i++)
			text += "01020304\n";
		return text;
	}
	bool untouched() const
	{
		for (uint8_t byte : buffer_)
			if (byte != 0xEE)
				return false;
		return ep_.uFlags == 0x10;
	}

	std::string dir_;
	std::array<uint8_t, 256> buffer_;
	TBufferEP ep_{};
};

// 52 lines of 4 bytes make 208. The text 0A0B0C0D is stored from its last pair, so 0x0D comes
// first.
TEST_F(LambdaFile, FiftyTwoLinesFillTheTableLeastSignificantByteFirst)
{
	ASSERT_FALSE(dir_.empty());
	ASSERT_TRUE(LoadLambdaFile(write(lines(52)).c_str(), &ep_));
	EXPECT_EQ(buffer_[0], 0x0D);
	EXPECT_EQ(buffer_[1], 0x0C);
	EXPECT_EQ(buffer_[2], 0x0B);
	EXPECT_EQ(buffer_[3], 0x0A);
	EXPECT_EQ(buffer_[4], 0x04);
	EXPECT_EQ(buffer_[207], 0x01);
	EXPECT_EQ(buffer_[208], 0xEE);
	EXPECT_EQ(ep_.uFlags, 0x11u);
}

TEST_F(LambdaFile, LinesOfEveryShape)
{
	// clang-format off
	struct Case {
		// Missing or bad digits count as 0, pair by pair: the line "1" is read as the pair 10 in
		// the highest byte, which is stored last.
		const char *what;
		std::string first;
		std::array<uint8_t, 4> bytes;
	} cases[] = {
	        {"lower case",           "0a0b0c0d",                         {0x0D, 0x0C, 0x0B, 0x0A}},
	        {"not hexadecimal",      "zz0B0C0G",                         {0x00, 0x0C, 0x0B, 0x00}},
	        {"short",                "1",                                {0x00, 0x00, 0x00, 0x10}},
	        {"empty",                "",                                 {0, 0, 0, 0}},
	        {"carriage return",      "12\r",                             {0x00, 0x00, 0x00, 0x12}},
	        {"trailing text",        "FFFFFFFF and more",                {0xFF, 0xFF, 0xFF, 0xFF}},
	        {"longer than one read", "A1B2C3D4" + std::string(300, 'x'), {0xD4, 0xC3, 0xB2, 0xA1}},
	};
	// clang-format on
	for (const Case &c : cases) {
		// Refilled so that bytes left by the previous case cannot satisfy the checks.
		buffer_.fill(0xEE);
		ASSERT_TRUE(LoadLambdaFile(write(lines(52, c.first)).c_str(), &ep_)) << c.what;
		for (size_t i = 0; i < 4; i++)
			EXPECT_EQ(buffer_[i], c.bytes[i]) << c.what << " byte " << i;
		// The next line is read from its start.
		EXPECT_EQ(buffer_[4], 0x04) << c.what;
		EXPECT_EQ(buffer_[207], 0x01) << c.what;
	}
}

TEST_F(LambdaFile, TheLastLineNeedsNoEnd)
{
	std::string text = lines(52);
	text.pop_back();
	EXPECT_TRUE(LoadLambdaFile(write(text).c_str(), &ep_));
}

TEST_F(LambdaFile, ShortMissingOrUnusableFilesChangeNothing)
{
	EXPECT_FALSE(LoadLambdaFile(write(lines(51)).c_str(), &ep_));
	EXPECT_TRUE(untouched());
	EXPECT_FALSE(LoadLambdaFile(write("").c_str(), &ep_));
	EXPECT_TRUE(untouched());
	EXPECT_FALSE(LoadLambdaFile((dir_ + "/absent.hex").c_str(), &ep_));
	EXPECT_TRUE(untouched());
	// A long line is one line, not several.
	EXPECT_FALSE(LoadLambdaFile(write(lines(51, std::string(2000, '7'))).c_str(), &ep_));
	EXPECT_TRUE(untouched());
	// One byte short of the 208 needed. The copy shares its memory with ep_, so untouched() still
	// checks the right buffer.
	TBufferEP small = ep_;
	small.tMD.uSize = 207;
	EXPECT_FALSE(LoadLambdaFile(write(lines(52)).c_str(), &small));
	EXPECT_TRUE(untouched());
}

TEST_F(LambdaFile, TheBuiltInTableIsTheHevcTable)
{
	CopyDefaultLambdas(&ep_);
	EXPECT_EQ(std::memcmp(buffer_.data(), AL_HEVC_DEFAULT_LAMBDAS, AL_LAMBDA_TABLE_SIZE), 0);
	EXPECT_EQ(buffer_[4 * 51], 104);
	EXPECT_EQ(buffer_[208], 0xEE);
}

TEST(HexPairToByte, DigitsOfEitherCase)
{
	EXPECT_EQ(HexPairToByte('0', '0'), 0x00);
	EXPECT_EQ(HexPairToByte('f', 'F'), 0xFF);
	EXPECT_EQ(HexPairToByte('A', '9'), 0xA9);
	// A bad digit counts as 0 without spoiling the other one, and the null that ends a short line
	// is handled the same way.
	EXPECT_EQ(HexPairToByte('g', '1'), 0x01);
	EXPECT_EQ(HexPairToByte('1', '\0'), 0x10);
}

} // namespace
