// The bit writer and the RBSP pieces both codecs share: exact bytes of the worked cases, random
// sequences parsed back by the standard's reading rule, and random capacities that must never be
// written past.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "src/vov/video/alcodec/lib_bitstream/bit_stream_lite.h"
#include "src/vov/video/alcodec/lib_bitstream/rbsp_encoding.h"
#include "tests/vov/video/alcodec/support/bit_reader.h"

namespace {

using alcodec_test::BitReader;

// The written bits as a string of '0' and '1'.
std::string bit_string(const std::vector<uint8_t> &bytes, int bits)
{
	// Bit i comes from byte i / 8 at shift 7 - i % 8, so the text reads in stream order: 0xA1
	// gives "10100001". The caller keeps bits within 8 * bytes.size(), since the index is not
	// checked here.
	std::string text;
	for (int i = 0; i < bits; i++)
		text += char('0' + ((bytes[size_t(i / 8)] >> (7 - i % 8)) & 1));
	return text;
}

// What one run of write() leaves behind. After an overflow bits can exceed 8 * bytes.size(),
// because the stream goes on counting what it drops.
struct BitStreamLiteWritten {
	std::vector<uint8_t> bytes;
	int bits;
	bool overflow;
};

// Runs the writes on a fresh stream over exactly capacity bytes preset to fill. The stream points
// into out.bytes, so it stays local and its count and flag are copied out before the return.
BitStreamLiteWritten write(size_t capacity, uint8_t fill,
                           const std::function<void(TBitStreamLite *)> &writes)
{
	BitStreamLiteWritten out{std::vector<uint8_t>(capacity, fill), 0, false};
	TBitStreamLite bs;
	AL_BitStreamLite_Init(&bs, out.bytes.data(), int32_t(capacity));
	writes(&bs);
	out.bits = AL_BitStreamLite_GetBitsCount(&bs);
	out.overflow = bs.isOverflow != 0;
	return out;
}

// Three fills per case show that zeros are stored too: a writer that merely ORs its ones in would
// pass over 0x00 and fail over 0xFF.
TEST(BitStreamLite, FieldsLandMostSignificantBitFirstWhateverTheBufferHeld)
{
	// clang-format off
	struct Case {
		const char *name;
		std::function<void(TBitStreamLite *)> writes;
		std::vector<uint8_t> bytes;
	} cases[] = {
	        {"3 then 5 bits", [](TBitStreamLite *bs) { AL_BitStreamLite_PutBits(bs, 3, 5); AL_BitStreamLite_PutBits(bs, 5, 1); }, {0xA1}},
	        {"4 then 12 bits", [](TBitStreamLite *bs) { AL_BitStreamLite_PutBits(bs, 4, 0xF); AL_BitStreamLite_PutBits(bs, 12, 0xABC); }, {0xFA, 0xBC}},
	        {"32 bits", [](TBitStreamLite *bs) { AL_BitStreamLite_PutBits(bs, 32, 0x12345678); }, {0x12, 0x34, 0x56, 0x78}},
	        {"32 bits after 3",
	         [](TBitStreamLite *bs) {
		         // The 3 leading bits spread the 32-bit field over five bytes: 5 ones end the
		         // first (0x1F), 24 fill the next three, and the last 3 are padded with zeros to
		         // 0xE0.
		         AL_BitStreamLite_PutU(bs, 3, 0);
		         AL_BitStreamLite_PutBits(bs, 32, 0xFFFFFFFF);
		         AL_BitStreamLite_AlignWithBits(bs, 0);
	         },
	         {0x1F, 0xFF, 0xFF, 0xFF, 0xE0}},
	        {"0 bits", [](TBitStreamLite *bs) { AL_BitStreamLite_PutBits(bs, 0, 0); }, {}},
	        {"align with ones at 5",
	         [](TBitStreamLite *bs) {
		         // Three ones complete the byte after five zeros, 00000111. The second call finds
		         // the position aligned and must add nothing.
		         AL_BitStreamLite_PutBits(bs, 5, 0);
		         AL_BitStreamLite_AlignWithBits(bs, 1);
		         AL_BitStreamLite_AlignWithBits(bs, 1);
	         },
	         {0x07}},
	        {"end of SEI payload at 13",
	         [](TBitStreamLite *bs) {
		         // A one and then zeros close the payload: 13 ones, a 1 and two 0s make 0xFF 0xFC.
		         // The repeated call, now aligned, must add no bits.
		         AL_BitStreamLite_PutBits(bs, 13, 0x1FFF);
		         AL_BitStreamLite_EndOfSEIPayload(bs);
		         AL_BitStreamLite_EndOfSEIPayload(bs);
	         },
	         {0xFF, 0xFC}},
	        {"AUD of an I picture", [](TBitStreamLite *bs) { AL_RbspEncoding_WriteAUD(bs, 2); }, {0x10}},
	        {"AUD of a P picture", [](TBitStreamLite *bs) { AL_RbspEncoding_WriteAUD(bs, 1); }, {0x30}},
	        {"AUD of a B picture", [](TBitStreamLite *bs) { AL_RbspEncoding_WriteAUD(bs, 0); }, {0x50}},
	        {"AUD of a skipped picture", [](TBitStreamLite *bs) { AL_RbspEncoding_WriteAUD(bs, 7); }, {0xF0}},
	        {"SEI value 254", [](TBitStreamLite *bs) { AL_RbspEncoding_WriteSEIValue(bs, 254); }, {0xFE}},
	        {"SEI value 255", [](TBitStreamLite *bs) { AL_RbspEncoding_WriteSEIValue(bs, 255); }, {0xFF, 0x00}},
	        {"SEI value 300", [](TBitStreamLite *bs) { AL_RbspEncoding_WriteSEIValue(bs, 300); }, {0xFF, 0x2D}},
	        {"SEI value 510", [](TBitStreamLite *bs) { AL_RbspEncoding_WriteSEIValue(bs, 510); }, {0xFF, 0xFF, 0x00}},
	        {"SEI header 4, 300", [](TBitStreamLite *bs) { AL_RbspEncoding_WriteSEIHeader(bs, 4, 300); }, {0x04, 0xFF, 0x2D}},
	        {"mastering display",
	         [](TBitStreamLite *bs) {
		         // The size byte 24 is six 16-bit primaries, two 16-bit white point values and two
		         // 32-bit luminances, 12 + 4 + 8. The luminance 10000000 is 0x00989680.
		         TMasteringDisplayColourVolume mdcv = {
		                 {{0x3A98, 0x7530}, {0x1D4C, 0x0BB8}, {0x84D0, 0x3E80}},
		                 {0x3D13, 0x4042},
		                 10000000,
		                 50};
		         AL_RbspEncoding_WriteMasteringDisplayColourVolume(bs, &mdcv);
	         },
	         {137,  24,   0x3A, 0x98, 0x75, 0x30, 0x1D, 0x4C, 0x0B, 0xB8, 0x84, 0xD0, 0x3E,
	          0x80, 0x3D, 0x13, 0x40, 0x42, 0x00, 0x98, 0x96, 0x80, 0x00, 0x00, 0x00, 0x32}},
	};
	// clang-format on
	for (const Case &c : cases) {
		for (uint8_t fill : {0x00, 0xFF, 0x5A}) {
			SCOPED_TRACE(std::string(c.name) + " over fill " + std::to_string(fill));
			// Eight spare bytes keep the capacity from playing a part, and give the case that
			// writes nothing a real buffer.
			BitStreamLiteWritten out = write(8 + c.bytes.size(), fill, c.writes);
			// This has to be an ASSERT: the comparison below copies out.bits / 8 bytes, and a
			// wrong count could run past the buffer.
			ASSERT_EQ(out.bits, int(8 * c.bytes.size()));
			EXPECT_FALSE(out.overflow);
			EXPECT_EQ(std::vector<uint8_t>(out.bytes.begin(),
			                               out.bytes.begin() + out.bits / 8),
			          c.bytes);
		}
	}
}

// ue codes v + 1 in binary after one zero fewer than its digits: 7 becomes 8, 1000, hence 0001000.
// se first maps k > 0 to 2k - 1 and other values to -2k, so 2 becomes 3 (00100) and -2 becomes 4
// (00101).
TEST(BitStreamLite, ExpGolombCodesWorkedByHand)
{
	// clang-format off
	struct Case {
		bool is_signed;
		// Wide enough for both 0xFFFFFFFE and INT32_MIN + 1; the call narrows it to the type
		// is_signed selects.
		int64_t value;
		std::string bits;
	} cases[] = {
	        {false, 0,             "1"},
	        {false, 1,             "010"},
	        {false, 2,             "011"},
	        {false, 7,             "0001000"},
	        {false, 14,            "0001111"},
	        {false, 65534,         "000000000000000" "1111111111111111"},
	        {false, 0xFFFFFFFE,    std::string(31, '0') + "1" + std::string(31, '1')},
	        {false, 0x7FFFFFFF,    std::string(31, '0') + "1" + std::string(31, '0')},
	        {true,  0,             "1"},
	        {true,  1,             "010"},
	        {true,  -1,            "011"},
	        {true,  2,             "00100"},
	        {true,  -2,            "00101"},
	        {true,  INT32_MAX,     std::string(31, '0') + "1" + std::string(30, '1') + "0"},
	        {true,  INT32_MIN + 1, std::string(31, '0') + "1" + std::string(31, '1')},
	};
	// clang-format on
	for (const Case &c : cases) {
		SCOPED_TRACE(c.value);
		BitStreamLiteWritten out = write(16, 0xA5, [&](TBitStreamLite *bs) {
			if (c.is_signed)
				AL_BitStreamLite_PutSE(bs, int32_t(c.value));
			else
				AL_BitStreamLite_PutUE(bs, uint32_t(c.value));
		});
		EXPECT_EQ(bit_string(out.bytes, out.bits), c.bits);
	}
}

// Zero gives -1, and the last row needs a 64-bit argument: cut to 32 bits, 1 << 32 would be 0.
TEST(BitStreamLite, FloorLog2)
{
	struct Case {
		uint64_t value;
		int log2;
	} cases[] = {{0, -1},  {1, 0},   {2, 1},           {3, 1},
	             {255, 7}, {256, 8}, {0xFFFFFFFF, 31}, {uint64_t(1) << 32, 32}};
	for (const Case &c : cases)
		EXPECT_EQ(floorLog2(c.value), c.log2) << c.value;
}

TEST(BitStreamLite, OverflowKeepsWhatFitsAndCountsTheRest)
{
	// Six zeros leave room for two of the four ones, 00000011. The other two are dropped but still
	// counted, 6 + 4 = 10.
	BitStreamLiteWritten out = write(1, 0x00, [](TBitStreamLite *bs) {
		AL_BitStreamLite_PutBits(bs, 6, 0);
		AL_BitStreamLite_PutBits(bs, 4, 0xF);
	});
	EXPECT_EQ(out.bytes[0], 0x03);
	EXPECT_TRUE(out.overflow);
	EXPECT_EQ(out.bits, 10);

	std::vector<uint8_t> buf(4, 0);
	TBitStreamLite bs;
	// The stream is told of 2 of the 4 bytes. Skipping 16 bits fills it exactly, which is no
	// overflow; one more bit is. The current byte is then 17 / 8 = 2, an address still inside the
	// vector.
	AL_BitStreamLite_Init(&bs, buf.data(), 2);
	AL_BitStreamLite_SkipBits(&bs, 16);
	EXPECT_FALSE(bs.isOverflow);
	AL_BitStreamLite_SkipBits(&bs, 1);
	EXPECT_TRUE(bs.isOverflow);
	EXPECT_EQ(AL_BitStreamLite_GetCurData(&bs), buf.data() + 2);
	// A rewind keeps the overflow: the structure written before still did not fit.
	AL_BitStreamLite_Reset(&bs);
	EXPECT_EQ(AL_BitStreamLite_GetBitsCount(&bs), 0);
	EXPECT_TRUE(bs.isOverflow);
	AL_BitStreamLite_Init(&bs, buf.data(), 2);
	EXPECT_FALSE(bs.isOverflow);
	AL_BitStreamLite_Deinit(&bs);
	EXPECT_EQ(AL_BitStreamLite_GetData(&bs), nullptr);
}

// The size byte 0x11 is 17: 16 bytes of uuid and the one byte holding 3. With type, size and the
// closing 0x80 that makes 20 bytes, so the stream ends exactly full without an overflow.
TEST(RbspEncoding, UserDataUnregisteredIsOneTwentyByteRbsp)
{
	const uint8_t uuid[16] = {0xb1, 0xe1, 0x67, 0xa4, 0xd9, 0xca, 0x11, 0xe7,
	                          0xb1, 0x9b, 0x00, 0x50, 0xc2, 0x49, 0x00, 0x48};
	BitStreamLiteWritten out = write(20, 0xEE, [&](TBitStreamLite *bs) {
		AL_RbspEncoding_WriteUserDataUnregistered(bs, uuid, 3);
	});
	std::vector<uint8_t> expected = {0x05, 0x11};
	expected.insert(expected.end(), uuid, uuid + 16);
	expected.insert(expected.end(), {0x03, 0x80});
	EXPECT_EQ(out.bytes, expected);
	EXPECT_EQ(out.bits, 160);
	EXPECT_FALSE(out.overflow);
}

// The payload size comes from the bit count, which includes dropped bits: at capacity 3 only one
// payload byte fits, yet the size byte reads 3. A payload of 255 raises the overflow flag even
// with room to spare and leaves the size byte at 0xFF.
TEST(RbspEncoding, SeiFrameSizesItsPayloadOrFlagsWhatOneByteCannotHold)
{
	struct Case {
		int payload_bytes;
		size_t capacity;
		bool overflow;
		int size_byte; // -1: the byte must not be there
	} cases[] = {
	        {0, 8, false, 0},       {1, 8, false, 1},       {254, 300, false, 254},
	        {255, 300, true, 0xFF}, {300, 400, true, 0xFF}, {3, 1, true, -1},
	        {3, 3, true, 0x03},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.payload_bytes);
		BitStreamLiteWritten out = write(c.capacity, 0x00, [&](TBitStreamLite *bs) {
			// The bookmark is the bit position of the size byte, 8 because the type byte comes
			// first.
			int bookmark = AL_RbspEncoding_BeginSEI(bs, 4);
			EXPECT_EQ(bookmark, 8);
			for (int i = 0; i < c.payload_bytes; i++)
				AL_BitStreamLite_PutU(bs, 8, 0xAB);
			AL_RbspEncoding_EndSEI(bs, bookmark);
		});
		EXPECT_EQ(out.overflow, c.overflow);
		EXPECT_EQ(out.bits, 16 + 8 * c.payload_bytes);
		// With a capacity of 1 there is no bytes[1] to look at.
		if (c.size_byte >= 0) {
			EXPECT_EQ(out.bytes[1], c.size_byte);
		}
	}
}

