// Frames from the stepped sensor through a channel's data update to bound consumers: order, time
// stamps, pixels, the delay fifo, the picture offset and the frame-rate words.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "src/vov/framesource/framesource_hooks.h"
#include "tests/vov/framesource/fs_rig.h"
#include "vov_system_util.h"

namespace {

using namespace zercam::test;

using DataTest = FrameSourceRig;

// The picture of frame SEQ as the update leaves it: the rows below the picture repeat its last
// rows, then the picture moves by (DX, DY) with black filling in.
std::vector<uint8_t> reference(std::vector<uint8_t> in, int dx, int dy)
{
	in.resize(kSpan);
	size_t w = kWidth;
	for (size_t r = kHeight; r < kChroma / w; r++)
		std::copy_n(&in[(kHeight - 1) * w], w, &in[r * w]);
	for (size_t r = kHeight / 2; r < kChroma / w / 2; r++)
		std::copy_n(&in[kChroma + (kHeight / 2 - 1) * w], w, &in[kChroma + r * w]);
	std::vector<uint8_t> out = in;
	auto plane = [&](size_t base, long rows, long sx, long sy, uint8_t fill) {
		for (long y = 0; y < rows; y++) {
			for (long x = 0; x < long(w); x++) {
				long fy = y - sy, fx = x - sx;
				bool inside = fy >= 0 && fy < rows && fx >= 0 && fx < long(w);
				out[base + size_t(y) * w + size_t(x)] =
				        inside ? in[base + size_t(fy) * w + size_t(fx)] : fill;
			}
		}
	};
	plane(0, kHeight, dx, dy, 0);
	long pair = std::labs(long(dx)) / 2 * 2;
	plane(kChroma, kHeight / 2, dx < 0 ? -pair : pair, dy / 2, 128);
	return out;
}

std::vector<int> barcodes(const std::vector<zercam::test::SeenFrame> &seen)
{
	std::vector<int> codes;
	for (const auto &frame : seen)
		codes.push_back(frame.barcode ? *frame.barcode : -1);
	return codes;
}

TEST_F(DataTest, ABoundConsumerGetsEveryFrameInOrderWithTheSystemsStamps)
{
	ASSERT_EQ(system_rebase_time(1000000), 0);
	soc().set_poison(true);
	Consumer consumer(vov::DEVICE_ID_ENCODER, 0);
	consumer.keep_bytes(kSpan);
	uint64_t before = system_gettime(0);
	start(0, nv12_attr(3));
	consumer.bind(0, 0);
	constexpr int kFrames = 5;
	for (int k = 0; k < kFrames; k++) {
		ASSERT_EQ(soc().step(1), 1);
		ASSERT_TRUE(consumer.wait_seen(size_t(k + 1)));
	}
	uint64_t after = system_gettime(0);
	auto seen = consumer.seen();
	EXPECT_EQ(barcodes(seen), (std::vector<int>{0, 1, 2, 3, 4}));
	EXPECT_GE(uint64_t(seen[0].stamp), before);
	EXPECT_LE(uint64_t(seen[0].stamp), after);
	for (int k = 0; k < kFrames; k++) {
		EXPECT_EQ(seen[size_t(k)].stamp - seen[0].stamp, k * 40000) << k;
		EXPECT_TRUE(seen[size_t(k)].bytes == reference(expected(0, uint32_t(k)), 0, 0))
		        << k;
	}
	// Every frame went back to the driver once its consumer was done.
	ASSERT_EQ(VOV_FrameSource_DisableChn(0), 0);
	auto stats = soc().channel_stats(0);
	EXPECT_EQ(stats.dqbufs, uint64_t(kFrames));
	EXPECT_EQ(stats.qbufs, uint64_t(3 + kFrames));
	EXPECT_EQ(stats.dropped, 0u);
}

TEST_F(DataTest, WithoutAConsumerEachFrameGoesStraightBack)
{
	start(1, nv12_attr(2));
	for (int k = 0; k < 4; k++)
		step_and_wait(1);
	auto stats = soc().channel_stats(1);
	EXPECT_EQ(stats.dqbufs, 4u);
	EXPECT_EQ(stats.qbufs, 2u + 4u);
	EXPECT_EQ(stats.held, 0);
	EXPECT_EQ(stats.dropped, 0u);
}

struct FifoRow {
	const char *what;
	int maxcnt;
	int type;
	int delay;
	std::vector<int> handed; // barcodes handed on after five frames
	int kept;                // buffers the fifo still holds
};

TEST_F(DataTest, TheDelayFifoHandsOnAsConfigured)
{
	const FifoRow rows[] = {
	        {"delay line 2", 2, 0, 2, {0, 1, 2}, 2},
	        {"history 3", 3, 1, 3, {0, 1, 2, 3, 4}, 3},
	        {"delay line of none", 2, 0, 0, {0, 1, 2, 3, 4}, 0},
	        {"history of none", 2, 1, 0, {0, 1, 2, 3, 4}, 0},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.what);
		Consumer consumer(vov::DEVICE_ID_ENCODER, 1);
		FrameSourceChnAttr attr = nv12_attr(3);
		ASSERT_EQ(VOV_FrameSource_CreateChn(0, &attr), 0);
		FrameSourceFifoAttr fifo{row.maxcnt, row.type};
		ASSERT_EQ(VOV_FrameSource_SetChnFifoAttr(0, &fifo), 0);
		ASSERT_EQ(VOV_FrameSource_SetDelay(0, row.delay), 0);
		ASSERT_EQ(VOV_FrameSource_EnableChn(0), 0);
		// Output 2 alone: the frame reaches the slot its observer reads.
		consumer.bind(0, 2);
		int first = int(soc().frames());
		for (int k = 0; k < 5; k++)
			step_and_wait(0);
		ASSERT_TRUE(consumer.wait_seen(row.handed.size()));
		std::vector<int> handed;
		for (int k : row.handed)
			handed.push_back(first + k);
		EXPECT_EQ(barcodes(consumer.seen()), handed);
		// The consumer gives each frame back after its update has seen it.
		EXPECT_TRUE(zercam::test::wait_for([&] {
			return soc().channel_stats(0).held == row.kept;
		})) << soc().channel_stats(0).held;
		consumer.unbind();
		ASSERT_EQ(VOV_FrameSource_DisableChn(0), 0);
		ASSERT_EQ(VOV_FrameSource_DestroyChn(0), 0);
	}
}

