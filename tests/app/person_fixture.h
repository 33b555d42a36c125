// Person detection against mediasim serving a raw video: the simulated chip with its vector unit,
// the client library started whole, and every call of the person callback collected.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/sim/sound_device.h"
#include "qv_person.h"
#include "tests/app/media_fixture.h"
#include "tools/mediasim/raw_video.h"

namespace qv_test {

// One call of the person callback.
struct PersonCall {
	int32_t index;
	QvPersonDetectResult result;
	int32_t size;
	int32_t time;
};

// The calls of the current case; the callback is a plain function, so this is the process's.
class PersonCalls {
public:
	static PersonCalls &instance();
	static void callback(int32_t index, QvPersonDetectResult *result, int32_t size,
	                     int32_t time);

	void clear();
	// Waits until COUNT calls were made; false after TIMEOUT.
	bool wait(size_t count, std::chrono::milliseconds timeout);
	std::vector<PersonCall> calls();

private:
	std::mutex mutex_;
	std::condition_variable added_;
	std::vector<PersonCall> calls_;
};

// WIDTH x HEIGHT NV12 frames of a grey ground with a light box moving right, FRAMES of them.
std::shared_ptr<const mediasim::RawVideo> moving_box_video(int frames, int32_t width = 640,
                                                           int32_t height = 360);

class PersonTest : public MediaTest {
protected:
	void SetUp() override;
	void TearDown() override;

	// mediasim serves VIDEO on the frame channel from memory that holds its slots with a page
	// to spare at its end, then the client library starts whole.
	void serve(std::shared_ptr<const mediasim::RawVideo> video);
	// Shuts the library down and waits until the service destroyed the frame channel, the last
	// request of the shut-down.
	void shut_down();
	// Bytes of the frame channel's segment.
	size_t segment_size() const { return segment_size_; }
	// Requests on the frame channel's type of CODE so far.
	size_t frame_requests(uint32_t code);
	// Once the service has seen all the library sent: the frame channel's requests come in
	// passes of start, fetch, (release,) stop; no frame is kept or given back twice.
	void expect_balanced();

	std::shared_ptr<plat::sim::SoundDevice> dsp_;

private:
	size_t segment_size_ = 0;
	bool library_up_ = false;
};

} // namespace qv_test
