// The operations behind the VOV_AO_ functions, called after the public shells checked their
// arguments. Each returns 0 or -1 as the public call does.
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
int channel_enable();
int channel_disable();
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

} // namespace vov::audio
