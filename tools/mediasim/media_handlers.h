// The answers of the media service to every code: settings remembered for their gets, frames,
// streams and audio-input frames handed out and taken back, audio output's frames received, IVS
// results.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "tools/mediasim/audio_sink.h"
#include "tools/mediasim/raw_video.h"
#include "tools/mediasim/service.h"
#include "tools/mediasim/settings_store.h"
#include "tools/mediasim/slot_source.h"
#include "tools/mediasim/stream_source.h"

namespace mediasim {

// Draws the luma plane of a frame slot (width x height bytes, one line after the other).
using FramePicture = std::function<void(std::span<unsigned char> luma, uint32_t slot)>;

struct MediaOptions {
	int32_t frame_width = 64;
	int32_t frame_height = 32;
	// Unset: every byte of a frame follows frame_byte. Set: the picture's luma (its first bytes
	// under the stamp of each fetch) over grey chroma.
	FramePicture frame_picture = {};
	// Set: the frames of this video in order, again from the first after the last, each
	// written whole into a free slot by the time of its fetch, with no stamp (frame_width,
	// frame_height and frame_picture are not used). Records still carry their sequence number
	// as timeStamp.
	std::shared_ptr<const RawVideo> frame_video = {};
	size_t frame_slots = 3;
	size_t audio_slots = 4;
	int32_t audio_bytes = 640;
	// Audio-input frames carry this tone (16-bit mono at 16000 Hz) instead of their slot's
	// stamped pattern; 0 keeps the pattern.
	int32_t audio_tone_hz = 0;
	int32_t playback_capacity = 640;
	StreamSource::Options stream = {};
	std::vector<unsigned char> ivs_result = std::vector<unsigned char>(64, 0x1d);
};

// The known content of a frame (an NV12 picture) or an audio-input frame: the pattern of its slot,
// written once per slot, under a stamp in its first bytes, written per fetch, that tells the
// records handed out of one slot apart.
unsigned char frame_byte(uint32_t slot, size_t offset);
unsigned char audio_byte(uint32_t slot, size_t offset);

struct SlotStamp {
	// The record's sequence number: a frame's timeStamp, an audio frame's seq.
	uint32_t seq;
	uint32_t slot;
};
SlotStamp stamp_of(const void *data);

// BYTES of a tone of HZ as audio-input frames carry it, from its first sample: a frame of 640 bytes
// holds whole periods of a tone of 1000 Hz, so every frame holds the same bytes.
std::vector<unsigned char> tone_bytes(int32_t hz, size_t bytes);

// Bytes a channel's memory needs to hold every frame slot of OPTIONS.
uint64_t frame_memory_bytes(const MediaOptions &options);

// NV12 as a V4L2 FourCC.
inline constexpr int32_t kPixelFormatNv12 = 0x3231564e;

class MediaHandlers {
public:
	explicit MediaHandlers(MediaOptions options = {});

	// Installs a handler for every code but channel creation and destruction. The handlers
	// must stay alive while the service runs.
	void install(Service &service);

	const MediaOptions &options() const { return options_; }
	StreamSource &streams() { return streams_; }
	const AudioSink &playback() const { return playback_; }
	// Frames, streams and audio-input frames of CHN_TYPE handed out and not yet released.
	size_t outstanding(unsigned chn_type) const;
	size_t bogus_releases() const;

private:
	MediaOptions options_;
	SettingsStore settings_;
	SlotSource frames_;
	SlotSource audio_in_;
	StreamSource streams_;
	AudioSink playback_;
};

} // namespace mediasim
