// The rate control on the simulated encoder whose size model sees content: 300 pictures of a
// textured pan, a cut to a flat picture, one to noise and one back to the pan, coded by the whole
// library as a user's channel with the codec API's rate defaults. The bits of each second are held
// to the target, and a decoder's buffer, modelled here from the stream's own rate and initial
// delay, neither runs dry nor overflows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "src/vov/video/alcodec/lib_common/stream_meta.h"
#include "src/vov/video/alcodec/lib_encode/sections.h"
#include "tests/vov/video/alcodec/lib_encode/library_stream_rig.h"

namespace alcodec_test {
namespace {

constexpr uint32_t kRateCbr = 1;
constexpr uint32_t kRateVbr = 2;
constexpr int kRateFps = 25;
constexpr int kRatePictures = 300;
// The scenes start at these pictures: the pan, flat, noise, the pan again.
constexpr int kSceneCuts[] = {100, 175, 250};
// The initial removal delay and the CPB are given in ticks of this clock.
constexpr double kHrdTicksPerSecond = 90000;

// Luma 16-235 of a texture that has detail at every LCU size, shifted left by 2 samples a picture;
// SEED picks another texture.
uint8_t scene_texture(int x, int y, int seed)
{
	const uint32_t h = uint32_t(x / 4) * 73856093u ^ uint32_t(y / 4) * 19349663u ^
	                   uint32_t(seed) * 83492791u;
	return uint8_t(16 + (h >> 7) % 64 + (x * 3 + y * 5) % 96 + ((x / 32 + y / 32) % 2) * 48);
}

// Noise of 96 levels around mid-grey, new in every picture: dearer to code than the pan.
uint8_t scene_noise(int x, int y, int n)
{
	const uint32_t h =
	        (uint32_t(x) * 2654435761u) ^ (uint32_t(y) * 40503u) ^ (uint32_t(n) * 2246822519u);
	return uint8_t(80 + ((h ^ h >> 13) * 1274126177u >> 24) % 96);
}

Yuv scene_picture(int width, int height, int n)
{
	Yuv yuv(width, height);
	std::fill(yuv.bytes.begin(), yuv.bytes.end(), uint8_t(128));
	for (int y = 0; y < height; y++)
		for (int x = 0; x < width; x++) {
			uint8_t &luma = yuv.y(x, y);
			if (n < kSceneCuts[0])
				luma = scene_texture(x + 2 * n, y, 0);
			else if (n < kSceneCuts[1])
				luma = 96;
			else if (n < kSceneCuts[2])
				luma = scene_noise(x, y, n);
			else
				luma = scene_texture(x + 2 * n, y, 1);
		}
	return yuv;
}

// From PICTURE on the channel runs at TARGET (MAX) bit/s.
struct RateChange {
	int picture;
	uint32_t target;
	uint32_t max;
};

struct RateRow {
	const char *name;
	uint32_t profile;
	int width, height;
	uint8_t num_b;
	uint32_t mode;
	uint32_t target, max;
	std::vector<RateChange> changes;
};

void PrintTo(const RateRow &row, std::ostream *out)
{
	*out << row.name;
}

// clang-format off
const RateRow kRateRows[] = {
        {"HevcCbr4M", kHevcMain, 640, 480, 0, kRateCbr, 4000000, 4000000, {}},
        {"AvcCbr4M", kAvcMain, 640, 480, 0, kRateCbr, 4000000, 4000000, {}},
        {"AvcCbr700kTwoB", kAvcMain, 320, 240, 2, kRateCbr, 700000, 700000, {}},
        {"HevcCbr700kTwoB", kHevcMain, 320, 240, 2, kRateCbr, 700000, 700000, {}},
        {"HevcCbrChanges", kHevcMain, 640, 480, 0, kRateCbr, 4000000, 4000000, {{100, 1000000, 1000000}, {200, 2500000, 2500000}}},
        {"AvcCbrChanges", kAvcMain, 640, 480, 0, kRateCbr, 4000000, 4000000, {{100, 1000000, 1000000}, {200, 2500000, 2500000}}},
        {"HevcVbr2M", kHevcMain, 640, 480, 0, kRateVbr, 2000000, 3000000, {}},
        {"AvcVbr2M", kAvcMain, 640, 480, 0, kRateVbr, 2000000, 3000000, {}},
};
// clang-format on

// The bits of each coded picture, in coding order, headers and filler included.
uint64_t picture_bits(TBuffer *stream)
{
	auto *meta = reinterpret_cast<TStreamMetaData *>(
	        AL_Buffer_GetMetaData(stream, AL_META_TYPE_STREAM));
	uint64_t bytes = 0;
	for (int i = 0; meta && i < meta->uNumSection; i++)
		bytes += meta->pSections[i].uLength;
	return bytes * 8;
}

// The rate in force at picture N.
RateChange rate_at(const RateRow &row, int n)
{
	RateChange rate{0, row.target, row.max};
	for (const RateChange &change : row.changes)
		if (n >= change.picture)
			rate = change;
	return rate;
}

// The second after a change of ROW, whose window at FIRST the channel may still spend settling.
bool settling(const RateRow &row, int first)
{
	return std::any_of(row.changes.begin(), row.changes.end(), [&](const RateChange &c) {
		return first >= c.picture && first < c.picture + kRateFps;
	});
}

bool scene_cut_within(int first, int end)
{
	return std::any_of(std::begin(kSceneCuts), std::end(kSceneCuts),
	                   [&](int cut) { return cut >= first && cut < end; });
}

// A window of SECONDS from picture FIRST: the bits it took against the rate that held there.
struct RateWindow {
	int first;
	int seconds;
	double percent;
};

RateWindow rate_window(const std::vector<uint64_t> &bits, int first, int seconds, uint32_t rate)
{
	uint64_t sum = 0;
	for (int n = first; n < first + seconds * kRateFps; n++)
		sum += bits[size_t(n)];
	return {first, seconds, 100.0 * double(sum) / (double(rate) * seconds)};
}

std::string listed_windows(const std::vector<RateWindow> &windows)
{
	std::ostringstream out;
	out.precision(3);
	for (const RateWindow &w : windows)
		out << " " << w.first / kRateFps << "s:" << w.percent;
	return out.str();
}

// The decoder's buffer of SIZE bits, RATE bits coming in each second, from FULLNESS at the first
// removal; a picture is taken out whole at its removal time. A constant rate never stops the
// input, so a full buffer overflows; a variable one stops it.
struct CpbModel {
	double size;
	double fullness;
	bool constant;
	int underflows = 0;
	int overflows = 0;

