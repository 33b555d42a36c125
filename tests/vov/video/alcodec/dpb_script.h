// Scripted GOPs played through the decoded-picture buffer in the channel manager's order, each
// picture checked against the rule model of the standard.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

enum class Mutation { kNone, kSwapWantedPocs };

// The first difference between the encoder and the model, empty when they agree throughout.
std::string play(const Script &script, Mutation mutation = Mutation::kNone);

// Generators, in coding order. POCs count in steps of 2.
std::vector<ScriptPicture> ippp(int iCount, bool bTwoRefs);
std::vector<ScriptPicture> ibbp(int iCount, int iNumB);
// iNumB = 3, 7 or 15: every B but the last level is a reference.
std::vector<ScriptPicture> pyramid(int iGops, int iNumB);

} // namespace alcodec::test
