// Command blocks of any content: the unpackers read them without undefined behaviour, and what
// they read packs back to words that read the same again.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "src/vov/video/alcodec/lib_scheduler_enc/enc_slice_param.h"

namespace {

template <typename Record, typename Unpack, typename Pack>
void round_trip(const uint32_t *block, Unpack unpack, Pack pack)
{
	Record first;
	std::memset(&first, 0, sizeof(first));
	unpack(block, &first);
	uint32_t again[AL_CMD_BLOCK_WORDS];
	std::memcpy(again, block, sizeof(again));
	pack(&first, again);
	Record second = first;
	unpack(again, &second);
	if (std::memcmp(&first, &second, sizeof(first)) != 0)
		std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	uint32_t block[AL_CMD_BLOCK_WORDS] = {};
	std::memcpy(block, data, size < sizeof(block) ? size : sizeof(block));
	round_trip<TSliceParam>(block, CmdRegsEnc1ToSliceParam,
	                        [](const TSliceParam *sp, uint32_t *words) {
		                        SliceParamToCmdRegsEnc1(sp, words, nullptr);
	                        });
	round_trip<TSliceParam>(block, CmdRegsEnc2ToSliceParam, SliceParamToCmdRegsEnc2);
	round_trip<TJpegParam>(block, CtrlRegsToJpegParam, JpegParamToCtrlRegs);
	TPicDim8 dim;
	GetPicDimFromCmdRegsEnc1(&dim, block);
	if (dim.uWidth == 0 || dim.uHeight == 0 || dim.uWidth > 2048 || dim.uHeight > 2048)
		std::abort();
	return 0;
}
