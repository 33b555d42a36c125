// The operations behind the VOV_AO_ functions of ao.cpp, called after the public shells checked
// their arguments; each group names the file that defines it. Each returns 0 or -1 as the public
// call does.
#pragma once

#include <cstdint>

#include "vov_audio.h"

namespace vov::audio {

// Attributes (ao_attr.cpp).
int set_pub_attr(VOVAudioPubAttr &attr);
void get_pub_attr(VOVAudioPubAttr &attr);

// Device (ao_device.cpp).
bool device_enabled();
int device_enable(int id);
int device_disable();

// Channel (ao_channel.cpp).
bool channel_enabled();
int channel_enable();
int channel_disable();
// The channel disable of a device stop, which already holds the lifecycle lock: wakes every
// waiter, drops what is queued and frees the ring.
void stop_channel_locked();
int channel_pause();
int channel_resume();
int channel_clear();
int channel_query(AoChnState &state);
int channel_cache_switch(int flag);

// Sending (ao_send.cpp).
int send_frame(const void *data, int32_t len, bool wait_for_node);
int flush_channel();

// Volume and gain (ao_volume.cpp).
int set_volume(int volume);
int get_volume(int &volume);
int set_mute(int mute);
int start_soft_mute(bool mute);
void stop_soft_mute();
int set_hardware_gain(int gain);
int get_hardware_gain(int &gain);

// Processing switches (ao_processing.cpp). The libraries stay loaded until the device stops.
int enable_agc(uint32_t samplerate, int16_t target_level_dbfs, int16_t compression_gain_db);
int disable_agc();
int enable_hpf(uint32_t samplerate);
int disable_hpf();

} // namespace vov::audio
