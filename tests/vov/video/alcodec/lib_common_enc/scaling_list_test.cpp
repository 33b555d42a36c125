// The scaling-list table of the encoder hardware: quantisation values against the transforms'
// own normalisation (H.264 8.5.9) and H.265's level scales, the lists a decoder derives from
// lists holding 0, and the table's packing and length.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "src/vov/video/alcodec/lib_common/zig_zag.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_hw_scaling_list.h"
#include "src/vov/video/alcodec/lib_common_enc/quant_matrices.h"

namespace {

// Zig-zag order walked along the anti-diagonals, to hold the typed tables against.
std::vector<int> zig_zag(int n)
{
	// The sum s of row and column picks the anti-diagonal, and k steps along it; the bounds test
	// drops the cells that fall outside the square. For n = 4 this gives 0, 1, 4, 8, 5, 2, 3, 6
	// and so on up to 15.
	std::vector<int> order;
	for (int s = 0; s < 2 * n - 1; s++)
		for (int k = 0; k < n; k++) {
			// Odd diagonals run downwards from the top right and even ones upwards from the bottom
			// left. So s = 1 gives raster 1 then 4, and s = 2 gives 8, 5, 2.
			int row = s % 2 ? k : s - k;
			int col = s - row;
			if (row >= 0 && row < n && col >= 0 && col < n)
				order.push_back(row * n + col);
		}
	return order;
}

// H.264 Tables 7-3 and 7-4 as matrices (raster order).
constexpr uint8_t kDefaultIntra4x4[16] = {6,  13, 20, 28, 13, 20, 28, 32,
                                          20, 28, 32, 37, 28, 32, 37, 42};
constexpr uint8_t kDefaultInter4x4[16] = {10, 14, 20, 24, 14, 20, 24, 27,
                                          20, 24, 27, 30, 24, 27, 30, 34};
constexpr uint8_t kDefaultIntra8x8[64] = {
        6,  10, 13, 16, 18, 23, 25, 27, 10, 11, 16, 18, 23, 25, 27, 29, 13, 16, 18, 23, 25, 27,
        29, 31, 16, 18, 23, 25, 27, 29, 31, 33, 18, 23, 25, 27, 29, 31, 33, 36, 23, 25, 27, 29,
        31, 33, 36, 38, 25, 27, 29, 31, 33, 36, 38, 40, 27, 29, 31, 33, 36, 38, 40, 42};
constexpr uint8_t kDefaultInter8x8[64] = {
        9,  13, 15, 17, 19, 21, 22, 24, 13, 13, 17, 19, 21, 22, 24, 25, 15, 17, 19, 21, 22, 24,
        25, 27, 17, 19, 21, 22, 24, 25, 27, 28, 19, 21, 22, 24, 25, 27, 28, 30, 21, 22, 24, 25,
        27, 28, 30, 32, 22, 24, 25, 27, 28, 30, 32, 33, 24, 25, 27, 28, 30, 32, 33, 35};

std::unique_ptr<TScalingLists> flat_lists(uint8_t value)
{
	auto lists = std::make_unique<TScalingLists>();
	// A byte fill sets each weight to value because the list entries are single bytes.
	std::memset(lists.get(), value, sizeof *lists);
	return lists;
}

// Reads each word with its lowest byte first, whatever the byte order of the machine running the
// test. Nothing checks the range: offset + 4 * count must not exceed the size of bytes.
std::vector<uint32_t> words_of(const std::vector<uint8_t> &bytes, size_t offset, size_t count)
{
	std::vector<uint32_t> words(count);
	for (size_t i = 0; i < count; i++)
		for (int b = 0; b < 4; b++)
			words[i] |= uint32_t(bytes[offset + 4 * i + size_t(b)]) << (8 * b);
	return words;
}

TEST(ScalingList, ZigZagTablesWalkTheAntiDiagonals)
{
	std::vector<int> zz8 = zig_zag(8), zz4 = zig_zag(4);
	EXPECT_TRUE(std::equal(zz8.begin(), zz8.end(), alcodec::kZigZag8x8.begin()));
	EXPECT_TRUE(std::equal(zz4.begin(), zz4.end(), alcodec::kZigZag4x4.begin()));
}

TEST(ScalingList, WorkedValues)
{
	auto quant = std::make_unique<TQuantMatrices>();
	auto derived = std::make_unique<TScalingLists>();
	AL_AVC_GetQuantMatrices(flat_lists(16).get(), derived.get(), quant.get());
	// The quotient is rounded to nearest: (8 + 16 * 13107) / 16 gives 13107, and with weight 32
	// below (16 + 16 * 13107) / 32 gives 6554, where plain truncation would give 6553.
	EXPECT_EQ(quant->Values[0][0][0][0], 13107u);
	AL_AVC_GetQuantMatrices(flat_lists(32).get(), derived.get(), quant.get());
	EXPECT_EQ(quant->Values[0][0][0][0], 6554u);

	const uint8_t dc[8] = {16, 16, 16, 16, 16, 16, 16, 16};
	AL_HEVC_GetQuantMatrices(flat_lists(16).get(), dc, quant.get());
	// The H.265 values truncate instead: 2^24 / 40 = 419430, and 419430 / 16 = 26214. For m = 5
	// the scale is 2^24 / 72 = 233016, and a sixteenth of that is 14563.
	EXPECT_EQ(quant->Values[1][0][0][0], 26214u);
	EXPECT_EQ(quant->Values[1][0][5][0], 14563u);
	EXPECT_EQ(quant->DcValues[1][3][5], 14563u);
}

// With a flat list of 16 each value is the multiplier c itself; c x normAdjust x the forward
// transform's gains must give the scale of the transform: 2^21 for 4x4, 2^30 for 8x8.
TEST(ScalingList, AvcMultipliersInvertTheDecodersNormalisation)
{
	// H.264 8.5.9: v for 4x4 by class (both even, both odd, other) and for 8x8 by class.
	const double v4[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16},
	                         {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};
	// The columns follow the class numbers that class8 returns, so the two must change together.
	const double v8[6][6] = {{20, 18, 32, 19, 25, 24}, {22, 19, 35, 21, 28, 26},
	                         {26, 23, 42, 24, 33, 31}, {28, 25, 45, 26, 35, 33},
	                         {32, 28, 51, 30, 40, 38}, {36, 32, 58, 34, 46, 43}};
	// The gain of a coefficient is the product of one factor for its row and one for its column.
	// At (0,0) with m = 0, 13107 x 10 x 4 x 4 = 2097120, against 2^21 = 2097152.
	auto gain4 = [](int i) { return i % 2 ? 5.0 : 4.0; };
	auto gain8 = [](int i) { return i % 4 == 0 ? 64.0 : i % 2 ? 72.25 : 40.0; };
	// An index is a multiple of 4, odd, or 2 modulo 4, which makes six unordered pairs. The tests
	// remove five of them, so 5 is left for an odd index paired with one that is 2 modulo 4.
	auto class8 = [](int i, int j) {
		if (i % 4 == 0 && j % 4 == 0)
			return 0;
		if (i % 2 && j % 2)
			return 1;
		if (i % 4 == 2 && j % 4 == 2)
			return 2;
		if ((i % 4 == 0 && j % 2) || (j % 4 == 0 && i % 2))
			return 3;
		if ((i % 4 == 0 && j % 4 == 2) || (j % 4 == 0 && i % 4 == 2))
			return 4;
		return 5;
	};
	auto quant = std::make_unique<TQuantMatrices>();
	auto derived = std::make_unique<TScalingLists>();
	AL_AVC_GetQuantMatrices(flat_lists(16).get(), derived.get(), quant.get());
	for (int matrix = 0; matrix < 6; matrix++)
		for (int m = 0; m < 6; m++) {
			for (int i = 0; i < 4; i++)
				for (int j = 0; j < 4; j++) {
					int cls = i % 2 == 0 && j % 2 == 0 ? 0
					          : i % 2 && j % 2         ? 1
					                                   : 2;
					double product = quant->Values[0][matrix][m][i * 4 + j] *
					                 v4[m][cls] * gain4(i) * gain4(j);
					// The multipliers are whole numbers and cannot hit the power of two exactly,
					// so the ratio is held to a small relative tolerance.
					EXPECT_NEAR(product / std::ldexp(1, 21), 1, 0.0005)
					        << "4x4 m " << m << " at " << i << "," << j;
				}
			for (int i = 0; i < 8; i++)
				for (int j = 0; j < 8; j++) {
					double product = quant->Values[1][matrix][m][i * 8 + j] *
					                 v8[m][class8(i, j)] * gain8(i) * gain8(j);
					EXPECT_NEAR(product / std::ldexp(1, 30), 1, 0.0005)
					        << "8x8 m " << m << " at " << i << "," << j;
				}
		}
}

TEST(ScalingList, HevcValuesDivideTheLevelScale)
{
	const int level_scale[6] = {40, 45, 51, 57, 64, 72};
	// The fixed seed gives the same weights on each run, so a failure can be repeated.
	std::mt19937 rng(139);
	auto lists = std::make_unique<TScalingLists>();
	for (auto &size : lists->Lists)
		for (auto &matrix : size)
			for (uint8_t &w : matrix)
				w = uint8_t(1 + rng() % 255);
	uint8_t dc[8];
	for (uint8_t &w : dc)
		w = uint8_t(1 + rng() % 255);
	auto quant = std::make_unique<TQuantMatrices>();
	AL_HEVC_GetQuantMatrices(lists.get(), dc, quant.get());
	for (int m = 0; m < 6; m++) {
		uint32_t scale = (1u << 24) / uint32_t(level_scale[m]);
		for (int size = 0; size < 4; size++)
			for (int matrix = 0; matrix < 6; matrix++) {
				// The 32x32 size has lists for matrices 0 and 3 only; the other four slots are not
				// compared.
				if (size == 3 && matrix % 3 != 0)
					continue;
				// A 4x4 list uses the first 16 of its 64 slots. The larger sizes all hold an 8x8
				// grid of 64 weights, with the DC weight kept apart in dc.
				for (int pos = 0; pos < (size == 0 ? 16 : 64); pos++)
					ASSERT_EQ(quant->Values[size][matrix][m][pos],
					          scale / lists->Lists[size][matrix][pos]);
			}
		for (int matrix = 0; matrix < 6; matrix++)
			EXPECT_EQ(quant->DcValues[0][matrix][m], scale / dc[matrix]);
		// The eight DC weights are split: dc[0] to dc[5] belong to the 16x16 lists, dc[6] and
		// dc[7] to the 32x32 lists of matrices 0 and 3.
		EXPECT_EQ(quant->DcValues[1][0][m], scale / dc[6]);
		EXPECT_EQ(quant->DcValues[1][3][m], scale / dc[7]);
	}
}

// A list holding 0 is read as a decoder reads the deltas coded up to it.
TEST(ScalingList, AvcListsWithZeroGiveTheListADecoderDerives)
{
	std::vector<int> zz4 = zig_zag(4), zz8 = zig_zag(8);
	// Lists not changed below hold no 0 and must come back as they are, all 20.
	auto lists = flat_lists(20);
	// A 0 first stands for the default list: 4x4 intra Cb, 4x4 inter Y, 8x8 inter Y and an
	// intra 8x8 list of chroma.
	lists->Lists[0][1][0] = 0;
	lists->Lists[0][3][0] = 0;
	lists->Lists[1][3][0] = 0;
	lists->Lists[1][1][0] = 0;
	// A later 0 repeats the value before it in zig-zag order: 4x4 inter Cr from index 5 on,
	// 8x8 intra Y at its last index (raster 63 is zig-zag 63).
	for (int j = 0; j < 16; j++)
		lists->Lists[0][5][zz4[size_t(j)]] = uint8_t(30 + j);
	// Index 4 holds 34, so the 0 at index 5 makes 34 the value from there to the end, and the 35
	// to 45 written around it by the loop are lost.
	lists->Lists[0][5][zz4[5]] = 0;
	for (int j = 0; j < 64; j++)
		lists->Lists[1][0][zz8[size_t(j)]] = uint8_t(100 + j);
	lists->Lists[1][0][63] = 0;

	uint8_t expected[2][6][64];
	// Copies the 4x4 and 8x8 lists, which relies on Lists lying at the start of TScalingLists with
	// those two sizes first. It must come before the patches below, which overwrite only the lists
	// that hold a 0.
	std::memcpy(expected, lists.get(), sizeof expected);
	std::memcpy(expected[0][1], kDefaultIntra4x4, 16);
	std::memcpy(expected[0][3], kDefaultInter4x4, 16);
	std::memcpy(expected[1][3], kDefaultInter8x8, 64);
	std::memcpy(expected[1][1], kDefaultIntra8x8, 64);
	for (int j = 5; j < 16; j++)
		expected[0][5][zz4[size_t(j)]] = 34;
	// Index 62 holds 100 + 62 = 162, and the 0 after it repeats that value once.
	expected[1][0][63] = 162;

	auto quant = std::make_unique<TQuantMatrices>();
	auto derived = std::make_unique<TScalingLists>();
	AL_AVC_GetQuantMatrices(lists.get(), derived.get(), quant.get());
	for (int size = 0; size < 2; size++)
		for (int matrix = 0; matrix < 6; matrix++)
			for (int pos = 0; pos < (size == 0 ? 16 : 64); pos++)
				EXPECT_EQ(derived->Lists[size][matrix][pos],
				          expected[size][matrix][pos])
				        << size << " " << matrix << " " << pos;

	// The values are those of the derived lists.
	auto reference = std::make_unique<TQuantMatrices>();
	auto rederived = std::make_unique<TScalingLists>();
	AL_AVC_GetQuantMatrices(derived.get(), rederived.get(), reference.get());
	// Both records start value-initialised, so the whole of each can be compared, including any
	// part the H.264 function leaves alone.
	EXPECT_EQ(std::memcmp(quant.get(), reference.get(), sizeof *quant), 0);
	// Matrix 1 fell back to the default intra list, whose first weight is 6. The 3 is half the
	// divisor, and the quotient is 34952.
	EXPECT_EQ(quant->Values[0][1][0][0], (3u + 16 * 13107) / 6);
}

// A list whose entry at raster position p is p + 1 shows where each position lands.
std::unique_ptr<TScalingLists> numbered_lists()
{
	auto lists = std::make_unique<TScalingLists>();
	for (auto &size : lists->Lists)
		for (auto &matrix : size)
			for (int pos = 0; pos < 64; pos++)
				matrix[pos] = uint8_t(pos + 1);
	return lists;
}

// The EP1 buffer holds exactly the table, so ASan sees a write past it.
struct Ep1 {
	// The size is the header up to the table offset plus four bytes per word. The 0xEE fill makes
	// header bytes that the builder leaves alone recognisable.
	explicit Ep1(int words) : bytes(size_t(AL_EP1_SCALING_LIST_OFFSET + 4 * words), 0xEE)
	{
		std::memset(&ep, 0, sizeof ep);
		// The record points into the vector's storage, so bytes must not be resized afterwards,
		// and a copied Ep1 would still point at the buffer of the original.
		ep.tMD.pVirtualAddr = reinterpret_cast<AL_VADDR>(bytes.data());
		ep.tMD.uSize = uint32_t(bytes.size());
	}
	std::vector<uint8_t> bytes;
	TBufferEP ep;
};

TEST(ScalingList, AvcTableLayout)
{
	auto lists = numbered_lists();
	Ep1 ep1(AL_AVC_HW_SCALING_LIST_WORDS);
	AVC_BuildHwScalingList(lists.get(), &ep1.ep);
	EXPECT_EQ(ep1.ep.uFlags, AL_EP1_TABLES_PRESENT);
	// These bytes lie before the table, so they must keep the fill value.
	EXPECT_EQ(ep1.bytes[0], 0xEE);
	EXPECT_EQ(ep1.bytes[255], 0xEE);
	std::vector<uint32_t> words =
	        words_of(ep1.bytes, AL_EP1_SCALING_LIST_OFFSET, AL_AVC_HW_SCALING_LIST_WORDS);
	// 8x8 lists in row pairs: (0,0)-(0,3), (1,0)-(1,3), (0,4)-(0,7), (1,4)-(1,7), then rows
	// 2-3.
	EXPECT_EQ(words[0], 0x04030201u);
	// The entries 9 to 12 are row 1, columns 0 to 3, with the first position in the lowest byte.
	EXPECT_EQ(words[1], 0x0C0B0A09u);
	EXPECT_EQ(words[2], 0x08070605u);
	EXPECT_EQ(words[3], 0x100F0E0Du);
	EXPECT_EQ(words[4], 0x14131211u);
	// Sixteen words hold one 8x8 list, so the second starts here. The two fill words 0 to 31, and
	// the six 4x4 lists fill words 32 to 55.
	EXPECT_EQ(words[16], 0x04030201u);
	// 4x4 lists in raster order, four words each.
	EXPECT_EQ(words[32], 0x04030201u);
	EXPECT_EQ(words[35], 0x100F0E0Du);
	EXPECT_EQ(words[55], 0x100F0E0Du);

	auto quant = std::make_unique<TQuantMatrices>();
	auto derived = std::make_unique<TScalingLists>();
	AL_AVC_GetQuantMatrices(lists.get(), derived.get(), quant.get());
	// The multipliers follow the lists, grouped by m. The 8x8 part takes 2 x 64 = 128 words per m,
	// so m = 1 starts at 56 + 128 = 184; the 4x4 part starts at 56 + 6 x 128 = 824 and takes 6 x
	// 16 = 96 words per m.
	struct Case {
		size_t word;
		uint32_t value;
	} cases[] = {
	        {56, quant->Values[1][0][0][0]},  {57, quant->Values[1][0][0][1]},
	        {60, quant->Values[1][0][0][8]},  {120, quant->Values[1][3][0][0]},
	        {184, quant->Values[1][0][1][0]}, {823, quant->Values[1][3][5][63]},
	        {824, quant->Values[0][0][0][0]}, {840, quant->Values[0][1][0][0]},
	        {920, quant->Values[0][0][1][0]}, {1399, quant->Values[0][5][5][15]},
	};
	for (const Case &c : cases)
		EXPECT_EQ(words[c.word], c.value) << "word " << c.word;
}

TEST(ScalingList, HevcTableLayout)
{
	auto lists = numbered_lists();
	const uint8_t dc[8] = {11, 12, 13, 21, 22, 23, 31, 32};
	Ep1 ep1(AL_HEVC_HW_SCALING_LIST_WORDS);
	ASSERT_EQ(ep1.bytes.size(), 25504u);
	HEVC_BuildHwScalingList(lists.get(), dc, &ep1.ep);
	EXPECT_EQ(ep1.ep.uFlags, AL_EP1_TABLES_PRESENT);
	std::vector<uint32_t> words =
	        words_of(ep1.bytes, AL_EP1_SCALING_LIST_OFFSET, AL_HEVC_HW_SCALING_LIST_WORDS);
	// 32x32 and 16x16 lists column by column.
	EXPECT_EQ(words[0], 0x19110901u);
	// Word 1 holds the lower half of column 0, so column 1 starts at word 2.
	EXPECT_EQ(words[2], 0x1A120A02u);
	// 8x8 lists in column pairs: (0,0)-(3,0), (0,1)-(3,1), (4,0)-(7,0), (4,1)-(7,1).
	EXPECT_EQ(words[128], 0x19110901u);
	EXPECT_EQ(words[129], 0x1A120A02u);
	EXPECT_EQ(words[130], 0x39312921u);
	// 4x4 lists column by column.
	EXPECT_EQ(words[224], 0x0D090501u);
	// The DC words.
	EXPECT_EQ(words[248], 0x000D0C0Bu);
	// Each DC word packs three weights from the low byte up: 21, 22 and 23 are 0x15, 0x16 and
	// 0x17.
	EXPECT_EQ(words[249], 0x00171615u);
	EXPECT_EQ(words[250], 0u);
	EXPECT_EQ(words[256], 0x0000201Fu);
	EXPECT_EQ(words[263], 0u);

	auto quant = std::make_unique<TQuantMatrices>();
	AL_HEVC_GetQuantMatrices(lists.get(), dc, quant.get());
	// Each part starts where the one before ends. The 32x32 values fill words 264 to 1031, then
	// their DC values take 6 words per m. The 16x16 values start at 1032 + 36 = 1068, and their DC
	// values take 10 words per m from 3372. The 8x8 values start at 3432 and the 4x4 values at
	// 5736. Within a list the values run down the columns, so raster 8 follows raster 0.
	struct Case {
		size_t word;
		uint32_t value;
	} cases[] = {
	        {264, quant->Values[3][0][0][0]},
	        {265, quant->Values[3][0][0][8]},
	        {328, quant->Values[3][3][0][0]},
	        {1031, quant->Values[3][3][5][63]},
	        {1032, quant->DcValues[1][0][0]},
	        {1033, quant->DcValues[1][3][0]},
	        {1034, 0},
	        {1038, quant->DcValues[1][0][1]},
	        {1068, quant->Values[2][0][0][0]},
	        {1069, quant->Values[2][0][0][8]},
	        {3371, quant->Values[2][5][5][63]},
	        {3372, quant->DcValues[0][0][0]},
	        {3377, quant->DcValues[0][5][0]},
	        {3378, 0},
	        {3382, quant->DcValues[0][0][1]},
	        {3432, quant->Values[1][0][0][0]},
	        {3433, quant->Values[1][0][0][8]},
	        {3436, quant->Values[1][0][0][1]},
	        {5736, quant->Values[0][0][0][0]},
	        {5737, quant->Values[0][0][0][4]},
	        {6311, quant->Values[0][5][5][15]},
	};
	for (const Case &c : cases)
		EXPECT_EQ(words[c.word], c.value) << "word " << c.word;
}

TEST(ScalingListDeathTest, RefusedInputsStop)
{
	auto lists = flat_lists(16);
	// One 0 in the middle of a list is enough to stop the H.265 function, where the H.264 one
	// would derive a value for it.
	lists->Lists[1][4][7] = 0;
	const uint8_t dc[8] = {16, 16, 16, 16, 16, 16, 16, 16};
	auto quant = std::make_unique<TQuantMatrices>();
	EXPECT_DEATH(AL_HEVC_GetQuantMatrices(lists.get(), dc, quant.get()), "w != 0");
	// The buffer is one word short of the table, so the builder has to stop on uSize before it
	// writes.
	Ep1 small(AL_AVC_HW_SCALING_LIST_WORDS - 1);
	EXPECT_DEATH(AVC_BuildHwScalingList(lists.get(), &small.ep), "uSize");
	// The two spare bytes keep the table inside the buffer when it starts one byte in, so the odd
	// address is the only thing wrong. The expected text is a regular expression, hence the
	// escaped brackets.
	std::vector<uint8_t> buf(4 * AL_AVC_HW_SCALING_LIST_WORDS + 2);
	EXPECT_DEATH(AL_AVC_WriteEncHwScalingList(lists.get(), quant.get(), buf.data() + 1),
	             "\\(1 & \\(size_t\\)pBuf\\) == 0");
}

} // namespace