	void remove(uint64_t bits, uint32_t rate)
	{
		if (double(bits) > fullness)
			underflows++;
		fullness -= double(bits);
		fullness += double(rate) / kRateFps;
		if (fullness > size) {
			overflows += constant;
			fullness = size;
		}
	}
};

class RateModelStreamTest : public LibraryStreamRig, public testing::WithParamInterface<RateRow> {
protected:
	RateModelStreamTest() : LibraryStreamRig(content_mosaic()) {}

	static plat::sim::ZvpuConfig content_mosaic()
	{
		plat::sim::ZvpuConfig config = mosaic_config();
		config.size_model = {.enabled = true, .content = true};
		return config;
	}

	// The bits of each picture of ROW's channel, set up as the codec API sets a channel up.
	std::vector<uint64_t> code(const RateRow &row, TRCParam &rc)
	{
		TEncSettings settings = channel(row.profile, row.width, row.height);
		const AL_CodecParam user = small_param(row.profile, row.width, row.height);
		settings.tChParam[0].tRCParam = user.tEncSettings.tChParam[0].tRCParam;
		settings.tChParam[0].tGopParam.uNumB = row.num_b;
		settings.eEnableFillerData = AL_FILLER_ENC;
		rc = settings.tChParam[0].tRCParam;
		rc.eRCMode = row.mode;
		rc.uTargetBitRate = row.target;
		rc.uMaxBitRate = row.max;
		settings.tChParam[0].tRCParam = rc;
		std::vector<Yuv> sources;
		for (int n = 0; n < kRatePictures; n++)
			sources.push_back(scene_picture(row.width, row.height, n));
		std::vector<uint64_t> bits;
		const int align = row.profile == kHevcMain ? kHevcMinCu : kMacroblock;
		Made made = make(
		        settings, sources, align,
		        [&](AL_HEncoder, TBuffer *stream, const Yuv &) {
			        bits.push_back(picture_bits(stream));
		        },
		        [&](AL_HEncoder encoder, size_t n) {
			        for (const RateChange &change : row.changes) {
				        if (change.picture == int(n)) {
					        EXPECT_TRUE(AL_Encoder_SetBitRate(
					                encoder, change.target, change.max));
				        }
			        }
		        });
		EXPECT_EQ(made.errors, 0u);
		return bits;
	}
};

TEST_P(RateModelStreamTest, HoldsItsRateAndTheDecodersBuffer)
{
	const RateRow &row = GetParam();
	TRCParam rc{};
	const std::vector<uint64_t> bits = code(row, rc);
	ASSERT_EQ(bits.size(), size_t(kRatePictures));

	// Every second's window, and every 2-s window, against the rate there.
	std::vector<RateWindow> seconds;
	std::vector<RateWindow> pairs;
	for (int first = 0; first < kRatePictures; first += kRateFps)
		seconds.push_back(rate_window(bits, first, 1, rate_at(row, first).target));
	for (int first = 0; first + 2 * kRateFps <= kRatePictures; first += 2 * kRateFps)
		pairs.push_back(rate_window(bits, first, 2, rate_at(row, first).target));
	SCOPED_TRACE("1-s windows:" + listed_windows(seconds) +
	             "\n2-s windows:" + listed_windows(pairs));

	if (row.mode == kRateCbr) {
		for (const RateWindow &w : seconds) {
			if (!settling(row, w.first)) {
				EXPECT_NEAR(w.percent, 100, 10)
				        << "1-s window at " << w.first / kRateFps;
			}
		}
		for (const RateWindow &w : pairs) {
			if (w.first > 0 && row.changes.empty()) {
				EXPECT_NEAR(w.percent, 100,
				            scene_cut_within(w.first, w.first + 2 * kRateFps) ? 10
				                                                              : 5)
				        << "2-s window at " << w.first / kRateFps;
			}
		}
	} else {
		EXPECT_LE(rate_window(bits, 0, kRatePictures / kRateFps, row.target).percent, 100);
		for (const RateWindow &w : seconds)
			EXPECT_LE(w.percent * row.target, 100.0 * row.max)
			        << "1-s window at " << w.first / kRateFps;
	}

	const double delay = rc.uInitialRemDelay / kHrdTicksPerSecond;
	const double buffer = rc.uCPBSize / kHrdTicksPerSecond;
	CpbModel cpb{buffer * row.max, delay * row.max, row.mode == kRateCbr};
	for (int n = 0; n < kRatePictures; n++) {
		const RateChange rate = rate_at(row, n);
		// A new rate sizes the buffer from then on; what no longer fits is not the
		// stream's.
		cpb.size = buffer * rate.max;
		cpb.fullness = std::min(cpb.fullness, cpb.size);
		cpb.remove(bits[size_t(n)], rate.max);
	}
	EXPECT_EQ(cpb.underflows, 0);
	EXPECT_EQ(cpb.overflows, 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, RateModelStreamTest, testing::ValuesIn(kRateRows),
                         [](const testing::TestParamInfo<RateRow> &info) {
	                         return std::string(info.param.name);
                         });

} // namespace
} // namespace alcodec_test
