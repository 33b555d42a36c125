// The IVS device's life (IVSInit and IVSExit of the module table) and the checks of the public
// functions.
#include <new>

#include "src/vov/core/module/system_modules.h"
#include "src/vov/ivs/ivs_device.h"

namespace {

std::atomic<IVSDevice *> g_ivs{nullptr};

vov::Device *ivs_create_device()
{
	vov::Device *device = vov::alloc_device("IVS", sizeof(IVSDevice));
	if (!device) {
		IVS_LOG(VOV_LOG_ERROR, "alloc_device() error\n");
		return nullptr;
	}
	device->dev_id = vov::DEVICE_ID_IVS;
	device->nr_groups = kIvsGroups;
	return device;
}

} // namespace

IVSDevice *ivs_device()
{
	// Pairs with the release store in IVSInit: whoever sees the pointer also sees the constructed
	// record behind it.
	return g_ivs.load(std::memory_order_acquire);
}

IVSChannel *ivs_channel(int chn)
{
	if (chn < 0 || chn >= kIvsChannels) {
		IVS_LOG(VOV_LOG_ERROR, "ChnNum is error !\n");
		return nullptr;
	}
	IVSDevice *ivs = ivs_device();
	if (!ivs) {
		IVS_LOG(VOV_LOG_ERROR, "ivs_create_group error !\n");
		return nullptr;
	}
	return &ivs->chn[chn];
}

IVSChannel *ivs_created_channel(int chn, const char *func)
{
	IVSChannel *channel = ivs_channel(chn);
	// Read without the lock, so the answer may be outdated at once; code that calls the handler
	// must lock and ask ivs_channel_live.
	if (channel && !channel->handler.load()) {
		IVS_LOG(VOV_LOG_ERROR, "%s:not init VOV_IVS_CreateChn!\n", func);
		return nullptr;
	}
	return channel;
}

bool ivs_channel_live(const IVSChannel &channel)
{
	// The handler stays set while a destruction waits for its callers, so it alone would still
	// report a live channel.
	return channel.handler.load() && !channel.closing;
}

namespace vov {

int IVSInit()
{
	if (ivs_device())
		return 0;
	Device *device = ivs_create_device();
	if (!device) {
		IVS_LOG(VOV_LOG_ERROR, "ivs_create_dev failed\n");
		return -1;
	}
	// Constructs the record inside the device's private area, which is why IVSExit runs the
	// destructor by hand before freeing the device.
	auto *ivs = ::new (device_pri(device)) IVSDevice{};
	ivs->dev = device;
	g_ivs.store(ivs, std::memory_order_release);
	return 0;
}

// Channels go first: their threads wait on semaphores that live in the device's private area.
int IVSExit()
{
	// Unpublished first, so later lookups fail and a second exit finds null and returns 0.
	IVSDevice *ivs = g_ivs.exchange(nullptr, std::memory_order_acq_rel);
	if (!ivs)
		return 0;
	for (IVSChannel &channel : ivs->chn)
		ivs_destroy_channel(channel);
	Device *device = ivs->dev;
	{
		// The inner scope releases the lock before the destructor below destroys the mutex itself.
		std::lock_guard lock(ivs->group_lock);
		for (Group *&group : device->groups) {
			if (group)
				destroy_group(group, DEVICE_ID_IVS);
			group = nullptr;
		}
	}
	ivs->~IVSDevice();
	free_device(device);
	return 0;
}

} // namespace vov
