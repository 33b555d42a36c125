// The pattern core behind the core managers: each slice's tagged, escaped bytes inside its window
// of the stream and nowhere else, the rec rows it fills, the sizes of its stream pieces, the cut
// and refused windows, the JPEG core's picture, and the status a test forces.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <vector>

#include "platform/sim/zvpu/pattern_tag.h"
#include "platform/zvpu_status.h"
#include "src/vov/video/alcodec/lib_fpga/board_mips.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/core_manager.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/hw_rate_ctrl.h"
#include "tests/vov/video/alcodec/lib_scheduler_enc/pattern_reading.h"
#include "tests/vov/video/alcodec/support/bit_reader.h"
#include "tests/vov/video/alcodec/support/dma_buffer.h"
#include "tests/vov/video/alcodec/support/zvpu_fixture.h"

namespace {

using alcodec_test::crc32_of;
using alcodec_test::DmaBuffer;
using alcodec_test::kZvpuPath;
using alcodec_test::read_tag;
using alcodec_test::unescape;
using alcodec_test::ZvpuTest;
using plat::sim::ZvpuConfig;
using plat::sim::ZvpuPattern;
using testing::ElementsAreArray;

constexpr uint8_t kSentinel = 0xEE;
// A 64x32 picture of 16x16 LCUs: 4 columns, 2 rows.
constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 32;
constexpr uint32_t kLcu = 16;

// True when two zero bytes are followed only by an escape byte 3, and that only in front of a byte
// that needs it.
bool escaped(std::span<const uint8_t> bytes)
{
	for (size_t i = 2; i < bytes.size(); i++) {
		if (bytes[i - 2] != 0 || bytes[i - 1] != 0)
			continue;
		if (bytes[i] < 3 || (bytes[i] == 3 && i + 1 < bytes.size() && bytes[i + 1] > 3))
			return false;
	}
	return true;
}

struct SliceLayout {
	uint32_t codec = 0;
	bool cabac = true;
	uint32_t first_row = 0;
	uint32_t rows = 1;
	uint32_t tail_bits = 0;
	uint32_t tail_data = 0;
	uint32_t offset = 0;
	int32_t room = 512;
	bool last = false;
	// 0 B, 1 P, 2 I.
	uint32_t slice_type = 0;
};

// A picture with its source, rec and stream, and a command list over them.
class PatternPicture {
public:
	explicit PatternPicture(int slices, size_t stream_bytes = 4096)
	        : list_(size_t(slices) * 512), source_(kWidth * kHeight * 3 / 2),
	          rec_(kWidth * kHeight * 3 / 2), stream_(stream_bytes, kSentinel),
	          sizes_(4096, kSentinel)
	{
		for (size_t i = 0; i < source_.bytes().size(); i++)
			source_.data()[i] = uint8_t(i * 7 + 1);
	}

	void put_slice(int index, const SliceLayout &layout)
	{
		uint32_t *w = list_.words(512 * size_t(index));
		w[0] = layout.codec << 28 | (layout.last ? plat::zvpu::kLastSliceBit : 0);
		w[1] = (kWidth / 8 - 1) | (kHeight / 8 - 1) << 12;
		w[2] = (layout.cabac ? 1u << 10 : 0) | 1u << 20;
		w[3] = 30u << 16 | layout.slice_type << 28;
		w[5] = layout.first_row << 12;
		w[7] = (kWidth / kLcu - 1) | (layout.rows - 1) << 12;
		w[30] = layout.tail_bits << 24;
		w[31] = layout.tail_data;
		w[32] = source_.phys();
		w[33] = source_.phys() + kWidth * kHeight;
		w[34] = kWidth;
		w[36] = rec_.phys();
		w[37] = rec_.phys() + kWidth * kHeight;
		// The rec is in 64x4 tiles: one pitch holds four rows.
		w[38] = kWidth * 4;
		w[48] = stream_.phys();
		w[49] = uint32_t(stream_.bytes().size());
		w[50] = layout.offset;
		w[51] = uint32_t(layout.room);
	}
	uint32_t *words(int index) { return list_.words(512 * size_t(index)); }
	uint32_t stream_size(int index) { return words(index)[plat::zvpu::kStatusStreamSize / 4]; }

