// The project's own plug-ins measured on signals: the high-pass filter's response against the
// theory and a double-precision reference, and the gain control's levels.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "src/vov/audio/audio_plugin_api.h"

namespace {

const int16_t kCoefficients8000[5] = {3798, -7596, 3798, 7807, -3733};
const int16_t kCoefficientsOther[5] = {3665, -7330, 3665, 7285, -3280};

// A loaded plug-in library for the test's lifetime.
class Plugin {
public:
	explicit Plugin(const char *path) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
	~Plugin()
	{
		if (handle_)
			dlclose(handle_);
	}
	template <class Fn>
	Fn symbol(const char *name) const
	{
		return reinterpret_cast<Fn>(dlsym(handle_, name));
	}
	bool loaded() const { return handle_ != nullptr; }

private:
	void *handle_;
};

std::vector<int16_t> sine(double frequency, int rate, double amplitude, double seconds)
{
	std::vector<int16_t> samples(static_cast<size_t>(rate * seconds));
	for (size_t i = 0; i < samples.size(); i++)
		samples[i] = static_cast<int16_t>(std::lround(
		        amplitude * std::sin(2 * std::numbers::pi * frequency * i / rate)));
	return samples;
}

double rms(const std::vector<int16_t> &samples, size_t from)
{
	double sum = 0;
	for (size_t i = from; i < samples.size(); i++)
		sum += static_cast<double>(samples[i]) * samples[i];
	return std::sqrt(sum / static_cast<double>(samples.size() - from));
}

class HighPassFilter : public testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_TRUE(plugin_.loaded());
		create_ = plugin_.symbol<HpfCreateFn>("audio_process_hpf_create");
		process_ = plugin_.symbol<HpfProcessFn>("audio_process_hpf_process");
		ASSERT_TRUE(create_ && process_);
	}

	// Filters SAMPLES in place in calls of the given sizes, repeated.
	void filter(std::vector<int16_t> &samples, const int16_t *coefficients,
	            std::vector<int> call_sizes = {80})
	{
		HpfState state{};
		state.coeffs = coefficients;
		std::fill(std::begin(state.x), std::end(state.x), 1234);
		std::fill(std::begin(state.y), std::end(state.y), 4321);
		ASSERT_EQ(create_(state.x, state.y, 0, 0, 2, 4), 0);
		size_t at = 0;
		for (size_t call = 0; at < samples.size(); call++) {
			int size = std::min<int>(call_sizes[call % call_sizes.size()],
			                         static_cast<int>(samples.size() - at));
			ASSERT_EQ(process_(&state, samples.data() + at, size), 0);
			at += static_cast<size_t>(size);
		}
	}

	Plugin plugin_{ZERCAM_HPF_PLUGIN};
	HpfCreateFn create_ = nullptr;
	HpfProcessFn process_ = nullptr;
};

struct ResponseCase {
	int rate;
	const int16_t *coefficients;
	double gain_db; // at 1 kHz
	double tolerance_db;
};

class HighPassResponse : public HighPassFilter, public testing::WithParamInterface<ResponseCase> {};

// At 32 and 48 kHz the shared coefficient set's corner moves up with the rate, so 1 kHz is
// attenuated by about 1.5 and 4.9 dB.
TEST_P(HighPassResponse, PassesOneKilohertzAsTheCoefficientsPrescribe)
{
	const auto &c = GetParam();
	auto input = sine(1000, c.rate, 10000, 1.0);
	auto output = input;
	filter(output, c.coefficients);
	size_t settled = static_cast<size_t>(c.rate / 10);
	double gain_db = 20 * std::log10(rms(output, settled) / rms(input, settled));
	EXPECT_NEAR(gain_db, c.gain_db, c.tolerance_db);
}

INSTANTIATE_TEST_SUITE_P(Rates, HighPassResponse,
                         testing::Values(ResponseCase{8000, kCoefficients8000, 0.0, 0.5},
                                         ResponseCase{16000, kCoefficientsOther, 0.0, 0.5},
                                         ResponseCase{32000, kCoefficientsOther, -1.5, 0.2},
                                         ResponseCase{48000, kCoefficientsOther, -4.9, 0.2}),
                         [](const auto &info) { return std::to_string(info.param.rate); });

// The corner of the 8-kHz set: 100 Hz is 1.73 dB down, as its coefficients prescribe (another
// set, or a plain gain, misses it).
TEST_F(HighPassFilter, Attenuates100HzAt8kHzBy1point73dB)
{
	auto input = sine(100, 8000, 10000, 2.0);
	auto output = input;
	filter(output, kCoefficients8000);
	double gain_db = 20 * std::log10(rms(output, 8000) / rms(input, 8000));
	EXPECT_NEAR(gain_db, -1.73, 0.02);
}

