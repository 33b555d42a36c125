// Streams the whole encoder library makes (encoder object, CPU scheduler, channel manager) on the
// simulated encoder's mosaic core: a decoder that stops at the first error reads them and rebuilds
// exactly the rec the core wrote, which the channel hands out as its reconstructed pictures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sim/zvpu/sample_plane.h"
#include "src/vov/video/alcodec/lib_codec/codec_object.h"
#include "src/vov/video/alcodec/lib_common/pixmap_buffer.h"
#include "src/vov/video/alcodec/lib_common/stream_meta.h"
#include "src/vov/video/alcodec/lib_common_enc/settings.h"
#include "src/vov/video/alcodec/lib_fpga/board.h"
#include "src/vov/video/alcodec/lib_fpga/board_mips.h"
#include "tests/vov/video/alcodec/codec_rig.h"
#include "tests/vov/video/alcodec/mosaic_stream.h"

namespace alcodec_test {
namespace {

constexpr uint32_t kHevc = 0x1000001;
constexpr uint32_t kAvcBaseline = 66;
// The channel hands out its reconstructed pictures.
constexpr uint32_t kRecOut = 0x40;
constexpr uint32_t kLoopFilter = 1u << 2;

plat::sim::ZvpuConfig mosaic_config()
{
	plat::sim::ZvpuConfig config;
	config.work = plat::sim::ZvpuConfig::Work::mosaic;
	return config;
}

// Gathers each finished picture's sections into one stream.
struct Ends {
	std::mutex mutex;
	std::condition_variable changed;
	std::vector<uint8_t> stream;
	int pictures = 0;
	bool flushed = false;
	uint32_t errors = 0;
	AL_HEncoder encoder = nullptr;

	static void on_end(void *user, TBuffer *stream, TBuffer const *source, int)
	{
		auto *self = static_cast<Ends *>(user);
		std::lock_guard lock(self->mutex);
		self->changed.notify_all();
		if (!stream && !source)
			self->flushed = true;
		if (!stream || !source)
			return;
		self->errors |= AL_Encoder_GetLastError(self->encoder);
		auto *meta = reinterpret_cast<TStreamMetaData *>(
		        AL_Buffer_GetMetaData(stream, AL_META_TYPE_STREAM));
		const uint8_t *data = AL_Buffer_GetData(stream);
		for (int i = 0; meta && i < meta->uNumSection; i++) {
			const TStreamSection &section = meta->pSections[i];
			self->stream.insert(self->stream.end(), data + section.uOffset,
			                    data + section.uOffset + section.uLength);
		}
		self->pictures++;
	}
	bool wait(int count)
	{
		std::unique_lock lock(mutex);
		return changed.wait_for(lock, std::chrono::seconds(60),
		                        [&] { return pictures >= count; });
	}
	bool wait_flushed()
	{
		std::unique_lock lock(mutex);
		return changed.wait_for(lock, std::chrono::seconds(60), [&] { return flushed; });
	}
};

// The visible WIDTH x HEIGHT of a reconstructed picture, whose planes hold the core's tiles.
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
	for (int y = 0; y < yuv.ch(); y++)
		for (int x = 0; x < yuv.cw(); x++)
			for (int plane = 0; plane < 2; plane++)
				yuv.c(x, y, plane) = chroma.at(uint64_t(2 * x + plane), uint64_t(y));
	return yuv;
}

// What a channel made of its pictures: the stream and the recs in coding order.
struct Made {
	std::vector<uint8_t> stream;
	std::vector<Yuv> recs;
	uint32_t errors = 0;
};

class LibraryStreamTest : public testing::Test {
protected:
	LibraryStreamTest()
	        : board_(AL_Board_Create("/dev/zvpu")), dma_(createDmaAllocator("/dev/zvpu")),
	          scheduler_(AL_SchedulerCpu_Create(board_, dma_))
	{}
	~LibraryStreamTest() override
	{
		for (TBuffer *buffer : buffers_)
			AL_Buffer_Destroy(buffer);
		AL_SchedulerCpu_Destroy(scheduler_);
		AL_Board_Destroy(board_);
	}

	TBuffer *keep(TBuffer *buffer)
	{
		buffers_.push_back(buffer);
		return buffer;
	}
	TBuffer *stream_buffer(uint32_t bytes)
	{
		TBuffer *buffer = AL_Buffer_Create_And_AllocateNamed(dma_, bytes, 0, nullptr,
		                                                     nullptr, "stream");
		AL_Buffer_AddMetaData(buffer, &AL_StreamMetaData_Create(64)->tMeta);
		return keep(buffer);
	}
	// An NV12 source of YUV, its pitch the width.
	TBuffer *source(const Yuv &yuv)
	{
		const int w = yuv.width, h = yuv.height;
		TBuffer *buffer = AL_PixMapBuffer_Create(dma_, nullptr, TDimension{w, h},
		                                         AL_FOURCC('N', 'V', '1', '2'));
		const int32_t luma = w * h;
		TPlaneDescription planes[2] = {{AL_PLANE_Y, 0, w, luma},
		                               {AL_PLANE_UV, luma, w, luma / 2}};
		AL_PixMapBuffer_Allocate_And_AddPlanes(buffer, uint32_t(luma * 3 / 2), 0, nullptr,
		                                       planes, 2, "source");
		uint8_t *data = AL_PixMapBuffer_GetPlaneAddress(buffer, AL_PLANE_Y);
		for (int y = 0; y < h; y++)
			for (int x = 0; x < w; x++)
				data[y * w + x] = yuv.y(x, y);
		for (int y = 0; y < yuv.ch(); y++)
			for (int x = 0; x < yuv.cw(); x++)
				for (int plane = 0; plane < 2; plane++)
					data[luma + y * w + 2 * x + plane] = yuv.c(x, y, plane);
		return keep(buffer);
	}

