// Command blocks of any content: the unpackers read them, and the packers write what was read
// back over them, without undefined behaviour. Whether in-range records read back unchanged is
// the unit tests' table: words of any content hold combinations no record produces (Enc2 repeats
// values derived from Enc1's fields), so they need not read back the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "src/vov/video/alcodec/lib_scheduler_enc/enc_slice_param.h"

namespace {

template <typename Record, typename Unpack, typename Pack>
void read_and_write_back(const uint32_t *block, Unpack unpack, Pack pack)
{
	Record record;
	std::memset(&record, 0, sizeof(record));
	unpack(block, &record);
	uint32_t words[AL_CMD_BLOCK_WORDS];
	std::memcpy(words, block, sizeof(words));
	pack(&record, words);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	uint32_t block[AL_CMD_BLOCK_WORDS] = {};
	std::memcpy(block, data, size < sizeof(block) ? size : sizeof(block));
	read_and_write_back<TSliceParam>(block, CmdRegsEnc1ToSliceParam,
	                                 [](const TSliceParam *sp, uint32_t *words) {
		                                 SliceParamToCmdRegsEnc1(sp, words, nullptr);
	                                 });
	read_and_write_back<TSliceParam>(block, CmdRegsEnc2ToSliceParam, SliceParamToCmdRegsEnc2);
	read_and_write_back<TJpegParam>(block, CtrlRegsToJpegParam, JpegParamToCtrlRegs);
	TPicDim8 dim;
	GetPicDimFromCmdRegsEnc1(&dim, block);
	if (dim.uWidth == 0 || dim.uHeight == 0 || dim.uWidth > 2048 || dim.uHeight > 2048)
		std::abort();
	return 0;
}