// EXPECT_DEATH runs its statement in a child process, so a failing call changes neither bs nor buf
// here. The plain calls between the checks set up the state that the next one needs.
TEST(BitStreamLiteDeathTest, ArgumentsOutsideTheirFieldsStop)
{
	std::vector<uint8_t> buf(16);
	TBitStreamLite bs;
	AL_BitStreamLite_Init(&bs, buf.data(), 16);
	EXPECT_DEATH(AL_BitStreamLite_PutBits(&bs, 3, 8),
	             "iNumBits == 32 \\|\\| \\(uint64_t\\(uValue\\) >> iNumBits\\) == 0");
	EXPECT_DEATH(AL_BitStreamLite_PutBit(&bs, 2), "\\(iBit == 0\\) \\|\\| \\(iBit == 1\\)");
	EXPECT_DEATH(AL_BitStreamLite_PutUE(&bs, UINT32_MAX), "uValue != UINT32_MAX");
	EXPECT_DEATH(AL_BitStreamLite_PutSE(&bs, INT32_MIN), "iValue != INT32_MIN");
	// 1 << 28 bytes are 2^31 bits, one more than an int32_t count can hold.
	EXPECT_DEATH(AL_BitStreamLite_Init(&bs, buf.data(), 1 << 28), "iBufSize");
	AL_BitStreamLite_PutBits(&bs, 4, 0);
	EXPECT_DEATH(AL_RbspEncoding_BeginSEI(&bs, 4), "bookmarkSEI % 8 == 0");
	AL_BitStreamLite_Reset(&bs);
	int bookmark = AL_RbspEncoding_BeginSEI(&bs, 4);
	AL_BitStreamLite_PutBits(&bs, 4, 0);
	EXPECT_DEATH(AL_RbspEncoding_EndSEI(&bs, bookmark), "bits % 8 == 0");
	AL_BitStreamLite_AlignWithBits(&bs, 0);
	// Overwrites the size byte that BeginSEI left at 0xFF. EndSEI patches the size only over that
	// placeholder, so it must stop here.
	buf[1] = 0;
	EXPECT_DEATH(AL_RbspEncoding_EndSEI(&bs, bookmark), "\\*pSize == 0xFF");
}

