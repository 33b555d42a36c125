/*
 * Runs the client library against a simulated media service and collects what its person callback
 * delivers. SetUp registers the simulated devices and clears state held by the process, then
 * serve() starts the service and, last, the library. The callback appends to one mutex-guarded
 * list that a case waits on and copies out. After shut_down(), expect_balanced() replays the
 * service's journal to judge the order of the frame requests.
 */
#include "tests/app/person_fixture.h"

#include <unistd.h>

#include <algorithm>

#include "ivs/ivs_move/move_process_state.h"
#include "platform/device.h"
#include "platform/sim/board_registers.h"
#include "platform/sim/phys_memory_view.h"
#include "qv_system.h"
#include "src/vov/core/chip_identity.h"

namespace qv_test {

PersonCalls &PersonCalls::instance()
{
	static PersonCalls calls;
	return calls;
}

void PersonCalls::callback(int32_t index, QvPersonDetectResult *result, int32_t size, int32_t time)
{
	PersonCalls &self = instance();
	std::lock_guard lock(self.mutex_);
	// The result is stored by value, so a record stays valid whatever becomes of the caller's
	// buffer.
	self.calls_.push_back({index, *result, size, time});
	self.added_.notify_all();
}

void PersonCalls::clear()
{
	std::lock_guard lock(mutex_);
	calls_.clear();
}

bool PersonCalls::wait(size_t count, std::chrono::milliseconds timeout)
{
	std::unique_lock lock(mutex_);
	// The count covers all calls since clear(), so calls made before the wait began also satisfy
	// it.
	return added_.wait_for(lock, timeout, [&] { return calls_.size() >= count; });
}

std::vector<PersonCall> PersonCalls::calls()
{
	std::lock_guard lock(mutex_);
	return calls_;
}

std::shared_ptr<const mediasim::RawVideo> moving_box_video(int frames, int32_t width,
                                                           int32_t height)
{
	const size_t luma = size_t(width) * size_t(height);
	std::vector<unsigned char> bytes;
	for (int n = 0; n < frames; n++) {
		// NV12 adds half the luma size for chroma: 640x360 gives 230400 + 115200 bytes. Chroma
		// stays at 128, which is neutral.
		std::vector<unsigned char> frame(luma * 3 / 2, 128);
		std::fill(frame.begin(), frame.begin() + static_cast<long>(luma), 90);
		for (int32_t y = height / 3; y < height / 3 + 48; y++)
			for (int32_t x = 40 + 8 * n; x < 88 + 8 * n && x < width; x++)
				frame[size_t(y) * size_t(width) + size_t(x)] = 220;
		bytes.insert(bytes.end(), frame.begin(), frame.end());
	}
	auto video = mediasim::RawVideo::from_bytes(width, height, std::move(bytes));
	EXPECT_TRUE(video);
	return std::make_shared<const mediasim::RawVideo>(std::move(*video));
}

void PersonTest::SetUp()
{
	MediaTest::SetUp();
	PersonCalls::instance().clear();
	plat::register_device("/dev/mem", plat::sim::PhysMemoryView::whole_space());
	plat::sim::preset_default_board();
	vov::process_chip_identity().forget();
	// The detectors' shared latch and alternation start as in a fresh process.
	ivs_move::reset_process_state();
	dsp_ = std::make_shared<plat::sim::SoundDevice>();
	plat::register_device("/dev/dsp", dsp_);
}

void PersonTest::TearDown()
{
	// A case that failed half-way still stops the library before the service goes.
	if (library_up_)
		Qv_SystemDeinit();
	library_up_ = false;
	plat::unregister_device("/dev/dsp");
	plat::unregister_device("/dev/mem");
	MediaTest::TearDown();
}

void PersonTest::serve(std::shared_ptr<const mediasim::RawVideo> video)
{
	mediasim::MediaOptions options;
	options.frame_video = std::move(video);
	const auto page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
	const uint64_t frames = mediasim::frame_memory_bytes(options);
	// Rounds up to whole pages, then adds one: with 4096-byte pages, 10000 bytes become 12288 +
	// 4096 = 16384.
	segment_size_ = static_cast<size_t>((frames + page - 1) / page * page + page);
	mediasim::Config config;
	config.segment_size = segment_size_;
	handlers_ = std::make_unique<mediasim::MediaHandlers>(options);
	handlers_->install(start_service(config));
	ASSERT_EQ(Qv_SystemInit(), 0);
	// Reached only when the start succeeded, so TearDown never shuts down a library that failed to
	// start.
	library_up_ = true;
}

void PersonTest::shut_down()
{
	Qv_SystemDeinit();
	library_up_ = false;
	ASSERT_TRUE(wait_handled_request(VOV_SYNC_MSG_SYS_DESTROYCHN, sync_test::kFrames));
}

size_t PersonTest::frame_requests(uint32_t code)
{
	size_t count = 0;
	for (const auto &entry : service_->journal().entries())
		count += entry.chn_type == sync_test::kFrames && entry.code == code;
	return count;
}

void PersonTest::expect_balanced()
{
	size_t open = 0;
	bool fetched = false;
	for (const auto &entry : service_->journal().entries()) {
		if (entry.chn_type != sync_test::kFrames)
			continue;
		switch (entry.code) {
		case VOV_SYNC_MSG_FS_STARTFRAME:
			// A start inside a pass leaves open at 2, so later checks fail as well until a stop
			// resets it.
			EXPECT_EQ(open, 0u) << "a start inside a pass";
			open++;
			fetched = false;
			break;
		case VOV_SYNC_MSG_FS_GETFRAME:
			EXPECT_TRUE(open == 1 && !fetched) << "a fetch outside a pass";
			fetched = true;
			break;
		case VOV_SYNC_MSG_FS_RELEASEFRAME:
			EXPECT_TRUE(open == 1 && fetched) << "a release outside a pass";
			break;
		// A stop needs no release before it; a frame still held shows in outstanding() below.
		case VOV_SYNC_MSG_FS_STOPFRAME:
			EXPECT_EQ(open, 1u) << "a stop outside a pass";
			open = 0;
			break;
		default:
			break;
		}
	}
	EXPECT_EQ(open, 0u) << "a pass without its stop";
	EXPECT_EQ(handlers_->outstanding(sync_test::kFrames), 0u);
	EXPECT_EQ(handlers_->bogus_releases(), 0u);
}

} // namespace qv_test
