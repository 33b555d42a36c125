// The NAL unit laid out in front of the slice data: the escaping a decoder undoes, the unit
// headers of both codecs and the start codes.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "src/vov/video/alcodec/lib_encode/nal_writer.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/slice_hdr_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The bytes written in front of the end of a 64-byte buffer, or the result when negative.
Bytes written(const Bytes &hdr, int codec, uint8_t type, uint8_t tid, uint8_t layer,
              uint8_t ref_idc, uint8_t zero, int room = 64)
{
	Bytes buf(64, 0xEE);
	int32_t n =
	        WriteNalHeaderBackward(buf.data() + 64, buf.data() + 64 - room, codec, type, tid,
	                               layer, hdr.data(), int32_t(hdr.size()), ref_idc, zero);
	if (n < 0)
		return {};
	return Bytes(buf.end() - n, buf.end());
}

TEST(NalHeaderBackward, EscapingExamples)
{
	EXPECT_EQ(written({0x80, 0, 0, 2}, 0, 1, 0, 0, 1, 0),
	          (Bytes{0, 0, 1, 0x21, 0x80, 0, 0, 3, 2}));
	EXPECT_EQ(written({0x80, 0, 0, 0, 1}, 0, 1, 0, 0, 0, 0),
	          (Bytes{0, 0, 1, 0x01, 0x80, 0, 0, 3, 0, 1}));
	// The zero after an inserted 03 starts a new count.
	EXPECT_EQ(written({0, 0, 0, 0, 0, 4}, 0, 5, 0, 0, 3, 1),
	          (Bytes{0, 0, 0, 1, 0x65, 0, 0, 3, 0, 0, 3, 0, 4}));
}

TEST(NalHeaderBackward, UnitHeadersAndStartCodes)
{
	// HEVC: type, layer id and temporal id + 1 over two bytes.
	EXPECT_EQ(written({0xAF}, 1, 1, 2, 0, 0, 0), (Bytes{0, 0, 1, 0x02, 0x03, 0xAF}));
	EXPECT_EQ(written({0xAF}, 1, 19, 0, 33, 0, 1), (Bytes{0, 0, 0, 1, 0x27, 0x09, 0xAF}));
	// Parameter-set-like types take the long start code without being asked.
	for (uint8_t type : {7, 8, 14, 15})
		EXPECT_EQ(written({0xAF}, 0, type, 0, 0, 0, 0).size(), 6u) << int(type);
	for (uint8_t type : {32, 34, 40})
		EXPECT_EQ(written({0xAF}, 1, type, 0, 0, 0, 0).size(), 7u) << int(type);
	for (uint8_t type : {1, 5, 16})
		EXPECT_EQ(written({0xAF}, 0, type, 0, 0, 0, 0).size(), 5u) << int(type);
	EXPECT_EQ(written({0xAF}, 1, 41, 0, 0, 0, 0).size(), 6u);
}

TEST(NalHeaderBackward, NoRoomWritesNothing)
{
	Bytes hdr = {0, 0, 1, 0, 0, 2};
	Bytes fits = written(hdr, 0, 1, 0, 0, 1, 1);
	ASSERT_EQ(fits.size(), 13u);
	EXPECT_EQ(written(hdr, 0, 1, 0, 0, 1, 1, 13), fits);
	Bytes buf(64, 0xEE);
	EXPECT_EQ(WriteNalHeaderBackward(buf.data() + 64, buf.data() + 52, 0, 1, 0, 0, hdr.data(),
	                                 int32_t(hdr.size()), 1, 1),
	          -1);
	EXPECT_EQ(buf, Bytes(64, 0xEE));
}

// On random headers rich in zeros, the payload equals what the forward escaper of the NAL writer
// produces.
TEST(NalHeaderBackward, MatchesTheForwardEscaper)
{
	std::mt19937 rng(7);
	for (int i = 0; i < 5000; ++i) {
		Bytes hdr(size_t(rng() % 40 + 1));
		for (uint8_t &b : hdr)
			b = rng() % 3 ? uint8_t(rng() % 4) * uint8_t(rng() % 2) : uint8_t(rng());
		Bytes ours = written(hdr, 0, 1, 0, 0, 1, 0);
		Bytes forward(200, 0);
		TBitStreamLite bs;
		AL_BitStreamLite_Init(&bs, forward.data(), int(forward.size()));
		int zeros = 0;
		AL_WriteEscapedBytes(&bs, hdr.data(), int(hdr.size()), &zeros);
		forward.resize(size_t(bs.iBitCount / 8));
		ASSERT_EQ(Bytes(ours.begin() + 4, ours.end()), forward) << i;
	}
}

} // namespace