TEST_F(DataTest, PictureOffsetsMoveWholeRowsAndChromaPairs)
{
	const std::pair<int, int> rows[] = {{0, 8},        {-4, 0},          {7, -3},
	                                    {-5, 9},       {kWidth + 10, 0}, {0, -kHeight - 1},
	                                    {INT32_MIN, 1}};
	Consumer consumer(vov::DEVICE_ID_ENCODER, 2);
	consumer.keep_bytes(kSpan);
	start(0, nv12_attr(3));
	consumer.bind(0, 1);
	uint32_t seq = 0;
	for (auto [dx, dy] : rows) {
		SCOPED_TRACE(testing::Message() << dx << "," << dy);
		ASSERT_EQ(VOV_FrameSource_SetFrameOffset(0, dx, dy), 0);
		ASSERT_EQ(soc().step(1), 1);
		ASSERT_TRUE(consumer.wait_seen(seq + 1));
		auto frame = consumer.seen().back();
		EXPECT_TRUE(frame.bytes == reference(expected(0, seq), dx, dy));
		seq++;
	}
}

TEST_F(DataTest, FrameRateWordsStayZeroUntilTheIspReportsARate)
{
	EXPECT_EQ(framesource_arm_fps_countdown(), 0) << "no rate yet: nothing to count";
	EXPECT_EQ(fps_countdown(), 0);
	Consumer consumer(vov::DEVICE_ID_ENCODER, 3);
	start(0, nv12_attr(3));
	consumer.bind(0, 0);
	ASSERT_EQ(soc().step(1), 1);
	ASSERT_TRUE(consumer.wait_seen(1));
	EXPECT_EQ(consumer.seen()[0].priv.i_fps_num, 0u);
	EXPECT_EQ(consumer.seen()[0].priv.i_fps_den, 0u);

	ASSERT_EQ(framesource_set_fps(25, 1), 0);
	ASSERT_EQ(framesource_arm_fps_countdown(), 0);
	EXPECT_EQ(fps_countdown(), 25);
	ASSERT_EQ(soc().step(1), 1);
	ASSERT_TRUE(consumer.wait_seen(2));
	EXPECT_EQ(consumer.seen()[1].priv.i_fps_num, 25u);
	EXPECT_EQ(consumer.seen()[1].priv.i_fps_den, 1u);
	EXPECT_EQ(fps_countdown(), 24);
}

