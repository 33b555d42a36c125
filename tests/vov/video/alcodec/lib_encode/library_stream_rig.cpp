/*
 * Runs pictures through a real encoder channel on a simulated device and checks the resulting
 * stream against the core's own reconstruction. make() pads a picture into a source buffer, queues
 * stream buffers, submits the picture and blocks until the end callback has counted enough of
 * them, copying recs out meanwhile. Callbacks and the test thread meet in two places, each under
 * its own mutex: Ends for finished streams and sources_ for reusable inputs. The rig owns the
 * buffers, so the pointers in a Made are good only while the fixture lives. The expect functions
 * then gather those streams, decode them with an outside tool and compare cropped recs byte for
 * byte.
 */
#include "tests/vov/video/alcodec/lib_encode/library_stream_rig.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "platform/sim/zvpu/sample_plane.h"
#include "src/vov/video/alcodec/lib_codec/codec_object.h"
#include "src/vov/video/alcodec/lib_common/allocator_default.h"
#include "src/vov/video/alcodec/lib_common/pixmap_buffer.h"
#include "src/vov/video/alcodec/lib_common/stream_meta.h"
#include "src/vov/video/alcodec/lib_fpga/board.h"
#include "src/vov/video/alcodec/lib_fpga/board_mips.h"

namespace alcodec_test {

namespace {

// The channel hands out its reconstructed pictures.
constexpr uint32_t kRecOut = 0x40;
// A single bit of eEncTools; channel() clears it with the inverted mask and leaves the other tools
// as the defaults set them.
constexpr uint32_t kLoopFilter = 1u << 2;

// Keeps each finished picture's stream buffer, in coding order.
struct Ends {
	// Guards calls, streams, flushed and errors, which on_end changes while the test thread waits
	// on them.
	std::mutex mutex;
	std::condition_variable changed;
	// Counts the callbacks, so a waiter sees each one it did not take the recs after.
	uint64_t calls = 0;
	// Borrowed pointers: the rig's buffers_ owns them, so they outlive this struct and the
	// encoder.
	std::vector<TBuffer *> streams;
	bool flushed = false;
	// The pictures' error codes ORed together: zero means that none failed, but after several
	// different failures the value need not be a single valid code.
	uint32_t errors = 0;
	// Filled in by AL_Encoder_Create through its address; on_end needs it to ask for the last
	// error.
	AL_HEncoder encoder = nullptr;

