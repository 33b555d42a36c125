// Channel parameters of any content in the fields the scheduler and the channel manager check,
// through the parameter check and channel creation on a one-core scheduler: the result is success
// (with at most the slice-count warning) or one of creation's error codes, never anything else,
// and a created channel is destroyed again.
//
// Input: a byte choosing the codec, then the checked fields in turn (little-endian, their own
// widths); fields past the input's end keep the QVGA defaults of the codec.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "src/vov/video/alcodec/lib_common/allocator_default.h"
#include "src/vov/video/alcodec/lib_common_enc/settings.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/scheduler.h"

namespace {

class Reader {
public:
	Reader(const uint8_t *data, size_t size) : data_(data), size_(size) {}
	template <typename T>
	void take(T &field)
	{
		if (pos_ + sizeof(T) > size_)
			return;
		std::memcpy(&field, data_ + pos_, sizeof(T));
		pos_ += sizeof(T);
	}

private:
	const uint8_t *data_;
	size_t size_;
	size_t pos_ = 0;
};

// A register file that answers 0: channel creation starts no core.
uint32_t read_register(TIpCtrl *, uint32_t)
{
	return 0;
}
void write_register(TIpCtrl *, uint32_t, uint32_t) {}
void register_callback(TIpCtrl *, AL_PFN_IpCtrl_CallBack, void *, uint8_t) {}

const TIpCtrlVtable kIpVtable = {nullptr, read_register, write_register, register_callback};
TIpCtrl ip = {&kIpVtable};

TEncChanParam defaults(uint8_t choice)
{
	static constexpr AL_EProfile kProfiles[] = {AL_PROFILE_AVC_HIGH, AL_PROFILE_HEVC_MAIN,
	                                            AL_PROFILE_JPEG};
	TEncSettings settings;
	AL_Settings_SetDefaults(&settings);
	TEncChanParam &ch = settings.tChParam[0];
	ch.eProfile = kProfiles[choice % 3];
	ch.uEncWidth = ch.uSrcWidth = 320;
	ch.uEncHeight = ch.uSrcHeight = 240;
	AL_Settings_SetDefaultParam(&settings);
	if (AL_GET_CODEC(ch.eProfile) == AL_CODEC_JPEG)
		AL_Settings_SetDefaultJpegParam(&ch);
	return ch;
}

bool expected(uint32_t code, bool created)
{
	if (created)
		return code == 0 || code == 3;
	for (uint32_t refusal : {128u, 135u, 141u, 142u, 143u, 144u})
		if (code == refusal)
			return true;
	return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size == 0)
		return 0;
	Reader in(data + 1, size - 1);
	TEncChanParam p = defaults(data[0]);
	in.take(p.ePicFormat);
	in.take(p.eEncTools);
	in.take(p.bSubframeLatency);
	in.take(p.uMaxCuSize);
	in.take(p.uMinCuSize);
	in.take(p.uNumCore);
	in.take(p.uSliceSize);
	in.take(p.uNumSlices);
	in.take(p.uEncWidth);
	in.take(p.uEncHeight);
	in.take(p.eLdaCtrlMode);
	in.take(p.tRCParam.uFrameRate);
	in.take(p.tRCParam.uClkRatio);
	in.take(p.tRCParam.uTargetBitRate);
	in.take(p.tRCParam.uMaxBitRate);
	in.take(p.tRCParam.eRCMode);
	in.take(p.tGopParam.eMode);
	in.take(p.eEncOptions);

	TEncChanParam checked = p;
	uint32_t code = AL_ChannelMngr_CheckParam(&checked);
	if (code != 0 && code != 3 && code != 144)
		std::abort();

	TSchedulerEnc sched{};
	TAllocator *alloc = AL_GetDefaultAllocator();
	if (AL_SchedulerEnc_Init(&sched, alloc, alloc, &ip, 1, 800000000) != 0)
		std::abort();
	uint32_t error = 0;
	uint8_t id = AL_SchedulerEnc_CreateChannel2(&sched, &p, nullptr, nullptr, nullptr, &error,
	                                            alloc);
	bool created = id != AL_SCHEDULER_NO_CHANNEL;
	if (!expected(error, created))
		std::abort();
	if (created)
		AL_SchedulerEnc_DestroyChannel(&sched, id, nullptr, nullptr);
	if (AL_SchedulerEnc_GetChannelCtx(&sched, 0))
		std::abort();
	AL_SchedulerEnc_Deinit(&sched);
	return 0;
}
