// A channel's block of the codec API, made from the defaults and then changed where the input
// says, into channel creation on the simulated encoder: creation gives 0 or -1, and a created
// channel is destroyed; either way no channel is left registered. The input is a list of edits,
// three bytes each: a byte offset into the block (16 bits, little-endian) and the byte to put
// there. The two share words are never edited: a sharing JPEG channel reads them as addresses.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/device.h"
#include "platform/sim/rmem_device.h"
#include "platform/sim/zvpu/encoder_device.h"
#include "src/vov/video/alcodec/lib_codec/codec_object.h"

extern "C" int VOV_Encoder_GetPool(int)
{
	return -1;
}

namespace {

void set_up_board()
{
	static bool done = false;
	if (done)
		return;
	done = true;
	// Nearly every input is refused, and the library prints each refusal on stdio's stderr: at
	// tens of thousands of inputs a second, hundreds of megabytes a run. Those lines go
	// nowhere; the fuzzer's and the sanitizers' reports are written to descriptor 2 itself and
	// stay.
	if (std::FILE *sink = std::fopen("/dev/null", "w"))
		stderr = sink;
	auto root = std::filesystem::temp_directory_path() /
	            ("codec_create_fuzz." + std::to_string(getpid()));
	std::filesystem::create_directories(root / "proc");
	std::filesystem::create_directories(root / "tmp");
	std::ofstream(root / "proc/cmdline") << "console=ttyS1 mem=512M rmem=256M@0x10000000\n";
	setenv("ZERCAM_ROOT", root.c_str(), 1);
	static std::filesystem::path made = root;
	std::atexit([] { std::filesystem::remove_all(made); });
	plat::register_device("/dev/rmem", std::make_shared<plat::sim::RmemDevice>());
	plat::sim::ZvpuConfig config;
	config.work = plat::sim::ZvpuConfig::Work::zero;
	plat::register_device("/dev/zvpu", std::make_shared<plat::sim::EncoderDevice>(config));
}

bool in_share_words(size_t offset)
{
	size_t first = offsetof(AL_CodecParam, pStreamMngrCtx);
	size_t end = offsetof(AL_CodecParam, pEncCtx) + sizeof(uintptr_t);
	return offset >= first && offset < end;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	set_up_board();
	if (AL_Codec_Create() != 0)
		std::abort();
	AL_CodecParam param;
	AL_Codec_Encode_SetDefaultParam(&param);
	auto *bytes = reinterpret_cast<uint8_t *>(&param);
	for (size_t at = 0; at + 3 <= size; at += 3) {
		size_t offset = (size_t(data[at]) | size_t(data[at + 1]) << 8) % sizeof param;
		if (!in_share_words(offset))
			bytes[offset] = data[at + 2];
	}
	// Buffer counts beyond a few only ask the memory board for more of the same.
	if (param.iNumBuf > 4)
		param.iNumBuf = 4;
	AL_CodecEncode *handle = nullptr;
	int result = AL_Codec_Encode_Create(&handle, &param);
	if (result != 0 && result != -1)
		std::abort();
	if (result == 0)
		AL_Codec_Encode_Destroy(handle);
	if (g_pCodec->iNumEncodes != 0)
		std::abort();
	return 0;
}
