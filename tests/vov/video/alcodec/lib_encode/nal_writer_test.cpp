// Annex B framing: start codes by unit type, emulation prevention against its defining property,
// filler units of the requested size or clipped to the buffer, and the NAL headers.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "src/vov/video/alcodec/lib_encode/nal_header.h"
#include "src/vov/video/alcodec/lib_encode/nal_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs the NAL writer on small buffers and compares what comes out byte by byte. One helper builds
// a header, writes a unit and returns its bytes with the overflow flag; the other strips the
// emulation prevention again, so that a payload can be held against the RBSP it came from. Where
// bytes the writer must leave alone matter, the buffer is prefilled with 0xEE and checked
// afterwards. The stream's bit count tells how long the output is, also when it ran past the
// capacity. The last tests need no stream: they check header bytes and type classes.
constexpr int kNalWriterAvc = 0;
constexpr int kNalWriterHevc = 1;

struct Unit {
	Bytes bytes;
	bool overflow;
};

Unit write_nal(int codec, uint32_t type, const Bytes &rbsp, int capacity = 1 << 16)
{
	Bytes buffer(size_t(capacity), 0xEE);
	TBitStreamLite bs;
	AL_BitStreamLite_Init(&bs, buffer.data(), capacity);
	TNalHeader header;
	(codec == kNalWriterAvc ? AVC_GenerateNalHeader : HEVC_GenerateNalHeader)(&header, type, 0,
	                                                                          0, 0);
	WriteNal(&bs, codec, type, &header, rbsp.data(), int(rbsp.size()) * 8);
	// The bit count goes on past the capacity when the unit does not fit, so it is clamped to the
	// buffer; without that, resize would add zero bytes nobody wrote.
	buffer.resize(std::min<size_t>(size_t(bs.iBitCount / 8), buffer.size()));
	return {buffer, bs.isOverflow != 0};
}

// The RBSP a decoder takes out of a unit's payload (H.264 7.3.1, H.265 7.3.1.1).
Bytes unescape(const Bytes &payload)
{
	Bytes rbsp;
	int zeros = 0;
	for (uint8_t b : payload) {
		// The count restarts after a dropped 03, so in 0 0 3 3 the first 03 goes and the second
		// stays as data.
		if (zeros >= 2 && b == 0x03) {
			zeros = 0;
			continue;
		}
		rbsp.push_back(b);
		zeros = b == 0 ? zeros + 1 : 0;
	}
	return rbsp;
}

// A guard goes in front of a byte of 0 to 3 that follows two zeros, so {0, 0, 4} stays as it is.
// In the type 5 row the first guard precedes the 2, the next one the third zero of the run, and
// the two zeros after it are followed by 0x80, which needs none. The rows at 15 and 16 for AVC,
// and at 40 and 41 for HEVC, stand on both sides of the change from the four-byte to the
// three-byte start code.
TEST(NalWriter, EscapingCasesAndStartCodes)
{
	// clang-format off
	struct {
		int codec;
		uint32_t type;
		Bytes rbsp;
		Bytes unit;
	} rows[] = {
	        {kNalWriterAvc,  7,  {0, 0, 0, 1},                      {0, 0, 0, 1, 0x07, 0, 0, 3, 0, 1}},
	        {kNalWriterAvc,  6,  {0, 0, 4},                         {0, 0, 0, 1, 0x06, 0, 0, 4}},
	        {kNalWriterAvc,  12, {0, 0, 3},                         {0, 0, 0, 1, 0x0C, 0, 0, 3, 3}},
	        {kNalWriterAvc,  5,  {0x88, 0, 0, 2, 0, 0, 0, 0, 0x80}, {0, 0, 1, 0x05, 0x88, 0, 0, 3, 2, 0, 0, 3, 0, 0, 0x80}},
	        {kNalWriterAvc,  15, {0x80},                            {0, 0, 0, 1, 0x0F, 0x80}},
	        {kNalWriterAvc,  16, {0x80},                            {0, 0, 1, 0x10, 0x80}},
	        {kNalWriterHevc, 32, {0x80},                            {0, 0, 0, 1, 0x40, 0x01, 0x80}},
	        {kNalWriterHevc, 40, {0x80},                            {0, 0, 0, 1, 0x50, 0x01, 0x80}},
	        {kNalWriterHevc, 41, {0x80},                            {0, 0, 1, 0x52, 0x01, 0x80}},
	        {kNalWriterHevc, 19, {0, 0, 1, 0x80},                   {0, 0, 1, 0x26, 0x01, 0, 0, 3, 1, 0x80}},
	};
	// clang-format on
	for (const auto &row : rows)
		EXPECT_EQ(write_nal(row.codec, row.type, row.rbsp).bytes, row.unit)
		        << "codec " << row.codec << " type " << row.type;
	// Another codec id gets the short start code.
	Bytes buffer(8);
	TBitStreamLite bs;
	AL_BitStreamLite_Init(&bs, buffer.data(), 8);
	WriteStartCode(&bs, 4, 7);
	EXPECT_EQ(bs.iBitCount, 24);
}

