// The QR reader of the network set-up scan: a zbar image scanner that reads QR codes only and
// hands back their bytes as they were encoded.
#pragma once

#include <cstdint>
#include <string_view>

// zbar declares its C interface inside this namespace when compiled as C++.
namespace zbar {
struct zbar_image_scanner_s;
}

namespace qv {

class QrScanner {
public:
	QrScanner();
	~QrScanner();
	QrScanner(const QrScanner &) = delete;
	QrScanner &operator=(const QrScanner &) = delete;

	// False when zbar could not make its scanner.
	bool valid() const { return scanner_ != nullptr; }

	// Reads the grey picture of WIDTH x HEIGHT bytes at PIXELS where it lies (nothing is
	// copied) and hands each code's text to VISIT in zbar's order, until VISIT returns true.
	template <class Visit>
	void scan(const unsigned char *pixels, uint32_t width, uint32_t height, Visit &&visit)
	{
		scan_with(pixels, width, height, &visit, [](void *context, std::string_view text) {
			return (*static_cast<Visit *>(context))(text);
		});
	}

private:
	using Visitor = bool (*)(void *context, std::string_view text);
	void scan_with(const unsigned char *pixels, uint32_t width, uint32_t height, void *context,
	               Visitor visitor);

	zbar::zbar_image_scanner_s *scanner_;
};

} // namespace qv
