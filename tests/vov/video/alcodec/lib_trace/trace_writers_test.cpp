// The trace writers against memory: names, the hex format, the address map, the status layout and
// the files a step skips.
#include <sys/stat.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "src/vov/video/alcodec/lib_common/allocator_default.h"
#include "src/vov/video/alcodec/lib_common/pixmap_buffer.h"
#include "src/vov/video/alcodec/lib_trace/common_traces.h"
#include "src/vov/video/alcodec/lib_trace/enc_traces.h"
#include "tests/support/capture.h"
#include "tests/support/temp_root.h"
#include "tests/vov/video/alcodec/support/trace_files.h"
#include "tests/vov/video/alcodec/support/trace_step.h"

namespace {

using namespace alcodec_test;
using zercam::test::printed_by;
using zercam::test::TempRoot;

constexpr int kCodecHevc = 1;
constexpr int kCodecJpeg = 4;

TEST(TraceNames, BaseNamesFollowCoreFrameAndCodec)
{
	// The rows pin the less obvious cases: frame -1 leaves out the frame part, the JPEG codec
	// yields "Jpeg1" although core 0 is passed, null folder and prefix act as empty strings, and
	// four digits are a minimum, so frame 12345 keeps all five.
	struct Row {
		const char *folder;
		const char *prefix;
		int frame;
		int core;
		int codec;
		const char *name;
	} rows[] = {
	        {"T", "", 12, 0, kCodecHevc, "T/Encoder0_0012"},
	        {"T", "", -1, 0, kCodecHevc, "T/Encoder0"},
	        {"T", "", 0, 0, kCodecJpeg, "T/Jpeg1_0000"},
	        {"T", "run_", 3, 2, 0, "T/run_Encoder2_0003"},
	        {nullptr, nullptr, 12345, 1, kCodecHevc, "/Encoder1_12345"},
	};
	for (const Row &r : rows) {
		char out[AL_TRACE_PATH_SIZE];
		ASSERT_TRUE(getBasePathName(r.folder, r.prefix, r.frame, out, r.core, r.codec));
		EXPECT_STREQ(out, r.name);
	}
}

TEST(TraceNames, ABaseOf512CharactersIsSkippedWithItsLength)
{
	char out[AL_TRACE_PATH_SIZE];
	std::string folder(502, 'd');
	// 502 + "/Encoder0" = 511 fits; the frame part makes it 516.
	EXPECT_EQ(printed_by(
	                  [&] { EXPECT_TRUE(getBasePathName(folder.c_str(), "", -1, out, 0, 1)); }),
	          "");
	EXPECT_EQ(printed_by(
	                  [&] { EXPECT_FALSE(getBasePathName(folder.c_str(), "", 7, out, 0, 1)); }),
	          "\nTrace path too long (516 characters), trace skipped\n");
	// Already too long without a frame part: 600 + 9 for "/Encoder0" = 609. The message gives the
	// length the full path would have had, not a truncated one.
	std::string folder600(600, 'd');
	EXPECT_EQ(printed_by([&] {
		          EXPECT_FALSE(getBasePathName(folder600.c_str(), "", -1, out, 0, 1));
	          }),
	          "\nTrace path too long (609 characters), trace skipped\n");
}

TEST(TraceFormat, WordsAreEightUpperCaseDigitsOfLittleEndianMemory)
{
	TempRoot root;
	// Nine bytes make two full words and a remainder. 01 AB CD EF is read lowest byte first as
	// EFCDAB01, and the lone 05 is filled up with zeros to 00000005.
	const uint8_t bytes[] = {0xFF, 0, 0, 0, 0x01, 0xAB, 0xCD, 0xEF, 0x05};
	std::string base = root.path() + "/w";
	AL_Trace_DumpMemory(base.c_str(), ".hex", bytes, sizeof bytes);
	EXPECT_EQ(root.read_file("/w.hex"), "000000FF\nEFCDAB01\n00000005\n");
	// Also checks read_hex() and words_of() against each other, since the later tests build their
	// expectations on both.
	EXPECT_EQ(read_hex(base + ".hex"), words_of(bytes, sizeof bytes));
}

TEST(TraceFormat, AnUnopenableFileIsReportedAndSkipped)
{
	// Null data of size 0 still leads to an attempt to open the file, so the message appears even
	// when there is nothing to dump.
	std::string printed =
	        printed_by([] { AL_Trace_DumpMemory("/nonexistent-dir/x", ".hex", nullptr, 0); });
	EXPECT_EQ(printed, "\nCouldn't open /nonexistent-dir/x.hex, you might need to create the "
	                   "directory containing the file\n");
}

TEST_F(TraceStep, InputFilesEqualTheMemoryTheCoreReads)
{
	inputs();
	EXPECT_EQ(read_hex(file("Encoder0_0005.cmd.hex")), cmd);
	EXPECT_FALSE(file_exists(file("Encoder0_0005.cmd2.hex")));
	// Each of the 12 rows (rounded up to 16) carries 60 samples, then one padding word.
	std::vector<uint32_t> srcY = read_hex(file("Encoder0_0005.srcY.hex"));
	// 16 rows of 16 words: 60 samples fill 15 words and the padding adds one.
	ASSERT_EQ(srcY.size(), 16u * 16);
	// Rows lie 64 bytes apart in memory but only 60 bytes are samples, so the sixteenth word of
	// each row must be zero rather than the 4 bytes memory holds there.
	const uint8_t *y = AL_PixMapBuffer_GetPlaneAddress(src, AL_PLANE_Y);
	for (int row = 0; row < 16; row++) {
		std::vector<uint32_t> expect = words_of(y + 64 * row, 60);
		expect.push_back(0);
		EXPECT_EQ(std::vector<uint32_t>(srcY.begin() + 16 * row,
		                                srcY.begin() + 16 * row + 16),
		          expect)
		        << row;
	}
	// Chroma has half the rows at the same width: 8 rows of 16 words.
	EXPECT_EQ(read_hex(file("Encoder0_0005.srcC.hex")).size(), 8u * 16);
	EXPECT_EQ(read_hex(file("Encoder0_0005.qp.hex")), std::vector<uint32_t>(25, 0));
	// The file is written at its full 6400 words even though the list is not selected; the next
	// test covers the flags that fill it.
	EXPECT_EQ(read_hex(file("Encoder0_0005.scl.hex")), std::vector<uint32_t>(6400, 0));
	EXPECT_EQ(read_hex(file("Encoder0_0005.refAY.hex")), words_of(refY.data(), refY.size()));
	EXPECT_EQ(read_hex(file("Encoder0_0005.refAC.hex")), words_of(refC.data(), refC.size()));
	EXPECT_FALSE(file_exists(file("Encoder0_0005.refBY.hex")));
	// The dump starts 256 bytes into the buffer and takes 256 bytes, or 64 words.
	EXPECT_EQ(read_hex(file("Encoder0_0005.mvcol.hex")), words_of(mvcol.data() + 256, 256));
	EXPECT_FALSE(file_exists(file("Encoder0_0005.hwrc.in.hex")));
}

TEST_F(TraceStep, ScalingListsAreDumpedOnlyWhenTheirFlagsSelectThem)
{
	// Bits 0x01 and 0x10 each select the lists alone, while 0x02 does not. All rounds write the
	// same file name, so the exact comparison also shows that each round replaces the previous
	// file instead of adding to it.
	for (uint32_t flags : {0x01u, 0x10u, 0x02u, 0x00u}) {
		bufs.uSclFlags = flags;
		inputs();
		std::vector<uint32_t> words = read_hex(file("Encoder0_0005.scl.hex"));
		if (flags & 0x11)
			EXPECT_EQ(words, words_of(scl.data(), scl.size())) << flags;
		else
			EXPECT_EQ(words, std::vector<uint32_t>(6400, 0)) << flags;
	}
}

TEST_F(TraceStep, TheAddressMapNamesTheCommandWords)
{
	inputs();
	std::vector<std::string> lines = read_lines(file("Encoder0_0005.sram_map.hex"));
	auto line = [](const char *dir, uint32_t addr, const char *name) {
		char s[80];
		std::snprintf(s, sizeof s, "%s  %08X => %s0", dir, addr, name);
		return std::string(s);
	};
	// The comparison covers the order of the lines as well as their content. "cmd" and "stat"
	// share the list's address, and "hwrc.in" and "hwrc.out" share word 45. "hwrc.in" has a line
	// here although the same inputs leave no such file.
	std::vector<std::string> expect = {
	        line("(IN )", 0x40000000, "cmd"),   line("(OUT)", 0x40000000, "stat"),
	        line("(IN )", cmd[32], "srcY"),     line("(IN )", cmd[33], "srcC"),
	        line("(IN )", cmd[35], "qp"),       line("(OUT)", cmd[36], "recY"),
	        line("(OUT)", cmd[37], "recC"),     line("(IN )", cmd[39], "scl"),
	        line("(IN )", cmd[40], "refAY"),    line("(IN )", cmd[41], "refAC"),
	        line("(IN )", cmd[44], "mvcol"),    line("(OUT)", cmd[46], "mv"),
	        line("(OUT)", cmd[47], "wpp"),      line("(IN )", cmd[45], "hwrc.in"),
	        line("(OUT)", cmd[45], "hwrc.out"), line("(OUT)", cmd[48], "26x.out"),
	};
	EXPECT_EQ(lines, expect);
}

// A two-step list: the first step's entry names the hand-over it writes, the second step's entry
// further on the hand-over it reads and the stream; the map's tail must point at the latter.
TEST_F(TraceStep, TheSecondStepOfTheAddressMapComesFromItsOwnEntry)
{
	bufs.bTwoStep = 1;
	bufs.bUseAllCores = 0;
	// Entry 1 starts 512 bytes or 128 words into the list, hence the address 0x40000000 + 512 and
	// the indexes 128 + n below.
	bufs.iCmd2Entry[0] = 1;
	AL_EncTrace_TraceInputsFifo(folder.c_str(), "", 5, 0, 0, 1, 1, &addrs, &bufs);
	std::vector<std::string> lines = read_lines(file("Encoder0_0005.sram_map.hex"));
	// Needed before lines.end() - 4 is formed further down, which would be invalid on a shorter
	// list.
	ASSERT_GE(lines.size(), 4u);
	auto line = [](const char *dir, uint32_t addr, const char *name) {
		char s[80];
		std::snprintf(s, sizeof s, "%s  %08X => %s0", dir, addr, name);
		return std::string(s);
	};
	EXPECT_THAT(lines, testing::Contains(line("(OUT)", cmd[52], "cpr.map")));
	// Word 48 of the first entry is where a one-step list names its stream; in a two-step map that
	// address must not show up as the stream.
	EXPECT_THAT(lines, testing::Not(testing::Contains(line("(OUT)", cmd[48], "26x.out"))));
	const std::vector<std::string> tail(lines.end() - 4, lines.end());
	EXPECT_EQ(tail, (std::vector<std::string>{
	                        line("(IN )", 0x40000000 + 512, "cmd2"),
	                        line("(IN )", cmd[128 + 58], "cpr.map"),
	                        line("(IN )", cmd[128 + 59], "cpr.dat"),
	                        line("(OUT)", cmd[128 + 60], "26x.out"),
	                }));
	// The "cmd2" file holds the list from its beginning, not just from the second step's entry.
	EXPECT_EQ(read_hex(file("Encoder0_0005.cmd2.hex")), cmd);
}

TEST_F(TraceStep, OutputFilesPackTheStreamPartsAtTheirOffsets)
{
	AL_EncTrace_TraceOutputs(folder.c_str(), "", 5, 0, 0, 1,
	                         AL_TRACE_OUT_CONTEXT | AL_TRACE_OUT_PICTURE, &addrs, &bufs);
	// The stream parts are 10 bytes at offset 0 and 6 bytes at offset 20, so the image ends at 26.
	// Bytes 10 to 19 must be zero in the file whatever the buffer holds there, and the last of the
	// 7 words is padded with two zero bytes.
	std::vector<uint8_t> image(26, 0);
	std::memcpy(image.data(), stream.data(), 10);
	std::memcpy(image.data() + 20, stream.data() + 20, 6);
	EXPECT_EQ(read_hex(file("Encoder0_0005.26x.out.hex")),
	          words_of(image.data(), image.size()));
	EXPECT_EQ(read_hex(file("Encoder0_0005.recY.hex")), words_of(rec.data(), rec.size()));
	EXPECT_EQ(read_hex(file("Encoder0_0005.recC.hex")), words_of(recC.data(), recC.size()));
	// 44 bytes from offset 256 make 11 words.
	EXPECT_EQ(read_hex(file("Encoder0_0005.mv.hex")), words_of(mv.data() + 256, 44));
	EXPECT_EQ(read_hex(file("Encoder0_0005.wpp.hex")).size(), 0u);
	EXPECT_EQ(read_hex(file("Encoder0_0005.stat.hex")), cmd);
	EXPECT_FALSE(file_exists(file("Encoder0_0005.cpr.map.hex")));

	// Without the reconstruction option the rec files are left out.
	bufs.bNotOptBit6 = 1;
	// Frame 6 gives new file names, so files left by the call for frame 5 cannot satisfy or spoil
	// these checks.
	AL_EncTrace_TraceOutputs(folder.c_str(), "", 6, 0, 0, 1, AL_TRACE_OUT_PICTURE, &addrs,
	                         &bufs);
	EXPECT_TRUE(file_exists(file("Encoder0_0006.26x.out.hex")));
	EXPECT_FALSE(file_exists(file("Encoder0_0006.recY.hex")));
}

TEST_F(TraceStep, StatusTakesFortyLinesPerEntryAndADebugCopy)
{
	AL_EncTrace_TraceStatus(folder.c_str(), "", false, 0, 0, 1, &addrs);
	std::vector<uint32_t> words = read_hex(file("Encoder0.stat.hex"));
	// Two entries of 40 words each.
	ASSERT_EQ(words.size(), 80u);
	for (int k = 0; k < 2; k++) {
		// The 40 words of an entry are one zero, its words 65 to 93 (29), three zeros, its words
		// 121 and 122, and five zeros: 1 + 29 + 3 + 2 + 5 = 40. The end iterators, 94 and 123, are
		// exclusive.
		std::vector<uint32_t> expect(1, 0);
		expect.insert(expect.end(), cmd.begin() + 128 * k + 65, cmd.begin() + 128 * k + 94);
		expect.insert(expect.end(), 3, 0);
		expect.insert(expect.end(), cmd.begin() + 128 * k + 121,
		              cmd.begin() + 128 * k + 123);
		expect.insert(expect.end(), 5, 0);
		EXPECT_EQ(
		        std::vector<uint32_t>(words.begin() + 40 * k, words.begin() + 40 * k + 40),
		        expect)
		        << k;
	}
	EXPECT_EQ(read_hex(root.host_path("/tmp/trace_debug.txt")), words);
	// With true the status is appended, taking the file from 80 to 160 words, while the debug copy
	// is replaced and stays at 80.
	AL_EncTrace_TraceStatus(folder.c_str(), "", true, 0, 0, 1, &addrs);
	EXPECT_EQ(read_hex(file("Encoder0.stat.hex")).size(), 160u);
	EXPECT_EQ(read_hex(root.host_path("/tmp/trace_debug.txt")).size(), 80u);
}

TEST_F(TraceStep, AnUnwritableOrLongFolderSkipsTheStep)
{
	std::string printed = printed_by([&] {
		AL_EncTrace_TraceInputsFifo("/nonexistent-dir", "", 5, 0, 0, 1, 0, &addrs, &bufs);
	});
	EXPECT_NE(printed.find("\nCouldn't open /nonexistent-dir/Encoder0_0005.cmd.hex, you might "
	                       "need to create the directory containing the file\n"),
	          std::string::npos);
	// A later file is reported too, so one file that cannot be opened does not end the step.
	EXPECT_NE(printed.find("Encoder0_0005.scl.hex"), std::string::npos);
	std::string longFolder = folder + "/" + std::string(600, 'x');
	printed = printed_by([&] {
		AL_EncTrace_TraceOutputs(longFolder.c_str(), "", 5, 0, 0, 1, AL_TRACE_OUT_PICTURE,
		                         &addrs, &bufs);
	});
	// The length adds only the 9 characters of "/Encoder0", so the path reported is the one
	// without a frame part, although frame 5 is passed. Exact equality also requires that the
	// message is printed just once for the whole step.
	EXPECT_EQ(printed, "\nTrace path too long (" + std::to_string(longFolder.size() + 9) +
	                           " characters), trace skipped\n");
}

TEST_F(TraceStep, JpegFilesCarryTheRegisterBlock)
{
	std::vector<uint32_t> block(128);
	// Word k holds 0xA0 + k, so every word is distinct and a dump taken from the wrong index shows
	// up.
	std::iota(block.begin(), block.end(), 0xA0u);
	// The byte count of the coded stream, set above the 30 bytes of the buffer so that the smaller
	// of the two has to win.
	block[13] = 40;
	std::vector<uint8_t> tables = pattern(96, 37);
	bufs.tJpegTables = {tables.data(), tables.size()};
	bufs.tStream = {stream.data(), 30};
	AL_EncTrace_TraceJpeg(folder.c_str(), "", block.data(), &bufs);
	// The command file has 14 words: the block's first 11 and three zeros, so the values at words
	// 11 to 13 must not leak into it.
	std::vector<uint32_t> cmdWords(block.begin(), block.begin() + 11);
	cmdWords.insert(cmdWords.end(), 3, 0);
	EXPECT_EQ(read_hex(file("Jpeg1_0000.cmd.hex")), cmdWords);
	char expect[4][40];
	// The map has four lines with addresses from words 4 to 7, for example 000000A4 for "srcY1",
	// and none for the command or status.
	std::snprintf(expect[0], 40, "(IN )  %08X => srcY1", block[4]);
	std::snprintf(expect[1], 40, "(IN )  %08X => srcC1", block[5]);
	std::snprintf(expect[2], 40, "(IN )  %08X => tab1", block[6]);
	std::snprintf(expect[3], 40, "(OUT)  %08X => bit1", block[7]);
	EXPECT_EQ(read_lines(file("Jpeg1_0000.sram_map.hex")),
	          (std::vector<std::string>{expect[0], expect[1], expect[2], expect[3]}));
	EXPECT_EQ(read_hex(file("Jpeg1_0000.tab.hex")), words_of(tables.data(), tables.size()));
	// The smaller of the block's 40 bytes and the buffer's 30.
	EXPECT_EQ(read_hex(file("Jpeg1_0000.bit.hex")), words_of(stream.data(), 30));
	// Words 12 to 14 of the block, here 0xAC, 40 and 0xAE.
	std::vector<uint32_t> status(block.begin() + 12, block.begin() + 15);
	EXPECT_EQ(read_hex(file("Jpeg1_0000.stat.hex")), status);
	// Appends three more words to the status file, making six.
	AL_EncTrace_TraceJpegStatus(folder.c_str(), "", true, block.data());
	EXPECT_EQ(read_hex(file("Jpeg1_0000.stat.hex")).size(), 6u);
	EXPECT_EQ(read_hex(file("Jpeg1_0000.srcY.hex")).size(), 16u * 16);
}

} // namespace