// One random syntax element and how to read it back.
struct Element {
	enum Kind { kBits, kUE, kSE, kAlign } kind;
	// The field width, 0 to 32, used by kBits alone.
	uint8_t bits;
	int64_t value;
};

std::vector<Element> random_elements(std::mt19937 &rng, int count)
{
	std::vector<Element> elements;
	for (int i = 0; i < count; i++) {
		// The modulus must equal the number of kinds, or some would not be drawn.
		Element e{Element::Kind(rng() % 4), 0, 0};
		switch (e.kind) {
		case Element::kBits:
			e.bits = uint8_t(rng() % 33);
			// Width 0 is handled apart because shifting a 32-bit value by 32 is undefined. Width 5
			// keeps the top five bits, 0 to 31.
			e.value = e.bits == 0 ? 0 : int64_t(rng() >> (32 - e.bits));
			break;
		case Element::kUE:
			// Short codes mostly, every length up to 63 bits now and then.
			e.value = rng() % 4 ? rng() % 300 : rng() >> (rng() % 32);
			// UINT32_MAX has no ue code that the writer accepts, so it moves down to 0xFFFFFFFE.
			if (e.value == UINT32_MAX)
				e.value--;
			break;
		case Element::kSE:
			// The right shift keeps the sign while it varies the magnitude, so short negative
			// codes turn up as well as long ones.
			e.value = int32_t(rng()) >> (rng() % 32);
			if (e.value == INT32_MIN)
				e.value++;
			break;
		case Element::kAlign:
			e.value = rng() % 2;
			break;
		}
		elements.push_back(e);
	}
	return elements;
}

