/*
 * Codes one JPEG job from its command registers to a finished file. The registers are unpacked
 * first, then the format, output window and pitch are checked, and only after that are the planes
 * and the EP1 tables mapped from the bus. code_jfif builds the file from the frame and tables, and
 * write_jpeg_file stores it. Failures are reported through the job's result, not to the caller
 * directly.
 */
#include "platform/sim/zvpu/jpeg_core.h"

#include "platform/sim/zvpu/jpeg_ep1.h"
#include "platform/sim/zvpu/jpeg_output.h"
#include "platform/sim/zvpu/jpeg_picture.h"

namespace plat::sim {

namespace {

// The command registers as the core reads them.
struct JpegWords {
	// Both sizes are held less one: a field of 1919 means 1920, and 0xFFFF means 65536, one more
	// than a 16-bit frame header can hold. A size is therefore never zero.
	explicit JpegWords(const std::array<uint32_t, kJpegCommandWords> &w)
	        : chroma_mode(w[0] & 3), lossless((w[0] >> 9) & 1), density_unit((w[0] >> 12) & 3),
	          restart_interval(w[0] >> 16), height((w[1] & 0xFFFF) + 1),
	          width((w[1] >> 16) + 1), y_density(w[2] & 0xFFFF), x_density(w[2] >> 16),
	          pitch(w[3] & 0xFFFF), luma(w[4]), chroma(w[5]), ep1(w[6])
	{}
	uint32_t chroma_mode;
	uint32_t lossless;
	uint32_t density_unit;
	uint32_t restart_interval;
	uint64_t height;
	uint64_t width;
	uint32_t y_density;
	uint32_t x_density;
	uint64_t pitch;
	uint32_t luma;
	uint32_t chroma;
	uint32_t ep1;
};

constexpr uint32_t kChroma444 = 3;
// A frame header holds 16-bit sizes.
constexpr uint64_t kJpegMaxSide = 0xFFFF;

} // namespace

// Counts 32x32 blocks, with partial ones at the right and bottom edges counted whole: 1920x1080
// gives 60 * 34 = 2040.
uint64_t jpeg_picture_blocks(const ZvpuJob &job)
{
	JpegWords words(job.jpeg_words);
	return (words.width + 31) / 32 * ((words.height + 31) / 32);
}

void JpegCore::code(const ZvpuJob &job, ZvpuJobResult &result)
{
	JpegWords words(job.jpeg_words);
	// The fallback receives a result that already holds the violation. Past this point the chroma
	// mode is 0 to 2.
	if (words.chroma_mode == kChroma444 || words.width > kJpegMaxSide) {
		result.violations.push_back("JPEG picture not coded: 4:4:4 or too wide");
		fallback_.code_jpeg(job, result);
		return;
	}
	if (!jpeg_window_valid(bus_, job.jpeg_words, result))
		return;
	bool chroma = words.chroma_mode != 0;
	// Interleaved chroma rows take a whole Cb and Cr pair for the last odd column.
	uint64_t row_bytes = chroma ? (words.width + 1) / 2 * 2 : words.width;
	// Luma and chroma share one pitch, so it has to hold the wider row: a width of 5 needs 5 bytes
	// without chroma and 6 with it.
	if (words.pitch < row_bytes) {
		result.violations.push_back("JPEG pitch below the width");
		result.jpeg_full = true;
		return;
	}
	JpegFrame frame;
	frame.width = uint32_t(words.width);
	frame.height = uint32_t(words.height);
	// The register's mode is cast directly, so the enumerators' values have to match the
	// register's encoding.
	frame.sampling = JpegSampling(words.chroma_mode);
	frame.lossless = words.lossless != 0;
	frame.restart_interval = words.restart_interval;
	frame.density_unit = uint8_t(words.density_unit);
	frame.x_density = uint16_t(words.x_density);
	frame.y_density = uint16_t(words.y_density);
	// An odd last luma row still needs a chroma row in 4:2:0: 1081 rows give 541.
	uint64_t chroma_rows =
	        frame.sampling == JpegSampling::yuv420 ? (words.height + 1) / 2 : words.height;
	frame.luma = {bus_.at(words.luma,
	                      SamplePlane::extent(false, words.pitch, words.width, words.height)),
	              words.pitch, false};
	if (chroma)
		frame.chroma = {bus_.at(words.chroma, SamplePlane::extent(false, words.pitch,
		                                                          row_bytes, chroma_rows)),
		                words.pitch, false};
	// The length mapped depends on both the lossless flag and chroma, and has to match what the
	// reader chosen below consumes.
	const uint8_t *ep1 = bus_.at(words.ep1, frame.lossless ? jpeg_ep1_lossless_bytes(chroma)
	                                                       : jpeg_ep1_bytes(chroma));
	for (auto [data, address] :
	     {std::pair<const uint8_t *, uint32_t>{frame.luma.data, words.luma},
	      {chroma ? frame.chroma.data : ep1, words.chroma},
	      {ep1, words.ep1}})
		if (!data) {
			result.violations.push_back(bus_error(address));
			result.jpeg_full = true;
			return;
		}
	std::vector<std::string> problems;
	JpegTables tables = frame.lossless ? read_jpeg_ep1_lossless(ep1, chroma, problems)
	                                   : read_jpeg_ep1(ep1, chroma, problems);
	// Table problems are recorded without ending the job: coding goes on with the tables as read.
	for (const std::string &problem : problems)
		result.violations.push_back("JPEG tables: " + problem);
	write_jpeg_file(bus_, job.jpeg_words, code_jfif(frame, tables), result);
}

} // namespace plat::sim
