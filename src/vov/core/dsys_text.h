// The text answer of a share-memory debug function: written into the request's data area, never
// past the area the channel handed over, always NUL-terminated, cut when it does not fit.
#pragma once

#include <cstdint>

#include "src/vov/core/dsys.h"

namespace vov {

class DsysText {
public:
	// AREA_SIZE: the bytes of the shared area, header included, as the dispatcher passes them.
	DsysText(DsysRequest *request, int area_size);

	void append(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
	// Characters written so far, the terminating zero not counted.
	int64_t length() const { return length_; }
	bool cut() const { return cut_; }
	// Answers the request: ret 0, value 0, size counting the text and its zero, the last-chunk bit.
	void finish();

private:
	DsysRequest *request_;
	char *data_;
	int64_t room_;
	int64_t length_ = 0;
	bool cut_ = false;
};

} // namespace vov
