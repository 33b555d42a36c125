// The device identifier, read once from the chip and replaced by "/config/force_did.ini" where
// that file says so, and the Wi-Fi keep-alive command that carries it.
#include "qv_device.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/wifi/wifi_command.h"
#include "platform/fixed_path.h"
#include "platform/process_long.h"
#include "su_base.h"

namespace qv {

namespace {

constexpr const char *kOverridePath = "/config/force_did.ini";
constexpr size_t kIdentifierSize = 64;
// The override file is read this far; its last byte read is its line end.
constexpr size_t kOverrideRead = 32;
// A file of this many bytes or fewer holds no identifier.
constexpr size_t kOverrideMinimum = 4;
constexpr size_t kKeepAliveSize = 256;
constexpr auto kIdentifierPoll = std::chrono::milliseconds(10);

struct FileCloser {
	void operator()(FILE *file) const { std::fclose(file); }
};

// The identifier is published once it is read and any override applied, so no reader sees it
// empty or half written; later overrides change it under the lock, and only when the text
// differs, so a caller holding the text sees it change only when the file did.
class DeviceIdentity {
public:
	char *get()
	{
		std::lock_guard lock(mutex_);
		if (!published_.load(std::memory_order_relaxed)) {
			SU_Base_GetDevID(id_);
			apply_override_locked();
			published_.store(true, std::memory_order_release);
		} else {
			apply_override_locked();
		}
		return id_;
	}

	bool published() const { return published_.load(std::memory_order_acquire); }

	// The keep-alive command with the identifier as it stands, cut to its buffer.
	std::string keep_alive_command(const char *text, int number)
	{
		char command[kKeepAliveSize];
		std::lock_guard lock(mutex_);
		std::snprintf(command, sizeof command, "cmd_set_keepalive||%s||%d||%s||", text,
		              number, id_);
		return command;
	}

private:
	void apply_override_locked()
	{
		std::unique_ptr<FILE, FileCloser> file(
		        std::fopen(plat::FixedPath(kOverridePath).c_str(), "r"));
		if (!file)
			return;
		char text[kOverrideRead];
		const size_t got = std::fread(text, 1, sizeof text, file.get());
		if (got <= kOverrideMinimum)
			return;
		const size_t length = got - 1;
		if (std::memcmp(id_, text, length) == 0 && id_[length] == '\0')
			return;
		std::memcpy(id_, text, length);
		id_[length] = '\0';
	}

	std::mutex mutex_;
	char id_[kIdentifierSize] = {};
	std::atomic<bool> published_{false};
};

DeviceIdentity &identity()
{
	static plat::NeverDestroyed<DeviceIdentity> instance;
	return *instance;
}

} // namespace

} // namespace qv

using namespace qv;

extern "C" {

char *Qv_GetDeviceId(void)
{
	return identity().get();
}

int Qv_WifiSetKeepAlive(const char *text, int number)
{
	if (!text)
		return -1;
	while (!identity().published())
		std::this_thread::sleep_for(kIdentifierPoll);
	wifi_send_text(identity().keep_alive_command(text, number));
	return 0;
}

} // extern "C"
