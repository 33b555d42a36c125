// The whole encoder library (encoder object, CPU scheduler, channel manager) on the simulated
// encoder's mosaic core: a channel codes pictures one at a time and hands back its stream
// buffers and the recs the core wrote, as its reconstructed pictures.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "al_buffer.h"
#include "src/vov/video/alcodec/lib_common_enc/settings.h"
#include "src/vov/video/alcodec/lib_encode/encoder.h"
#include "src/vov/video/alcodec/lib_fpga/board.h"
#include "tests/vov/video/alcodec/support/codec_rig.h"
#include "tests/vov/video/alcodec/support/mosaic_stream.h"

namespace alcodec_test {

inline constexpr uint32_t kHevcMain = 0x1000001;
inline constexpr uint32_t kAvcBaseline = 66;
inline constexpr uint32_t kAvcMain = 77;
// The coded sizes are multiples of these.
inline constexpr int kHevcMinCu = 8;
inline constexpr int kMacroblock = 16;

// What a channel made of its pictures: the stream buffers in coding order, and the recs at the
// coded size with their POCs in the order the channel handed them out.
struct Made {
	std::vector<TBuffer *> streams;
	std::vector<Yuv> recs;
	std::vector<int32_t> pocs;
	uint32_t errors = 0;
};

// Runs on each finished picture's stream buffer and rec while the encoder still lives.
using Finish = std::function<void(AL_HEncoder, TBuffer *stream, const Yuv &rec)>;
// Runs before picture N is handed to the encoder.
using Before = std::function<void(AL_HEncoder, size_t n)>;

// The sections of STREAMS one after the other.
std::vector<uint8_t> gather(const std::vector<TBuffer *> &streams);

// The top-left WIDTH x HEIGHT of PICTURE.
Yuv crop(const Yuv &picture, int width, int height);

// ffmpeg decodes MADE's streams of CODEC (0 AVC, 1 HEVC) without an error, each picture equal to
// its rec cut to WIDTH x HEIGHT; nothing is checked where ffmpeg is missing.
void expect_decoded_as_recs(const Made &made, int codec, int width, int height);
// dec265 decodes MADE's HEVC streams with no WARNING line, each picture equal to its rec cut to
// WIDTH x HEIGHT; nothing is checked where dec265 is missing.
void expect_dec265_decoded_as_recs(const Made &made, int width, int height);

// A device whose encoder cores are mosaic cores.
plat::sim::ZvpuConfig mosaic_config();
// The codecs and entropy modes the mosaic core codes, and the multiple their pictures are coded
// at.
struct DecodableCodec {
	const char *name;
	uint32_t profile;
	int align;
};
inline constexpr DecodableCodec kDecodableCodecs[] = {
        {"HEVC", kHevcMain, kHevcMinCu},
        {"AVC CAVLC", kAvcBaseline, kMacroblock},
        {"AVC CABAC", kAvcMain, kMacroblock},
};

// The settings of a WIDTH x HEIGHT channel of PROFILE without the loop filter, which the core
// does not run; AVC baseline codes CAVLC, as the profile has it.
TEncSettings channel(uint32_t profile, int width, int height);
// Pictures 0 to COUNT - 1 of the smooth fixture.
std::vector<Yuv> smooth_pictures(int width, int height, int count);

class LibraryStreamRig : public testing::Test {
protected:
	explicit LibraryStreamRig(plat::sim::ZvpuConfig config = mosaic_config());
	~LibraryStreamRig() override;

	// Codes SOURCES one picture at a time on a channel of SETTINGS, each at its size rounded
	// up to ALIGN, and takes the recs the channel hands out after each picture and after the
	// flush, which empties its DPB. BEFORE runs before each picture is handed over, FINISH on
	// each finished picture before the encoder goes.
	Made make(TEncSettings settings, const std::vector<Yuv> &sources, int align,
	          const Finish &finish = {}, const Before &before = {});
	plat::sim::EncoderDevice &device() { return device_.device(); }
	TScheduler *scheduler() { return scheduler_; }

private:
	TBuffer *keep(TBuffer *buffer);
	TBuffer *stream_buffer(uint32_t bytes);
	TBuffer *source(const Yuv &yuv, int coded_width, int coded_height);
	// A source of that shape whose picture was coded, or a new one.
	TBuffer *source_buffer(const Yuv &yuv, int coded_width, int coded_height);
	static void on_source_released(TBuffer *buffer);

	CodecDevice device_;
	TIpCtrl *board_;
	TAllocator *dma_;
	TScheduler *scheduler_;
	std::vector<TBuffer *> buffers_;
	// The sources made, each filled again once the encoder lets it go: a channel of many
	// pictures holds only those in flight. The encoder's threads free them.
	struct Source {
		TBuffer *buffer;
		int width, height, coded_width, coded_height;
		bool free;
	};
	std::mutex sources_mutex_;
	std::vector<Source> sources_;
};

} // namespace alcodec_test
