/*
 * Holds a whole NV12 file in memory and hands out views of single frames by sequence number, after
 * the size check in from_bytes() that load() goes through too.
 */
#include "tools/mediasim/raw_video.h"

#include <cstdint>
#include <fstream>
#include <iterator>

namespace mediasim {

RawVideo::RawVideo(int32_t width, int32_t height, size_t frame_bytes,
                   std::vector<unsigned char> bytes)
        : width_(width), height_(height), frame_bytes_(frame_bytes), bytes_(std::move(bytes))
{}

std::optional<RawVideo> RawVideo::from_bytes(int32_t width, int32_t height,
                                             std::vector<unsigned char> bytes)
{
	// Even sides keep the size below exact: 4 x 2 gives 8 luma and 4 chroma bytes, 12 in all.
	if (width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0)
		return std::nullopt;
	// A luma plane and two chroma planes of a quarter each.
	const uint64_t frame = uint64_t(width) * uint64_t(height) * 3 / 2;
	// No bytes would pass the remainder test, so they are refused apart; frame_of() divides by the
	// number of frames.
	if (frame > uint64_t(INT32_MAX) || bytes.empty() || bytes.size() % frame != 0)
		return std::nullopt;
	return RawVideo(width, height, static_cast<size_t>(frame), std::move(bytes));
}

std::optional<RawVideo> RawVideo::load(int32_t width, int32_t height, const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	if (!in)
		return std::nullopt;
	std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
	                                 std::istreambuf_iterator<char>());
	return from_bytes(width, height, std::move(bytes));
}

std::span<const unsigned char> RawVideo::frame_of(uint64_t seq) const
{
	// With three frames, records 1, 2, 3 and 4 carry frames 0, 1, 2 and 0. The view points into
	// bytes_, so it must not outlive this object.
	const uint64_t frame = (seq - 1) % frames();
	return std::span<const unsigned char>(bytes_).subspan(
	        static_cast<size_t>(frame * frame_bytes_), frame_bytes_);
}

} // namespace mediasim