// Random RBSPs rich in small bytes: the payload never emulates a start code, every inserted 03
// guards a byte up to 03, the unit ends on a non-zero byte and the decoder gets the RBSP back,
// written whole or in pieces.
TEST(NalWriter, EscapingPropertyOverRandomRbsps)
{
	std::mt19937 rng(42);
	for (int n = 0; n < 100000; n++) {
		Bytes rbsp(1 + rng() % 40);
		// More than two bytes in three are zero and the rest are at most 4, so runs that need a
		// guard come up often.
		for (auto &b : rbsp)
			b = rng() % 3 ? uint8_t(0) : uint8_t(rng() % 5);
		// A zero at the end would break the check of the payload's last byte below.
		rbsp.back() = uint8_t(1 + rng() % 255);
		Unit unit = write_nal(kNalWriterHevc, 39, rbsp);
		ASSERT_FALSE(unit.overflow);
		// Skips the four-byte start code and the two header bytes.
		Bytes payload(unit.bytes.begin() + 6, unit.bytes.end());
		for (size_t i = 0; i + 2 < payload.size(); i++) {
			if (payload[i] || payload[i + 1])
				continue;
			ASSERT_GT(payload[i + 2], 2) << "unit " << n << " byte " << i;
			if (payload[i + 2] != 3)
				continue;
			// An 03 after two zeros must be a guard, even where the RBSP has an 03 itself, so a
			// byte it guards has to follow.
			ASSERT_LT(i + 3, payload.size());
			ASSERT_LE(payload[i + 3], 3);
		}
		ASSERT_NE(payload.back(), 0);
		ASSERT_EQ(unescape(payload), rbsp);

		// The same bytes in pieces, the zero count carried between them.
		Bytes pieces(payload.size() + 8);
		TBitStreamLite bs;
		AL_BitStreamLite_Init(&bs, pieces.data(), int(pieces.size()));
		int zeros = 0;
		for (size_t at = 0; at < rbsp.size();) {
			size_t len = std::min<size_t>(1 + rng() % 4, rbsp.size() - at);
			// The count is read and updated by each call: with {0, 0} in one piece and {1} in the
			// next, the guard belongs to the second piece.
			AL_WriteEscapedBytes(&bs, rbsp.data() + at, int(len), &zeros);
			at += len;
		}
		pieces.resize(size_t(bs.iBitCount / 8));
		ASSERT_EQ(pieces, payload);
	}
}

