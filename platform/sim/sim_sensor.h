// The simulated image sensor: NV12 pictures in sensor coordinates whose content is a closed form of
// the position and the frame number (or a looped raw clip), mirrored as the flips say, grey in
// night mode, and always carrying the frame number as a barcode in its top 128 rows, so every
// picture anywhere downstream names its sensor frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat::sim {

// What shapes one frame of the sensor besides its content source.
struct SensorLook {
	uint32_t seq = 0;
	bool hflip = false;
	bool vflip = false;
	bool night = false;
};

// The barcode: rows 0..63 hold 16 blocks of width/16 pixels, luma kBarcodeOne for a set bit and
// kBarcodeZero for a clear one, bit 15 of seq mod 65536 leftmost, chroma 128; rows 64..127 hold
// the complement, so a misread shows.
inline constexpr int kBarcodeBits = 16;
inline constexpr int kBarcodeBandRows = 64;
inline constexpr uint8_t kBarcodeOne = 235;
inline constexpr uint8_t kBarcodeZero = 16;

class SimSensor {
public:
	enum class Source { pattern, blocks, clip };

	// Sensor sizes are even and at least 32 x 128 (the barcode's rows).
	SimSensor(int width, int height);

	int width() const { return width_; }
	int height() const { return height_; }
	Source source() const { return source_; }

	// Moving ramps with a bar (the default), or 32-pixel blocks constant over their area.
	void use_pattern() { source_ = Source::pattern; }
	void use_blocks() { source_ = Source::blocks; }
	// Loops the frames of a raw NV12 file of the sensor's size; false (source unchanged) when
	// the file holds no whole frame.
	bool use_clip(const std::string &path);

	// Pixel values at sensor coordinates: content, then flips, then barcode, then night.
	uint8_t luma(int x, int y, const SensorLook &look) const;
	// Chroma sample (cx, cy) of the half-size chroma grid; PLANE 0 is U, 1 is V.
	uint8_t chroma(int cx, int cy, int plane, const SensorLook &look) const;

	// The whole picture, NV12 with stride width: width x height luma, then the interleaved
	// chroma.
	void render(const SensorLook &look, uint8_t *nv12) const;
	// Redraws only the barcode rows of a rendered picture for frame SEQ.
	void stamp_barcode(uint32_t seq, uint8_t *nv12) const;

	size_t picture_bytes() const { return size_t(width_) * size_t(height_) * 3 / 2; }

private:
	struct Clip;

	uint8_t content_luma(int u, int v, uint32_t seq) const;
	uint8_t content_chroma(int cu, int cv, int plane, uint32_t seq) const;
	// The barcode luma at (x, y), or -1 outside the band.
	int barcode_luma(int x, int y, uint32_t seq) const;
	bool in_barcode_chroma(int cx, int cy) const;

	int width_;
	int height_;
	Source source_ = Source::pattern;
	std::shared_ptr<const Clip> clip_;
};

} // namespace plat::sim
