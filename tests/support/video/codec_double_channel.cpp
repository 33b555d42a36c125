/*
 * Runs one channel as two loops of buffers around a single worker thread. A submitted frame
 * travels as a pointer inside an empty source buffer, from the free sources to the jobs, where the
 * worker pairs it with a free stream buffer, encodes it and queues both as filled. The consumer
 * takes the pair with get_stream and has to return it with release_stream, or the worker runs out
 * of streams and submitters out of sources. Shutdown works by decommitting queues, which makes a
 * waiting dequeue return null.
 */
#include "tests/support/video/codec_double_channel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "src/vov/video/alcodec/lib_common/buffer_api.h"
#include "src/vov/video/alcodec/lib_common/stream_meta.h"

namespace {

using zercam::test::CodecDigest;

// Sections a stream buffer can describe: the gapped list, an end marker and room for the bad
// lists tests hand in.
constexpr uint16_t kMaxSections = 32;

// NAL unit type numbers of H.264 and H.265; a plain slice is 1 in both.
constexpr int32_t kAvcSps = 7, kAvcPps = 8, kAvcSei = 6, kAvcIdr = 5, kAvcSlice = 1;
constexpr int32_t kHevcSps = 33, kHevcPps = 34, kHevcSei = 39, kHevcIdr = 19, kHevcSlice = 1;

void fifo_init(TFifo *fifo, size_t count)
{
	Fifo_Init(fifo, static_cast<int32_t>(count));
}

// Rounds up to a multiple of 16: 1080 becomes 1088, and 1088 stays.
uint32_t align16(uint32_t value)
{
	return (value + 15) & ~15u;
}

} // namespace

AL_CodecEncode::AL_CodecEncode(const AL_CodecParam &block, uint32_t stream_count,
                               uint32_t stream_size, const zercam::test::CodecDoubleConfig &config)
        : param(block), config_(config)
{
	// Each queue is as deep as the number of buffers that can be in it at once, so a buffer being
	// queued finds a slot. A filled source always goes with a stream, hence the smaller depth of
	// filled_sources_.
	fifo_init(&free_streams_, stream_count);
	fifo_init(&free_sources_, stream_count + 1);
	fifo_init(&jobs_, stream_count + 1);
	fifo_init(&filled_streams_, stream_count);
	fifo_init(&filled_sources_, stream_count);
	for (uint32_t i = 0; i < stream_count; i++) {
		// memory_ owns the bytes and is released after the destructor's body, by which time the
		// buffers wrapping them are destroyed.
		memory_.push_back(std::make_unique<uint8_t[]>(stream_size));
		TBuffer *stream =
		        AL_Buffer_WrapData(memory_.back().get(), stream_size, 0, nullptr, nullptr);
		AL_Buffer_AddMetaData(stream, &AL_StreamMetaData_Create(kMaxSections)->tMeta);
		buffers_.push_back(stream);
		Fifo_Queue(&free_streams_, stream, UINT32_MAX);
	}
	for (uint32_t i = 0; i <= stream_count; i++) {
		TBuffer *source = AL_Buffer_Create(nullptr, nullptr);
		buffers_.push_back(source);
		Fifo_Queue(&free_sources_, source, UINT32_MAX);
	}
	// Started last, because the worker uses the queues and buffers set up above at once.
	worker_ = std::thread([this] { work(); });
}

AL_CodecEncode::~AL_CodecEncode()
{
	// Frames still queued are dropped; a worker waiting for a stream buffer is let go.
	Fifo_Decommit(&jobs_);
	Fifo_Decommit(&free_streams_);
	// A frame being encoded is finished first, callbacks included. Joining has to come before the
	// buffers and queues go, since the worker's last step still queues into them.
	worker_.join();
	if (streams_out_.load() != 0) {
		std::fprintf(stderr, "codec double: destroyed with %d streams handed out\n",
		             streams_out_.load());
		std::abort();
	}
	for (TBuffer *buffer : buffers_)
		AL_Buffer_Destroy(buffer);
	for (TFifo *fifo :
	     {&free_streams_, &free_sources_, &jobs_, &filled_streams_, &filled_sources_})
		Fifo_Deinit(fifo);
}