// Runs of zeros longer than the writer's guard pattern, after each carried zero count.
TEST(NalWriter, LongZeroRuns)
{
	for (int carried = 0; carried <= 2; carried++)
		for (size_t run : {1u, 2u, 3u, 1535u, 1536u, 3071u, 4097u}) {
			Bytes rbsp(run, 0);
			rbsp.push_back(0x01);
			// At most one guard is needed for two bytes, so twice the size is room enough.
			Bytes out(2 * rbsp.size() + 8);
			TBitStreamLite bs;
			AL_BitStreamLite_Init(&bs, out.data(), int(out.size()));
			int zeros = carried;
			AL_WriteEscapedBytes(&bs, rbsp.data(), int(rbsp.size()), &zeros);
			out.resize(size_t(bs.iBitCount / 8));
			// As if the carried zeros were written before.
			Bytes unit(size_t(carried), 0);
			unit.insert(unit.end(), out.begin(), out.end());
			// With two carried zeros and a run of one, the writer has to start with a guard: 3, 0,
			// 1 after 0, 0 is read back as 0, 0, 0, 1.
			Bytes whole(size_t(carried), 0);
			whole.insert(whole.end(), rbsp.begin(), rbsp.end());
			EXPECT_EQ(unescape(unit), whole) << carried << " " << run;
			for (size_t i = 0; i + 2 < unit.size(); i++)
				ASSERT_FALSE(unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] <= 2)
				        << carried << " " << run << " at " << i;
			EXPECT_EQ(zeros, 0);
		}
}

TEST(NalWriter, NeverWritesPastTheCapacity)
{
	// Of the 63 zeros, the third, fifth and so on up to the 63rd get a guard, which makes 31; the
	// 0x80 follows a single counted zero and gets none.
	Bytes rbsp(64, 0);
	rbsp.back() = 0x80;
	for (int capacity = 0; capacity < 120; capacity++) {
		Bytes buffer(size_t(capacity) + 16, 0xEE);
		TBitStreamLite bs;
		AL_BitStreamLite_Init(&bs, buffer.data(), capacity);
		TNalHeader header;
		HEVC_GenerateNalHeader(&header, 39, 0, 0, 0);
		WriteNal(&bs, kNalWriterHevc, 39, &header, rbsp.data(), int(rbsp.size()) * 8);
		// 64 bytes with 31 guards, start code and header.
		EXPECT_EQ(bs.iBitCount, 8 * (64 + 31 + 6));
		EXPECT_EQ(bs.isOverflow != 0, capacity < 64 + 31 + 6);
		for (size_t i = size_t(capacity); i < buffer.size(); i++)
			ASSERT_EQ(buffer[i], 0xEE) << capacity;
	}
}

// Sizes are in bytes and cover the whole unit, from start code to stop byte. With unwritten set,
// the first payload byte is still written as 0xFF, while the rest is counted in the size but left
// as the buffer had it.
struct FillerRow {
	int codec;
	int room;
	int requested;
	bool unwritten;
	int written;
};

TEST(NalWriter, FillerUnits)
{
	const FillerRow rows[] = {
	        {kNalWriterAvc, 1000, 100, false, 100},
	        {kNalWriterHevc, 1000, 100, false, 100},
	        // Clipped to the buffer's end, still a whole unit.
	        {kNalWriterAvc, 600, 1000, false, 600},
	        {kNalWriterHevc, 600, 1000, true, 600},
	        // Smaller than a unit can be: start code, header and stop byte.
	        {kNalWriterAvc, 1000, 0, false, 6},
	        {kNalWriterHevc, 1000, 3, false, 7},
	        {kNalWriterAvc, 6, 100, false, 6},
	        {kNalWriterHevc, 7, 100, false, 7},
	        // Not even that fits: nothing.
	        {kNalWriterAvc, 5, 100, false, 0},
	        {kNalWriterHevc, 6, 100, false, 0},
	        {kNalWriterHevc, 0, 100, false, 0},
	};
	for (const FillerRow &row : rows) {
		SCOPED_TRACE(testing::Message() << "codec " << row.codec << " room " << row.room
		                                << " requested " << row.requested);
		Bytes buffer(size_t(row.room) + 8, 0xEE);
		TBitStreamLite bs;
		AL_BitStreamLite_Init(&bs, buffer.data(), row.room);
		TNalTypeSet set =
		        row.codec == kNalWriterAvc ? AVC_GetNalTypeSet() : HEVC_GetNalTypeSet();
		TNalHeader header;
		set.generateNalHeader(&header, set.fdType, 0, 0, 0);
		int written = WriteFillerData(&bs, row.codec, set.fdType, &header, row.requested,
		                              row.unwritten);
		ASSERT_EQ(written, row.written);
		EXPECT_FALSE(bs.isOverflow);
		EXPECT_EQ(bs.iBitCount, 8 * written);
		for (size_t i = size_t(written); i < buffer.size(); i++)
			ASSERT_EQ(buffer[i], 0xEE);
		if (written == 0)
			continue;
		Bytes head = row.codec == kNalWriterAvc ? Bytes{0, 0, 0, 1, 0x0C}
		                                        : Bytes{0, 0, 0, 1, 0x4C, 0x01};
		EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + long(head.size())), head);
		EXPECT_EQ(buffer[size_t(written) - 1], 0x80);
		// What lies between header and stop byte: 94 bytes for an AVC unit of 100, none for the
		// smallest unit.
		size_t payload = size_t(written) - head.size() - 1;
		for (size_t i = 0; i < payload; i++)
			ASSERT_EQ(buffer[head.size() + i], row.unwritten && i > 0 ? 0xEE : 0xFF)
			        << i;
	}
}

