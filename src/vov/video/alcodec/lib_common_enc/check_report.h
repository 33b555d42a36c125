// Where the parameter checks print what they find and how they count it. A NULL stream silences
// the lines but not the count, so a caller that asks quietly gets the same verdict.
#pragma once

#include <cstdarg>
#include <cstdio>

namespace alcodec {

class CheckReport {
public:
	explicit CheckReport(std::FILE *pOut) : out_(pOut) {}

	// A finding that counts: an invalid parameter or a repair.
	[[gnu::format(printf, 2, 3)]] void count(const char *pFormat, ...);
	// A finding that is only told: a warning.
	[[gnu::format(printf, 2, 3)]] void tell(const char *pFormat, ...);
	void add_count(int iCount) { count_ += iCount; }
	int counted() const { return count_; }
	std::FILE *stream() const { return out_; }

private:
	void print(const char *pFormat, va_list args);

	std::FILE *out_;
	int count_ = 0;
};

} // namespace alcodec