// The frame is borrowed, not copied: it must stay valid until the worker has called its release
// callback.
void AL_CodecEncode::process(AL_CodecFrame *frame)
{
	auto *source = static_cast<TBuffer *>(Fifo_Dequeue(&free_sources_, UINT32_MAX));
	source->pChunkUser[0] = frame;
	Fifo_Queue(&jobs_, source, UINT32_MAX);
}

// Lets go a consumer waiting in get_stream, which then finds a null buffer and returns -1.
void AL_CodecEncode::commit()
{
	Fifo_Decommit(&filled_streams_);
	Fifo_Decommit(&filled_sources_);
}

// Stream and source come from separate queues and match because the single worker fills both in
// the same order. A pair counts as handed out only when both were there.
int AL_CodecEncode::get_stream(TBuffer **stream, TBuffer **source)
{
	*stream = static_cast<TBuffer *>(Fifo_Dequeue(&filled_streams_, UINT32_MAX));
	TBuffer *taken = static_cast<TBuffer *>(Fifo_Dequeue(&filled_sources_, UINT32_MAX));
	if (source)
		*source = taken;
	if (!*stream || !taken)
		return -1;
	streams_out_++;
	return 0;
}

// Needs the source that came with the stream: its frame pointer is cleared before it can be taken
// for another frame.
void AL_CodecEncode::release_stream(TBuffer *stream, TBuffer *source)
{
	streams_out_--;
	source->pChunkUser[0] = nullptr;
	Fifo_Queue(&free_sources_, source, UINT32_MAX);
	Fifo_Queue(&free_streams_, stream, UINT32_MAX);
}

// A null from either queue is the sign to end. A job already taken when the wait for a stream is
// cut short is dropped without any of its callbacks being called.
void AL_CodecEncode::work()
{
	for (;;) {
		auto *source = static_cast<TBuffer *>(Fifo_Dequeue(&jobs_, UINT32_MAX));
		if (!source)
			return;
		auto *stream = static_cast<TBuffer *>(Fifo_Dequeue(&free_streams_, UINT32_MAX));
		if (!stream)
			return;
		encode(source, stream);
	}
}

void AL_CodecEncode::encode(TBuffer *source, TBuffer *stream)
{
	auto *frame = static_cast<AL_CodecFrame *>(source->pChunkUser[0]);
	bool hevc = AL_GET_CODEC(param.tEncSettings.tChParam[0].eProfile) == AL_CODEC_HEVC;
	// The second argument is 2 << 5 = 64 for HEVC and 2 << 4 = 32 for AVC and JPEG.
	if (frame->waitFn)
		frame->waitFn(frame, 2 << (hevc ? 5 : 4));
	// A frame that may be released early is read as it is submitted, before the front end hears
	// of the submission and can count the time to its early release.
	bool early = frame->submittedFn != nullptr;
	CodecDigest digest{};
	if (early)
		digest = read_picture(frame);
	if (frame->submittedFn)
		frame->submittedFn(frame->channel, frame);
	auto latency = config_.latency;
	// The test also keeps the modulo from dividing by zero. A spread of 100 adds 0 to 99
	// microseconds, and the generator's fixed seed gives each channel the same sequence in every
	// run.
	if (config_.latency_spread.count() > 0)
		latency += std::chrono::microseconds(random_() %
		                                     uint64_t(config_.latency_spread.count()));
	if (latency.count() > 0)
		std::this_thread::sleep_for(latency);
	if (!early)
		digest = read_picture(frame);
	// The exchange uses up the restart request, so one request makes one IDR frame; a request
	// arriving later counts for the next frame. The flag starts out true, which makes a channel's
	// first frame an IDR.
	write_sections(stream, restart_gop_.exchange(false), digest);
	if (frame->releaseFn)
		frame->releaseFn(frame->channel, frame, 1);
	// The source first: the front end takes the stream, then its source, and would otherwise
	// wake for the stream only to wait again for the source.
	Fifo_Queue(&filled_sources_, source, UINT32_MAX);
	Fifo_Queue(&filled_streams_, stream, UINT32_MAX);
}