TEST(NalHeader, BytesAndTypeSets)
{
	TNalHeader h;
	// 0x27 is 1 << 5 | 7, so the last two arguments leave no trace in AVC. For HEVC, 0x42 is 33 <<
	// 1, and 0x0B is layer 1 << 3 with the temporal id 2 stored plus one.
	AVC_GenerateNalHeader(&h, 7, 1, 5, 3);
	EXPECT_EQ(h.size, 1);
	EXPECT_EQ(h.bytes[0], 0x27);
	HEVC_GenerateNalHeader(&h, 33, 1, 1, 2);
	EXPECT_EQ(h.size, 2);
	EXPECT_EQ(h.bytes[0], 0x42);
	EXPECT_EQ(h.bytes[1], 0x0B);

	TNalTypeSet avc = AVC_GetNalTypeSet(), hevc = HEVC_GetNalTypeSet();
	EXPECT_EQ((std::vector<uint32_t>{avc.spsType, avc.ppsType, avc.audType, avc.fdType,
	                                 avc.seiPrefixType, avc.seiSuffixType}),
	          (std::vector<uint32_t>{7, 8, 9, 12, 6, 6}));
	EXPECT_EQ((std::vector<uint32_t>{hevc.spsType, hevc.ppsType, hevc.audType, hevc.fdType,
	                                 hevc.seiPrefixType, hevc.seiSuffixType}),
	          (std::vector<uint32_t>{33, 34, 35, 38, 39, 40}));
}

// H.265 Table 7-1's classes over every type.
TEST(NalHeader, HevcTypeClasses)
{
	for (int t = 0; t < 64; t++) {
		SCOPED_TRACE(t);
		EXPECT_EQ(AL_HEVC_IsIDR(t), t == 19 || t == 20);
		EXPECT_EQ(AL_HEVC_IsBLA(t), t >= 16 && t <= 18);
		EXPECT_EQ(AL_HEVC_IsCRA(t), t == 21);
		EXPECT_EQ(AL_HEVC_IsRASL(t), t == 8 || t == 9);
		EXPECT_EQ(AL_HEVC_IsSLNR(t), t <= 14 && t % 2 == 0);
		bool radl = t == 6 || t == 7;
		EXPECT_EQ(AL_HEVC_IsRASL_RADL_SLNR(t),
		          AL_HEVC_IsRASL(t) || radl || AL_HEVC_IsSLNR(t));
		// Types 10 to 15 are not counted as VCL here, though the even ones among them pass as SLNR
		// above.
		EXPECT_EQ(AL_HEVC_IsVcl(t), t <= 9 || (t >= 16 && t <= 21));
	}
}

} // namespace
