/*
 * Codes a short run of pictures with B pictures on the simulated device and compares what a
 * decoder shows with the recs the device wrote. The code method gathers sources, recs, stream and
 * per-picture predictions into one BCoded, which the checks then read. Predictions follow coding
 * order while decoded frames follow source order, so the POC helpers translate between the two.
 * Checks that need an outside tool return quietly when it did not run.
 */
#include "tests/vov/video/alcodec/lib_encode/b_gop_stream.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <string>

namespace alcodec_test {

plat::sim::ZvpuConfig b_gop_config(BFaults faults)
{
	plat::sim::ZvpuConfig config = mosaic_config();
	config.implied.rotate_b = faults.rotate;
	config.implied.swap_references = faults.swap;
	return config;
}

// The GOP length is one picture plus two groups of num_b B pictures and their anchor: 3 B pictures
// give 2 * 4 + 1 = 9. The checks inside don't stop the run, so callers must test the rec count
// before indexing.
BCoded BGopStreamRig::code(TEncSettings settings, const Gop &gop, int align)
{
	TGopParam &param = settings.tChParam[0].tGopParam;
	param.eMode = gop.mode;
	param.uNumB = gop.num_b;
	// A pyramid's GOP holds whole pyramids.
	param.uGopLength = uint16_t(2 * (gop.num_b + 1) + 1);
	BCoded coded;
	coded.sources = smooth_pictures(kGopWidth, kGopHeight, gop.pictures);
	// The device's list grows across calls, so its length beforehand marks where this run's
	// predictions begin.
	size_t jobs = device().predictions().size();
	coded.made = make(settings, coded.sources, align);
	EXPECT_EQ(coded.made.errors, 0u);
	EXPECT_EQ(coded.made.recs.size(), size_t(gop.pictures));
	EXPECT_THAT(device().violations(), testing::IsEmpty());
	std::vector<plat::sim::InterPredictions> all = device().predictions();
	coded.predictions.assign(all.begin() + std::ptrdiff_t(jobs), all.end());
	EXPECT_EQ(coded.predictions.size(), size_t(gop.pictures));
	coded.stream = gather(coded.made.streams);
	return coded;
}

void expect_b_pictures(const BCoded &coded, int codec, const Gop &gop)
{
	Probed probed = probe_ffprobe(coded.stream, codec);
	if (!probed.ran)
		return;
	EXPECT_EQ(probed.status, 0) << probed.json;
	size_t b_pictures = 0;
	// Stepping one character past each match lets the next search find the following picture
	// instead of the same one.
	for (size_t at = 0;
	     (at = probed.json.find("\"pict_type\": \"B\"", at)) != std::string::npos; at++)
		b_pictures++;
	EXPECT_EQ(b_pictures, size_t(gop.b_pictures)) << probed.json;
}

void expect_recs_in_source_order(const Decoded &decoded, const BCoded &coded)
{
	if (!decoded.ran)
		return;
	std::vector<Yuv> recs = recs_by_poc(coded.made, kGopWidth, kGopHeight);
	ASSERT_EQ(decoded.frames.size(), recs.size());
	for (size_t n = 0; n < recs.size(); n++) {
		EXPECT_TRUE(decoded.frames[n].bytes == recs[n].bytes) << "picture " << n;
		// Matching recs alone would miss POCs that are consistently wrong, since the recs are
		// sorted by them too. Each frame must therefore also be closer to its own source than to
		// any other.
		for (size_t m = 0; m < coded.sources.size(); m++) {
			if (m == n)
				continue;
			EXPECT_LT(sad(decoded.frames[n], coded.sources[n]),
			          sad(decoded.frames[n], coded.sources[m]))
			        << "picture " << n << " shown in place of " << m;
		}
	}
}

// Returns the number of predictions when no picture uses reference B, so callers must check the
// result before using it as an index.
size_t first_picture_using_reference_b(const BCoded &coded)
{
	auto uses_b = [](const plat::sim::InterPredictions &picture) {
		return picture.b + picture.both > 0;
	};
	return size_t(std::find_if(coded.predictions.begin(), coded.predictions.end(), uses_b) -
	              coded.predictions.begin());
}

void expect_diverges_at(const Decoded &decoded, const BCoded &coded,
                        const std::vector<size_t> &ranks, size_t first)
{
	if (!decoded.ran)
		return;
	std::vector<Yuv> recs = recs_by_poc(coded.made, kGopWidth, kGopHeight);
	ASSERT_EQ(decoded.frames.size(), recs.size());
	// Here n counts in coding order and ranks turns it into a source position. With first = 2,
	// pictures 0 and 1 must match and 2 must differ; later ones are left unchecked, as they may
	// predict from the wrong picture.
	for (size_t n = 0; n <= first; n++)
		EXPECT_EQ(decoded.frames[ranks[n]].bytes == recs[ranks[n]].bytes, n < first)
		        << "picture " << n << " in coding order";
}

uint64_t sad(const Yuv &a, const Yuv &b)
{
	uint64_t sum = 0;
	for (size_t i = 0; i < a.bytes.size(); i++)
		sum += uint64_t(std::abs(a.bytes[i] - b.bytes[i]));
	return sum;
}

// Sorts indices, not recs, so that pocs and recs stay paired.
std::vector<Yuv> recs_by_poc(const Made &made, int width, int height)
{
	std::vector<size_t> order(made.recs.size());
	std::iota(order.begin(), order.end(), 0);
	std::sort(order.begin(), order.end(),
	          [&](size_t a, size_t b) { return made.pocs[a] < made.pocs[b]; });
	std::vector<Yuv> recs;
	for (size_t n : order)
		recs.push_back(crop(made.recs[n], width, height));
	return recs;
}

// POCs 0, 6, 2, 4 give ranks 0, 3, 1, 2. Equal POCs would share a rank, so they must be distinct
// for the ranks to index frames.
std::vector<size_t> source_ranks_of(const std::vector<int64_t> &pocs)
{
	std::vector<int64_t> sorted = pocs;
	std::sort(sorted.begin(), sorted.end());
	std::vector<size_t> ranks;
	for (int64_t poc : pocs)
		ranks.push_back(size_t(std::lower_bound(sorted.begin(), sorted.end(), poc) -
		                       sorted.begin()));
	return ranks;
}

} // namespace alcodec_test
