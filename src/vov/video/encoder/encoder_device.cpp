// The encoder device's module entries and its six pipeline groups.
#include <array>
#include <cstdio>
#include <new>

#include "platform/process_long.h"
#include "src/vov/core/module/system_modules.h"
#include "src/vov/video/encoder/encoder_channel.h"
#include "src/vov/video/encoder/encoder_debug.h"

namespace vov::encoder {

namespace {

// The library refuses to go while a channel of it exists, and the channel's threads would run
// on into a process that believes the encoder ended. At process exit too: a destruction wakes
// and waits for the readers still running, so the channel's threads, streams and descriptors
// are gone before the libraries it calls into are torn down.
void destroy_channels_left()
{
	for (int chn = 0; chn < kEncChannels; chn++) {
		if (enc_channels()[chn].index.load() < 0)
			continue;
		ENC_LOG(VOV_LOG_WARN, "Encoder Channel%d still exists at exit: destroying it\n",
		        chn);
		VOV_Encoder_DestroyChn(chn);
	}
}

std::atomic<EncoderDev *> g_dev{nullptr};

// While positive, a group passes its frames on uncounted; nothing in the system sets it.
std::atomic<int32_t> g_group_skip[kEncGroups];

bool group_checked(int grp)
{
	if (grp >= 0 && grp < kEncGroups)
		return true;
	ENC_LOG(VOV_LOG_ERROR, "Invalid group num%d\n", grp);
	return false;
}

EncoderDev *group_device(int grp, const char *missing)
{
	if (!group_checked(grp))
		return nullptr;
	EncoderDev *dev = encoder_dev();
	if (!dev)
		ENC_LOG(VOV_LOG_ERROR, "%s", missing);
	return dev;
}

// Channels outlive the device; the ones still registered forget the group records that go with
// it, so their later unregistration or destruction touches nothing freed.
void release_registrations(EncoderDev *dev)
{
	for (EncGroupRec &group : dev->groups) {
		std::lock_guard lock(group.lock);
		for (EncChannel *&chn : group.chn) {
			if (!chn)
				continue;
			chn->group.store(nullptr);
			chn->registered.store(0);
			chn = nullptr;
		}
		group.channelCount = 0;
	}
}

void destroy_groups(vov::Device *device)
{
	for (vov::Group *&group : device->groups) {
		if (group)
			vov::destroy_group(group, vov::DEVICE_ID_ENCODER);
		group = nullptr;
	}
}

} // namespace

EncoderDev *encoder_dev()
{
	return g_dev.load(std::memory_order_acquire);
}

EncChannel *enc_created_channel(int chn, const char *func)
{
	if (!enc_channel_valid(chn)) {
		ENC_LOG(VOV_LOG_ERROR, "Invalid Channel Num: %d\n", chn);
		return nullptr;
	}
	EncChannel *channel = &enc_channels()[chn];
	if (channel->index.load() < 0) {
		ENC_LOG(VOV_LOG_ERROR, "%s: Encoder Channel%d hasn't been created\n", func, chn);
		return nullptr;
	}
	return channel;
}

int on_encoder_group_data_update(vov::Group *group, VBMFrame *frame)
{
	group->outputs[0] = frame;
	std::atomic<int32_t> &skip = g_group_skip[group->group_index];
	int32_t left = skip.load();
	while (left > 0) {
		if (skip.compare_exchange_weak(left, left - 1))
			return 0;
	}
	// A copy outside reference counting cannot be held while the library reads it.
	if (frame->mode == 2)
		return 0;
	enc_snap_frame(group, frame);
	auto *dev = static_cast<EncoderDev *>(vov::device_pri(group->device));
	// Registration waits here, so a channel leaves its group only between frames.
	EncGroupRec &rec = dev->groups[group->group_index];
	std::lock_guard lock(rec.lock);
	int sum = 0;
	for (EncChannel *chn : rec.chn) {
		if (!chn || !chn->registered.load() || !chn->recvStarted.load())
			continue;
		bool abort = false;
		sum += enc_channel_feed(chn, group, frame, &abort);
		if (abort)
			return -1;
	}
	return sum;
}

} // namespace vov::encoder