// Fills in all but seq, which write_sections sets. With the digest off or a configured section
// list the pixels stay untouched and both CRCs are 0.
CodecDigest AL_CodecEncode::read_picture(const AL_CodecFrame *frame)
{
	CodecDigest digest{zercam::test::kCodecDigestMagic, 0, frame->frame.info.timeStamp, 0, 0};
	if (!config_.digest || !config_.sections.empty())
		return digest;
	const FrameInfo &info = frame->frame.info;
	auto *pixels = static_cast<const uint8_t *>(info.virAddr);
	uint64_t luma = uint64_t(uint32_t(info.width)) * uint32_t(info.height);
	digest.luma_crc = zercam::test::crc32_of(pixels, luma);
	// Chroma starts after the aligned luma rows: for 1920x1080 at byte 1920 * 1088 = 2088960, with
	// 1036800 bytes to read.
	digest.chroma_crc = zercam::test::crc32_of(
	        pixels + uint64_t(align16(uint32_t(info.height))) * uint32_t(info.width), luma / 2);
	return digest;
}

void AL_CodecEncode::write_sections(TBuffer *stream, bool idr, CodecDigest digest)
{
	auto *meta = reinterpret_cast<TStreamMetaData *>(
	        AL_Buffer_GetMetaData(stream, AL_META_TYPE_STREAM));
	AL_StreamMetaData_ClearAllSections(meta);
	uint8_t *data = AL_Buffer_GetData(stream);
	// Buffers are reused, so the previous frame's payload is wiped; with the digest off the
	// picture section then reads as zeros.
	std::memset(data, 0, AL_Buffer_GetSize(stream));
	// Counted before the early return, so frames with a configured list are numbered too.
	uint32_t seq = seq_++;
	if (!config_.sections.empty()) {
		for (const TStreamSection &s : config_.sections)
			AL_StreamMetaData_AddSection(meta, s.uOffset, s.uLength, s.uFlags,
			                             s.iNalType, s.iSliceType);
		return;
	}
	digest.seq = seq;
	// The digest takes 24 bytes from offset 512, so stream_size has to be at least 536.
	if (config_.digest)
		std::memcpy(data + zercam::test::kPictureOffset, &digest, sizeof(digest));
	uint32_t sync = idr ? AL_SECTION_SYNC_FLAG : 0;
	bool hevc = AL_GET_CODEC(param.tEncSettings.tChParam[0].eProfile) == AL_CODEC_HEVC;
	// JPEG has no parameter sets or SEI: its stream is the picture section and the end marker.
	if (AL_GET_CODEC(param.tEncSettings.tChParam[0].eProfile) != AL_CODEC_JPEG) {
		AL_StreamMetaData_AddSection(meta, zercam::test::kSpsOffset, 16,
		                             AL_SECTION_CONFIG_FLAG | sync,
		                             hevc ? kHevcSps : kAvcSps, -1);
		AL_StreamMetaData_AddSection(meta, zercam::test::kPpsOffset, 8,
		                             AL_SECTION_CONFIG_FLAG | sync,
		                             hevc ? kHevcPps : kAvcPps, -1);
		AL_StreamMetaData_AddSection(meta, zercam::test::kSeiOffset, 16,
		                             AL_SECTION_SEI_PREFIX_FLAG | sync,
		                             hevc ? kHevcSei : kAvcSei, -1);
	}
	// JPEG takes the AVC numbers here, as hevc is false for it.
	int32_t picture = idr ? (hevc ? kHevcIdr : kAvcIdr) : (hevc ? kHevcSlice : kAvcSlice);
	AL_StreamMetaData_AddSection(meta, zercam::test::kPictureOffset, sizeof(digest), sync,
	                             picture, idr ? 2 : 1);
	// An empty section closes the list and carries the end-of-frame flag.
	AL_StreamMetaData_AddSection(meta, 0, 0, AL_SECTION_END_FRAME_FLAG, -1, -1);
}
