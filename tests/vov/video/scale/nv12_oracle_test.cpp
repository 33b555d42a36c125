// Both scaling entries, box4 and ring8 against the numpy model of nv12_scale_ref.py, byte for
// byte over whole destinations, each buffer ending at an inaccessible page. CTest runs the model
// first as a fixture; run on its own, the test runs the model itself. The host builds this file
// once per vector backend; each build's suite is named after it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/vov/video/scale/nv12_scale.h"
#include "tests/support/guarded_buffer.h"

#define NV12_SUITE_(backend, name) Nv12##name##backend
#define NV12_SUITE(backend, name) NV12_SUITE_(backend, name)
#define Nv12OracleTest NV12_SUITE(NV12_BACKEND, OracleTest)

namespace {

constexpr uint8_t kCanary = 0xCD;

struct OracleCase {
	std::string entry;
	std::string name;
	int a[8];
	int result;
};

std::vector<uint8_t> read_file(const std::filesystem::path &path)
{
	std::ifstream in(path, std::ios::binary);
	return {std::istreambuf_iterator<char>(in), {}};
}

// The model's cases, written by the CTest fixture or, when it has not run, by the model now.
std::vector<OracleCase> oracle_cases(std::filesystem::path &dir)
{
	dir = NV12_ORACLE_DIR;
	if (!std::filesystem::exists(dir / "cases.txt")) {
		std::string command = std::string(NV12_ORACLE_PYTHON) + " " + NV12_ORACLE_SCRIPT +
		                      " " + dir.string();
		if (std::system(command.c_str()) != 0)
			return {};
	}
	std::vector<OracleCase> cases;
	std::ifstream manifest(dir / "cases.txt");
	std::string line;
	while (std::getline(manifest, line)) {
		std::istringstream fields(line);
		OracleCase c;
		fields >> c.entry >> c.name;
		for (int &value : c.a)
			fields >> value;
		fields >> c.result;
		cases.push_back(c);
	}
	return cases;
}

// A copy of BYTES ending at a guard page.
struct Guarded {
	explicit Guarded(const std::vector<uint8_t> &bytes) : buffer(bytes.size())
	{
		std::memcpy(buffer.data(), bytes.data(), bytes.size());
	}
	GuardedBuffer buffer;
};

std::vector<uint8_t> run_scale(const OracleCase &c, const std::vector<uint8_t> &src, int &result)
{
	auto [srcW, srcH, dstW, dstH, crop, offset, cropW, cropH] = c.a;
	Guarded source(src);
	GuardedBuffer dst(size_t(dstW) * size_t(dstH) + size_t(dstW) * size_t(dstH / 2));
	std::memset(dst.data(), kCanary, dst.size());
	GuardedBuffer work(vov::video::nv12_scale_work_bytes(dstW, dstH));
	auto entry = c.entry == "scale" ? vov::video::nv12_scale : vov::video::nv12_scale_vez;
	result = entry(source.buffer.data(), dst.data(), srcW, srcH, dstW, dstH, uint8_t(crop),
	               offset, cropW, cropH, 4, work.data());
	return {dst.data(), dst.data() + dst.size()};
}

std::vector<uint8_t> run_downscale(const OracleCase &c, const std::vector<uint8_t> &src,
                                   int &result)
{
	auto [stride, height, dstW, dstH, xStep, yStep, pad, unused] = c.a;
	(void)unused;
	size_t luma = size_t(stride) * size_t(height);
	Guarded srcY({src.begin(), src.begin() + long(luma)});
	Guarded srcUV({src.begin() + long(luma), src.end()});
	size_t rows = size_t(dstH + 15) / 16 * 16;
	GuardedBuffer dstY(size_t(dstW) * rows);
	GuardedBuffer dstUV(size_t(dstW) * (rows / 2));
	std::memset(dstY.data(), kCanary, dstY.size());
	std::memset(dstUV.data(), kCanary, dstUV.size());
	auto entry = c.entry == "box4" ? vov::video::nv12_downscale_box4
	                               : vov::video::nv12_downscale_ring8;
	result = entry(srcY.buffer.data(), dstY.data(), srcUV.buffer.data(), dstUV.data(),
	               uint16_t(stride), uint16_t(height), uint16_t(dstW), uint16_t(dstH),
	               uint8_t(xStep), uint8_t(yStep), uint8_t(pad));
	std::vector<uint8_t> out(dstY.data(), dstY.data() + dstY.size());
	out.insert(out.end(), dstUV.data(), dstUV.data() + dstUV.size());
	return out;
}

TEST(Nv12OracleTest, EveryEntryGivesTheModelsBytes)
{
	std::filesystem::path dir;
	auto cases = oracle_cases(dir);
	ASSERT_FALSE(cases.empty()) << "the model wrote no cases into " << dir;
	for (const auto &c : cases) {
		SCOPED_TRACE(c.entry + " " + c.name);
		auto src = read_file(dir / (c.name + ".src"));
		auto expected = read_file(dir / (c.name + "." + c.entry + ".dst"));
		int result = 1;
		bool scaler = c.entry == "scale" || c.entry == "vez";
		auto got = scaler ? run_scale(c, src, result) : run_downscale(c, src, result);
		EXPECT_EQ(result, c.result);
		ASSERT_EQ(got.size(), expected.size());
		size_t first = 0;
		while (first < got.size() && got[first] == expected[first])
			first++;
		EXPECT_EQ(first, got.size()) << "first differing byte " << first << ": "
		                             << int(got[first]) << " for " << int(expected[first]);
	}
}

} // namespace
