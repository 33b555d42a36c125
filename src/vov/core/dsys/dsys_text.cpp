/*
 * Builds a printf-style text answer directly in the request's data area and then fills in the
 * reply fields. Text grows at length_, and the first append that does not fit sets cut_, after
 * which later appends do nothing. The caller ends with finish, which publishes the size.
 */
#include "src/vov/core/dsys/dsys_text.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>

namespace vov {

DsysText::DsysText(DsysRequest *request, int area_size)
        : request_(request), data_(reinterpret_cast<char *>(request->data))
{
	int64_t area = area_size < kDsysAreaSize ? area_size : kDsysAreaSize;
	room_ = area - kDsysHeaderSize;
	if (room_ < 0)
		room_ = 0;
	if (room_ > 0)
		data_[0] = '\0';
}

void DsysText::append(const char *fmt, ...)
{
	if (cut_)
		return;
	int64_t left = room_ - length_;
	if (left <= 0) {
		cut_ = true;
		return;
	}
	va_list args;
	va_start(args, fmt);
	int wanted = std::vsnprintf(data_ + length_, static_cast<size_t>(left), fmt, args);
	va_end(args);
	if (wanted < 0)
		return;
	// With 10 bytes left, 9 characters and the zero fit; a text of 10 is cut to 9.
	if (wanted >= left) {
		// vsnprintf kept the zero in the last byte.
		length_ = room_ - 1;
		cut_ = true;
		return;
	}
	length_ += wanted;
}

void DsysText::commit(int64_t n)
{
	// N may be at most left() - 1, keeping a byte for the zero; other counts are ignored.
	if (n > 0 && n < left())
		length_ += n;
}

void DsysText::finish()
{
	request_->ret = 0;
	request_->value = 0;
	request_->size = room_ > 0 ? static_cast<int32_t>(length_ + 1) : 0;
	request_->flags |= kDsysLastChunk;
}

} // namespace vov
