// The road from the simulated sensor to the client library's callbacks: the media service runs
// the camera's pipeline on the encoder library in this process and hands its streams and frames
// to the client by physical address. Frames are stepped: each test knows every stream it waits
// for.
#include <gtest/gtest.h>
#include <sched.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "al_enc_settings.h"
#include "app/client_channels.h"
#include "app/qv_video_internal.h"
#include "platform/device.h"
#include "platform/sim/video_soc.h"
#include "platform/sim/zvpu/encoder_device.h"
#include "qv_video.h"
#include "src/vov/video/scale/nv12_scale.h"
#include "tests/support/host_tool.h"
#include "tests/support/reserved_memory_board.h"
#include "tests/support/video/barcode.h"
#include "tests/support/video/block_means.h"
#include "tests/support/video/pipeline_rig.h"
#include "tests/support/video/served_road_rig.h"
#include "tests/support/video/stream_tool.h"
#include "tests/vov/framesource/ext_oracle.h"
#include "tools/mediasim/media_handlers.h"
#include "tools/mediasim/pipeline_road.h"
#include "tools/mediasim/road_handlers.h"
#include "tools/mediasim/service.h"
#include "vov_encoder.h"
#include "vov_isp.h"
#include "vov_sync.h"

namespace zercam::test::video {
namespace {

using namespace std::chrono_literals;

constexpr int kMainType = 1, kSubType = 2, kFrameType = 4;
// Far beyond any stepped frame's way through, under a sanitizer on a busy host.
constexpr auto kPatience = 20s;

constexpr bool kept(uint32_t seq)
{
	constexpr uint32_t kKept[] = {0, 2, 3, 5, 7, 8, 10, 12, 13, 15, 17, 18, 20, 22, 23};
	for (uint32_t position : kKept)
		if (seq % 25 == position)
			return true;
	return false;
}

constexpr bool every_frame(uint32_t)
{
	return true;
}

// Each stream's bytes as the callbacks were handed them, by stream index. A stall holds every
// callback that comes until it ends: the client reads nothing more meanwhile.
class Streams {
public:
	static Streams &instance()
	{
		static Streams streams;
		return streams;
	}
	static void collect(int32_t userArg, void *data, int32_t length, int32_t)
	{
		auto *bytes = static_cast<const uint8_t *>(data);
		Streams &self = instance();
		std::unique_lock lock(self.mutex_);
		if (self.stalled_) {
			self.held_++;
			self.changed_.notify_all();
			self.changed_.wait(lock, [&] { return !self.stalled_; });
			self.held_--;
		}
		auto &all = self.bytes_[userArg];
		all.insert(all.end(), bytes, bytes + length);
	}
	std::vector<uint8_t> take(int32_t index)
	{
		std::lock_guard lock(mutex_);
		return std::exchange(bytes_[index], {});
	}
	void stall(bool on)
	{
		std::lock_guard lock(mutex_);
		stalled_ = on;
		changed_.notify_all();
	}
	// Waits until COUNT callbacks are held by the stall.
	bool wait_held(int count, std::chrono::seconds patience)
	{
		std::unique_lock lock(mutex_);
		return changed_.wait_for(lock, patience, [&] { return held_ >= count; });
	}

private:
	std::mutex mutex_;
	std::condition_variable changed_;
	bool stalled_ = false;
	int held_ = 0;
	std::map<int32_t, std::vector<uint8_t>> bytes_;
};

class PipelineServiceTest : public ServedRoadRig {
protected:
	void SetUp() override
	{
		// What an earlier case's streams handed over while they stopped.
		Streams::instance().take(0);
		Streams::instance().take(1);
		ServedRoadRig::SetUp();
	}

	// Nothing stays held in the service once the client is done with it.
	void stop_road() override
	{
		Streams::instance().stall(false);
		// A case that failed midway leaves streams running, each fetch waiting for a frame.
		for (int32_t index : {1, 0})
			if (qv::client_channel_created(index + 1))
				stop_stream(index);
		stop_client();
		for (unsigned type : {kMainType, kSubType, kFrameType})
			EXPECT_EQ(road_handlers().outstanding(type), 0u) << "channel type " << type;
		EXPECT_EQ(road_handlers().bogus_releases(), 0u);
		stop_service();
	}

	// Makes the next sensor frame.
	uint32_t next_frame()
	{
		step();
		return frames_++;
	}