	// Codes SOURCES one picture at a time on a channel of SETTINGS, taking the recs the
	// channel has handed out after each picture and after the flush, which empties its DPB.
	Made make(TEncSettings settings, const std::vector<Yuv> &sources)
	{
		Made made;
		TEncChanParam &ch = settings.tChParam[0];
		ch.eEncOptions |= kRecOut;
		Ends ends;
		if (AL_Encoder_Create(&ends.encoder, scheduler_, dma_, &settings, Ends::on_end,
		                      &ends) != 0) {
			ADD_FAILURE() << "the encoder was not created";
			return made;
		}
		const uint32_t bytes = 4096 + AL_ChannelMngr_GetStreamPartReserve(&ch) +
		                       uint32_t(ch.uEncWidth * ch.uEncHeight * 2);
		auto take_recs = [&] {
			TRecPic rec{};
			while (made.recs.size() < sources.size() &&
			       AL_Encoder_GetRecPicture(ends.encoder, &rec)) {
				const Yuv &source = sources[made.recs.size()];
				made.recs.push_back(rec_of(rec.pPicture, source.width, source.height));
				AL_Encoder_ReleaseRecPicture(ends.encoder, &rec);
			}
		};
		for (size_t n = 0; n < sources.size(); n++) {
			EXPECT_TRUE(AL_Encoder_PutStreamBuffer(ends.encoder, stream_buffer(bytes)));
			EXPECT_TRUE(AL_Encoder_Process(ends.encoder, source(sources[n]), nullptr));
			EXPECT_TRUE(ends.wait(int(n) + 1)) << "picture " << n << " never ended";
			take_recs();
		}
		EXPECT_TRUE(AL_Encoder_Process(ends.encoder, nullptr, nullptr));
		EXPECT_TRUE(ends.wait_flushed());
		take_recs();
		AL_Encoder_Destroy(ends.encoder);
		std::lock_guard lock(ends.mutex);
		made.stream = ends.stream;
		made.errors = ends.errors;
		return made;
	}

	CodecDevice device_{mosaic_config()};
	TIpCtrl *board_;
	TAllocator *dma_;
	TScheduler *scheduler_;
	std::vector<TBuffer *> buffers_;
};

TEST_F(LibraryStreamTest, FfmpegRebuildsTheCoresRecFromTheLibrarysStream)
{
	struct Case {
		const char *name;
		uint32_t profile;
		int width;
		int height;
		std::function<void(TEncChanParam &)> adjust;
	} cases[] = {
	        // Its PPS announces one reference more than the GOP uses, and QP deltas for the
	        // automatic QP control.
	        {"HEVC", kHevc, 192, 128, [](TEncChanParam &) {}},
	        // Its slices must say that they are not deblocked.
	        {"AVC CAVLC", kAvcBaseline, 192, 128,
	         [](TEncChanParam &ch) { ch.eEntropyMode = 0; }},
	        {"HEVC, marked", kHevc, 192, 128,
	         [](TEncChanParam &ch) { ch.bEnableWatermark = 1; }},
	        {"AVC CAVLC, marked", kAvcBaseline, 192, 128,
	         [](TEncChanParam &ch) {
		         ch.eEntropyMode = 0;
		         ch.bEnableWatermark = 1;
	         }},
	};
	constexpr int kPictures = 3;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		AL_CodecParam param = small_param(c.profile, c.width, c.height);
		AL_Settings_SetDefaultParam(&param.tEncSettings);
		// The core does not deblock.
		param.tEncSettings.tChParam[0].eEncTools &= ~kLoopFilter;
		c.adjust(param.tEncSettings.tChParam[0]);
		std::vector<Yuv> sources;
		for (int n = 0; n < kPictures; n++)
			sources.push_back(smooth(c.width, c.height, n));
		Made made = make(param.tEncSettings, sources);
		EXPECT_EQ(made.errors, 0u);
		ASSERT_EQ(made.recs.size(), size_t(kPictures));
		const int codec = c.profile == kHevc ? 1 : 0;
		Decoded decoded = decode_ffmpeg(made.stream, codec, c.width, c.height);
		if (!decoded.ran)
			continue;
		EXPECT_EQ(decoded.status, 0) << decoded.errors;
		EXPECT_EQ(decoded.errors, "");
		ASSERT_EQ(decoded.frames.size(), size_t(kPictures));
		for (int n = 0; n < kPictures; n++)
			EXPECT_TRUE(decoded.frames[size_t(n)].bytes == made.recs[size_t(n)].bytes)
			        << "picture " << n;
	}
	EXPECT_THAT(device_.device().violations(), testing::IsEmpty());
}

} // namespace
} // namespace alcodec_test
