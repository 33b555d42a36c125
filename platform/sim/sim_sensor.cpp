/*
 * Computes NV12 pictures from a sequence number and a look, drawing on a gradient with a moving
 * bar, flat blocks or a looping clip. luma and chroma answer for single samples while render fills
 * a whole picture, and the two routes have to agree. Both flip coordinates before asking for
 * content, then keep the barcode of the sequence number unflipped over the top rows.
 */
#include "platform/sim/sim_sensor.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace plat::sim {

namespace {

// Two bands: the bits, then their complement.
constexpr int kBarcodeRows = 2 * kBarcodeBandRows;
constexpr int kBarWidth = 32;
constexpr uint8_t kBarLuma = 235;
constexpr int kBlockSize = 32;
constexpr uint8_t kGrey = 128;

// Keeps luma and chroma of the block pattern inside the video range.
uint8_t video_range(uint64_t value)
{
	// The remainder is 0 to 219, so results run from 16 to 235.
	return static_cast<uint8_t>(16 + value % 220);
}

} // namespace

// A raw NV12 clip mapped read-only; the frames loop.
struct SimSensor::Clip {
	Clip(const uint8_t *data, size_t bytes, size_t frames)
	        : data(data), bytes(bytes), frames(frames)
	{}
	// The clip owns its mapping; copying is deleted so that it is unmapped once.
	~Clip() { munmap(const_cast<uint8_t *>(data), bytes); }
	Clip(const Clip &) = delete;
	Clip &operator=(const Clip &) = delete;

	const uint8_t *data;
	size_t bytes;
	size_t frames;
};

SimSensor::SimSensor(int width, int height) : width_(width), height_(height) {}

bool SimSensor::use_clip(const std::string &path)
{
	int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return false;
	struct stat st;
	size_t frames = 0;
	void *data = MAP_FAILED;
	if (fstat(fd, &st) == 0) {
		// Counts whole pictures: two and a half give 2 frames, and a file shorter than one picture
		// is refused.
		frames = static_cast<uint64_t>(st.st_size) / picture_bytes();
		if (frames > 0)
			data = mmap(nullptr, frames * picture_bytes(), PROT_READ, MAP_PRIVATE, fd,
			            0);
	}
	::close(fd);
	if (data == MAP_FAILED)
		return false;
	// The mapping outlives the closed descriptor. A failure above leaves the previous source in
	// use.
	clip_ = std::make_shared<Clip>(static_cast<const uint8_t *>(data), frames * picture_bytes(),
	                               frames);
	source_ = Source::clip;
	return true;
}

uint8_t SimSensor::content_luma(int u, int v, uint32_t seq) const
{
	switch (source_) {
	case Source::pattern: {
		// The bar moves 8 columns per frame and wraps: at width 640, frame 79 starts it at 632 and
		// it covers 632 to 639 and 0 to 23. Adding the width below keeps the unsigned difference
		// from going under zero.
		uint64_t bar_start = uint64_t{8} * seq % static_cast<uint64_t>(width_);
		uint64_t into_bar =
		        (static_cast<uint64_t>(u) + static_cast<uint64_t>(width_) - bar_start) %
		        static_cast<uint64_t>(width_);
		if (into_bar < kBarWidth)
			return kBarLuma;
		// Wraps at 256: u 100, v 50, seq 20 sum to 260 and give 4.
		return static_cast<uint8_t>(u + 2 * v + 3 * seq);
	}
	case Source::blocks:
		// Column 40, row 0, frame 1 is in block (1, 0): 37 + 53 = 90, so luma 106.
		return video_range(uint64_t(u / kBlockSize) * 37 + uint64_t(v / kBlockSize) * 91 +
		                   uint64_t{seq} * 53);
	case Source::clip: {
		const uint8_t *frame = clip_->data + (seq % clip_->frames) * picture_bytes();
		return frame[size_t(v) * size_t(width_) + size_t(u)];
	}
	}
	return 0;
}

uint8_t SimSensor::content_chroma(int cu, int cv, int plane, uint32_t seq) const
{
	switch (source_) {
	case Source::pattern:
		return static_cast<uint8_t>(plane == 0 ? cu + seq : cv + 2 * seq);
	case Source::blocks: {
		// Chroma has half the resolution, so doubling the coordinates lines its blocks up with the
		// luma blocks.
		uint64_t bx = uint64_t(2 * cu / kBlockSize), by = uint64_t(2 * cv / kBlockSize);
		return plane == 0 ? video_range(bx * 13 + by * 7 + uint64_t{seq} * 3)
		                  : video_range(bx * 5 + by * 17 + uint64_t{seq} * 11);
	}
	case Source::clip: {
		const uint8_t *frame = clip_->data + (seq % clip_->frames) * picture_bytes();
		// The chroma plane follows the luma plane, in rows of interleaved pairs: cu 3, plane 1 is
		// byte 7 of its row.
		const uint8_t *chroma = frame + size_t(width_) * size_t(height_);
		return chroma[size_t(cv) * size_t(width_) + 2 * size_t(cu) + size_t(plane)];
	}
	}
	return kGrey;
}

