/*
 * Builds the media service's answers and binds them to request codes. The shape functions describe
 * slots of frames or audio to SlotSource: how many there are, how large, and the callbacks that
 * write a slot and make its record. Each record carries its sequence number, which the last
 * callback of the shape reads back from a record's bytes. At run time the handlers set by install
 * pass each request to the settings, a source or the playback sink, all reached through the
 * captured object.
 */
#include "tools/mediasim/media_handlers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "tools/mediasim/dma_write.h"
#include "vov_sync.h"

namespace mediasim {

namespace {

template <class Record>
std::vector<unsigned char> bytes_of(const Record &record)
{
	std::vector<unsigned char> bytes(sizeof record);
	std::memcpy(bytes.data(), &record, sizeof record);
	return bytes;
}

// The size must match exactly, so a short or long body gives nullopt, not a partly filled record.
// The copy also spares the body from having to be aligned for Record.
template <class Record>
std::optional<Record> record_of(std::span<const unsigned char> body)
{
	Record record;
	if (body.size() != sizeof record)
		return std::nullopt;
	std::memcpy(&record, body.data(), sizeof record);
	return record;
}

// One luma byte per pixel and half as many chroma bytes: 64 x 32 gives 2048 + 1024 = 3072. The
// sides are widened before they are multiplied, so the product is not formed in 32-bit signed
// arithmetic.
size_t nv12_bytes(int32_t width, int32_t height)
{
	return static_cast<size_t>(width) * static_cast<size_t>(height) * 3 / 2;
}

void fill_slot(const ChannelMemory &memory, uint32_t offset, size_t bytes, uint32_t slot,
               unsigned char (*pattern)(uint32_t, size_t))
{
	auto span = memory.bytes().subspan(offset, bytes);
	for (size_t i = 0; i < span.size(); i++)
		span[i] = pattern(slot, i);
}

void stamp_slot(const ChannelMemory &memory, uint32_t offset, size_t bytes, uint32_t slot,
                uint64_t seq)
{
	// The stamp holds the low 32 bits of SEQ, and a slot smaller than a stamp takes only the part
	// that fits.
	SlotStamp stamp{static_cast<uint32_t>(seq), slot};
	std::memcpy(memory.bytes().data() + offset, &stamp, std::min(sizeof stamp, bytes));
}

// Grey chroma: the value that stands for no colour in both chroma planes.
constexpr unsigned char kNeutralChroma = 128;

// The record of the frame of slot SLOT at OFFSET, handed out as record SEQ.
FrameInfo frame_record(const ChannelMemory &memory, uint32_t offset, size_t frame_size,
                       uint32_t slot, uint64_t seq, int32_t width, int32_t height)
{
	FrameInfo frame = memory.frame_record(offset, static_cast<int32_t>(frame_size));
	frame.index = static_cast<int32_t>(slot);
	frame.width = width;
	frame.height = height;
	frame.pixfmt = kPixelFormatNv12;
	frame.timeStamp = static_cast<int64_t>(seq);
	return frame;
}

// Undoes the timeStamp assignment in frame_record; the two must keep using the same field.
std::optional<uint64_t> frame_seq_of(std::span<const unsigned char> body)
{
	auto frame = record_of<FrameInfo>(body);
	return frame ? std::optional<uint64_t>(static_cast<uint64_t>(frame->timeStamp))
	             : std::nullopt;
}

SlotSource::Shape picture_frame_shape(const MediaOptions &options)
{
	size_t frame_size = nv12_bytes(options.frame_width, options.frame_height);
	size_t luma_size = static_cast<size_t>(options.frame_width) *
	                   static_cast<size_t>(options.frame_height);
	// The lambdas copy what they need from OPTIONS, so the shape does not depend on the caller's
	// object staying alive.
	auto fill = [frame_size, luma_size, picture = options.frame_picture](
	                    const ChannelMemory &memory, uint32_t offset, uint32_t slot) {
		if (!picture) {
			fill_slot(memory, offset, frame_size, slot, frame_byte);
			return;
		}
		auto frame = memory.bytes().subspan(offset, frame_size);
		// The picture sees only the luma plane, so it cannot write over the chroma that follows.
		picture(frame.first(luma_size), slot);
		std::fill(frame.begin() + static_cast<long>(luma_size), frame.end(),
		          kNeutralChroma);
	};
	auto produce = [options, frame_size](const ChannelMemory &memory, uint32_t offset,
	                                     uint32_t slot, uint64_t seq) {
		// Written at each fetch over the first 8 bytes of the slot; the rest keeps what fill put
		// there.
		stamp_slot(memory, offset, frame_size, slot, seq);
		return bytes_of(frame_record(memory, offset, frame_size, slot, seq,
		                             options.frame_width, options.frame_height));
	};
	return {options.frame_slots, frame_size, sizeof(FrameInfo), fill, nullptr, produce,
	        frame_seq_of};
}

// A video's frame is written whole into a slot for each record, as the camera's DMA would write
// it: a slot holds another frame each time round.
SlotSource::Shape video_frame_shape(const MediaOptions &options)
{
	// Each lambda that reads the video holds its own shared_ptr, which keeps the video alive as
	// long as the shape's callbacks.
	std::shared_ptr<const RawVideo> video = options.frame_video;
	// Nothing to write ahead of time: prepare overwrites the slot with a whole frame for each
	// record.
	auto fill = [](const ChannelMemory &, uint32_t, uint32_t) {};
	auto prepare = [video](const ChannelMemory &memory, uint32_t offset, uint64_t seq) {
		// The destination runs on to the end of the channel memory, but dma_write copies just the
		// frame's own bytes.
		dma_write(video->frame_of(seq), memory.bytes().subspan(offset));
	};
	auto produce = [video](const ChannelMemory &memory, uint32_t offset, uint32_t slot,
	                       uint64_t seq) {
		return bytes_of(frame_record(memory, offset, video->frame_bytes(), slot, seq,
		                             video->width(), video->height()));
	};
	return {options.frame_slots,
	        video->frame_bytes(),
	        sizeof(FrameInfo),
	        fill,
	        prepare,
	        produce,
	        frame_seq_of};
}

SlotSource::Shape frame_shape(const MediaOptions &options)
{
	// A video wins when both it and a picture are set.
	return options.frame_video ? video_frame_shape(options) : picture_frame_shape(options);
}

SlotSource::Shape audio_shape(const MediaOptions &options)
{
	auto length = static_cast<size_t>(options.audio_bytes);
	const int32_t tone_hz = options.audio_tone_hz;
	auto fill = [length, tone_hz](const ChannelMemory &memory, uint32_t offset, uint32_t slot) {
		if (tone_hz <= 0) {
			fill_slot(memory, offset, length, slot, audio_byte);
			return;
		}
		// The tone starts at phase zero for every slot, so all slots hold the same bytes.
		auto tone = tone_bytes(tone_hz, length);
		std::copy(tone.begin(), tone.end(), memory.bytes().subspan(offset, length).begin());
	};
	auto produce = [length, tone_hz](const ChannelMemory &memory, uint32_t offset,
	                                 uint32_t slot, uint64_t seq) {
		// A tone is left unstamped, since the 8-byte stamp would replace its first four samples.
		if (tone_hz <= 0)
			stamp_slot(memory, offset, length, slot, seq);
		VOVAudioPcmFrame frame = memory.audio_record(offset, static_cast<int32_t>(length));
		frame.bitwidth = 16;
		frame.soundmode = 1;
		frame.seq = static_cast<uint32_t>(seq);
		// Advances by 20000 per record, so record 3 carries 60000. The default 640 bytes hold 320
		// samples, which at 16000 Hz last 20 ms, or 20000 microseconds.
		frame.timeStamp = static_cast<int64_t>(seq) * 20000;
		return bytes_of(frame);
	};
	auto seq_of = [](std::span<const unsigned char> body) -> std::optional<uint64_t> {
		auto frame = record_of<VOVAudioPcmFrame>(body);
		return frame ? std::optional<uint64_t>(frame->seq) : std::nullopt;
	};
	return {options.audio_slots,
	        length,
	        sizeof(VOVAudioPcmFrame),
	        fill,
	        nullptr,
	        produce,
	        seq_of};
}

} // namespace

uint64_t frame_memory_bytes(const MediaOptions &options)
{
	// A video brings its own frame size, as in video_frame_shape. With the default options this is
	// 3 slots of 3072 bytes, 9216 in all.
	const uint64_t frame = options.frame_video
	                               ? options.frame_video->frame_bytes()
	                               : nv12_bytes(options.frame_width, options.frame_height);
	return uint64_t{options.frame_slots} * frame;
}

unsigned char frame_byte(uint32_t slot, size_t offset)
{
	// The product with 7 repeats every 256 bytes, and the division breaks that repeat: in slot 0,
	// byte 0 is 0 and byte 256 is 1. Tests that compare frame content rely on the result staying a
	// pure function of slot and offset.
	return static_cast<unsigned char>(slot * 37 + offset * 7 + offset / 251);
}

unsigned char audio_byte(uint32_t slot, size_t offset)
{
	// Wraps modulo 256 by the cast: slot 1 at offset 2 gives 11 + 6 + 1 = 18.
	return static_cast<unsigned char>(slot * 11 + offset * 3 + 1);
}

std::vector<unsigned char> tone_bytes(int32_t hz, size_t bytes)
{
	constexpr double kSampleRate = 16000;
	constexpr double kAmplitude = 8000;
	std::vector<unsigned char> tone(bytes);
	// Steps by whole 16-bit samples; the last byte of an odd length stays zero. At 1000 Hz a
	// period is 16 samples, so sample 4 is the peak, 8000, well inside int16_t.
	for (size_t i = 0; i + 1 < bytes; i += 2) {
		const double phase =
		        2 * std::numbers::pi * hz * static_cast<double>(i / 2) / kSampleRate;
		const auto sample = static_cast<int16_t>(std::lround(kAmplitude * std::sin(phase)));
		std::memcpy(tone.data() + i, &sample, sizeof sample);
	}
	return tone;
}

// DATA must have a whole SlotStamp to read, but need not be aligned for one.
SlotStamp stamp_of(const void *data)
{
	SlotStamp stamp;
	std::memcpy(&stamp, data, sizeof stamp);
	return stamp;
}

// The members after options_ are built from it, not from the moved-from parameter. This relies on
// options_ being declared first in the class, since members are initialized in declaration order.
MediaHandlers::MediaHandlers(MediaOptions options)
        : options_(std::move(options)), frames_(frame_shape(options_)),
          audio_in_(audio_shape(options_)), streams_(options_.stream),
          playback_(options_.playback_capacity)
{}

void MediaHandlers::install(Service &service)
{
	service.on_stop([this] { streams_.stop_pacing(); });
	for (auto it = codes_begin(); it != codes_end(); ++it) {
		const CodeInfo &info = *it;
		if (info.code == kCodeCreateChannel || info.code == kCodeDestroyChannel)
			continue;
		// Each handler outlives this loop, so fetch is captured by value and the rest is reached
		// through this.
		Service::Handler handler;
		switch (info.pattern) {
		case Pattern::Set:
			handler = [this](Service &, const Request &r) { settings_.remember(r); };
			break;
		case Pattern::Get:
			handler = [this](Service &s, const Request &r) { settings_.answer(s, r); };
			break;
		case Pattern::SendFrame:
			handler = [this](Service &s, const Request &r) { playback_.handle(s, r); };
			break;
		case Pattern::Fetch:
		case Pattern::Release: {
			bool fetch = info.pattern == Pattern::Fetch;
			// Fetch and release share the prefix test, so a record goes back to the source that
			// handed it out. Codes with none of the three prefixes get the fixed ivs_result.
			if (info.name.starts_with("FS_"))
				handler = [this, fetch](Service &s, const Request &r) {
					fetch ? frames_.fetch(s, r) : frames_.release(s, r);
				};
			else if (info.name.starts_with("AI_"))
				handler = [this, fetch](Service &s, const Request &r) {
					fetch ? audio_in_.fetch(s, r) : audio_in_.release(s, r);
				};
			else if (info.name.starts_with("ENC_"))
				handler = [this, fetch](Service &s, const Request &r) {
					fetch ? streams_.fetch(s, r) : streams_.release(s, r);
				};
			else
				handler = [this](Service &s, const Request &r) {
					s.reply(r, options_.ivs_result);
				};
			break;
		}
		case Pattern::Create:
			// Continues the loop over codes, not just the switch, so no empty handler is set.
			continue;
		}
		service.set_handler(info.code, std::move(handler));
	}
}

size_t MediaHandlers::outstanding(unsigned chn_type) const
{
	// Adds up three separate counts, each kept by its own source.
	return frames_.outstanding(chn_type) + audio_in_.outstanding(chn_type) +
	       streams_.outstanding(chn_type);
}

size_t MediaHandlers::bogus_releases() const
{
	return frames_.bogus_releases() + audio_in_.bogus_releases() + streams_.bogus_releases();
}

} // namespace mediasim