	static void on_end(void *user, TBuffer *stream, TBuffer const *source, int)
	{
		// USER is the Ends passed to AL_Encoder_Create, so that object must stay in place until
		// the encoder is destroyed.
		auto *self = static_cast<Ends *>(user);
		std::lock_guard lock(self->mutex);
		// Counted before the early return, so that even a callback which finishes no picture wakes
		// the waiter and makes it take recs again.
		self->calls++;
		self->changed.notify_all();
		// Both pointers null marks the end of the flush. With just one of them null there is no
		// finished picture to record, and the callback only counts.
		if (!stream && !source)
			self->flushed = true;
		if (!stream || !source)
			return;
		self->errors |= AL_Encoder_GetLastError(self->encoder);
		self->streams.push_back(stream);
	}
	// Waits until DONE holds, running TAKE after each callback: a channel whose rec buffers
	// all wait to be taken codes nothing more, not even the pictures its flush still owes.
	template <typename Done>
	bool wait_taking(Done done, const std::function<void()> &take)
	{
		// One deadline for the whole wait, not a fresh minute for each callback.
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
		std::unique_lock lock(mutex);
		for (;;) {
			// Noted before the lock is dropped: a callback that arrives during TAKE makes calls
			// differ from seen, so the wait below returns at once instead of missing it.
			const uint64_t seen = calls;
			// TAKE calls into the encoder, and holding the mutex there would block on_end for as
			// long as it runs.
			lock.unlock();
			take();
			lock.lock();
			// Tested under the lock and before waiting, so a condition that already holds needs no
			// further callback.
			if (done())
				return true;
			if (!changed.wait_until(lock, deadline, [&] { return calls != seen; }))
				return false;
		}
	}
	// COUNT is the total of stream buffers since the channel was made, not the number of new ones.
	bool wait(size_t count, const std::function<void()> &take)
	{
		return wait_taking([&] { return streams.size() >= count; }, take);
	}
	bool wait_flushed(const std::function<void()> &take)
	{
		return wait_taking([&] { return flushed; }, take);
	}
};

int round_up(int value, int step)
{
	// Integer division drops the remainder, so 116 to a step of 8 gives 123 / 8 * 8 = 120, while
	// 120 stays 120. STEP need not be a power of two, but VALUE must not be negative.
	return (value + step - 1) / step * step;
}

// WIDTH x HEIGHT samples of a reconstructed picture, whose planes hold the core's tiles.
Yuv rec_of(const TBuffer *picture, int width, int height)
{
	Yuv yuv(width, height);
	plat::sim::SamplePlane luma{AL_PixMapBuffer_GetPlaneAddress(picture, AL_PLANE_Y),
	                            uint64_t(AL_PixMapBuffer_GetPlanePitch(picture, AL_PLANE_Y)),
	                            true};
	plat::sim::SamplePlane chroma{AL_PixMapBuffer_GetPlaneAddress(picture, AL_PLANE_UV),
	                              uint64_t(AL_PixMapBuffer_GetPlanePitch(picture, AL_PLANE_UV)),
	                              true};
	for (int y = 0; y < height; y++)
		for (int x = 0; x < width; x++)
			yuv.y(x, y) = luma.at(uint64_t(x), uint64_t(y));
	// Chroma is interleaved, so column x holds its two samples at 2x and 2x + 1, while Yuv
	// addresses them by plane.
	for (int y = 0; y < yuv.ch(); y++)
		for (int x = 0; x < yuv.cw(); x++)
			for (int plane = 0; plane < 2; plane++)
				yuv.c(x, y, plane) =
				        chroma.at(uint64_t(2 * x + plane), uint64_t(y));
	return yuv;
}

} // namespace

// The sections of STREAMS one after the other.
std::vector<uint8_t> gather(const std::vector<TBuffer *> &streams)
{
	std::vector<uint8_t> bytes;
	for (TBuffer *stream : streams) {
		auto *meta = reinterpret_cast<TStreamMetaData *>(
		        AL_Buffer_GetMetaData(stream, AL_META_TYPE_STREAM));
		const uint8_t *data = AL_Buffer_GetData(stream);
		// A buffer without stream metadata adds nothing. Sections are copied in table order by
		// their own offsets, so gaps between them in the buffer do not reach the result.
		for (int i = 0; meta && i < meta->uNumSection; i++) {
			const TStreamSection &section = meta->pSections[i];
			bytes.insert(bytes.end(), data + section.uOffset,
			             data + section.uOffset + section.uLength);
		}
	}
	return bytes;
}

// The top-left WIDTH x HEIGHT of PICTURE.
Yuv crop(const Yuv &picture, int width, int height)
{
	Yuv out(width, height);
	for (int y = 0; y < height; y++)
		for (int x = 0; x < width; x++)
			out.y(x, y) = picture.y(x, y);
	// The bounds come from the smaller picture, so PICTURE must be at least WIDTH x HEIGHT.
	for (int y = 0; y < out.ch(); y++)
		for (int x = 0; x < out.cw(); x++)
			for (int plane = 0; plane < 2; plane++)
				out.c(x, y, plane) = picture.c(x, y, plane);
	return out;
}

plat::sim::ZvpuConfig mosaic_config()
{
	plat::sim::ZvpuConfig config;
	config.work = plat::sim::ZvpuConfig::Work::mosaic;
	return config;
}

void expect_decoded_as_recs(const Made &made, int codec, int width, int height)
{
	Decoded decoded = decode_ffmpeg(gather(made.streams), codec, width, height);
	if (!decoded.ran)
		return;
	EXPECT_EQ(decoded.status, 0) << decoded.errors;
	EXPECT_EQ(decoded.errors, "");
	// Has to stop the function on a mismatch, since the loop indexes both vectors by the same n.
	ASSERT_EQ(decoded.frames.size(), made.recs.size());
	for (size_t n = 0; n < made.recs.size(); n++)
		EXPECT_TRUE(decoded.frames[n].bytes == crop(made.recs[n], width, height).bytes)
		        << "picture " << n;
}

namespace {

// From picture 100 on dec265 overwrites a progress line ("frame 100\r") on its report's stream
// every hundred pictures; REPORT without them.
std::string without_progress(const std::string &report)
{
	static const std::string kProgress = "frame ";
	std::string kept;
	size_t at = 0;
	while (at < report.size()) {
		const size_t digits = at + kProgress.size();
		// Past the end of REPORT the search gives npos, which the test below rejects, so a cut-off
		// line at the end is kept as text.
		const size_t end = report.find_first_not_of("0123456789", digits);
		if (report.compare(at, kProgress.size(), kProgress) == 0 && end != digits &&
		    end != std::string::npos && report[end] == '\r') {
			// For "frame 100\r" at 0, digits is 6 and end is 9, so reading goes on at 10, just
			// after the carriage return.
			at = end + 1;
			continue;
		}
		kept += report[at++];
	}
	return kept;
}

} // namespace

void expect_dec265_decoded_as_recs(const Made &made, int width, int height)
{
	Decoded decoded = decode_dec265(gather(made.streams), width, height);
	if (!decoded.ran)
		return;
	EXPECT_EQ(decoded.status, 0) << decoded.errors;
	// dec265 reports its count and speed, and nothing else unless it met a fault.
	EXPECT_THAT(without_progress(decoded.errors),
	            testing::MatchesRegex("nFrames decoded: " + std::to_string(made.recs.size()) +
	                                  " \\(" + std::to_string(width) + "x" +
	                                  std::to_string(height) + " @ +[0-9.]+ fps\\)\n"));
	ASSERT_EQ(decoded.frames.size(), made.recs.size());
	for (size_t n = 0; n < made.recs.size(); n++)
		EXPECT_TRUE(decoded.frames[n].bytes == crop(made.recs[n], width, height).bytes)
		        << "picture " << n;
}

TEncSettings channel(uint32_t profile, int width, int height)
{
	AL_CodecParam param = small_param(profile, width, height);
	AL_Settings_SetDefaultParam(&param.tEncSettings);
	// Has to follow the defaults call, so that the defaults cannot put the filter back.
	param.tEncSettings.tChParam[0].eEncTools &= ~kLoopFilter;
	if (profile == kAvcBaseline)
		param.tEncSettings.tChParam[0].eEntropyMode = 0;
	return param.tEncSettings;
}

std::vector<Yuv> smooth_pictures(int width, int height, int count)
{
	std::vector<Yuv> pictures;
	for (int n = 0; n < count; n++)
		pictures.push_back(smooth(width, height, n));
	return pictures;
}

// Members are built in the order the class declares them: the simulated device first, then the
// board and allocator that open its path, then the scheduler that takes both.
LibraryStreamRig::LibraryStreamRig(plat::sim::ZvpuConfig config)
        : device_(config), board_(AL_Board_Create("/dev/zvpu")),
          dma_(createDmaAllocator("/dev/zvpu")), scheduler_(AL_SchedulerCpu_Create(board_, dma_))
{
	// The CPU scheduler drives one encoder core; a device of more gets them all, at its clock,
	// as a program that knows its encoder's cores would set it up.
	if (config.encoder_cores == 1)
		return;
	TSchedulerEnc &cores = scheduler_->tSchedulerEnc;
	// Read before the deinit, because the new scheduler is started with the same clock.
	const uint32_t clock = cores.uClock;
	AL_SchedulerEnc_Deinit(&cores);
	EXPECT_EQ(AL_SchedulerEnc_Init(&cores, AL_GetDefaultAllocator(), dma_, board_,
	                               config.encoder_cores, clock),
	          0);
}

LibraryStreamRig::~LibraryStreamRig()
{
	// Only here do the stream buffers named by a Made go away; make() has already destroyed its
	// encoder by then.
	for (TBuffer *buffer : buffers_)
		AL_Buffer_Destroy(buffer);
	AL_SchedulerCpu_Destroy(scheduler_);
	AL_Board_Destroy(board_);
}

TBuffer *LibraryStreamRig::keep(TBuffer *buffer)
{
	buffers_.push_back(buffer);
	return buffer;
}

TBuffer *LibraryStreamRig::stream_buffer(uint32_t bytes)
{
	// A new buffer for each call, never a recycled one, because the test reads the finished
	// streams after the encoder is gone.
	TBuffer *buffer =
	        AL_Buffer_Create_And_AllocateNamed(dma_, bytes, 0, nullptr, nullptr, "stream");
	AL_Buffer_AddMetaData(buffer, &AL_StreamMetaData_Create(64)->tMeta);
	return keep(buffer);
}

// An NV12 source of YUV whose rows and columns up to CODED_WIDTH x CODED_HEIGHT repeat
// its last ones.
TBuffer *LibraryStreamRig::source(const Yuv &yuv, int coded_width, int coded_height)
{
	// Must match the layout source_buffer() gives the planes. A coded 200x120 has a pitch of 208,
	// so chroma starts at byte 208 * 120 = 24960 of the same allocation.
	const int pitch = round_up(coded_width, 16);
	const int32_t luma = pitch * coded_height;
	TBuffer *buffer = source_buffer(yuv, coded_width, coded_height);
	uint8_t *data = AL_PixMapBuffer_GetPlaneAddress(buffer, AL_PLANE_Y);
	// Clamping the coordinates does the padding: for a width of 196 coded as 200, columns 196 to
	// 199 read column 195. Bytes between the coded width and the pitch are not written.
	for (int y = 0; y < coded_height; y++)
		for (int x = 0; x < coded_width; x++)
			data[y * pitch + x] =
			        yuv.y(std::min(x, yuv.width - 1), std::min(y, yuv.height - 1));
	for (int y = 0; y < coded_height / 2; y++)
		for (int x = 0; x < coded_width / 2; x++)
			for (int plane = 0; plane < 2; plane++)
				data[luma + y * pitch + 2 * x + plane] =
				        yuv.c(std::min(x, yuv.cw() - 1), std::min(y, yuv.ch() - 1),
				              plane);
	return buffer;
}

TBuffer *LibraryStreamRig::source_buffer(const Yuv &yuv, int coded_width, int coded_height)
{
	{
		// Finding a free source and claiming it happen under one lock, since a release may come
		// from an encoder thread. The lock is dropped before a new buffer is allocated.
		std::lock_guard lock(sources_mutex_);
		for (Source &s : sources_)
			if (s.free && s.width == yuv.width && s.height == yuv.height &&
			    s.coded_width == coded_width && s.coded_height == coded_height) {
				s.free = false;
				return s.buffer;
			}
	}
	const int pitch = round_up(coded_width, 16);
	TBuffer *buffer =
	        AL_PixMapBuffer_Create(dma_, on_source_released, TDimension{yuv.width, yuv.height},
	                               AL_FOURCC('N', 'V', '1', '2'));
	// on_source_released() gets only the buffer, and finds its rig through this pointer.
	AL_Buffer_SetBufPool(buffer, this);
	const int32_t luma = pitch * coded_height;
	TPlaneDescription planes[2] = {{AL_PLANE_Y, 0, pitch, luma},
	                               {AL_PLANE_UV, luma, pitch, luma / 2}};
	AL_PixMapBuffer_Allocate_And_AddPlanes(buffer, uint32_t(luma * 3 / 2), 0, nullptr, planes,
	                                       2, "source");
	std::lock_guard lock(sources_mutex_);
	// Entered as taken, because the caller fills it and hands it to the encoder straight away.
	sources_.push_back({keep(buffer), yuv.width, yuv.height, coded_width, coded_height, false});
	return buffer;
}

void LibraryStreamRig::on_source_released(TBuffer *buffer)
{
	auto *rig = static_cast<LibraryStreamRig *>(AL_Buffer_GetBufPool(buffer));
	std::lock_guard lock(rig->sources_mutex_);
	for (Source &s : rig->sources_)
		if (s.buffer == buffer)
			s.free = true;
}

Made LibraryStreamRig::make(TEncSettings settings, const std::vector<Yuv> &sources, int align,
                            const Finish &finish, const Before &before)
{
	Made made;
	TEncChanParam &ch = settings.tChParam[0];
	ch.eEncOptions |= kRecOut;
	Ends ends;
	// A warning (the channel adjusted its slices) still makes the encoder.
	const uint32_t created =
	        AL_Encoder_Create(&ends.encoder, scheduler_, dma_, &settings, Ends::on_end, &ends);
	if (AL_IS_ERROR_CODE(created)) {
		ADD_FAILURE() << "the encoder was not created: " << created;
		// Streams and recs are empty here, so a caller must check their number before using them.
		return made;
	}
	// The channel plans its stream windows for the size it was made at.
	const uint32_t bytes =
	        4096 + AL_ChannelMngr_GetStreamPartReserve(&ch) +
	        uint32_t(round_up(ch.uEncWidth, align) * round_up(ch.uEncHeight, align) * 2);
	// Copies each rec out before releasing it, as the release gives the picture back to the
	// channel. Recs and pocs grow together and so share an index.
	auto take_recs = [&] {
		TRecPic rec{};
		while (made.recs.size() < sources.size() &&
		       AL_Encoder_GetRecPicture(ends.encoder, &rec)) {
			made.recs.push_back(rec_of(rec.pPicture, round_up(rec.tInfo.iWidth, align),
			                           round_up(rec.tInfo.iHeight, align)));
			made.pocs.push_back(rec.tInfo.iPOC);
			AL_Encoder_ReleaseRecPicture(ends.encoder, &rec);
		}
	};
	// Sets how far the waits lag. With uNumB at 1 they ask for 1, 1, 2, 3 finished pictures after
	// the first four; with 0, for 1, 2, 3, 4. Three slices in sub-frame mode triple those counts.
	const size_t num_b = ch.tGopParam.uNumB;
	// With sub-frame latency each slice goes out in a stream buffer of its own.
	const size_t per_picture = ch.bSubframeLatency ? ch.uNumSlices : 1;
	for (size_t n = 0; n < sources.size(); n++) {
		if (before)
			before(ends.encoder, n);
		const int coded_width = round_up(sources[n].width, align);
		const int coded_height = round_up(sources[n].height, align);
		// Queued ahead of the picture, so that its output has somewhere to go once coding starts.
		for (size_t k = 0; k < per_picture; k++)
			EXPECT_TRUE(AL_Encoder_PutStreamBuffer(ends.encoder, stream_buffer(bytes)));
		EXPECT_TRUE(AL_Encoder_Process(
		        ends.encoder, source(sources[n], coded_width, coded_height), nullptr));
		// A B picture waits for the picture after it.
		EXPECT_TRUE(ends.wait(
		        per_picture * std::max<size_t>(n + 1 > num_b ? n + 1 - num_b : 0, 1),
		        take_recs))
		        << "picture " << n << " never ended";
	}
	// A null source starts the flush, which brings out the pictures still held back.
	EXPECT_TRUE(AL_Encoder_Process(ends.encoder, nullptr, nullptr));
	EXPECT_TRUE(ends.wait_flushed(take_recs));
	// The flush may end between the last take and the check that saw it, so recs handed out in
	// that gap are collected here.
	take_recs();
	{
		std::lock_guard lock(ends.mutex);
		made.streams = ends.streams;
		made.errors = ends.errors;
	}
	// Pairs by index, so FINISH suits channels with one stream buffer per picture and recs handed
	// out in coding order. It runs before the destroy because it is given the live encoder.
	for (size_t n = 0; finish && n < made.streams.size() && n < made.recs.size(); n++)
		finish(ends.encoder, made.streams[n], made.recs[n]);
	AL_Encoder_Destroy(ends.encoder);
	return made;
}

} // namespace alcodec_test