// Returns -1 outside the barcode, which tells luma to use the content.
int SimSensor::barcode_luma(int x, int y, uint32_t seq) const
{
	int block = width_ / kBarcodeBits;
	// Blocks have a whole number of columns; those left over at the right show content.
	if (y >= kBarcodeRows || x >= block * kBarcodeBits)
		return -1;
	// The highest bit is in the leftmost block.
	int bit = (seq >> (kBarcodeBits - 1 - x / block)) & 1;
	if (y >= kBarcodeBandRows)
		bit ^= 1;
	return bit ? kBarcodeOne : kBarcodeZero;
}

bool SimSensor::in_barcode_chroma(int cx, int cy) const
{
	// Rounds the width down as barcode_luma does, so grey chroma ends where the bars end.
	return 2 * cy < kBarcodeRows && 2 * cx < width_ / kBarcodeBits * kBarcodeBits;
}

uint8_t SimSensor::luma(int x, int y, const SensorLook &look) const
{
	// Looked up with unflipped coordinates, so flips do not mirror the barcode.
	int barcode = barcode_luma(x, y, look.seq);
	if (barcode >= 0)
		return static_cast<uint8_t>(barcode);
	int u = look.hflip ? width_ - 1 - x : x;
	int v = look.vflip ? height_ - 1 - y : y;
	return content_luma(u, v, look.seq);
}

uint8_t SimSensor::chroma(int cx, int cy, int plane, const SensorLook &look) const
{
	// Night removes colour but leaves luma alone.
	if (look.night || in_barcode_chroma(cx, cy))
		return kGrey;
	int cu = look.hflip ? width_ / 2 - 1 - cx : cx;
	int cv = look.vflip ? height_ / 2 - 1 - cy : cy;
	return content_chroma(cu, cv, plane, look.seq);
}

void SimSensor::render(const SensorLook &look, uint8_t *nv12) const
{
	const size_t w = size_t(width_);
	for (int y = 0; y < height_; y++) {
		uint8_t *row = nv12 + size_t(y) * w;
		int v = look.vflip ? height_ - 1 - y : y;
		if (source_ == Source::pattern) {
			// Writes out content_luma's gradient for speed of access by row, then paints the bar
			// over it; a change to the pattern must be made in both places.
			uint32_t base = 2 * uint32_t(v) + 3 * look.seq;
			for (int x = 0; x < width_; x++) {
				uint32_t u = look.hflip ? uint32_t(width_ - 1 - x) : uint32_t(x);
				row[x] = static_cast<uint8_t>(u + base);
			}
			uint64_t bar_start = uint64_t{8} * look.seq % w;
			for (uint64_t i = 0; i < kBarWidth; i++) {
				size_t u = (bar_start + i) % w;
				// The bar is placed by content column, so it needs the same mirroring as the
				// gradient.
				row[look.hflip ? w - 1 - u : u] = kBarLuma;
			}
		} else {
			for (int x = 0; x < width_; x++)
				row[x] = content_luma(look.hflip ? width_ - 1 - x : x, v, look.seq);
		}
	}
	uint8_t *chroma_plane = nv12 + w * size_t(height_);
	for (int cy = 0; cy < height_ / 2; cy++) {
		uint8_t *row = chroma_plane + size_t(cy) * w;
		if (look.night) {
			std::memset(row, kGrey, w);
			continue;
		}
		int cv = look.vflip ? height_ / 2 - 1 - cy : cy;
		for (int cx = 0; cx < width_ / 2; cx++) {
			int cu = look.hflip ? width_ / 2 - 1 - cx : cx;
			row[2 * cx] = content_chroma(cu, cv, 0, look.seq);
			row[2 * cx + 1] = content_chroma(cu, cv, 1, look.seq);
		}
	}
	// Comes last because it overwrites content in both planes.
	stamp_barcode(look.seq, nv12);
}

void SimSensor::stamp_barcode(uint32_t seq, uint8_t *nv12) const
{
	const size_t w = size_t(width_);
	const size_t block = w / kBarcodeBits;
	// Luma is constant across a block, so its first column serves for the whole run.
	for (int y = 0; y < kBarcodeRows; y++)
		for (int bit = 0; bit < kBarcodeBits; bit++)
			std::memset(nv12 + size_t(y) * w + size_t(bit) * block,
			            barcode_luma(bit * int(block), y, seq), block);
	uint8_t *chroma_plane = nv12 + w * size_t(height_);
	// One chroma row spans two luma rows, so half of kBarcodeRows covers both bands.
	for (int cy = 0; cy < kBarcodeBandRows; cy++)
		std::memset(chroma_plane + size_t(cy) * w, kGrey, block * kBarcodeBits);
}

} // namespace plat::sim
