// The error records a thread logs while it holds a capture: a C entry whose failure the caller
// would otherwise find only in the kernel log (which a simulated camera keeps in memory) prints
// them where the caller sees them.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "vov_log.h"

namespace vov {

class ErrorRecordCapture {
public:
	ErrorRecordCapture() noexcept;
	~ErrorRecordCapture();
	ErrorRecordCapture(const ErrorRecordCapture &) = delete;
	ErrorRecordCapture &operator=(const ErrorRecordCapture &) = delete;

	// The logger's part: TEXT, logged under TAG at VOV_LOG_ERROR or above, joins the calling
	// thread's innermost capture, if it has one.
	static void note(VovLogTag tag, const char *text) noexcept;

	// Writes "WHAT failed; its error records:" and one indented "TAG: text" line per record
	// to OUT, then how many records did not fit.
	void print(const char *what, std::FILE *out) const;

private:
	void add(VovLogTag tag, const char *text) noexcept;

	ErrorRecordCapture *outer_;
	std::string records_;
	size_t lost_ = 0;
};

} // namespace vov
