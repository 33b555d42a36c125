// The simulated encoder's JPEG core behind the library's command words and EP1 tables: djpeg and
// ffmpeg read its files without a word, their pictures come close to the source, the headers carry
// the channel's tables, densities and restart interval, and a file cut by its room leaves every
// byte around its window as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/zvpu/register_map.h"
#include "src/vov/video/alcodec/lib_common/zig_zag.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_buffers.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_hw_status.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_pic_status.h"
#include "src/vov/video/alcodec/lib_encode/jpeg_std_tables.h"
#include "src/vov/video/alcodec/lib_encode/jpeg_tables.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_mutex.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/core_manager.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/enc_slice_param.h"
#include "tests/vov/video/alcodec/support/dma_buffer.h"
#include "tests/vov/video/alcodec/support/scheduler_rig.h"
#include "tests/vov/video/alcodec/support/smooth_content.h"
#include "tests/vov/video/alcodec/support/tool_run.h"
#include "tests/vov/video/alcodec/support/zvpu_fixture.h"

namespace {

using alcodec_test::DmaBuffer;
using alcodec_test::kDjpeg;
using alcodec_test::kFfmpeg;
using alcodec_test::kFfprobe;
using alcodec_test::run_tool;
using alcodec_test::SmoothContent;
using alcodec_test::ToolRun;
using plat::sim::ZvpuConfig;

// Fills the stream buffer before a picture, so that a changed byte outside the window shows a
// stray write.
constexpr uint8_t kCanary = 0xA5;
// The window starts inside the buffer, which leaves bytes in front of it to check as well as the
// kCanaryBytes behind.
constexpr uint32_t kStreamOffset = 96;
constexpr uint32_t kCanaryBytes = 256;

// T.81 K.1 and K.2, raster order.
constexpr uint8_t kK1[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                             14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                             18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                             49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr uint8_t kK2[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                             24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                             99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                             99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// 0 monochrome, 1 4:2:0, 2 4:2:2: the chroma modes of the command words.
enum Mode : uint32_t { kMono = 0, k420 = 1, k422 = 2 };

// Text for the failure messages; any mode other than monochrome and 4:2:0 is named 4:2:2.
const char *mode_name(uint32_t mode)
{
	return mode == kMono ? "monochrome" : mode == k420 ? "4:2:0" : "4:2:2";
}

// A picture's planes: luma, then Cb and Cr at their own size.
struct Planes {
	int width;
	int height;
	uint32_t mode;
	std::vector<uint8_t> bytes;

	// Odd sizes round up: a width of 101 has 51 chroma columns. Monochrome gives 0, which makes
	// the chroma size 0 and lets the copy loops run empty.
	int cw() const { return mode == kMono ? 0 : (width + 1) / 2; }
	// A height of 75 gives 38 chroma rows in 4:2:0 and all 75 in 4:2:2.
	int ch() const { return mode == kMono ? 0 : mode == k420 ? (height + 1) / 2 : height; }
	size_t luma_size() const { return size_t(width) * size_t(height); }
	size_t chroma_size() const { return size_t(cw()) * size_t(ch()); }
};

// The test picture in planar order, the layout in which ffmpeg returns its raw pictures, so both
// can be compared byte by byte.
Planes smooth_planes(int width, int height, uint32_t mode)
{
	SmoothContent content{width, height};
	Planes planes{width, height, mode, {}};
	for (int y = 0; y < height; y++)
		for (int x = 0; x < width; x++)
			planes.bytes.push_back(content.luma(x, y));
	for (int plane = 0; plane < (mode == kMono ? 0 : 2); plane++)
		for (int y = 0; y < planes.ch(); y++)
			for (int x = 0; x < planes.cw(); x++)
				planes.bytes.push_back(plane == 0 ? content.cb(x, y)
				                                  : content.cr(x, y));
	return planes;
}

// Peak signal-to-noise ratio in dB for 8-bit samples. Equal inputs would divide by zero and get 99
// instead.
double psnr(const uint8_t *a, const uint8_t *b, size_t count)
{
	double sse = 0;
	for (size_t i = 0; i < count; i++)
		sse += (a[i] - b[i]) * (a[i] - b[i]);
	return sse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * double(count) / sse);
}

// The channel's EP1 tables as the library writes them, into AL_GetAllocSizeEP1() bytes.
void build_ep1(uint8_t *bytes, int quality, bool chroma, bool lossless = false)
{
	// The table builders get a buffer descriptor with just the address and size set. BYTES must
	// have room for AL_GetAllocSizeEP1().
	TBufferEP ep{};
	ep.tMD.pVirtualAddr = reinterpret_cast<AL_VADDR>(bytes);
	ep.tMD.uSize = AL_GetAllocSizeEP1();
	// A lossless picture has no quantisation, so that part of the buffer stays as the caller left
	// it.
	if (!lossless)
		JpegBuildQuantTables(quality, chroma, &ep);
	JpegBuildHuffmanTables(chroma, lossless, &ep);
}

// How a picture is coded; the tests name just the fields they change.
struct Options {
	int quality = 90;
	uint16_t restart = 0;
	uint16_t x_density = 1;
	uint16_t y_density = 1;
	// The window's bytes; 0 for room enough.
	uint32_t room = 0;
	bool lossless = false;
	// The command words ask for 4:4:4, which the core does not code.
	bool as_444 = false;
	// A byte of EP1 replaced after the library wrote it.
	std::optional<std::pair<size_t, uint8_t>> ep1_poke{};
};

// What one picture left behind: the bytes in the window, the count and full flag from the status,
// the raw status register and the state of the bytes around the window.
struct Coded {
	std::vector<uint8_t> file;
	uint32_t bytes = 0;
	bool full = false;
	uint32_t status_word = 0;
	bool canaries_intact = false;
};

// The markers of a file up to the scan, and the scan's bytes.
struct Markers {
	// Marker codes with their payloads in file order, without the 0xFF and the two length bytes.
	std::vector<std::pair<uint8_t, std::vector<uint8_t>>> segments;
	std::vector<uint8_t> scan;

	// The first segment with this marker, or null. The pointer is into this object, so the Markers
	// must be kept in a variable while it is used.
	const std::vector<uint8_t> *find(uint8_t marker) const
	{
		for (const auto &[m, payload] : segments)
			if (m == marker)
				return &payload;
		return nullptr;
	}
};

Markers parse(const std::vector<uint8_t> &file)
{
	Markers markers;
	// Starts after the two bytes of SOI, which has no length.
	size_t at = 2;
	while (at + 4 <= file.size() && file[at] == 0xFF) {
		uint8_t marker = file[at + 1];
		// The length counts its own two bytes, so the payload runs from at + 4 to at + 2 + length:
		// a DQT of two tables has length 132 and payload 130.
		size_t length = size_t(file[at + 2] << 8 | file[at + 3]);
		// A segment that runs past the end stops the parse, as happens with a file that was cut;
		// find() then gives null for what was not reached.
		if (at + 2 + length > file.size())
			break;
		markers.segments.emplace_back(
		        marker, std::vector<uint8_t>(file.begin() + long(at + 4),
		                                     file.begin() + long(at + 2 + length)));
		at += 2 + length;
		// The coded data after SOS has no length. It is taken to run up to the last two bytes, the
		// EOI, so the loop must stop here.
		if (marker == 0xDA) {
			markers.scan.assign(file.begin() + long(at), file.end() - 2);
			break;
		}
	}
	return markers;
}

// Drives the JPEG core directly, without the scheduler: encode() places the buffers, fills the
// command words, starts the core and waits for its interrupt. One core manager serves all pictures
// of a test.
class JpegCoreTest : public alcodec_test::ZvpuTest {
protected:
	explicit JpegCoreTest(bool strict = true,
	                      ZvpuConfig::Timing timing = ZvpuConfig::Timing::manual,
	                      double pace_scale = 1.0)
	        : timing_(timing)
	{
		// The simulated device must be in place before the board is created on its path.
		use_device({.work = ZvpuConfig::Work::mosaic,
		            .timing = timing,
		            .pace_scale = pace_scale,
		            .strict = strict});
		board_ = AL_Board_Create(alcodec_test::kZvpuPath);
		regs_mutex_ = Rtos_CreateMutex();
		// The core is set up behind one encoder core, so it is core 1 and its interrupt is number
		// 4. The clock and the interrupt must be on before the first start.
		AL_CoreManager_InitJpeg(&jpeg_, {}, board_, 1, 1, regs_mutex_);
		AL_CoreManager_ClockOn(&jpeg_);
		AL_CoreManager_EnableEnc1Int(&jpeg_);
	}
	~JpegCoreTest() override
	{
		// The core manager works with the board and the mutex, so it goes first.
		AL_CoreManager_Deinit(&jpeg_);
		AL_Board_Destroy(board_);
		Rtos_DeleteMutex(regs_mutex_);
	}

	// Codes one picture and returns once the core has delivered its interrupt. The source, EP1 and
	// stream buffers are local, so the result is copied out before they are released.
	Coded encode(const Planes &planes, const Options &options)
	{
		bool chroma = planes.mode != kMono;
		// The width rounded up to 16, plus 32 bytes, so lines have a gap between them: 101 gives
		// 112 + 32 = 144. A core that took the width for the pitch would read wrong samples.
		uint32_t pitch = uint32_t(planes.width + 15) / 16 * 16 + 32;
		uint32_t chroma_offset = pitch * uint32_t(planes.height);
		DmaBuffer source(size_t(chroma_offset) + size_t(pitch) * size_t(planes.ch()) + 64);
		for (int y = 0; y < planes.height; y++)
			std::memcpy(source.data() + size_t(y) * pitch,
			            planes.bytes.data() + size_t(y * planes.width),
			            size_t(planes.width));
		// The core reads Cb and Cr interleaved while Planes holds them apart. k is 0 for Cb and 1
		// for Cr, so Cr sample 3 of a line lands at byte 7 of that line.
		for (int y = 0; y < planes.ch(); y++)
			for (int x = 0; x < planes.cw(); x++)
				for (size_t k = 0; k < 2; k++)
					source.data()[chroma_offset + size_t(y) * pitch +
					              size_t(2 * x) + k] =
					        planes.bytes[planes.luma_size() +
					                     k * planes.chroma_size() +
					                     size_t(y * planes.cw() + x)];

		DmaBuffer ep1(AL_GetAllocSizeEP1());
		build_ep1(ep1.data(), options.quality, chroma, options.lossless);
		// Done after the library wrote its tables, so a test can break a single byte of them.
		if (options.ep1_poke)
			ep1.data()[options.ep1_poke->first] = options.ep1_poke->second;

		// Without a given room the window is larger than the raw samples by 4096 bytes, enough for
		// the headers and tables too.
		uint32_t room = options.room ? options.room : uint32_t(planes.bytes.size()) + 4096;
		DmaBuffer stream(size_t(kStreamOffset) + room + kCanaryBytes, kCanary);

		TJpegParam jp{};
		jp.uOne = 1;
		jp.LossLess = options.lossless;
		jp.RestartInterval = options.restart;
		jp.AspectRatioUnit = 0;
		// 3 is the 4:4:4 mode; the source buffer still has the layout of the real mode.
		jp.ChromaMode = options.as_444 ? 3 : planes.mode;
		jp.NumComponents = chroma ? 3 : 1;
		jp.Width = uint16_t(planes.width);
		jp.Height = uint16_t(planes.height);
		jp.X_Density = options.x_density;
		jp.Y_Density = options.y_density;
		jp.Pitch = uint16_t(pitch);
		uint32_t words[AL_CMD_BLOCK_WORDS] = {};
		JpegParamToCtrlRegs(&jp, words);
		// Words 4 to 7 take the addresses of luma, chroma, EP1 and stream. The next three describe
		// the window: where it ends, where it starts, both from the start of the buffer, and its
		// size.
		words[4] = source.phys();
		words[5] = source.phys() + chroma_offset;
		words[6] = ep1.phys();
		words[7] = stream.phys();
		words[8] = kStreamOffset + room;
		words[9] = kStreamOffset;
		words[10] = room;
		AL_CoreManager_StartJpeg(&jpeg_, words);
		// With manual timing the device does nothing until it is stepped; with paced timing the
		// job finishes by itself.
		if (timing_ == ZvpuConfig::Timing::manual) {
			EXPECT_TRUE(device().step(1));
		}
		// The log keeps the lines of earlier pictures, so the wait is for as many deliveries as
		// there were starts in this test.
		size_t runs = ++runs_;
		EXPECT_TRUE(device().wait_for_log([runs](const std::vector<std::string> &texts) {
			return size_t(std::count(texts.begin(), texts.end(), "deliver 4")) == runs;
		})) << "interrupt 4 for the JPEG core after one encoder core";

		TEncHwStatus status;
		AL_EncHwStatus_Reset(&status);
		AL_CoreManager_ReadJpegStatus(&jpeg_, &status);
		Coded coded;
		coded.bytes = status.uNumBytes;
		coded.full = status.bStreamFull != 0;
		// Read from the register itself, past the library; core 1 is the JPEG core.
		coded.status_word = device().peek(plat::sim::zvpu::core_base(1) +
		                                  plat::sim::zvpu::kCoreJpegStatus);
		auto bytes = stream.bytes();
		// A count above the room must not make the copy run past the window.
		size_t written = std::min<size_t>(coded.bytes, room);
		coded.file.assign(bytes.begin() + kStreamOffset,
		                  bytes.begin() + long(kStreamOffset + written));
		// The bytes before the window and the kCanaryBytes after it must all still hold the fill.
		// Bytes inside the window that the file did not reach are not checked.
		coded.canaries_intact =
		        std::all_of(bytes.begin(), bytes.begin() + kStreamOffset,
		                    [](uint8_t b) { return b == kCanary; }) &&
		        std::all_of(bytes.begin() + long(kStreamOffset + room), bytes.end(),
		                    [](uint8_t b) { return b == kCanary; });
		return coded;
	}

	ZvpuConfig::Timing timing_;
	TIpCtrl *board_ = nullptr;
	AL_Mutex regs_mutex_ = nullptr;
	TCoreManager jpeg_ = {};
	size_t runs_ = 0;
};

// ffmpeg's picture of FILE in the planes' own layout.
ToolRun ffmpeg_decode(const std::vector<uint8_t> &file, uint32_t mode)
{
	// The full-range formats match what the file holds, so ffmpeg returns the decoded samples
	// without a change of range or sampling.
	const char *format = mode == kMono ? "gray" : mode == k420 ? "yuvj420p" : "yuvj422p";
	// The options make ffmpeg fail on errors it would otherwise conceal, so a status of 0 with no
	// messages means it found nothing to complain about.
	return run_tool(kFfmpeg, "-nostdin -v error -xerror -err_detect +explode -f jpeg_pipe -i",
	                file, std::string("-f rawvideo -pix_fmt ") + format + " -");
}

// djpeg's grey picture of FILE: its luma, without the PGM header.
ToolRun djpeg_luma(const std::vector<uint8_t> &file, size_t luma_size)
{
	ToolRun run = run_tool(kDjpeg, "-grayscale -pnm", file);
	// The PGM header varies in length with the picture size, so the samples are taken from the
	// end. A short output is left as it is and fails the caller's size check.
	if (run.output.size() >= luma_size)
		run.output.erase(run.output.begin(), run.output.end() - long(luma_size));
	return run;
}

TEST_F(JpegCoreTest, DecodersReadEverySamplingCloseToTheSource)
{
	struct Row {
		int width, height;
		uint32_t mode;
		int quality;
		// The lowest PSNR in dB accepted for each plane; the lower quality gets a lower floor.
		double floor;
	};
	// 101x75 is no whole number of MCUs in any mode, so the core has to fill up blocks at the
	// right and bottom edges.
	for (const Row &row : std::vector<Row>{
	             {320, 240, k420, 90, 35},
	             {320, 240, k422, 90, 35},
	             {320, 240, kMono, 90, 35},
	             {101, 75, k420, 90, 35},
	             {101, 75, k422, 50, 28},
	             {101, 75, kMono, 50, 28},
	             {208, 120, k420, 50, 28},
	     }) {
		SCOPED_TRACE(testing::Message() << row.width << "x" << row.height << " "
		                                << mode_name(row.mode) << " q " << row.quality);
		Planes source = smooth_planes(row.width, row.height, row.mode);
		Coded coded = encode(source, {.quality = row.quality});
		EXPECT_FALSE(coded.full);
		EXPECT_EQ(coded.status_word, 0u);
		EXPECT_TRUE(coded.canaries_intact);
		// An assertion, because the iterators just below need at least two bytes.
		ASSERT_GT(coded.bytes, 600u);
		EXPECT_THAT(std::vector<uint8_t>(coded.file.begin(), coded.file.begin() + 2),
		            testing::ElementsAre(0xFF, 0xD8));
		EXPECT_THAT(std::vector<uint8_t>(coded.file.end() - 2, coded.file.end()),
		            testing::ElementsAre(0xFF, 0xD9));

		ToolRun djpeg = djpeg_luma(coded.file, source.luma_size());
		ToolRun ffmpeg = ffmpeg_decode(coded.file, row.mode);
		// Without both decoders the checks on the file itself have still run; just the comparison
		// with the source is left out for this row.
		if (!djpeg.ran || !ffmpeg.ran)
			continue;
		EXPECT_EQ(djpeg.status, 0) << djpeg.errors;
		EXPECT_EQ(djpeg.errors, "");
		EXPECT_EQ(ffmpeg.status, 0);
		EXPECT_EQ(ffmpeg.errors, "");
		ASSERT_EQ(ffmpeg.output.size(), source.bytes.size());
		ASSERT_EQ(djpeg.output.size(), source.luma_size());
		double luma = psnr(ffmpeg.output.data(), source.bytes.data(), source.luma_size());
		double djpeg_luma_psnr =
		        psnr(djpeg.output.data(), source.bytes.data(), source.luma_size());
		EXPECT_GE(luma, row.floor);
		// Both decoders read the same file, so a larger gap would mean that one of them understood
		// it differently.
		EXPECT_NEAR(djpeg_luma_psnr, luma, 0.5) << "the decoders' luma agree";
		for (size_t plane = 0; plane < (row.mode == kMono ? 0u : 2u); plane++) {
			// Cb starts behind the luma and Cr one chroma plane later, in the source as in
			// ffmpeg's output.
			size_t at = source.luma_size() + plane * source.chroma_size();
			EXPECT_GE(psnr(ffmpeg.output.data() + at, source.bytes.data() + at,
			               source.chroma_size()),
			          row.floor)
			        << "chroma plane " << plane;
		}
	}
}

// At quality 50 the library's tables are those of the standard, and the file carries them as
// they are: DQT K.1 and K.2 in zig-zag order, DHT K.3 to K.6; SOF0 samples after the mode.
TEST_F(JpegCoreTest, AtQualityFiftyTheFileCarriesTheStandardTables)
{
	using namespace alcodec::jpeg;
	for (uint32_t mode : {k420, k422, kMono}) {
		SCOPED_TRACE(mode_name(mode));
		Coded coded = encode(smooth_planes(48, 32, mode), {.quality = 50});
		Markers markers = parse(coded.file);
		bool chroma = mode != kMono;

		const auto *dqt = markers.find(0xDB);
		ASSERT_NE(dqt, nullptr);
		// Each table is one id byte and 64 values, and chroma adds a second table: 65 or 130
		// bytes.
		ASSERT_EQ(dqt->size(), chroma ? 130u : 65u);
		for (size_t t = 0; t < (chroma ? 2u : 1u); t++) {
			EXPECT_EQ((*dqt)[65 * t], t);
			// The file lists the values in zig-zag order, while kK1 and kK2 are in raster order;
			// kZigZag8x8 gives the raster index of position k.
			for (size_t k = 0; k < 64; k++)
				EXPECT_EQ((*dqt)[65 * t + 1 + k],
				          (t == 0 ? kK1 : kK2)[alcodec::kZigZag8x8[k]])
				        << "table " << t << " position " << k;
		}

		const auto *dht = markers.find(0xC4);
		ASSERT_NE(dht, nullptr);
		std::vector<uint8_t> expected;
		// The high half of an id is the class, 0 for DC and 1 for AC, and the low half the table
		// number. Luma uses table 0 and chroma table 1, and all of them share one DHT segment.
		std::vector<std::pair<uint8_t, const HuffmanSpec *>> tables = {{0x00, &kDcLuma},
		                                                               {0x10, &kAcLuma}};
		if (chroma)
			tables.insert(tables.end(), {{0x01, &kDcChroma}, {0x11, &kAcChroma}});
		for (auto [id, table] : tables) {
			expected.push_back(id);
			expected.insert(expected.end(), table->bits, table->bits + 16);
			expected.insert(expected.end(), table->huffval.begin(),
			                table->huffval.end());
		}
		EXPECT_EQ(*dht, expected);

		const auto *sof = markers.find(0xC0);
		ASSERT_NE(sof, nullptr);
		// 8 bits a sample, then height 32 and width 48, each with its high byte first.
		std::vector<uint8_t> frame = {8, 0, 32, 0, 48};
		// For each component: id, sampling factors, quantisation table. Luma has 2x2 samples an
		// MCU in 4:2:0 (0x22) and 2x1 in 4:2:2 (0x21); both chroma components have 1x1 and table
		// 1.
		if (!chroma)
			frame.insert(frame.end(), {1, 1, 0x11, 0});
		else
			frame.insert(frame.end(), {3, 1, uint8_t(mode == k420 ? 0x22 : 0x21), 0, 2,
			                           0x11, 1, 3, 0x11, 1});
		EXPECT_EQ(*sof, frame);
		EXPECT_EQ(markers.find(0xDD), nullptr) << "no DRI without restarts";
	}
}

TEST_F(JpegCoreTest, SampleAspectRatioFollowsTheDensities)
{
	for (auto [x, y, text] :
	     {std::tuple{16, 9, "16:9"}, std::tuple{4, 3, "4:3"}, std::tuple{1, 1, "1:1"}}) {
		SCOPED_TRACE(text);
		Coded coded = encode(smooth_planes(64, 48, k420),
		                     {.x_density = uint16_t(x), .y_density = uint16_t(y)});
		Markers markers = parse(coded.file);
		const auto *app0 = markers.find(0xE0);
		ASSERT_NE(app0, nullptr);
		// The JFIF header: version 1.1, unit 0, both densities in two bytes, no thumbnail. Unit 0
		// makes the densities a mere ratio, which is why ffprobe reports them as the sample aspect
		// ratio.
		EXPECT_EQ(*app0, (std::vector<uint8_t>{'J', 'F', 'I', 'F', 0, 1, 1, 0, 0,
		                                       uint8_t(x), 0, uint8_t(y), 0, 0}));
		ToolRun probe = run_tool(kFfprobe,
		                         "-v error -show_entries stream=sample_aspect_ratio -of "
		                         "csv=p=0",
		                         coded.file);
		if (!probe.ran)
			continue;
		EXPECT_EQ(probe.status, 0) << probe.errors;
		// ffprobe ends its answer with a line break.
		EXPECT_EQ(std::string(probe.output.begin(), probe.output.end()),
		          std::string(text) + "\n");
	}
}

// Restarts cut the scan every INTERVAL MCUs with RST0 to RST7 in turn; the decoded picture is the
// one without them.
TEST_F(JpegCoreTest, RestartIntervalPutsItsMarkersAndDecodesTheSame)
{
	struct Row {
		uint32_t mode;
		uint16_t interval;
		// The number of MCUs in the scan, from which the expected number of markers follows.
		size_t mcus;
	};
	// 100x60: 7x4 MCUs of 16x16, 7x8 of 16x8, 13x8 blocks.
	for (const Row &row : std::vector<Row>{{k420, 1, 28},
	                                       {k420, 5, 28},
	                                       {k422, 7, 56},
	                                       {kMono, 9, 104},
	                                       {kMono, 200, 104}}) {
		SCOPED_TRACE(testing::Message()
		             << mode_name(row.mode) << " every " << row.interval);
		Planes source = smooth_planes(100, 60, row.mode);
		// The same picture without restarts, as the reference for the decoded samples.
		Coded plain = encode(source, {});
		Coded cut = encode(source, {.restart = row.interval});
		Markers markers = parse(cut.file);
		const auto *dri = markers.find(0xDD);
		ASSERT_NE(dri, nullptr);
		// The interval is stored with its high byte first.
		EXPECT_EQ(*dri, (std::vector<uint8_t>{uint8_t(row.interval >> 8),
		                                      uint8_t(row.interval)}));
		std::vector<uint8_t> restarts;
		// Inside coded data a 0xFF byte is followed by a stuffed 0x00, so any other byte after it
		// is a marker, here a restart.
		for (size_t i = 0; i + 1 < markers.scan.size(); i++)
			if (markers.scan[i] == 0xFF && markers.scan[i + 1] != 0x00)
				restarts.push_back(markers.scan[i + 1]);
		// Markers stand between intervals, none after the last: 28 MCUs every 5 make 6 intervals
		// and 5 markers. An interval of 200 for 104 MCUs gives none, although the DRI is still
		// there.
		size_t expected = (row.mcus + row.interval - 1) / row.interval - 1;
		ASSERT_EQ(restarts.size(), expected);
		// The number wraps after RST7; an interval of 1 gives 27 markers and goes round more than
		// three times.
		for (size_t i = 0; i < restarts.size(); i++)
			EXPECT_EQ(restarts[i], 0xD0 + i % 8) << "marker " << i;

		ToolRun a = ffmpeg_decode(plain.file, row.mode);
		ToolRun b = ffmpeg_decode(cut.file, row.mode);
		ToolRun d = djpeg_luma(cut.file, source.luma_size());
		// b comes from the same tool as a, so it needs no check of its own.
		if (!a.ran || !d.ran)
			continue;
		EXPECT_EQ(b.status, 0);
		EXPECT_EQ(b.errors, "");
		EXPECT_EQ(d.status, 0) << d.errors;
		EXPECT_EQ(d.errors, "");
		// Two empty outputs would also be equal, so this has to hold for the next line to mean
		// anything.
		EXPECT_FALSE(b.output.empty());
		EXPECT_TRUE(a.output == b.output) << "restarts change the picture";
	}
}

// A lossless picture (SOF3, predictor 1, no point transform, DC tables only) decodes to exactly
// its source samples, with or without restarts, also where its size is no whole MCU; djpeg
// cannot read such files, so ffmpeg alone checks them.
TEST_F(JpegCoreTest, LosslessPicturesDecodeToTheirSourceSamples)
{
	using namespace alcodec::jpeg;
	struct Row {
		int width, height;
		uint32_t mode;
		uint16_t restart;
	};
	// 101x75 4:2:0: 51 MCUs of 2x2 luma samples in each of 38 rows; a restart every 51 MCUs
	// starts each row, every 20 lands inside rows.
	for (const Row &row : std::vector<Row>{{101, 75, k420, 0},
	                                       {101, 75, k422, 0},
	                                       {101, 75, kMono, 0},
	                                       {101, 75, k420, 51},
	                                       {101, 75, k420, 20},
	                                       {101, 75, kMono, 7}}) {
		SCOPED_TRACE(testing::Message()
		             << mode_name(row.mode) << " restarts every " << row.restart);
		// No picture of these rows is a whole number of MCUs in 4:2:0, so the padded samples at
		// the edges must not reach the decoded picture.
		Planes source = smooth_planes(row.width, row.height, row.mode);
		Coded coded = encode(source, {.restart = row.restart, .lossless = true});
		EXPECT_FALSE(coded.full);
		EXPECT_TRUE(coded.canaries_intact);
		Markers markers = parse(coded.file);
		bool chroma = row.mode != kMono;
		EXPECT_EQ(markers.find(0xDB), nullptr) << "no DQT";
		EXPECT_EQ(markers.find(0xC0), nullptr) << "no baseline frame";
		const auto *sof = markers.find(0xC3);
		ASSERT_NE(sof, nullptr);
		// Both sizes are below 256, so their high bytes are 0. All components name quantisation
		// table 0, as there is none to choose.
		std::vector<uint8_t> frame = {8, 0, uint8_t(row.height), 0, uint8_t(row.width)};
		if (!chroma)
			frame.insert(frame.end(), {1, 1, 0x11, 0});
		else
			frame.insert(frame.end(), {3, 1, uint8_t(row.mode == k420 ? 0x22 : 0x21), 0,
			                           2, 0x11, 0, 3, 0x11, 0});
		EXPECT_EQ(*sof, frame);
		const auto *dht = markers.find(0xC4);
		ASSERT_NE(dht, nullptr);
		std::vector<uint8_t> tables;
		// Lossless coding writes differences with the DC tables alone; monochrome stops after the
		// luma table.
		for (auto [id, table] : std::vector<std::pair<uint8_t, const HuffmanSpec *>>{
		             {0x00, &kDcLuma}, {0x01, &kDcChroma}}) {
			if (id == 1 && !chroma)
				break;
			tables.push_back(id);
			tables.insert(tables.end(), table->bits, table->bits + 16);
			tables.insert(tables.end(), table->huffval.begin(), table->huffval.end());
		}
		EXPECT_EQ(*dht, tables) << "DC tables alone";
		const auto *sos = markers.find(0xDA);
		ASSERT_NE(sos, nullptr);
		ASSERT_GE(sos->size(), 3u);
		// The scan header ends with the predictor, a zero and the point transform. With a
		// transform of 0 no sample bits are dropped, which the exact comparison below depends on.
		EXPECT_THAT(std::vector<uint8_t>(sos->end() - 3, sos->end()),
		            testing::ElementsAre(1, 0, 0))
		        << "predictor 1, point transform 0";
		// DRI is present exactly when a restart interval was asked for.
		EXPECT_EQ(markers.find(0xDD) != nullptr, row.restart != 0);

		ToolRun ffmpeg = ffmpeg_decode(coded.file, row.mode);
		if (!ffmpeg.ran)
			continue;
		EXPECT_EQ(ffmpeg.status, 0);
		EXPECT_EQ(ffmpeg.errors, "");
		// Exact equality and no PSNR floor: one wrong sample fails. Compared as a bool so that a
		// failure does not print both pictures.
		EXPECT_TRUE(ffmpeg.output == source.bytes)
		        << "the decoded picture is not the source";
	}
}

// A room below the file's size: the core writes the file's first ROOM bytes, counts them and
// reports the buffer full; nothing around the window moves.
TEST_F(JpegCoreTest, SmallRoomCutsTheFileInsideItsWindow)
{
	Planes source = smooth_planes(64, 48, k420);
	Coded whole = encode(source, {});
	// The reference must be complete, since its byte count sets the rooms below.
	ASSERT_FALSE(whole.full);
	// One byte short, half the file and a single byte: the cut falls in the end marker, in the
	// middle and in the first marker.
	for (uint32_t room : {whole.bytes - 1, whole.bytes / 2, 1u}) {
		SCOPED_TRACE(room);
		Coded cut = encode(source, {.room = room});
		EXPECT_TRUE(cut.full);
		EXPECT_EQ(cut.bytes, room);
		EXPECT_TRUE(cut.canaries_intact);
		// The cut file must be a prefix of the whole one, which relies on the core coding the same
		// picture to the same bytes.
		EXPECT_TRUE(std::equal(cut.file.begin(), cut.file.end(), whole.file.begin()));
	}
}

// Stretches a paced job so that its length stands well above the time a start takes.
constexpr double kPaceScale = 20000;

class JpegCorePacedTest : public JpegCoreTest {
protected:
	// With paced timing encode() does not step the device; the job ends when its time is up.
	JpegCorePacedTest() : JpegCoreTest(true, ZvpuConfig::Timing::paced, kPaceScale) {}
};

// A paced JPEG picture takes its 32x32 blocks at the JPEG core's capacity: its interrupt never
// comes sooner (later is only the machine's load).
TEST_F(JpegCorePacedTest, APacedPictureTakesItsBlocksAtTheJpegCoresRate)
{
	// The span also covers making the picture and its buffers. That can just lengthen it, so it
	// suits a lower bound.
	auto start = std::chrono::steady_clock::now();
	Coded coded = encode(smooth_planes(64, 48, k420), {});
	std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
	EXPECT_FALSE(coded.full);
	EXPECT_GT(coded.bytes, 0u);
	// 64x48 takes 2 by 2 blocks of 32x32, the lower ones half filled.
	constexpr double kBlocks = 2 * 2;
	constexpr double kJpegBlocksPerSecond = 468750;
	// 4 / 468750 * 20000 is about 0.17 s.
	EXPECT_GE(elapsed.count(), kBlocks / kJpegBlocksPerSecond * kPaceScale);
}

class JpegCoreLaxTest : public JpegCoreTest {
protected:
	// With strict off the device logs a violation as "ignored: ..." and goes on, and the tests
	// read that line.
	JpegCoreLaxTest() : JpegCoreTest(false) {}
};

// Tables the library could not have written, and pictures the core does not code, are the
// device's violations; a 4:4:4 picture gets the pattern core's file.
TEST_F(JpegCoreLaxTest, BrokenTablesAndUncodedPicturesAreViolations)
{
	// 4:2:0 EP1: Huffman part at 384, its counts from 392 (AC luma, DC luma, AC chroma, DC
	// chroma, the first count in each word's last byte), the AC luma entries from 456.
	struct Row {
		Options options;
		const char *violation;
	};
	// Each of the first three rows replaces one byte. Byte 442 is in the first word of the DC
	// chroma counts, 440 to 443; as the first count is in the last byte, it is the number of 2-bit
	// codes. The standard table has 3 of them, and 2 no longer fits its code lengths.
	for (const Row &row : std::vector<Row>{
	             {{.ep1_poke = std::pair{size_t(384), uint8_t(2)}},
	              "EP1 Huffman part does not start with the words 1 and 0"},
	             {{.ep1_poke = std::pair{size_t(456), uint8_t(0x11)}},
	              "JPEG tables: AC luma: the next-symbol chain breaks"},
	             {{.ep1_poke = std::pair{size_t(442), uint8_t(2)}},
	              "JPEG tables: DC chroma: code lengths differ from the counts"},
	             {{.as_444 = true}, "JPEG picture not coded: 4:4:4 or too wide"},
	     }) {
		SCOPED_TRACE(row.violation);
		Coded coded = encode(smooth_planes(32, 16, k420), row.options);
		// The log also holds the lines of earlier rows, but each row looks for a text of its own.
		auto texts = device().log().texts();
		EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const std::string &text) {
			// The text must begin with this prefix, so the violation counts just when it was
			// raised for core 1, the JPEG core.
			return text.find("ignored: core 1: ") == 0 &&
			       text.find(row.violation) != std::string::npos;
		}));
		// A violation still ends in a file with its SOI marker, so the job ran to its end.
		EXPECT_THAT(std::vector<uint8_t>(coded.file.begin(), coded.file.begin() + 2),
		            testing::ElementsAre(0xFF, 0xD8));
	}
}

