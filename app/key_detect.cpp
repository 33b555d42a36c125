// The key thread: reads the key device's events and calls the caller's callback for key 102.
#include "app/key_detect.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stop_token>

#include "platform/device.h"
#include "platform/input_event.h"
#include "platform/process_long.h"
#include "platform/stoppable_thread.h"
#include "platform/unique_fd.h"
#include "qv_device.h"

namespace qv {

namespace {

using KeyCallback = void (*)(int code);

constexpr const char *kKeyDevice = "/dev/input/event0";
constexpr uint16_t kWatchedKey = 102;
// A device that cannot be opened or read is tried again after this, not in a tight loop.
constexpr auto kDeviceRetryPause = std::chrono::seconds(1);

// Waits for one event of DEVICE, or for a stop, which WAKE reports. The result of the read, or 0
// when the thread is to end.
ssize_t read_event(plat::StoppableThread &self, const plat::UniqueFd &device,
                   const plat::UniqueFd &wake, plat::InputEvent &event)
{
	pollfd watched[] = {{device.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
	while (plat::dev_poll(watched, 2, -1) < 0)
		if (errno != EINTR)
			return -1;
	if (self.stop_requested())
		return 0;
	return plat::dev_read(device.get(), &event, sizeof event);
}

void key_pressed_proc(plat::StoppableThread &self, KeyCallback callback)
{
	plat::UniqueFd wake(eventfd(0, EFD_CLOEXEC));
	const std::stop_callback wake_on_stop(self.stop_token(), [&wake] {
		const uint64_t one = 1;
		(void)!write(wake.get(), &one, sizeof one);
	});
	while (!self.stop_requested()) {
		plat::UniqueFd device(plat::dev_open(kKeyDevice, O_RDONLY));
		if (!device.valid()) {
			std::printf("open %s error: %s\n", kKeyDevice, std::strerror(errno));
			self.sleep_for(kDeviceRetryPause);
			continue;
		}
		plat::InputEvent event{};
		const ssize_t got = read_event(self, device, wake, event);
		if (self.stop_requested())
			return;
		if (got > 0 && event.type == plat::kEventKey && event.code == kWatchedKey)
			callback(kWatchedKey);
		if (got <= 0) {
			std::printf(">>>>>>>>>> read interrupt event error: %s\n",
			            std::strerror(errno));
			self.sleep_for(kDeviceRetryPause);
		}
	}
}

class KeyDetector {
public:
	KeyDetector()
	{
		plat::at_process_exit(plat::ExitStage::client_threads, [this] { stop(); });
	}

	// The thread type takes turns between callers itself and never joins under a lock the
	// callback could hold; a start from the callback fails with EDEADLK.
	int start(KeyCallback callback)
	{
		return thread_.start("key_pressed_pro", [callback](plat::StoppableThread &self) {
			key_pressed_proc(self, callback);
		});
	}

	void stop() { thread_.stop(); }

private:
	plat::StoppableThread thread_;
};

KeyDetector &detector()
{
	static plat::NeverDestroyed<KeyDetector> instance;
	return *instance;
}

} // namespace

void key_detect_stop()
{
	detector().stop();
}

} // namespace qv

using namespace qv;

extern "C" int Qv_KeyDetectStart(void (*callback)(int code))
{
	const int error = callback ? detector().start(callback) : EINVAL;
	if (error)
		std::puts("key_pressed_proc create error");
	return error;
}