	// The CRC-32 of the 32 luma rows and 16 chroma rows.
	uint32_t source_crc()
	{
		return crc32_of({source_.data(), source_.data() + source_.bytes().size()});
	}

	DmaBuffer &list() { return list_; }
	DmaBuffer &source() { return source_; }
	DmaBuffer &stream() { return stream_; }
	DmaBuffer &rec() { return rec_; }
	DmaBuffer &sizes() { return sizes_; }

private:
	DmaBuffer list_;
	DmaBuffer source_;
	DmaBuffer rec_;
	DmaBuffer stream_;
	DmaBuffer sizes_;
};

class PatternCoreTest : public ZvpuTest {
protected:
	~PatternCoreTest() override
	{
		if (board_) {
			AL_CoreManager_Deinit(&manager_);
			AL_Board_Destroy(board_);
			Rtos_DeleteMutex(regs_mutex_);
		}
	}

	void start_device(ZvpuConfig config)
	{
		config.timing = ZvpuConfig::Timing::manual;
		config.work = ZvpuConfig::Work::pattern;
		use_device(config);
		board_ = AL_Board_Create(kZvpuPath);
		ASSERT_NE(board_, nullptr);
		regs_mutex_ = Rtos_CreateMutex();
		AL_CoreManager_InitEnc(&manager_, {}, board_, 0, regs_mutex_);
		AL_CoreManager_ClockOn(&manager_);
		AL_CoreManager_EnableEnc1Int(&manager_);
	}

	// Runs the list to its interrupt; the core has written all it writes once step returns.
	void run(PatternPicture &picture)
	{
		StartEncodeWithCommandList(&manager_, picture.list().phys(), picture.list().data(),
		                           0);
		ASSERT_TRUE(device().step(0));
		size_t runs = ++runs_;
		ASSERT_TRUE(device().wait_for_log([runs](const std::vector<std::string> &texts) {
			return size_t(std::count(texts.begin(), texts.end(), "deliver 0")) == runs;
		}));
	}