// Runs a JPEG channel through the scheduler rig, where the library itself places the file and the
// part table in the stream buffer.
class JpegChannelTest : public alcodec_test::ZvpuTest {
protected:
	JpegChannelTest()
	{
		// The device has to be there before the rig is made.
		use_device({.work = ZvpuConfig::Work::mosaic});
		rig_ = std::make_unique<alcodec_test::SchedulerRig>();
	}
	void TearDown() override
	{
		// The rig uses the device, so it must be gone before the base class tears the device down.
		rig_.reset();
		ZvpuTest::TearDown();
	}

	std::unique_ptr<alcodec_test::SchedulerRig> rig_;
};

// Through the channel manager: a stream buffer with room for the file gets it whole and the
// picture decodes; with less room the picture ends with error 136, its part is the room, and no
// byte outside the window and the part table moves.
TEST_F(JpegChannelTest, TooLittleRoomEndsWithTheOverflowError)
{
	std::vector<uint8_t> ep1(AL_GetAllocSizeEP1());
	// Tables for quality 90 with chroma, handed to the channel when it is created.
	build_ep1(ep1.data(), 90, true);
	constexpr uint32_t kOffset = 512;
	// 256 KiB holds the whole file and 8 KiB does not. Each size gets a channel of its own in the
	// same rig.
	for (uint32_t bytes : {256u * 1024, 8u * 1024}) {
		SCOPED_TRACE(bytes);
		uint32_t error = 0;
		uint8_t id = rig_->create(alcodec_test::channel_param(AL_PROFILE_JPEG, 320, 240),
		                          &error, ep1.data());
		ASSERT_NE(id, AL_SCHEDULER_NO_CHANNEL) << error;
		rig_->add_stream_buffers(id, 1, bytes, kOffset);
		const alcodec_test::DeviceBlock &buffer = rig_->stream_buffer(id, 0);
		// The fill has to come before the encode, or the checks around the window would see old
		// bytes.
		std::memset(buffer.virt(), kCanary, buffer.size());
		// Outputs of the earlier channel stay in the list, so the wait is for one more than now;
		// the channel id is checked afterwards.
		size_t before = rig_->outputs().size();
		ASSERT_TRUE(rig_->encode(id, 0));
		ASSERT_TRUE(rig_->wait([&](const std::vector<alcodec_test::Output> &outs) {
			return outs.size() > before;
		}));
		alcodec_test::Output out = rig_->outputs().back();
		ASSERT_EQ(out.channel, id);
		ASSERT_FALSE(out.destroyed || out.end_of_stream);
		ASSERT_GE(out.status.iNumParts, 1);
		TStreamPart part;
		// The part table is in the stream buffer itself, at the offset the status gives. It is
		// copied out, so the table needs no particular alignment.
		std::memcpy(&part, buffer.virt() + out.status.uStreamPartOffset, sizeof part);
		EXPECT_EQ(part.iOffset, int32_t(kOffset));
		std::vector<uint8_t> file(buffer.virt() + kOffset,
		                          buffer.virt() + kOffset + part.iSize);
		// The end of the part table; its bytes are written by the library and are left out of the
		// canary checks.
		size_t table_end = out.status.uStreamPartOffset +
		                   size_t(out.status.iNumParts) * sizeof(TStreamPart);
		auto canary = [](uint8_t b) { return b == kCanary; };
		// Three stretches must be untouched: before the file, between the file and the part table,
		// and after the table. The middle one assumes that the table lies behind the file.
		EXPECT_TRUE(std::all_of(buffer.virt(), buffer.virt() + kOffset, canary));
		EXPECT_TRUE(std::all_of(buffer.virt() + kOffset + part.iSize,
		                        buffer.virt() + out.status.uStreamPartOffset, canary));
		EXPECT_TRUE(std::all_of(buffer.virt() + table_end, buffer.virt() + buffer.size(),
		                        canary));
		// Separates the two sizes of the loop: above is the roomy buffer, below the short one.
		if (bytes > 64 * 1024) {
			EXPECT_EQ(out.status.eErrorCode, 0u);
			ASSERT_GE(file.size(), 2u);
			EXPECT_THAT(std::vector<uint8_t>(file.end() - 2, file.end()),
			            testing::ElementsAre(0xFF, 0xD9));
			// The pixels are thrown away; djpeg's status and messages are what counts here.
			ToolRun djpeg = run_tool(kDjpeg, "-pnm", file, "> /dev/null");
			if (djpeg.ran) {
				EXPECT_EQ(djpeg.status, 0) << djpeg.errors;
			}
		} else {
			EXPECT_EQ(out.status.eErrorCode, 136u);
			// The part fills the room the channel had. That is less than the buffer, since the
			// offset in front and the part table take their share, but must still be more than
			// half of it.
			EXPECT_GT(part.iSize, int32_t(bytes / 2));
			EXPECT_LT(part.iSize, int32_t(bytes));
		}
	}
}

} // namespace