void put(TBitStreamLite *bs, const Element &e)
{
	switch (e.kind) {
	case Element::kBits:
		AL_BitStreamLite_PutBits(bs, e.bits, uint32_t(e.value));
		break;
	case Element::kUE:
		AL_BitStreamLite_PutUE(bs, uint32_t(e.value));
		break;
	case Element::kSE:
		AL_BitStreamLite_PutSE(bs, int32_t(e.value));
		break;
	case Element::kAlign:
		AL_BitStreamLite_AlignWithBits(bs, uint8_t(e.value));
		break;
	}
}

TEST(BitStreamLite, RandomSequencesParseBack)
{
	std::mt19937 rng(41);
	std::vector<Element> elements = random_elements(rng, 100000);
	// The longest element is a 63-bit Exp-Golomb code, so 8 bytes for each element are enough.
	std::vector<uint8_t> buf(100000 * 8, 0xCC);
	TBitStreamLite bs;
	AL_BitStreamLite_Init(&bs, buf.data(), int32_t(buf.size()));
	for (const Element &e : elements)
		put(&bs, e);
	ASSERT_FALSE(bs.isOverflow);

	BitReader reader(buf);
	for (size_t i = 0; i < elements.size(); i++) {
		const Element &e = elements[i];
		SCOPED_TRACE(i);
		switch (e.kind) {
		case Element::kBits:
			ASSERT_EQ(reader.read_bits(e.bits), e.value);
			break;
		case Element::kUE:
			ASSERT_EQ(reader.read_ue(), e.value);
			break;
		case Element::kSE:
			ASSERT_EQ(reader.read_se(), e.value);
			break;
		case Element::kAlign:
			// The reader finds the byte boundary by itself, and each padding bit must be the
			// requested one. When it is already aligned, nothing may have been written.
			while (!reader.byte_aligned())
				ASSERT_EQ(reader.read_bits(1), uint32_t(e.value));
			break;
		}
	}
	EXPECT_EQ(reader.position(), AL_BitStreamLite_GetBitsCount(&bs));
}