std::span<EncChannel, kEncChannels> enc_channels()
{
	static plat::NeverDestroyed<std::array<EncChannel, kEncChannels>> channels;
	static const bool stop_registered =
	        (plat::at_process_exit(plat::ExitStage::video_pipeline,
	                               vov::encoder::destroy_channels_left),
	         true);
	(void)stop_registered;
	return *channels;
}

using namespace vov::encoder;

namespace vov {

int EncoderInit()
{
	Device *device = alloc_device("Encoder", sizeof(EncoderDev));
	if (!device) {
		VOV_LOG(VOV_LOG_ERROR, "alloc_encoder", "alloc_device() error\n");
		ENC_LOG(VOV_LOG_ERROR, "alloc_encoder failed\n");
		return -1;
	}
	device->dev_id = DEVICE_ID_ENCODER;
	device->nr_groups = kEncGroups;
	auto *dev = ::new (device_pri(device)) EncoderDev{};
	dev->device = device;
	int result = AL_Codec_Create();
	if (result != 0) {
		ENC_LOG(VOV_LOG_ERROR, "encoder_init failed\n");
		dev->~EncoderDev();
		free_device(device);
		return -1;
	}
	// A channel that still exists keeps its record: clearing it would lose its threads and
	// its library channel.
	for (EncChannel &chn : enc_channels()) {
		if (chn.index.load() >= 0)
			continue;
		chn.shareChn = -1;
		chn.streamCnt = 0;
	}
	g_dev.store(dev, std::memory_order_release);
	enc_register_debug_functions();
	return result;
}

int EncoderExit()
{
	// A debug request being answered finishes before the device goes.
	enc_unregister_debug_functions();
	if (encoder_dev())
		destroy_channels_left();
	EncoderDev *dev = g_dev.exchange(nullptr, std::memory_order_acq_rel);
	if (!dev)
		return 0;
	AL_Codec_Destroy();
	Device *device = dev->device;
	// The groups' workers take the group locks, which go with the private area.
	destroy_groups(device);
	release_registrations(dev);
	dev->~EncoderDev();
	free_device(device);
	return 0;
}

} // namespace vov

extern "C" int VOV_Encoder_CreateGroup(int encGroup)
{
	EncoderDev *dev = group_device(encGroup, "Invalid Encoder\n");
	if (!dev)
		return -1;
	vov::Device *device = dev->device;
	char name[vov::kDeviceNameMax + 8];
	std::snprintf(name, sizeof(name), "%s-%d", device->name, encGroup);
	// A group made twice would leave the first one's worker running unseen.
	vov::Group *group = device->groups[encGroup]
	                            ? nullptr
	                            : vov::create_group(vov::DEVICE_ID_ENCODER, encGroup, name,
	                                                on_encoder_group_data_update);
	if (!group) {
		ENC_LOG(VOV_LOG_ERROR, "create_group %s failed\n", name);
		return -1;
	}
	group->device = device;
	group->nr_outputs = 1;
	device->groups[encGroup] = group;
	dev->groups[encGroup].groupIndex = encGroup;
	enc_snap_look_again(encGroup);
	return 0;
}

extern "C" int VOV_Encoder_DestroyGroup(int encGroup)
{
	EncoderDev *dev = group_device(encGroup, "Encoder is not found\n");
	if (!dev)
		return -1;
	vov::Device *device = dev->device;
	if (!device->groups[encGroup]) {
		ENC_LOG(VOV_LOG_ERROR, "Group-%d is not created\n", encGroup);
		return -1;
	}
	vov::destroy_group(device->groups[encGroup], vov::DEVICE_ID_ENCODER);
	device->groups[encGroup] = nullptr;
	return 0;
}

extern "C" int VOV_Encoder_SetGroupSkip(int encGroup, int count)
{
	if (!group_checked(encGroup))
		return -1;
	if (count >= 0)
		g_group_skip[encGroup].store(count);
	return 0;
}
