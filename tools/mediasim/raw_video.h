// A raw NV12 video (whole frames one after the other, no header) that the frame channel serves in
// order, starting again from its first frame after its last.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mediasim {

class RawVideo {
public:
	// The frames of BYTES, WIDTH x HEIGHT each; none when the sides are not positive and even,
	// a frame would not fit a record's 32-bit size, or BYTES is not a whole number (at least
	// one) of frames.
	static std::optional<RawVideo> from_bytes(int32_t width, int32_t height,
	                                          std::vector<unsigned char> bytes);
	// The same, read from the file at PATH.
	static std::optional<RawVideo> load(int32_t width, int32_t height, const std::string &path);

	int32_t width() const { return width_; }
	int32_t height() const { return height_; }
	size_t frame_bytes() const { return frame_bytes_; }
	size_t frames() const { return bytes_.size() / frame_bytes_; }
	// The frame record SEQ (counted from 1) carries: frame (SEQ - 1) mod frames().
	std::span<const unsigned char> frame_of(uint64_t seq) const;

private:
	RawVideo(int32_t width, int32_t height, size_t frame_bytes,
	         std::vector<unsigned char> bytes);

	int32_t width_;
	int32_t height_;
	size_t frame_bytes_;
	std::vector<unsigned char> bytes_;
};

} // namespace mediasim