TEST_F(HighPassFilter, RemovesDirectCurrent)
{
	for (const int16_t *coefficients : {kCoefficients8000, kCoefficientsOther}) {
		std::vector<int16_t> samples(16000, 12000);
		filter(samples, coefficients);
		for (size_t i = samples.size() - 1000; i < samples.size(); i++)
			ASSERT_LE(std::abs(samples[i]), 1) << i;
	}
}

// The same filter in double precision: same coefficients, same int16 saturation of the output,
// the unsaturated output fed back.
std::vector<int16_t> reference(const std::vector<int16_t> &input, const int16_t *c)
{
	std::vector<int16_t> output(input.size());
	double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
	for (size_t i = 0; i < input.size(); i++) {
		double y = (c[0] * static_cast<double>(input[i]) + c[1] * x1 + c[2] * x2 +
		            c[3] * y1 + c[4] * y2) /
		           4096.0;
		output[i] = static_cast<int16_t>(std::clamp(std::round(y), -32768.0, 32767.0));
		x2 = x1;
		x1 = input[i];
		y2 = y1;
		y1 = y;
	}
	return output;
}

TEST_F(HighPassFilter, MatchesADoublePrecisionReferenceWithinOneStep)
{
	std::vector<int16_t> input(48000);
	uint32_t seed = 12345;
	for (size_t i = 0; i < input.size(); i++) {
		seed = seed * 1664525u + 1013904223u;
		// Noise with bursts at full scale, so that saturation is exercised.
		int span = (i / 4000) % 3 == 2 ? 65536 : 8192;
		input[i] = static_cast<int16_t>(static_cast<int>(seed >> 16) % span - span / 2);
	}
	for (const int16_t *coefficients : {kCoefficients8000, kCoefficientsOther}) {
		auto output = input;
		// Calls of uneven sizes: the state carries over between calls.
		filter(output, coefficients, {80, 81, 4, 1, 160});
		auto expected = reference(input, coefficients);
		int worst = 0;
		for (size_t i = 0; i < input.size(); i++)
			worst = std::max(worst, std::abs(output[i] - expected[i]));
		EXPECT_LE(worst, 1);
	}
}

class GainControl : public testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_TRUE(plugin_.loaded());
		auto create = plugin_.symbol<AgcCreateFn>("audio_process_agc_create");
		set_config_ = plugin_.symbol<AgcSetConfigFn>("audio_process_agc_set_config");
		process_ = plugin_.symbol<AgcProcessFn>("audio_process_agc_process");
		free_ = plugin_.symbol<AgcFreeFn>("audio_process_agc_free");
		ASSERT_TRUE(create && set_config_ && process_ && free_);
		agc_ = create();
		ASSERT_NE(agc_, nullptr);
	}
	void TearDown() override { free_(agc_); }

	// Runs SAMPLES through the control in place, 160 at a time; true if any block saturated.
	bool run(std::vector<int16_t> &samples)
	{
		bool saturated = false;
		for (size_t at = 0; at < samples.size(); at += 160) {
			const int16_t *in = samples.data() + at;
			int16_t *out = samples.data() + at;
			int32_t level = 0;
			uint8_t warning = 0;
			EXPECT_EQ(process_(agc_, &in, 1, 160, &out, 127, &level, 0, &warning), 0);
			EXPECT_EQ(level, 127);
			saturated |= warning != 0;
		}
		return saturated;
	}

	Plugin plugin_{ZERCAM_AGC_PLUGIN};
	AgcSetConfigFn set_config_ = nullptr;
	AgcProcessFn process_ = nullptr;
	AgcFreeFn free_ = nullptr;
	void *agc_ = nullptr;
};

TEST_F(GainControl, RaisesAQuietToneByItsCompressionGain)
{
	ASSERT_EQ(set_config_(agc_, 0, 255, 2, 16000, AgcConfig{3, 9, 1}), 0);
	auto samples = sine(440, 16000, 1036, 2.0); // -30 dBFS
	auto input = samples;
	run(samples);
	double gain_db = 20 * std::log10(rms(samples, 16000) / rms(input, 16000));
	EXPECT_NEAR(gain_db, 9.0, 0.2);
}

