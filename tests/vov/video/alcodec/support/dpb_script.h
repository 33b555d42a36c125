// Scripted GOPs played through the decoded-picture buffer in the channel manager's order, each
// picture checked against the rule model of the standard.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "src/vov/video/alcodec/lib_buf_mngt/dpb.h"

namespace alcodec::test {

constexpr int32_t kNoRef = -1;

struct ScriptPicture {
	int32_t eType;
	int32_t iPOC;
	bool bRef = true;
	bool bIdr = false;
	bool bLongTerm = false;
	int32_t iL0 = kNoRef; // wanted L0 reference
	int32_t iL1 = kNoRef; // wanted L1 reference, or a P picture's second one
};

struct Script {
	std::string name;
	int32_t eCodec;
	std::vector<ScriptPicture> pictures;
	int iLog2MaxFrameNum = 8;
	int iLog2MaxPocLsb = 10;
};

// What the GOP manager decides for each picture: its record, the wanted references (TPictureRefs
// entries) and the reference set.
struct PlannedPicture {
	TPictureInfo pict;
	TRefPicEntry wanted[AL_REF_NUM_ENTRIES];
	TRefPicSet set;
};

std::vector<PlannedPicture> plan(const Script &script);

enum class Mutation { kNone, kSwapWantedPocs };

// The first difference between the encoder and the model, empty when they agree throughout.
// The DPB holds IEXTRABUFFERS buffers more than its references need.
std::string play(const Script &script, Mutation mutation = Mutation::kNone, int iExtraBuffers = 8);
// The same with a GOP manager's decisions in place of the script's own, in a DPB of IMAXREF
// references.
std::string play(const Script &script, const std::vector<PlannedPicture> &plans, int iMaxRef,
                 int iExtraBuffers = 8);

// A contract-keeping script drawn from SEED: segments of IPPP, IBBP and pyramids, each from an
// IDR, with P pictures that take an older reference as their second one.
Script random_script(uint32_t uSeed);

// Generators, in coding order. POCs count in steps of 2.
std::vector<ScriptPicture> ippp(int iCount, bool bTwoRefs);
std::vector<ScriptPicture> ibbp(int iCount, int iNumB);
// iNumB = 3, 7 or 15: every B but the last level is a reference.
std::vector<ScriptPicture> pyramid(int iGops, int iNumB);

} // namespace alcodec::test
