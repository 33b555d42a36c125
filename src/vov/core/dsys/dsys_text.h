// The text answer of a share-memory debug function: written into the request's data area, never
// past the area the channel handed over, always NUL-terminated, cut when it does not fit.
#pragma once

#include <cstdint>

#include "src/vov/core/dsys/dsys.h"

namespace vov {

class DsysText {
public:
	// AREA_SIZE: the bytes of the shared area, header included, as the dispatcher passes them.
	DsysText(DsysRequest *request, int area_size);

	void append(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
	// Room for a writer of its own: CURSOR points at the zero that ends the text, LEFT counts
	// the bytes from there to the end of the area; COMMIT takes N characters written there.
	char *cursor() { return data_ + length_; }
	int64_t left() const { return room_ - length_; }
	void commit(int64_t n);
	// Characters written so far, the terminating zero not counted.
	int64_t length() const { return length_; }
	bool cut() const { return cut_; }
	// Answers the request: ret 0, value 0, size counting the text and its zero, the last-chunk
	// bit.
	void finish();

private:
	DsysRequest *request_;
	char *data_;
	int64_t room_;
	int64_t length_ = 0;
	bool cut_ = false;
};

} // namespace vov