TEST_F(GainControl, NeverClipsALoudTone)
{
	ASSERT_EQ(set_config_(agc_, 0, 255, 2, 16000, AgcConfig{3, 9, 1}), 0);
	auto samples = sine(440, 16000, 32767, 2.0);
	run(samples);
	int16_t peak = 0;
	for (int16_t s : samples)
		peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(s)));
	// The target, 3 dB below full scale.
	EXPECT_LE(peak, 23198);
	EXPECT_GT(peak, 22000);
}

// Noise of a level in dBFS (RMS), uniform so that its peak is sqrt(3) times its RMS.
std::vector<int16_t> noise(double dbfs, size_t count, uint32_t seed)
{
	double amplitude = 32767 * std::pow(10.0, dbfs / 20) * std::sqrt(3.0);
	std::vector<int16_t> samples(count);
	for (auto &sample : samples) {
		seed = seed * 1664525u + 1013904223u;
		double unit = static_cast<double>(seed >> 8) / (1 << 24) * 2 - 1;
		sample = static_cast<int16_t>(std::lround(amplitude * unit));
	}
	return samples;
}

double gain_db(const std::vector<int16_t> &out, const std::vector<int16_t> &in, size_t from,
               size_t to)
{
	auto part = [&](const std::vector<int16_t> &v) {
		return std::vector<int16_t>(v.begin() + static_cast<long>(from),
		                            v.begin() + static_cast<long>(to));
	};
	return 20 * std::log10(rms(part(out), 0) / rms(part(in), 0));
}

// After a loud passage has pulled the gain down to the target, a quiet one brings it back up by
// 0.5 dB per 10-ms block.
TEST_F(GainControl, ReleasesByHalfADecibelPerBlock)
{
	ASSERT_EQ(set_config_(agc_, 0, 255, 2, 16000, AgcConfig{3, 9, 1}), 0);
	auto loud = sine(400, 16000, 32767, 0.5);
	auto quiet = sine(400, 16000, 1036, 0.5);
	auto input = loud;
	input.insert(input.end(), quiet.begin(), quiet.end());
	auto output = input;
	run(output);
	size_t first = loud.size();
	double previous = gain_db(output, input, first - 160, first);
	EXPECT_NEAR(previous, -3.0, 0.05);
	for (size_t block = 0; block < 20; block++) {
		size_t at = first + block * 160;
		double gain = gain_db(output, input, at, at + 160);
		EXPECT_NEAR(gain - previous, 0.5, 0.02) << block;
		previous = gain;
	}
}

struct GateCase {
	const char *name;
	std::vector<int16_t> passage;
	double held_db; // the gain the passage leaves, held through the noise after it
};

// Noise below -60 dBFS (peak) holds the gain a louder passage left: +9 dB after a -40 dBFS
// passage, -3 dB after a full-scale one, where a control without the gate would rise to +9 dB on
// the -65 dBFS noise.
TEST_F(GainControl, HoldsTheGainThroughNoiseBelowTheGate)
{
	const GateCase cases[] = {
	        {"quiet passage", noise(-40, 16000, 1), 9.0},
	        {"full-scale passage", sine(400, 16000, 32767, 1.0), -3.0},
	};
	for (const auto &c : cases) {
		ASSERT_EQ(set_config_(agc_, 0, 255, 2, 16000, AgcConfig{3, 9, 1}), 0);
		auto floor = noise(-65, 16000, 2);
		auto input = c.passage;
		input.insert(input.end(), floor.begin(), floor.end());
		auto output = input;
		run(output);
		size_t end = c.passage.size();
		EXPECT_NEAR(gain_db(output, input, end - 4000, end), c.held_db, 0.05) << c.name;
		EXPECT_NEAR(gain_db(output, input, end, input.size()), c.held_db, 0.05) << c.name;
	}
}

TEST_F(GainControl, RefusesConfigurationsItCannotHonour)
{
	EXPECT_EQ(set_config_(agc_, 0, 255, 2, 44100, AgcConfig{3, 9, 1}), -1);
	EXPECT_EQ(set_config_(agc_, 0, 255, 2, 16000, AgcConfig{40, 9, 1}), -1);
	EXPECT_EQ(set_config_(agc_, 255, 0, 2, 16000, AgcConfig{3, 9, 1}), -1);
	EXPECT_EQ(set_config_(nullptr, 0, 255, 2, 16000, AgcConfig{3, 9, 1}), -1);
	const int16_t *in = nullptr;
	int16_t *out = nullptr;
	EXPECT_EQ(process_(agc_, &in, 1, 160, &out, 127, nullptr, 0, nullptr), -1);
}

} // namespace
