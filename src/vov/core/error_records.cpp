#include "src/vov/core/error_records.h"

#include <cstring>
#include <new>

namespace vov {

namespace {

// A failing start logs a handful of records; a module that logs in a loop must not grow the
// report without bound.
constexpr size_t kRecordBytesMax = 16 * 1024;

thread_local ErrorRecordCapture *innermost = nullptr;

} // namespace

ErrorRecordCapture::ErrorRecordCapture() noexcept : outer_(innermost)
{
	innermost = this;
}

ErrorRecordCapture::~ErrorRecordCapture()
{
	innermost = outer_;
}

void ErrorRecordCapture::note(VovLogTag tag, const char *text) noexcept
{
	if (innermost)
		innermost->add(tag, text);
}

void ErrorRecordCapture::add(VovLogTag tag, const char *text) noexcept
{
	const char *name = tag ? tag : "";
	size_t length = std::strlen(text);
	// Records end in their own newline; one that does not gets one, so each keeps its line.
	const bool ended = length > 0 && text[length - 1] == '\n';
	const size_t bytes = 2 + std::strlen(name) + 2 + length + (ended ? 0 : 1);
	if (records_.size() + bytes > kRecordBytesMax) {
		lost_++;
		return;
	}
	try {
		records_.append("  ").append(name).append(": ").append(text, length);
		if (!ended)
			records_.push_back('\n');
	} catch (const std::bad_alloc &) {
		lost_++;
	}
}

void ErrorRecordCapture::print(const char *what, std::FILE *out) const
{
	std::fprintf(out, "%s failed; its error records:\n%s", what, records_.c_str());
	if (lost_)
		std::fprintf(out, "  (%zu more records did not fit)\n", lost_);
	std::fflush(out);
}

} // namespace vov
