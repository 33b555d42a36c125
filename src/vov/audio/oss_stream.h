// The output stream on the sound device "/dev/dsp": owns its descriptor and sends the driver's
// requests (defined in oss_stream.cpp).
#pragma once

#include <atomic>
#include <cstdint>

namespace vov::audio {

class OssStream {
public:
	OssStream() = default;
	~OssStream() { close(); }
	OssStream(const OssStream &) = delete;
	OssStream &operator=(const OssStream &) = delete;

	// Opens the device write-only; false with errno set on failure.
	bool open();
	void close();

	// Requests whose argument points to an int the driver may rewrite; -1 with errno on
	// failure.
	int request(unsigned long request, int *value);
	// Requests that take their int argument by value.
	int request_value(unsigned long request, int value);
	// Hands COUNT bytes at DATA to the driver, which leaves in COUNT how many it took.
	int write_pcm(const void *data, int32_t *count);

private:
	// Read by the play thread and the callers' requests while a device start or stop writes it.
	std::atomic<int> fd_{-1};
};

} // namespace vov::audio
