/*
 * Sends log records to the log device, handing over the pieces of a record in one gathered write.
 * Text calls format into a fixed stack buffer and pass through logger_buf_write, while binary
 * event calls build their own pieces; both end in write_pieces, which calls the writer held in
 * g_writer. That pointer starts at a writer that opens the device on the first record, then
 * switches to the device writer or, if the open failed, to one that refuses records for the rest
 * of the process.
 */
#include "src/vov/core/logger.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/uio.h>
#include <unistd.h>

#include "platform/device.h"

namespace {

constexpr const char *kLogDevice = "/dev/log_main";
constexpr size_t kPrintBufferSize = 1024;

using Writer = int (*)(int log_id, struct iovec *pieces, int count);

int opening_writer(int log_id, struct iovec *pieces, int count);

// One descriptor serves all log ids; it is set once, before the writer switch publishes it.
int g_descriptors[LOGGER_ID_COUNT] = {-1, -1, -1, -1};
std::atomic<Writer> g_writer{opening_writer};
std::once_flag g_open_once;

// A write interrupted by a signal is repeated; other failures return -1 with errno as the write
// left it.
int kernel_writer(int log_id, struct iovec *pieces, int count)
{
	ssize_t written;
	do {
		written = plat::dev_writev(g_descriptors[log_id], pieces, count);
	} while (written < 0 && errno == EINTR);
	return static_cast<int>(written);
}

int null_writer(int, struct iovec *, int)
{
	return -1;
}

// The device is opened by the first record of the process and never again; two threads writing
// first at the same moment share that one open.
int opening_writer(int log_id, struct iovec *pieces, int count)
{
	std::call_once(g_open_once, [] {
		int fd = plat::dev_open(kLogDevice, O_WRONLY | O_CLOEXEC);
		for (int &descriptor : g_descriptors)
			descriptor = fd;
		// The release store pairs with the acquire loads, so a thread that sees kernel_writer also
		// sees the descriptors filled in above.
		g_writer.store(fd >= 0 ? kernel_writer : null_writer, std::memory_order_release);
	});
	// call_once returns after the switch is done, also for a thread that merely waited, so this
	// load cannot yield opening_writer again.
	return g_writer.load(std::memory_order_acquire)(log_id, pieces, count);
}

int write_pieces(int log_id, struct iovec *pieces, int count)
{
	if (log_id < 0 || log_id >= LOGGER_ID_COUNT)
		return LOGGER_BAD_ID;
	return g_writer.load(std::memory_order_acquire)(log_id, pieces, count);
}

struct iovec piece(const void *base, size_t length)
{
	return {const_cast<void *>(base), length};
}

} // namespace

extern "C" {

int logger_buf_write(int log_id, int prio, const char *tag, const char *msg)
{
	// Checked before the message, so a bad id is reported as such even when msg is null.
	if (log_id < 0 || log_id >= LOGGER_ID_COUNT)
		return LOGGER_BAD_ID;
	if (!msg) {
		errno = EINVAL;
		return -1;
	}
	if (!tag)
		tag = "";
	unsigned char priority = static_cast<unsigned char>(prio);
	// The record is a priority byte, then tag and message, both with their zeros: "cam" and "hi"
	// make 1 + 4 + 3 = 8 bytes.
	struct iovec pieces[3] = {
	        piece(&priority, 1),
	        piece(tag, std::char_traits<char>::length(tag) + 1),
	        piece(msg, std::char_traits<char>::length(msg) + 1),
	};
	return write_pieces(log_id, pieces, 3);
}

int logger_write(int prio, const char *tag, const char *msg)
{
	return logger_buf_write(LOGGER_ID_MAIN, prio, tag, msg);
}

int logger_vprint(int prio, const char *tag, const char *fmt, va_list args)
{
	if (!fmt) {
		errno = EINVAL;
		return -1;
	}
	char text[kPrintBufferSize];
	// Longer text is cut to 1023 characters and its zero.
	vsnprintf(text, sizeof text, fmt, args);
	return logger_write(prio, tag, text);
}

int logger_print(int prio, const char *tag, const char *fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	int result = logger_vprint(prio, tag, fmt, args);
	va_end(args);
	return result;
}

int logger_buf_print(int log_id, int prio, const char *tag, const char *fmt, ...)
{
	if (!fmt) {
		errno = EINVAL;
		return -1;
	}
	char text[kPrintBufferSize];
	va_list args;
	va_start(args, fmt);
	vsnprintf(text, sizeof text, fmt, args);
	va_end(args);
	return logger_buf_write(log_id, prio, tag, text);
}

// A format takes precedence over the condition text. The result of the write is ignored, so the
// process aborts even when the record could not be logged.
void logger_assert(const char *condition, const char *tag, const char *fmt, ...)
{
	char text[kPrintBufferSize];
	if (fmt) {
		va_list args;
		va_start(args, fmt);
		vsnprintf(text, sizeof text, fmt, args);
		va_end(args);
	} else if (condition) {
		snprintf(text, sizeof text, "Assertion failed: %s", condition);
	} else {
		snprintf(text, sizeof text, "Unspecified assertion failed");
	}
	logger_write(7, tag, text);
	abort();
}

int logger_bwrite(int32_t tag, const void *payload, int length)
{
	// A null payload is accepted with length 0; the record is then the four tag bytes alone.
	if (length < 0 || (length > 0 && !payload)) {
		errno = EINVAL;
		return -1;
	}
	struct iovec pieces[2] = {piece(&tag, sizeof tag),
	                          piece(payload, static_cast<size_t>(length))};
	return write_pieces(LOGGER_ID_EVENTS, pieces, 2);
}

int logger_btwrite(int32_t tag, uint8_t type, const void *payload, int length)
{
	if (length < 0 || (length > 0 && !payload)) {
		errno = EINVAL;
		return -1;
	}
	// The type byte sits between tag and payload, so an 8-byte payload makes a 13-byte record.
	struct iovec pieces[3] = {piece(&tag, sizeof tag), piece(&type, 1),
	                          piece(payload, static_cast<size_t>(length))};
	return write_pieces(LOGGER_ID_EVENTS, pieces, 3);
}

int logger_available(void)
{
	static std::once_flag once;
	static int available = 0;
	// The answer is taken once and kept, so a later change to the device or its permissions goes
	// unnoticed.
	std::call_once(once, [] { available = plat::dev_access(kLogDevice, W_OK) == 0 ? 1 : 0; });
	return available;
}

} // extern "C"