TEST(BitStreamLite, NeverWritesPastItsCapacity)
{
	std::mt19937 rng(7);
	constexpr size_t kCanary = 64;
	for (int round = 0; round < 2000; round++) {
		std::vector<Element> elements = random_elements(rng, int(rng() % 40));
		// The extra 8 bytes keep the buffer from being empty when no elements are drawn.
		std::vector<uint8_t> unbounded(elements.size() * 8 + 8, 0);
		TBitStreamLite full;
		AL_BitStreamLite_Init(&full, unbounded.data(), int32_t(unbounded.size()));
		for (const Element &e : elements)
			put(&full, e);
		int total = AL_BitStreamLite_GetBitsCount(&full);

		// Runs from 0 to two bytes above total / 8, so both overflowing and fitting streams occur:
		// 80 bits give capacities of 0 to 12.
		size_t capacity = rng() % (size_t(total) / 8 + 3);
		// The buffer sits between canaries in its own allocation, so ASan sees any stray
		// write beyond the canary and the test sees any inside it.
		std::vector<uint8_t> guarded(kCanary + capacity + kCanary, 0xC5);
		TBitStreamLite bs;
		AL_BitStreamLite_Init(&bs, guarded.data() + kCanary, int32_t(capacity));
		for (const Element &e : elements)
			put(&bs, e);
		SCOPED_TRACE(round);
		ASSERT_EQ(AL_BitStreamLite_GetBitsCount(&bs), total);
		ASSERT_EQ(bs.isOverflow != 0, size_t(total) > 8 * capacity);
		for (size_t i = 0; i < kCanary; i++) {
			ASSERT_EQ(guarded[i], 0xC5);
			ASSERT_EQ(guarded[kCanary + capacity + i], 0xC5);
		}
		// Every whole byte that fitted holds what an unbounded writer wrote.
		size_t whole = std::min(capacity, size_t(total) / 8);
		ASSERT_EQ(std::memcmp(guarded.data() + kCanary, unbounded.data(), whole), 0);
	}
}

} // namespace