	TIpCtrl *board_ = nullptr;
	AL_Mutex regs_mutex_ = nullptr;
	TCoreManager manager_ = {};
	size_t runs_ = 0;
};

// Two slices per picture in one stream buffer: each slice's bytes lie in its window only, escaped
// as continuing what is in front (an AVC header written at launch may end in 00 00; an HEVC
// header comes later), CAVLC data led by the header's tail bits, then the tag naming the job, the
// slice, the list and the source; the rec rows of the slice hold the job's byte.
TEST_F(PatternCoreTest, SlicesWriteTaggedEscapedBytesInTheirWindowsOnly)
{
	struct Row {
		const char *name;
		uint32_t codec;
		bool cabac;
		uint32_t tail_bits, tail_data;
		int leading_zeros;
		// The data's first byte follows 00 00, so an escape byte goes first.
		bool escaped_first;
	};
	start_device({.pattern = {.bytes = 100}});
	uint32_t job = 0;
	for (const Row &row : std::vector<Row>{
	             {"AVC CAVLC", 0, false, 5, 0b10110, 2, false},
	             {"AVC CAVLC, tail 01", 0, false, 8, 0x01, 2, true},
	             {"AVC CABAC", 0, true, 7, 0x7f, 2, false},
	             {"HEVC", 1, true, 0, 0, 0, false},
	     }) {
		SCOPED_TRACE(row.name);
		PatternPicture picture(2);
		const uint32_t offsets[2] = {64, 640};
		for (int k = 0; k < 2; k++) {
			// The software header in front ends in 00 00.
			picture.stream().data()[offsets[k] - 2] = 0;
			picture.stream().data()[offsets[k] - 1] = 0;
			picture.put_slice(k, {.codec = row.codec,
			                      .cabac = row.cabac,
			                      .first_row = uint32_t(k),
			                      .tail_bits = row.tail_bits,
			                      .tail_data = row.tail_data | 0xF00,
			                      .offset = offsets[k],
			                      .room = 512,
			                      .last = k == 1});
		}
		run(picture);
		job++;

		std::vector<uint8_t> expected(picture.stream().bytes().size(), kSentinel);
		for (int k = 0; k < 2; k++) {
			SCOPED_TRACE(k);
			uint32_t size = picture.stream_size(k);
			ASSERT_EQ(size & ~plat::zvpu::kStreamBytesMask, 0u) << "fits: no flags";
			ASSERT_GT(size, 20u);
			ASSERT_LE(size, 512u - 64);
			EXPECT_EQ(picture.words(k)[plat::zvpu::kStatusEnc2StreamSize / 4], size);
			auto window = picture.stream().bytes().subspan(offsets[k], size);
			expected[offsets[k] - 2] = 0;
			expected[offsets[k] - 1] = 0;
			std::copy(window.begin(), window.end(), expected.begin() + offsets[k]);
			EXPECT_TRUE(escaped(row.leading_zeros ? picture.stream().bytes().subspan(
			                                                offsets[k] - 2, size + 2)
			                                      : window));
			std::vector<uint8_t> rbsp = unescape(window, row.leading_zeros);
			uint32_t tail = 0;
			uint32_t tail_bits = row.cabac ? 0 : row.tail_bits;
			plat::sim::PatternTag tag = read_tag(rbsp, tail_bits, tail);
			EXPECT_EQ(tail, row.tail_data & ((1u << tail_bits) - 1));
			EXPECT_EQ(tag.magic, plat::sim::kPatternTagMagic);
			EXPECT_EQ(tag.job, job);
			EXPECT_EQ(tag.slice, uint32_t(k));
			EXPECT_EQ(tag.list, picture.list().phys());
			EXPECT_EQ(tag.source_crc, picture.source_crc());
			// 100 bytes, the tail bits and the stop bit, to the byte.
			EXPECT_EQ(rbsp.size(), (tail_bits + 8 * 100 + 1 + 7) / 8);
			EXPECT_NE(rbsp.back(), 0) << "ends with its stop bit";
			EXPECT_EQ(window[0] == 3, row.escaped_first);
		}
		EXPECT_TRUE(std::equal(expected.begin(), expected.end(),
		                       picture.stream().bytes().begin()))
		        << "nothing outside the windows";
		std::vector<uint8_t> rec(picture.rec().data(),
		                         picture.rec().data() + picture.rec().bytes().size());
		EXPECT_EQ(std::count(rec.begin(), rec.end(), uint8_t(job)), long(rec.size()))
		        << "the two slices' rows cover the rec";
	}
}

// The statistics of each slice: its LCUs intra in an I slice and inter otherwise, a coefficient per
// stream byte, the slice's QP, and the error of its source rows against the job's byte, which is
// the reconstruction; the rate control's statistics entries of the picture carry them.
TEST_F(PatternCoreTest, StatisticsFollowTheSliceAndItsSource)
{
	start_device({.pattern = {.bytes = 100}});
	PatternPicture picture(2);
	for (uint32_t k = 0; k < 2; k++)
		picture.put_slice(int(k), {.first_row = k,
		                           .offset = 64 + 576 * k,
		                           .last = k == 1,
		                           .slice_type = k == 0 ? 2u : 1u});
	run(picture);
	const uint8_t job = 1;
	TEncHwStatus total;
	AL_EncHwStatus_Reset(&total);
	uint64_t bytes = 0;
	for (uint32_t k = 0; k < 2; k++) {
		SCOPED_TRACE(k);
		TEncHwStatus status;
		AL_EncHwStatus_Reset(&status);
		AL_EncHwStatus_FromCmdList(picture.list().data() + 512 * k, &status);
		EXPECT_EQ(status.uNumLcuIntra, k == 0 ? kWidth / kLcu : 0u);
		EXPECT_EQ(status.uNumLcuInter, k == 1 ? kWidth / kLcu : 0u);
		EXPECT_EQ(status.uNumLcuSkip, 0u);
		uint32_t size = picture.stream_size(int(k));
		EXPECT_EQ(status.uNumCoeffs, size);
		EXPECT_EQ(status.iMinQP, 30);
		EXPECT_EQ(status.iMaxQP, 30);
		uint64_t sse = 0, sad = 0;
		// 16 luma rows and 8 rows of interleaved chroma.
		for (auto [first, rows] :
		     {std::pair{k * kLcu * kWidth, kLcu},
		      std::pair{kWidth * kHeight + k * kLcu / 2 * kWidth, kLcu / 2}})
			for (uint32_t i = 0; i < rows * kWidth; i++) {
				int diff = int(picture.source().data()[first + i]) - job;
				sse += uint64_t(diff * diff);
				sad += uint64_t(std::abs(diff));
			}
		EXPECT_EQ(status.uSse, sse);
		EXPECT_EQ(status.uSad, sad);
		AL_EncHwStatus_Merge(&total, &status);
		bytes += size;
	}
	total.uNumBytes = uint32_t(bytes);
	TRateCtrlStats stats;
	AL_RateCtrl_WriteStatistics(&total, &stats);
	EXPECT_EQ(stats.uNumLcuIntra, kWidth / kLcu);
	EXPECT_EQ(stats.uNumLcuInter, kWidth / kLcu);
	EXPECT_EQ(stats.uNumCoeffs, bytes);
	EXPECT_EQ(stats.uNumBytes, bytes);
	EXPECT_GT(stats.uSse, stats.uSad);
}

// A slice that outgrows its room is cut at the room and flagged; no room writes nothing and is
// flagged; a window off the bus, past the buffer's size or of negative room is flagged and logged
// as a bus error, and nothing is written.
TEST_F(PatternCoreTest, CutAndRefusedWindowsAreFlagged)
{
	struct Row {
		const char *name;
		uint32_t offset;
		int32_t room;
		uint32_t stream_base_shift;
		uint32_t bytes;
		bool bus_error;
	};
	start_device({.pattern = {.bytes = 100}, .strict = false});
	for (const Row &row : std::vector<Row>{
	             {"cut", 64, 128, 0, 128, false},
	             {"no room", 64, 0, 0, 0, false},
	             {"past the buffer", 4096 - 256, 512, 0, 0, true},
	             {"negative room", 64, -32, 0, 0, true},
	             {"off the bus", 64, 512, 0x80000000u, 0, true},
	     }) {
		SCOPED_TRACE(row.name);
		PatternPicture picture(1);
		picture.put_slice(0, {.offset = row.offset, .room = row.room, .last = true});
		picture.words(0)[48] += row.stream_base_shift;
		size_t first = device().log().texts().size();
		run(picture);
		EXPECT_EQ(picture.stream_size(0), row.bytes | plat::zvpu::kStreamOverflowBit);
		auto stream = picture.stream().bytes();
		EXPECT_EQ(size_t(std::count(stream.begin(), stream.end(), kSentinel)),
		          stream.size() - row.bytes)
		        << "only the room is written";
		auto texts = device().log().texts();
		bool logged = std::any_of(
		        texts.begin() + long(first), texts.end(), [](const std::string &text) {
			        return text.starts_with("ignored: core 0: bus error");
		        });
		EXPECT_EQ(logged, row.bus_error);

		TEncHwStatus status;
		AL_EncHwStatus_Reset(&status);
		AL_EncHwStatus_StreamFromCmdList(picture.list().data(), &status,
		                                 uint32_t(std::max(row.room, 0)));
		EXPECT_EQ(status.uNumBytes, row.bytes);
		EXPECT_EQ(status.bStreamOverflow, 1) << "the channel reports a stream overflow";
	}
}

// With a piece-size area the core records what it wrote as non-zero pieces, one per LCU row,
// ended by a zero entry: the pieces sum to the slice's byte count.
TEST_F(PatternCoreTest, PieceSizesSumToTheSliceBytes)
{
	start_device({.pattern = {.bytes = 300}});
	for (int32_t room : {1024, 0}) {
		SCOPED_TRACE(room);
		PatternPicture picture(1);
		picture.put_slice(0, {.rows = 2, .offset = 64, .room = room, .last = true});
		picture.words(0)[47] = picture.sizes().phys();
		run(picture);
		uint32_t bytes = picture.stream_size(0) & plat::zvpu::kStreamBytesMask;
		std::vector<uint32_t> pieces;
		for (const uint32_t *entry = picture.sizes().words(); *entry; entry++)
			pieces.push_back(*entry);
		uint64_t sum = 0;
		for (size_t i = 0; i < pieces.size(); i++) {
			EXPECT_NE(pieces[i] & 0xFFFF, 0u);
			EXPECT_EQ(pieces[i] >> 16 & 0xFF, 0u) << "first LCU column";
			EXPECT_EQ(pieces[i] >> 24, i) << "first LCU row";
			sum += pieces[i] & 0xFFFF;
		}
		EXPECT_EQ(sum, bytes);
		EXPECT_EQ(pieces.size(), room ? 2u : 0u);
		EXPECT_LE(pieces.size() + 1, size_t(4 * 2 / 1 + 32)) << "W x rows / n + 32";
	}
}

// Wavefront rows over two cores: core L codes the slice's rows L, L + 2, ..., writes a stream-size
// word for each with its number, and fills only those rows of the rec.
TEST_F(PatternCoreTest, WavefrontCoresTakeEveryOtherRow)
{
	start_device({.pattern = {.bytes = 300}});
	PatternPicture picture(1);
	constexpr uint32_t kCoreArea = 128;
	for (uint32_t core : {0u, 1u}) {
		SCOPED_TRACE(core);
		picture.put_slice(
		        0, {.codec = 1, .rows = 2, .offset = 64 + 1024 * core, .last = true});
		uint32_t *w = picture.words(0);
		w[3] |= 1u << 26;
		w[8] = core << 12;
		w[11] = 1u << 24;
		w[47] = picture.sizes().phys() + kCoreArea * core;
		run(picture);
		uint32_t bytes = picture.stream_size(0) & plat::zvpu::kStreamBytesMask;
		const uint32_t *words = picture.sizes().words(kCoreArea * core);
		EXPECT_EQ(words[0], bytes | core << 24);
		EXPECT_EQ(words[1], 0xEEEEEEEEu) << "one word a row";
	}
	// The first run is job 1, the second job 2; luma rows 0-15 and chroma rows 0-7 are LCU row
	// 0.
	const uint8_t *rec = picture.rec().data();
	for (uint32_t y = 0; y < kHeight; y++)
		EXPECT_EQ(rec[y * kWidth], y < kLcu ? 1 : 2) << "luma row " << y;
	for (uint32_t y = 0; y < kHeight / 2; y++)
		EXPECT_EQ(rec[kWidth * kHeight + y * kWidth], y < kLcu / 2 ? 1 : 2)
		        << "chroma row " << y;
	EXPECT_EQ(device().violations(), std::vector<std::string>{});
}

// The JPEG core writes FF D8, its tag and FF D9 at word 7 + word 9; with fewer bytes of room than
// that it writes the room, counts it and reports the buffer full.
TEST_F(PatternCoreTest, JpegPictureAndFullBuffer)
{
	start_device({.pattern = {.bytes = 100}});
	TCoreManager jpeg = {};
	AL_CoreManager_InitJpeg(&jpeg, {}, board_, 1, 1, regs_mutex_);
	AL_CoreManager_ClockOn(&jpeg);
	AL_CoreManager_EnableEnc1Int(&jpeg);
	PatternPicture picture(1);
	uint32_t job = 0;
	for (uint32_t room : {64u, 10u}) {
		SCOPED_TRACE(room);
		std::fill(picture.stream().bytes().begin(), picture.stream().bytes().end(),
		          kSentinel);
		uint32_t regs[11] = {};
		regs[0] = 1; // 4:2:0
		regs[1] = (kHeight - 1) | (kWidth - 1) << 16;
		regs[3] = kWidth;
		regs[4] = picture.source().phys();
		regs[5] = picture.source().phys() + kWidth * kHeight;
		regs[7] = picture.stream().phys();
		regs[8] = 4096;
		regs[9] = 128;
		regs[10] = room;
		AL_CoreManager_StartJpeg(&jpeg, regs);
		ASSERT_TRUE(device().step(1));
		job++;
		TEncHwStatus status;
		AL_EncHwStatus_Reset(&status);
		AL_CoreManager_ReadJpegStatus(&jpeg, &status);

		std::vector<uint8_t> whole = {0xFF, 0xD8};
		for (uint32_t word :
		     {plat::sim::kPatternTagMagic, job, 0u, regs[7], picture.source_crc()})
			for (int shift = 0; shift < 32; shift += 8)
				whole.push_back(uint8_t(word >> shift));
		whole.push_back(0xFF);
		whole.push_back(0xD9);
		size_t written = std::min<size_t>(whole.size(), room);
		EXPECT_EQ(status.uNumBytes, written);
		EXPECT_EQ(status.bStreamFull, room < whole.size() ? 1 : 0);
		auto stream = picture.stream().bytes();
		EXPECT_THAT(std::vector<uint8_t>(stream.begin() + 128,
		                                 stream.begin() + 128 + long(written)),
		            ElementsAreArray(whole.begin(), whole.begin() + long(written)));
		EXPECT_EQ(size_t(std::count(stream.begin(), stream.end(), kSentinel)),
		          stream.size() - written);
	}
	AL_CoreManager_Deinit(&jpeg);
}

// A test forces the status of the next job: a count above the slice's room with the nearly-full
// bit, or a JPEG count above its room; the job after reports what the core wrote.
TEST_F(PatternCoreTest, ForcedStatusReachesTheNextJobOnly)
{
	start_device({.pattern = {.bytes = 100}});
	PatternPicture picture(1);
	picture.put_slice(0, {.offset = 64, .room = 512, .last = true});
	device().override_status({.bytes = 512 + 64, .bits = plat::zvpu::kStreamAlmostFullBit});
	run(picture);
	EXPECT_EQ(picture.stream_size(0), (512u + 64) | plat::zvpu::kStreamAlmostFullBit);
	TEncHwStatus status;
	AL_EncHwStatus_Reset(&status);
	AL_EncHwStatus_StreamFromCmdList(picture.list().data(), &status, 512);
	EXPECT_EQ(status.uNumBytes, 512u + 64);
	EXPECT_EQ(status.bStreamOverflow, 0);
	EXPECT_EQ(status.bStreamFull, 1);
	EXPECT_EQ(status.bStreamAlmostFull, 1);
	run(picture);
	EXPECT_LT(picture.stream_size(0), 512u - 64);

	TCoreManager jpeg = {};
	AL_CoreManager_InitJpeg(&jpeg, {}, board_, 1, 1, regs_mutex_);
	AL_CoreManager_ClockOn(&jpeg);
	uint32_t regs[11] = {};
	regs[3] = kWidth;
	regs[4] = picture.source().phys();
	regs[7] = picture.stream().phys();
	regs[8] = 4096;
	regs[10] = 64;
	device().override_status({.jpeg_bytes = 64 + 1});
	AL_CoreManager_StartJpeg(&jpeg, regs);
	ASSERT_TRUE(device().step(1));
	AL_EncHwStatus_Reset(&status);
	AL_CoreManager_ReadJpegStatus(&jpeg, &status);
	EXPECT_EQ(status.uNumBytes, 65u);
	AL_CoreManager_Deinit(&jpeg);
}

// A share of the room less its 64-byte reserve, or a length drawn from the seed, the job and the
// slice: the same seed draws the same lengths.
TEST_F(PatternCoreTest, LengthsFollowTheShareOrTheSeed)
{
	auto lengths = [this](ZvpuPattern pattern) {
		start_device({.pattern = pattern});
		PatternPicture picture(2);
		picture.put_slice(0, {.offset = 64, .room = 1024});
		picture.put_slice(1, {.first_row = 1, .offset = 2048, .room = 1024, .last = true});
		run(picture);
		std::vector<size_t> sizes;
		for (int k = 0; k < 2; k++) {
			uint32_t size = picture.stream_size(k);
			EXPECT_EQ(size & plat::zvpu::kStreamOverflowBit, 0u);
			// The tag and filler, then the stop bit's byte.
			sizes.push_back(
			        unescape(picture.stream().bytes().subspan(k ? 2048 : 64, size), 0)
			                .size() -
			        1);
		}
		AL_CoreManager_Deinit(&manager_);
		AL_Board_Destroy(board_);
		Rtos_DeleteMutex(regs_mutex_);
		board_ = nullptr;
		runs_ = 0;
		return sizes;
	};
	using Length = ZvpuPattern::Length;
	EXPECT_EQ(lengths({.length = Length::share, .percent = 50}),
	          (std::vector<size_t>{480, 480}));
	auto drawn = lengths({.length = Length::random, .seed = 7});
	for (size_t size : drawn) {
		EXPECT_GE(size, 20u);
		EXPECT_LE(size, 1024u - 64);
	}
	EXPECT_EQ(lengths({.length = Length::random, .seed = 7}), drawn);
}

} // namespace