TEST_F(DataTest, AnEmptyDumpFileReceivesExactlyOnePackedFrame)
{
	std::string dump = host_path("/tmp/mountdir/ispsnap0.nv12");
	std::filesystem::create_directories(std::filesystem::path(dump).parent_path());
	std::ofstream(dump).close();
	start(0, nv12_attr(3));
	step_and_wait(0);
	step_and_wait(0);
	std::ifstream in(dump, std::ios::binary);
	std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
	std::filesystem::remove(dump);
	std::vector<uint8_t> packed = expected(0, 0);
	packed.erase(packed.begin() + long(size_t(kWidth) * kHeight),
	             packed.begin() + long(kChroma));
	packed.resize(size_t(kWidth) * kHeight * 3 / 2);
	EXPECT_TRUE(bytes == packed) << bytes.size();
}

// The dump file is not looked for on every frame: one put in place after a frame found it missing
// gets a frame within the look-again delay.
TEST_F(DataTest, ADumpFilePutInPlaceWhileFramesArriveGetsOnePackedFrame)
{
	std::string dump = host_path("/tmp/mountdir/ispsnap0.nv12");
	std::filesystem::create_directories(std::filesystem::path(dump).parent_path());
	std::filesystem::remove(dump);
	start(0, nv12_attr(3));
	step_and_wait(0);
	std::ofstream(dump).close();
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
	while (std::filesystem::file_size(dump) == 0 && std::chrono::steady_clock::now() < deadline)
		step_and_wait(0);
	EXPECT_EQ(std::filesystem::file_size(dump), uint64_t(kWidth) * kHeight * 3 / 2);
	std::filesystem::remove(dump);
}

TEST_F(DataTest, DisableWaitsForAFrameHeldBriefly)
{
	Consumer consumer(vov::DEVICE_ID_ENCODER, 4);
	start(0, nv12_attr(3));
	consumer.bind(0, 0);
	consumer.hold(1);
	ASSERT_EQ(soc().step(1), 1);
	ASSERT_TRUE(consumer.wait_seen(1));
	int result = 1;
	std::thread disabler([&] { result = VOV_FrameSource_DisableChn(0); });
	consumer.release_held();
	disabler.join();
	EXPECT_EQ(result, 0);
	EXPECT_FALSE(has_pool(0));
	EXPECT_EQ(soc().channel_stats(0).descriptors, 0);
}

} // namespace

namespace {

// The worker stuck inside a run and the tick thread waiting for a slot of the full ring: the
// disable still stops the tick thread, and completes after the flush gives up on the worker.
TEST_F(DataTest, DisableStopsATickThreadWaitingOnAFullRing)
{
	constexpr int kBuffers = 20;
	start(0, nv12_attr(kBuffers));
	vov::Module *module = channel_module(0);
	std::unique_lock stuck(module->observer_lock);
	ASSERT_EQ(soc().step(kBuffers), kBuffers);
	// One tick taken by the stuck worker, sixteen queued, one more waiting for a slot.
	while (vov::module_load(module).pending < vov::kModuleRingSlots)
		std::this_thread::yield();
	int result = VOV_FrameSource_DisableChn(0);
	stuck.unlock();
	EXPECT_EQ(result, 0);
	EXPECT_FALSE(has_pool(0));
	EXPECT_EQ(soc().channel_stats(0).descriptors, 0);
	EXPECT_EQ(VOV_FrameSource_DestroyChn(0), 0);
}

} // namespace

namespace {

class PacedTest : public FrameSourceRig {
protected:
	void SetUp() override
	{
		clock_ = plat::sim::ClockMode::paced;
		FrameSourceRig::SetUp();
	}
};

// Consumers and the sensor's own pace against repeated enables and disables.
TEST_F(PacedTest, EnableDisableCyclesWithAConsumerLeaveNothingBehind)
{
	Consumer consumer(vov::DEVICE_ID_ENCODER, 5);
	FrameSourceChnAttr attr = nv12_attr(3);
	ASSERT_EQ(VOV_FrameSource_CreateChn(0, &attr), 0);
	consumer.bind(0, 0);
	size_t seen = 0;
	for (int cycle = 0; cycle < 4; cycle++) {
		SCOPED_TRACE(cycle);
		ASSERT_EQ(VOV_FrameSource_EnableChn(0), 0);
		seen += 2;
		ASSERT_TRUE(consumer.wait_seen(seen));
		ASSERT_EQ(VOV_FrameSource_DisableChn(0), 0);
		seen = consumer.seen().size();
		EXPECT_FALSE(has_pool(0));
		EXPECT_EQ(soc().channel_stats(0).descriptors, 0);
		EXPECT_EQ(soc().channel_stats(0).held, 0);
	}
	auto codes = barcodes(consumer.seen());
	EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end())) << "frames arrive in sensor order";
}

} // namespace
