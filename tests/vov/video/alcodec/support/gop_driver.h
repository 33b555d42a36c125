// Plays the channel manager's calls on a GOP manager: sources taken in order as the chosen
// picture needs them, requests applied when their source is taken, the end of the stream told
// when it is the next waiting source; then checks the decisions against the decoding rules.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "al_enc_request.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/gop_mngr.h"
#include "tests/vov/video/alcodec/support/dpb_script.h"

namespace alcodec::test {

struct CodedPicture {
	// As chosen, before a skip.
	TPictureInfoExt pict;
	TPictureRefs refs;
	TRefPicSet set;
	// Turned into a skipped picture (GOP slot 6) at its end.
	bool bSkipped = false;
};

struct GopRun {
	std::vector<CodedPicture> coded;
	uint8_t uNumRef = 0;
	// Why the run stopped early, empty when every source was coded.
	std::string error;
};

struct GopSetup {
	uint32_t uCodec = AL_CODEC_AVC;
	TGopParam gop{};
	uint32_t uNumSources = 0;
	// Request flags (0x1, 0x8, 0x80) and the 0x1 value, by the source they travel with.
	std::map<uint32_t, TEncRequestInfo> requests;
	// A parameter change travelling with a source.
	std::map<uint32_t, TGopParam> changes;
	// Asked once each picture has its references, as rate control is at its end: true turns it
	// into a skipped picture.
	std::function<bool(const TPictureInfoExt &)> skip;
};

// The default GOP parameters with these fields.
TGopParam gop_param(uint32_t eMode, uint16_t uGopLength, uint8_t uNumB,
                    uint32_t uFreqIDR = 0x7FFFFFFF);

GopRun run_gop(const GopSetup &setup);

// "I0 P3 B1 B2 ...": the type letter (an IDR picture is "D", a skipped one "S") and source order,
// in coding order.
std::string coding_order(const GopRun &run);

// The first broken rule, empty when none: each source coded once, the picture records as the
// channel expects them, and the decisions played through the DPB against the rule model.
std::string check_run(const GopSetup &setup, const GopRun &run);

} // namespace alcodec::test