	// Releases of channel type TYPE the service received so far.
	size_t releases(unsigned type)
	{
		size_t count = 0;
		for (const auto &entry : service().journal().entries())
			count += entry.code == VOV_SYNC_MSG_ENC_RELEASESTREAM &&
			         entry.chn_type == type;
		return count;
	}

	// Waits until the client gave back COUNT streams of TYPE: every byte of them reached its
	// callback before.
	bool wait_releases(unsigned type, size_t count)
	{
		const auto deadline = std::chrono::steady_clock::now() + kPatience;
		while (releases(type) < count) {
			const size_t seen = service().journal().size();
			if (!service().journal().wait_for_size(
			            seen + 1, std::chrono::duration_cast<std::chrono::milliseconds>(
			                              deadline - std::chrono::steady_clock::now())))
				return releases(type) >= count;
		}
		return true;
	}

	// Returns once the service acted on every request sent before: it answers in order.
	void barrier()
	{
		int32_t mode = -1;
		ASSERT_EQ(VOV_Sync_Client_Proc(0, VOV_SYNC_MSG_ISP_GETRUNNINGMODE, &mode,
		                               sizeof mode, 0),
		          0);
	}

	// Waits until the service acted on the request CODE of channel type TYPE.
	bool wait_acted_on(uint32_t code, unsigned type)
	{
		const auto deadline = std::chrono::steady_clock::now() + kPatience;
		for (;;) {
			const auto entries = service().journal().entries();
			for (size_t i = 0; i < entries.size(); i++)
				if (entries[i].code == code && entries[i].chn_type == type)
					return service().wait_handled(i + 1, kPatience);
			const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
			        deadline - std::chrono::steady_clock::now());
			if (left.count() <= 0 ||
			    !service().journal().wait_for_size(entries.size() + 1, left))
				return false;
		}
	}

	// A client call that waits on the road for frames (a stop, a snapshot), made in a thread of
	// its own. Its owner always joins it, also when an assertion returned early: unless joined
	// before, it finishes the call.
	class RoadCall {
	public:
		RoadCall(PipelineServiceTest &rig, std::function<void()> call,
		         bool (*reaches)(uint32_t seq) = every_frame)
		        : rig_(rig), reaches_(reaches), thread_([this, call = std::move(call)] {
			          call();
			          std::lock_guard lock(mutex_);
			          done_ = true;
			          changed_.notify_all();
		          })
		{}
		RoadCall(const RoadCall &) = delete;
		RoadCall &operator=(const RoadCall &) = delete;
		~RoadCall()
		{
			if (thread_.joinable())
				finish();
		}

		// Makes frames until the call is done, each awaited when it REACHES the call, then
		// joins it.
		void finish()
		{
			std::unique_lock lock(mutex_);
			for (int made = 0; !done_ && made < 25; made++) {
				lock.unlock();
				const uint32_t seq = rig_.next_frame();
				lock.lock();
				if (reaches_(seq))
					changed_.wait_for(lock, kPatience, [&] { return done_; });
			}
			lock.unlock();
			thread_.join();
		}

		// Waits for the call, which the frames made so far let end.
		void join() { thread_.join(); }

	private:
		PipelineServiceTest &rig_;
		bool (*reaches_)(uint32_t seq);
		std::mutex mutex_;
		std::condition_variable changed_;
		bool done_ = false;
		std::thread thread_;
	};

	// Stops stream INDEX: its thread ends once the fetch it waits on is answered, so frames
	// are made until it has.
	void stop_stream(int32_t index)
	{
		RoadCall(
		        *this, [index] { Qv_VideoStreamStop(index); },
		        index == 1 ? kept : every_frame)
		        .finish();
	}

