/*
 * Formats a log record into one shared heap buffer and sends it to standard output, a file or the
 * logger. A call below the level is dropped first; otherwise the prefixes chosen by the option
 * bits and then the text are appended under the mutex, and the flush for the chosen output writes
 * the buffer and empties it. The time and process-id prefix is a separate call that appends
 * without flushing, so it must come before the record it belongs to.
 */
#include "vov_log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/time.h>
#include <unistd.h>

#include "src/vov/core/error_records.h"
#include "src/vov/core/logger.h"

namespace {

constexpr int kTextCapacity = 1000;
constexpr size_t kFileNameCapacity = 100;

// The one log buffer: text, then the count of characters written so far.
struct LogBuffer {
	char text[kTextCapacity];
	int32_t used;
};
static_assert(sizeof(LogBuffer) == 1004);

// Atomic so that a call below the level can return without taking the mutex.
std::atomic<int> g_level{VOV_LOG_DEBUG};
std::atomic<uint32_t> g_option{0};

// One call formats and writes its record whole before the next begins; everything below is
// touched only under this lock.
std::mutex g_mutex;
char g_file_name[kFileNameCapacity] = "vuro.log";
FILE *g_file = nullptr;
LogBuffer *g_buf = nullptr;
// Set when a text was cut at the end of the buffer: the rest of that call adds nothing.
bool g_buf_full = false;

void empty_buffer()
{
	g_buf->used = 0;
	g_buf->text[0] = '\0';
	g_buf_full = false;
}

void _init_vov_log_buf()
{
	if (g_buf)
		return;
	g_buf = static_cast<LogBuffer *>(std::malloc(sizeof(LogBuffer)));
	if (!g_buf) {
		std::puts("ERROR: _init_vov_log_buf malloc err!");
		return;
	}
	empty_buffer();
}

void vov_log_buf_append(LogBuffer *buf, const char *fmt, va_list args)
{
	int room = kTextCapacity - buf->used;
	if (g_buf_full || room <= 0) {
		std::puts("ERROR: vov buf too small!");
		return;
	}
	int written = std::vsnprintf(buf->text + buf->used, static_cast<size_t>(room), fmt, args);
	// An empty text gives 0 and lands here too; the terminator is put back and the count stays as
	// it was.
	if (written <= 0) {
		buf->text[buf->used] = '\0';
		std::puts("ERROR: vsnprintf!");
		return;
	}
	// With 990 characters used, room is 10: a 25-character text is cut to 9 plus the terminator,
	// and used becomes 999, the terminator's index.
	if (written >= room) {
		buf->used = kTextCapacity - 1;
		g_buf_full = true;
		std::puts("ERROR: vov buf too small!");
		return;
	}
	buf->used += written;
}

void vov_log_vappend(const char *fmt, va_list args)
{
	vov_log_buf_append(g_buf, fmt, args);
}

__attribute__((format(printf, 1, 2))) void vov_log_append(const char *fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	vov_log_vappend(fmt, args);
	va_end(args);
}

void vov_log_flush_stdout()
{
	std::fwrite(g_buf->text, 1, static_cast<size_t>(g_buf->used), stdout);
	std::fflush(stdout);
	empty_buffer();
}

// A failed open drops this call's text, so it cannot leak into the next record of another output;
// the next file output tries the open again.
void vov_log_flush_file()
{
	// The file stays open between records, so the name is read only when there is no open file.
	if (!g_file) {
		g_file = std::fopen(g_file_name, "a+");
		if (!g_file) {
			std::puts("ERROR: _buf_log log file open error!");
			empty_buffer();
			return;
		}
	}
	std::fwrite(g_buf->text, 1, static_cast<size_t>(g_buf->used), g_file);
	std::fflush(g_file);
	empty_buffer();
}

void vov_log_flush_logger(int level, VovLogTag tag)
{
	logger_write(level, tag, g_buf->text);
	empty_buffer();
}

} // namespace

extern "C" {

int vov_log_vfun(int level, uint32_t option, int output, VovLogTag tag, const char *file, int line,
                 const char *func, const char *fmt, va_list args)
{
	if (level < g_level.load(std::memory_order_relaxed))
		return 0;
	// Checked before the lock and the first append, so a refused call leaves the buffer, and a
	// prefix waiting in it, unchanged.
	if (!fmt || ((option & VOV_LOG_OPT_FILE) && !file) ||
	    ((option & VOV_LOG_OPT_FUNC) && !func))
		return -1;

	std::lock_guard lock(g_mutex);
	_init_vov_log_buf();
	if (!g_buf)
		return -1;
	// With file, line and function all chosen, a record begins like [a.c]:[12][main].
	if (option & VOV_LOG_OPT_FILE)
		vov_log_append("[%s]:", file);
	if (option & VOV_LOG_OPT_LINE)
		vov_log_append("[%d]", line);
	if (option & VOV_LOG_OPT_FUNC)
		vov_log_append("[%s]", func);
	vov_log_vappend(fmt, args);
	// Must precede the switch, since each flush empties the buffer.
	if (level >= VOV_LOG_ERROR)
		vov::ErrorRecordCapture::note(tag, g_buf->text);

	switch (output) {
	case VOV_LOG_OUT_STDOUT:
		vov_log_flush_stdout();
		break;
	case VOV_LOG_OUT_FILE:
		vov_log_flush_file();
		break;
	// An output value other than the two above goes to the logger.
	default:
		vov_log_flush_logger(level, tag);
		break;
	}
	return 0;
}

int vov_log_fun(int level, uint32_t option, int output, VovLogTag tag, const char *file, int line,
                const char *func, const char *fmt, ...)
{
	if (level < g_level.load(std::memory_order_relaxed))
		return 0;
	va_list args;
	va_start(args, fmt);
	int result = vov_log_vfun(level, option, output, tag, file, line, func, fmt, args);
	va_end(args);
	return result;
}

uint32_t VOV_Log_Get_Option(void)
{
	return g_option.load(std::memory_order_relaxed);
}

void VOV_Log_Set_Option(uint32_t option)
{
	g_option.store(option, std::memory_order_relaxed);
}

int vov_log_get_level(void)
{
	return g_level.load(std::memory_order_relaxed);
}

void vov_log_set_level(int level)
{
	g_level.store(level, std::memory_order_relaxed);
}

char *vov_log_get_file(void)
{
	return g_file_name;
}

void vov_log_set_file(const char *name)
{
	if (!name)
		return;
	// A name of 99 characters is the longest that fits with its terminator.
	if (std::strlen(name) >= kFileNameCapacity) {
		std::puts("ERROR: file name too long!");
		return;
	}
	std::lock_guard lock(g_mutex);
	std::strcpy(g_file_name, name);
}

void vov_log_prefix_time_pid(uint32_t option)
{
	std::lock_guard lock(g_mutex);
	_init_vov_log_buf();
	if (!g_buf)
		return;
	if (option & VOV_LOG_OPT_TIME) {
		struct timeval now;
		gettimeofday(&now, nullptr);
		// A time of 5 s and 250000 us prints as [5.250000].
		vov_log_append("[%.6f]", static_cast<double>(now.tv_sec) + now.tv_usec / 1e6);
	}
	if (option & VOV_LOG_OPT_PID)
		vov_log_append("[%d]", static_cast<int>(getpid()));
}

} // extern "C"
