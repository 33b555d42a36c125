// The frame source's and the encoder's debug functions on any area a tool may hand over: channel
// attributes, request words and area sizes from the input, over two frame-source channels whose
// groups feed an encoder group with a channel, and a module of a 16-character name. The picture
// capture is replaced by a stand-in: it would reconfigure channels this target does not run.
// Every answer stays inside its area, NUL-terminated, and its size counts what was written.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

#include "src/vov/core/dsys/dsys.h"
#include "src/vov/core/module/device_group.h"
#include "src/vov/core/module/system_modules.h"
#include "src/vov/framesource/framesource.h"
#include "src/vov/framesource/framesource_debug.h"
#include "src/vov/video/encoder/encoder_channel.h"
#include "tests/support/video/codec_double.h"
#include "vov_encoder.h"

namespace {

int no_update(vov::Group *, VBMFrame *)
{
	return 0;
}

// Whatever the request held, the capture is given a plain name of at most 50 bytes in /tmp.
int snap_stand_in(const char *path, int code)
{
	constexpr char kFolder[] = "/tmp/";
	const char *file = path + sizeof kFolder - 1;
	if (std::strncmp(path, kFolder, sizeof kFolder - 1) != 0 || !*file ||
	    std::strlen(file) > 50 || std::strchr(file, '/') || std::strcmp(file, "..") == 0 ||
	    std::strcmp(file, ".") == 0 || code < 0)
		std::abort();
	return 0;
}

void set_up()
{
	if (vov::FrameSourceInit() != 0 || vov::EncoderInit() != 0)
		std::abort();
	vov::fs::set_snap_pic(snap_stand_in);
	vov::fs::FrameSourceDev *dev = vov::fs::framesource_dev();
	for (int chn = 0; chn < 2; chn++) {
		char name[16];
		std::snprintf(name, sizeof name, "Framesource-%d", chn);
		vov::Group *group =
		        vov::create_group(vov::DEVICE_ID_FRAMESOURCE, chn, name, no_update);
		if (!group)
			std::abort();
		group->device = dev->device;
		group->nr_outputs = 3;
		dev->channels[chn].group = group;
		dev->device->groups[chn] = group;
	}
	if (VOV_Encoder_CreateGroup(0) != 0)
		std::abort();
	vov::Module *encoder = vov::encoder::encoder_dev()->device->groups[0]->module;
	vov::Module *fs0 = dev->channels[0].group->module;
	fs0->add_observer(fs0, encoder, nullptr);
	vov::Module *long_name = vov::AllocModule("sixteen-chars-16", 0);
	fs0->add_observer(fs0, long_name, nullptr);
	EncChnAttr attr{};
	if (VOV_Encoder_SetDefaultParam(&attr, 0x64, ENC_RC_MODE_CBR, 64, 64, 25, 1, 50, 0, 30,
	                                2000) != 0 ||
	    VOV_Encoder_CreateChn(0, &attr) != 0 || VOV_Encoder_RegisterChn(0, 0) != 0)
		std::abort();
	// The channel's threads wait on its frames; only destroying the channel ends them, before
	// the channel table's own destructor runs at exit.
	std::atexit([] { VOV_Encoder_DestroyChn(0); });
}

template <class T>
T record(FuzzedDataProvider &in)
{
	T value{};
	in.ConsumeData(&value, sizeof value);
	return value;
}

// One request as the input gives it: the function, the area's size, the header words and the
// first data bytes.
struct RequestBytes {
	uint8_t function;
	uint16_t area;
	int32_t ret;
	int32_t value;
	int32_t size;
	uint8_t data[64];
} __attribute__((packed));

struct Function {
	int mid;
	int fid;
	bool text;
};
constexpr Function kFunctions[] = {
        {1, 0, true}, {3, 0, false}, {3, 2, true}, {3, 3, true}, {2, 0, true}};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static bool ready = (set_up(), true);
	(void)ready;
	FuzzedDataProvider in(data, size);
	vov::fs::FrameSourceDev *dev = vov::fs::framesource_dev();
	for (int chn = 0; chn < 2; chn++) {
		dev->channels[chn].attr = record<FrameSourceChnAttr>(in);
		dev->channels[chn].state = record<uint8_t>(in) % 3;
	}
	enc_channels()[0].rate.reset(record<EncChnAttr>(in));
	auto area = std::make_unique<vov::DsysRequest>();
	while (in.remaining_bytes() > 0) {
		auto bytes = record<RequestBytes>(in);
		const Function &function = kFunctions[bytes.function % std::size(kFunctions)];
		int area_size = bytes.area % (vov::kDsysAreaSize + 1);
		std::memset(area.get(), 0xa5, sizeof *area);
		area->mid = function.mid;
		area->fid = function.fid;
		area->flags = 0;
		area->ret = bytes.ret;
		area->value = bytes.value;
		area->size = bytes.size;
		std::memcpy(area->data, bytes.data, sizeof bytes.data);
		// A snapshot request stays armed for frames that never come here; withdraw it.
		if (area->value == 100)
			area->data[3] = 0x80;
		if (vov::func_dispatch(area.get(), area_size) != 0 || !function.text)
			continue;
		int32_t room = area_size - vov::kDsysHeaderSize;
		// No room even for the terminating zero: nothing is written.
		if (room == 0) {
			if (area->size != 0)
				std::abort();
			continue;
		}
		if (area->size < 1 || area->size > room || area->data[area->size - 1] != '\0' ||
		    std::strlen(reinterpret_cast<const char *>(area->data)) !=
		            static_cast<size_t>(area->size - 1))
			std::abort();
	}
	return 0;
}