	// The service's frame channel: half the small sensor.
	static constexpr int kFrameWidth = 160;
	static constexpr int kFrameHeight = 120;
	uint32_t frames_ = 0;
};

// Channel 0's target bit rate as the encoder keeps it (kbit/s).
uint32_t main_target_kbps()
{
	EncAttrRcMode mode{};
	EXPECT_EQ(VOV_Encoder_GetChnAttrRcMode(0, &mode), 0);
	return mode.attrCbr.uTargetBitRate;
}

// The places of the key frames among a stream's pictures as ffprobe finds them, and their count.
std::pair<std::vector<uint32_t>, uint32_t> key_frames(const std::vector<uint8_t> &stream)
{
	auto out = run_on_stream(ZERCAM_FFPROBE,
	                         "-v error -f h264 -show_entries frame=key_frame -of csv=p=0 %s",
	                         stream);
	EXPECT_TRUE(out.has_value()) << "ffprobe failed";
	std::pair<std::vector<uint32_t>, uint32_t> keys{{}, 0};
	for (uint8_t c : out.value_or(std::vector<uint8_t>{})) {
		if (c == '1')
			keys.first.push_back(keys.second);
		if (c == '\n')
			keys.second++;
	}
	return keys;
}

// A stream's decoded pictures, NV12 of the stream's size each.
std::vector<uint8_t> decoded_pictures(const std::vector<uint8_t> &stream)
{
	auto decoded = run_on_stream(ZERCAM_FFMPEG,
	                             "-v error -f h264 -i %s -f rawvideo -pix_fmt nv12 -", stream);
	EXPECT_TRUE(decoded.has_value()) << "ffmpeg failed";
	return decoded.value_or(std::vector<uint8_t>{});
}

size_t picture_bytes(int width, int height)
{
	return size_t(width) * size_t(height) * 3 / 2;
}

// The barcodes of decoded pictures of WIDTH x HEIGHT; -1 where none reads.
std::vector<int> barcodes(const std::vector<uint8_t> &decoded, int width, int height,
                          int sensor_height)
{
	std::vector<int> codes;
	const size_t picture = picture_bytes(width, height);
	for (size_t at = 0; at + picture <= decoded.size(); at += picture) {
		auto code = read_barcode(decoded.data() + at, width, height, sensor_height);
		codes.push_back(code ? int(*code) : -1);
	}
	return codes;
}

std::vector<int> decoded_barcodes(const std::vector<uint8_t> &stream, int width, int height,
                                  int sensor_height)
{
	return barcodes(decoded_pictures(stream), width, height, sensor_height);
}

// The main and sub streams reach their callbacks whole: each decodes, every picture carrying its
// sensor frame's barcode in order (the sub stream the 15 of each 25 its rate keeps), and the main
// pictures show the service's opaque cover.
TEST_F(PipelineServiceTest, StreamsReachTheCallbacksAndDecodeInSensorOrder)
{
	constexpr uint32_t kFrames = 6;
	// What the coder keeps of a 16x16 block's mean at the highest QP.
	constexpr int kMeanBound = 2;
	ASSERT_EQ(Qv_VideoStreamStart(0, 800, Streams::collect), 0);
	ASSERT_EQ(Qv_VideoStreamStart(1, 300, Streams::collect), 0);
	std::vector<int> want[2];
	for (uint32_t n = 0; n < kFrames; n++) {
		const uint32_t seq = next_frame();
		want[0].push_back(int(seq));
		ASSERT_TRUE(wait_releases(kMainType, want[0].size())) << "frame " << seq;
		if (!kept(seq))
			continue;
		want[1].push_back(int(seq));
		ASSERT_TRUE(wait_releases(kSubType, want[1].size())) << "frame " << seq;
	}
	const std::vector<uint8_t> main = Streams::instance().take(0);
	const std::vector<uint8_t> sub = Streams::instance().take(1);
	stop_stream(1);
	stop_stream(0);
	const PipelineConfig &c = config();
	const std::vector<uint8_t> pictures = decoded_pictures(main);
	EXPECT_EQ(barcodes(pictures, c.sensor_width, c.sensor_height, c.sensor_height), want[0]);
	EXPECT_EQ(decoded_barcodes(sub, c.sub_width, c.sub_height, c.sensor_height), want[1]);

	const OSDRgnAttr &cover = region(kCover).attr;
	const BlockWindow box{cover.x0, cover.y0, cover.x1 + 1, cover.y1 + 1};
	const size_t picture = picture_bytes(c.sensor_width, c.sensor_height);
	for (size_t n = 0; n < want[0].size() && (n + 1) * picture <= pictures.size(); n++) {
		const BlockMeans got =
		        block_means(pictures.data() + n * picture, c.sensor_width, c.sensor_height);
		const BlockMeans ref = block_means(reference(0, uint32_t(want[0][n])).data(),
		                                   c.sensor_width, c.sensor_height);
		EXPECT_LE(max_mean_difference(got, ref, box), kMeanBound) << "frame " << want[0][n];
	}
}

// Frames of channel type 4 are the extension channel's pool frames, read in place by the
// client: each equals the box4 model of its sensor frame.
TEST_F(PipelineServiceTest, FramesAreTheSensorFramesScaledDownInPlace)
{
	ASSERT_EQ(VOV_Sync_Client_ChannelCreate(kFrameType, kFrameType, nullptr, nullptr), 0);
	ASSERT_EQ(VOV_Sync_Client_Proc(kFrameType, VOV_SYNC_MSG_FS_STARTFRAME, nullptr, 0, 0), 0);
	// The service answers in order: the start is acted on before this reply.
	int32_t mode = 0;
	ASSERT_EQ(VOV_Sync_Client_Proc(0, VOV_SYNC_MSG_ISP_GETRUNNINGMODE, &mode, sizeof mode, 0),
	          0);
	const int w = config().sensor_width, h = config().sensor_height;
	const size_t chroma = size_t(kFrameWidth) * ((kFrameHeight + 15) & ~15);
	for (int n = 0; n < 2; n++) {
		const uint32_t seq = next_frame();
		SCOPED_TRACE(testing::Message() << "frame " << seq);
		FrameInfo frame{};
		ASSERT_EQ(VOV_Sync_Client_Proc(kFrameType, VOV_SYNC_MSG_FS_GETFRAME, &frame,
		                               sizeof frame, 0),
		          0);
		ASSERT_NE(frame.virAddr, nullptr);
		EXPECT_EQ(frame.width, kFrameWidth);
		EXPECT_EQ(frame.height, kFrameHeight);
		ASSERT_EQ(size_t(frame.size), chroma * 3 / 2);
		const auto *bytes = static_cast<const uint8_t *>(frame.virAddr);
		const std::vector<uint8_t> got(bytes, bytes + frame.size);
		EXPECT_EQ(road_handlers().outstanding(kFrameType), 1u);
		ASSERT_EQ(VOV_Sync_Client_Proc(kFrameType, VOV_SYNC_MSG_FS_RELEASEFRAME, &frame,
		                               sizeof frame, 0),
		          0);
		const std::vector<uint8_t> src = source(seq);
		std::vector<uint8_t> want(chroma * 3 / 2);
		vov::video::nv12_downscale_box4(
		        src.data(), want.data(), src.data() + size_t(w) * ((h + 15) & ~15),
		        want.data() + chroma, w, h, kFrameWidth, kFrameHeight, w * 16 / kFrameWidth,
		        h * 16 / kFrameHeight, kFrameHeight % 16 != 0);
		EXPECT_TRUE(got == want) << "against the library's box4";
		if (ext_oracle_available()) {
			auto model = ext_oracle("box4", src, {w, h, kFrameWidth, kFrameHeight});
			ASSERT_TRUE(model);
			EXPECT_TRUE(got == *model) << "against the numpy model";
		}
	}
	ASSERT_EQ(VOV_Sync_Client_Proc(kFrameType, VOV_SYNC_MSG_FS_STOPFRAME, nullptr, 0, 0), 0);
	ASSERT_EQ(VOV_Sync_Client_ChannelDestroy(kFrameType), 0);
}

// The client's bit rate reaches the main channel in kbit/s, its key-frame request (a key frame
// and a flush of the pictures ready) gives the next picture as a key frame, and night mode turns
// the ISP to night, which starts a new GOP.
TEST_F(PipelineServiceTest, BitRateKeyFrameAndNightModeAct)
{
	ASSERT_EQ(Qv_VideoStreamStart(0, 800, Streams::collect), 0);
	ASSERT_NO_FATAL_FAILURE(barrier());
	EXPECT_EQ(main_target_kbps(), 800u);
	ASSERT_EQ(Qv_VideoStreamSetBitrate(0, 1500), 0);
	int32_t kbps = 0;
	ASSERT_EQ(
	        VOV_Sync_Client_Proc(kMainType, VOV_SYNC_MSG_ENC_GETBITRATE, &kbps, sizeof kbps, 0),
	        0);
	EXPECT_EQ(kbps, 1500);
	EXPECT_EQ(main_target_kbps(), 1500u);

	constexpr uint32_t kFrames = 6, kKeyAsked = 2, kNight = 4;
	for (uint32_t n = 0; n < kFrames; n++) {
		if (n == kKeyAsked) {
			ASSERT_EQ(Qv_VideoStreamRequestKeyFrame(0), 0);
			ASSERT_TRUE(road_handlers().controls().wait_flushes(1, kPatience));
		}
		if (n == kNight) {
			// Night is read from eight chroma samples, one of which falls inside the
			// alpha-255 cover on this set-up: the cover goes with the day.
			ASSERT_TRUE(road().regions().show(mediasim::RoadRegions::kCover, false));
			ASSERT_EQ(Qv_VideoNightModeOpen(1), 0);
			ASSERT_NO_FATAL_FAILURE(barrier());
			int32_t mode = 0;
			ASSERT_EQ(VOV_ISP_Tuning_GetISPRunningMode(&mode), 0);
			EXPECT_EQ(mode, 1);
		}
		next_frame();
		ASSERT_TRUE(wait_releases(kMainType, n + 1)) << "frame " << n;
	}
	const std::vector<uint8_t> main = Streams::instance().take(0);
	stop_stream(0);
	const auto keys = key_frames(main);
	EXPECT_EQ(keys.second, kFrames);
	EXPECT_EQ(keys.first, (std::vector<uint32_t>{0, kKeyAsked, kNight}));
}

// A snapshot is one JPEG picture of the sensor's size, taken while the snapshot channel receives:
// djpeg decodes it and its barcode is the frame's.
TEST_F(PipelineServiceTest, SnapshotIsAJpegOfTheFrameMadeWhileItWaits)
{
	char path[] = "/tmp/service_snapshot.XXXXXX";
	const int fd = mkstemp(path);
	ASSERT_GE(fd, 0);
	close(fd);
	std::atomic<int> taken{1};
	RoadCall snapshot(*this, [&] { taken = Qv_JpgSnapShotTake(path); });
	ASSERT_TRUE(wait_acted_on(VOV_SYNC_MSG_ENC_STARTSTREAM, 3));
	const uint32_t seq = next_frame();
	snapshot.join();
	EXPECT_EQ(taken, 0);
	std::ifstream in(path, std::ios::binary);
	const std::vector<uint8_t> jpeg{std::istreambuf_iterator<char>(in),
	                                std::istreambuf_iterator<char>()};
	unlink(path);
	ASSERT_GT(jpeg.size(), 2u);
	EXPECT_EQ(jpeg[0], 0xff);
	EXPECT_EQ(jpeg[1], 0xd8);
	// The release has no answer: the service acted on it before it answers a later request.
	ASSERT_NO_FATAL_FAILURE(barrier());
	EXPECT_EQ(road_handlers().outstanding(3), 0u);
	if (!zercam::test::have_tool(zercam::test::kDjpeg))
		return;
	const auto pgm = run_on_stream(zercam::test::kDjpeg.path, "-grayscale %s", jpeg);
	ASSERT_TRUE(pgm.has_value()) << "djpeg failed";
	const int w = config().sensor_width, h = config().sensor_height;
	const std::string header = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
	ASSERT_GE(pgm->size(), header.size() + size_t(w) * size_t(h));
	EXPECT_EQ(std::string(pgm->begin(), pgm->begin() + long(header.size())), header);
	EXPECT_EQ(read_barcode(pgm->data() + header.size(), w, h, h), std::optional<uint16_t>(seq));
}

// Polls DONE until it holds (the deadline only guards against a hang).
template <typename Done>
bool eventually(Done done)
{
	const auto deadline = std::chrono::steady_clock::now() + kPatience;
	while (!done()) {
		if (std::chrono::steady_clock::now() >= deadline)
			return false;
		std::this_thread::yield();
	}
	return true;
}

// The codes of WANT that CODES lack.
std::vector<int> missing_from(const std::vector<int> &want, const std::vector<int> &codes)
{
	std::vector<int> missing;
	for (int code : want)
		if (std::find(codes.begin(), codes.end(), code) == codes.end())
			missing.push_back(code);
	return missing;
}

// Each sensor frame a stream's rate keeps reaches its callback, or is a picture a flush threw
// away, or a frame the encoder channel dropped for want of room (a snapshot is taken on channel
// 0's stream buffers; the client stalls), or one the capture dropped: the barcodes missing from
// the decoded streams are exactly those.
TEST_F(PipelineServiceTest, StreamsLoseOnlyWhatFlushesAndDropsAccountFor)
{
	constexpr uint32_t kSnapshotAt = 2, kStallAt = 3, kFlushAt = 9, kFrames = 12;
	static_assert(kept(kStallAt), "both callbacks hold the stalled frame");
	constexpr unsigned kTypes[2] = {kMainType, kSubType};
	char path[] = "/tmp/service_snapshot.XXXXXX";
	const int fd = mkstemp(path);
	ASSERT_GE(fd, 0);
	close(fd);
	ASSERT_EQ(Qv_VideoStreamStart(0, 800, Streams::collect), 0);
	ASSERT_EQ(Qv_VideoStreamStart(1, 300, Streams::collect), 0);
	std::vector<int> want[2];
	size_t flushed[2] = {0, 0}, stalled_from[2] = {0, 0};
	int32_t dropped_before_stall[2] = {0, 0};
	for (uint32_t n = 0; n < kFrames; n++) {
		std::optional<RoadCall> snapshot;
		if (n == kSnapshotAt) {
			snapshot.emplace(*this, [&] { EXPECT_EQ(Qv_JpgSnapShotTake(path), 0); });
			ASSERT_TRUE(wait_acted_on(VOV_SYNC_MSG_ENC_STARTSTREAM, 3));
		}
		if (n == kStallAt)
			Streams::instance().stall(true);
		if (n == kFlushAt) {
			// With the client stalled, the streams ready are the ones the flush throws
			// away.
			for (int chn = 0; chn < 2; chn++)
				flushed[chn] = query(chn).readyStreams;
			ASSERT_EQ(Qv_VideoStreamRequestKeyFrame(0), 0);
			ASSERT_EQ(Qv_VideoStreamRequestKeyFrame(1), 0);
			ASSERT_TRUE(road_handlers().controls().wait_flushes(2, kPatience));
			for (int chn = 0; chn < 2; chn++)
				EXPECT_EQ(query(chn).readyStreams, 0u) << "channel " << chn;
			Streams::instance().stall(false);
		}
		const uint32_t seq = next_frame();
		SCOPED_TRACE(testing::Message() << "frame " << seq);
		for (int chn = 0; chn < 2; chn++)
			if (chn == 0 || kept(seq))
				want[chn].push_back(int(seq));
		if (snapshot)
			snapshot->join();
		ASSERT_TRUE(soc().wait_held(0, 0, kPatience));
		if (n == kStallAt) {
			ASSERT_TRUE(Streams::instance().wait_held(2, kPatience));
			for (int chn = 0; chn < 2; chn++) {
				stalled_from[chn] = want[chn].size();
				dropped_before_stall[chn] = dropped_for_room(chn);
			}
			continue;
		}
		for (int chn = 0; chn < 2; chn++) {
			const size_t count = want[chn].size();
			ASSERT_TRUE(eventually([&] {
				if (n > kStallAt && n < kFlushAt)
					return int64_t{query(chn).readyStreams} +
					               dropped_for_room(chn) ==
					       int64_t(dropped_before_stall[chn] + count -
					               stalled_from[chn]);
				// The stalled frame's stream is released once the client goes on.
				return releases(kTypes[chn]) + size_t(dropped_for_room(chn)) +
				               flushed[chn] ==
				       count;
			})) << "channel "
			    << chn;
		}
	}
	const std::vector<uint8_t> streams[2] = {Streams::instance().take(0),
	                                         Streams::instance().take(1)};
	const int32_t dropped[2] = {dropped_for_room(0), dropped_for_room(1)};
	const uint64_t captured_drops = soc().channel_stats(0).dropped;
	stop_stream(1);
	stop_stream(0);
	unlink(path);
	const PipelineConfig &c = config();
	for (int chn = 0; chn < 2; chn++) {
		SCOPED_TRACE(testing::Message() << "channel " << chn);
		const std::vector<int> codes = decoded_barcodes(
		        streams[chn], channel_width(chn), channel_height(chn), c.sensor_height);
		EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()) &&
		            std::adjacent_find(codes.begin(), codes.end()) == codes.end())
		        << testing::PrintToString(codes);
		EXPECT_EQ(missing_from(want[chn], codes).size(),
		          flushed[chn] + size_t(dropped[chn]) + captured_drops)
		        << "flushed " << flushed[chn] << ", dropped " << dropped[chn];
		EXPECT_EQ(codes.size() + flushed[chn] + size_t(dropped[chn]) + captured_drops,
		          want[chn].size());
		EXPECT_GT(flushed[chn], 0u) << "the flush threw nothing away";
		EXPECT_GT(dropped[chn] - dropped_before_stall[chn], 0)
		        << "the stall dropped nothing";
	}
}

} // namespace
} // namespace zercam::test::video
