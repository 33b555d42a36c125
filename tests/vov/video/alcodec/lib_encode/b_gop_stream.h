// What the B-picture stream tests of both codecs share: the GOPs they code, the core's fault knobs,
// and the ways they put the library's recs and the decoder's pictures in source order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/sim/zvpu/encoder_device.h"
#include "tests/vov/video/alcodec/lib_encode/library_stream_rig.h"

namespace alcodec_test {

inline constexpr int kGopWidth = 192;
inline constexpr int kGopHeight = 128;
inline constexpr uint32_t kGopDefault = 2;
inline constexpr uint32_t kGopPyramid = 4;

// A GOP of NUM_B B pictures between references, coded over PICTURES pictures.
struct Gop {
	const char *name;
	uint32_t mode;
	uint8_t num_b;
	int pictures;
	int b_pictures;
};

// Knobs of the mosaic core that make B pictures show what they test.
struct BFaults {
	// Blocks take L0, L1 and both in turn, so each occurs.
	bool rotate = false;
	// The core reads each reference where the words put the other.
	bool swap = false;
};

plat::sim::ZvpuConfig b_gop_config(BFaults faults);

// A channel's pictures of a GOP, the stream, and what the core chose for each picture.
struct BCoded {
	std::vector<Yuv> sources;
	Made made;
	std::vector<uint8_t> stream;
	std::vector<plat::sim::InterPredictions> predictions;
};

// A library channel coding GOPs with B pictures on mosaic cores set with FAULTS.
class BGopStreamRig : public LibraryStreamRig {
protected:
	explicit BGopStreamRig(BFaults faults) : LibraryStreamRig(b_gop_config(faults)) {}

	// Codes GOP's pictures of the smooth fixture on a kGopWidth x kGopHeight channel of
	// SETTINGS (its GOP set here), each at its size rounded up to ALIGN.
	BCoded code(TEncSettings settings, const Gop &gop, int align);
};

// ffprobe, where present, finds GOP's B pictures in CODED's stream of CODEC.
void expect_b_pictures(const BCoded &coded, int codec, const Gop &gop);

// DECODED, where its decoder ran, holds CODED's recs in source order, and each of its pictures
// is nearer its own source than any other.
void expect_recs_in_source_order(const Decoded &decoded, const BCoded &coded);

// The first picture of CODED in coding order that predicts from reference B.
size_t first_picture_using_reference_b(const BCoded &coded);

// DECODED, where its decoder ran, equals CODED's recs at every picture coded before FIRST and not
// at FIRST; RANKS give each picture's place in source order, in coding order.
void expect_diverges_at(const Decoded &decoded, const BCoded &coded,
                        const std::vector<size_t> &ranks, size_t first);

uint64_t sad(const Yuv &a, const Yuv &b);

// The recs of MADE, cropped to WIDTH x HEIGHT, in order of their POCs.
std::vector<Yuv> recs_by_poc(const Made &made, int width, int height);

// Where each of POCS (in coding order) stands in source order.
std::vector<size_t> source_ranks_of(const std::vector<int64_t> &pocs);

} // namespace alcodec_test
