// One channel of the codec API's stand-in: its buffers, its queues and the worker that plays the
// hardware on each submitted frame.
#pragma once

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "al_codec.h"
#include "al_fifo.h"
#include "tests/support/video/codec_double.h"

struct AL_CodecEncode {
	// The channel's copy of the block, which the setters change.
	AL_CodecParam param;

	// STREAM_COUNT stream buffers of STREAM_SIZE bytes and one more source buffer.
	AL_CodecEncode(const AL_CodecParam &block, uint32_t stream_count, uint32_t stream_size,
	               const zercam::test::CodecDoubleConfig &config);
	~AL_CodecEncode();
	AL_CodecEncode(const AL_CodecEncode &) = delete;
	AL_CodecEncode &operator=(const AL_CodecEncode &) = delete;

	// Waits for a free source buffer as the library does.
	void process(AL_CodecFrame *frame);
	void commit();
	int get_stream(TBuffer **stream, TBuffer **source);
	void release_stream(TBuffer *stream, TBuffer *source);
	void restart_gop() { restart_gop_.store(true); }

private:
	void work();
	void encode(TBuffer *source, TBuffer *stream);
	void write_sections(TBuffer *stream, bool idr, zercam::test::CodecDigest digest);
	zercam::test::CodecDigest read_picture(const AL_CodecFrame *frame);

	zercam::test::CodecDoubleConfig config_;
	std::vector<std::unique_ptr<uint8_t[]>> memory_;
	std::vector<TBuffer *> buffers_;
	TFifo free_streams_{};
	TFifo free_sources_{};
	// Sources submitted and not yet encoded.
	TFifo jobs_{};
	TFifo filled_streams_{};
	TFifo filled_sources_{};
	std::atomic<bool> restart_gop_{true};
	// Streams handed out and not given back: the library's buffers count their users and may
	// not be destroyed while one has them.
	std::atomic<int> streams_out_{0};
	uint32_t seq_ = 0;
	std::minstd_rand random_{20261213};
	std::thread worker_;
};
