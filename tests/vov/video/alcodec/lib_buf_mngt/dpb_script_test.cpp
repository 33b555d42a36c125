/*
 * Plays whole picture sequences through the DPB for AVC and HEVC and compares the result with a
 * decoder model. Each script lists pictures with their POCs and wanted references; play runs it
 * and returns an empty string on success or a description of the first failure. The fixed scripts
 * cover known GOP shapes and counter wraps, and seeded random scripts cover the rest. One test
 * corrupts the wanted references on purpose to show that play does notice errors.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "src/vov/video/alcodec/lib_buf_mngt/dpb.h"
#include "tests/vov/video/alcodec/support/dpb_script.h"

namespace alcodec::test {
namespace {

constexpr int32_t I = AL_PICT_TYPE_I;
constexpr int32_t P = AL_PICT_TYPE_P;

// POCs run from 0 to 22 in steps of 2. The second reference is the long-term IDR up to POC 12,
// which then becomes the long-term picture itself and serves the later ones. POC 12 still refers
// to POC 0, because the replacement happens when it is stored.
std::vector<ScriptPicture> long_term_script()
{
	std::vector<ScriptPicture> s{{I, 0, true, true, true}};
	for (int i = 1; i < 12; i++) {
		ScriptPicture p{P, 2 * i};
		p.iL0 = 2 * (i - 1);
		p.iL1 = i <= 6 ? 0 : 12;
		p.bLongTerm = i == 6;
		s.push_back(p);
	}
	return s;
}

// Every P keeps the IDR as its second reference, so the window loses a picture that is not its
// oldest.
std::vector<ScriptPicture> golden_script()
{
	std::vector<ScriptPicture> s{{I, 0, true, true}};
	for (int i = 1; i < 10; i++) {
		ScriptPicture p{P, 2 * i};
		p.iL0 = 2 * (i - 1);
		p.iL1 = 0;
		s.push_back(p);
	}
	return s;
}

// The second half restarts at an IDR, so POCs repeat and the old pictures must be gone before they
// can be confused with the new ones.
std::vector<ScriptPicture> mid_stream_idr()
{
	std::vector<ScriptPicture> s = ibbp(10, 2);
	std::vector<ScriptPicture> second = ibbp(10, 2);
	s.insert(s.end(), second.begin(), second.end());
	return s;
}

// The last two scripts overrun their counters: 40 pictures against 16 values of a 4-bit frame_num,
// and 600 pictures against 256 values of an 8-bit POC LSB.
std::vector<Script> scripts(int32_t eCodec)
{
	std::vector<Script> all = {
	        {"IPPP sliding window", eCodec, ippp(30, true)},
	        {"IBBP", eCodec, ibbp(31, 2)},
	        {"pyramid 3", eCodec, pyramid(4, 3)},
	        {"pyramid 7", eCodec, pyramid(3, 7)},
	        {"pyramid 15", eCodec, pyramid(2, 15)},
	        {"long-term IDR and its replacement", eCodec, long_term_script()},
	        {"removal of a picture that is not the oldest", eCodec, golden_script()},
	        {"mid-stream IDR", eCodec, mid_stream_idr()},
	        {"4-bit frame_num", eCodec, ippp(40, true), 4},
	        {"POC LSB wrap", eCodec, ippp(600, false), 8, 8},
	};
	return all;
}

TEST(DpbScript, AvcGopsDecodeAsTheStandardSays)
{
	for (const Script &script : scripts(AL_DPB_CODEC_AVC))
		EXPECT_EQ(play(script), "") << script.name;
}

TEST(DpbScript, HevcGopsDecodeAsTheStandardSays)
{
	for (const Script &script : scripts(AL_DPB_CODEC_HEVC))
		EXPECT_EQ(play(script), "") << script.name;
}

TEST(DpbScript, SwappedWantedPocsAreCaught)
{
	for (int32_t eCodec : {AL_DPB_CODEC_AVC, AL_DPB_CODEC_HEVC}) {
		Script script{"IBBP", eCodec, ibbp(10, 2)};
		EXPECT_NE(play(script, Mutation::kSwapWantedPocs), "");
	}
}

// Random scripts with every buffer count from the least the references need: the invariants hold
// after every call, every id comes back, and the decoder agrees throughout.
TEST(DpbScript, RandomContractKeepingScripts)
{
	const char *env = std::getenv("ZERCAM_DPB_RANDOM_SCRIPTS");
	// Text that is not a number parses as 0, which runs no script at all.
	uint32_t uCount = env ? uint32_t(std::strtoul(env, nullptr, 10)) : 10000;
	for (uint32_t uSeed = 0; uSeed < uCount; uSeed++) {
		Script script = random_script(uSeed);
		// The seed also picks 0 to 8 buffers beyond the minimum, so a failing seed reproduces the
		// buffer count as well.
		int iExtra = int(uSeed % 9);
		std::string failure = play(script, Mutation::kNone, iExtra);
		ASSERT_EQ(failure, "") << "extra buffers " << iExtra;
	}
}

} // namespace
} // namespace alcodec::test
