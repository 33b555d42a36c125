#include "app/qr_scanner.h"

#include <zbar.h>

#include <memory>

using namespace zbar;

namespace qv {

namespace {

struct ImageDeleter {
	void operator()(zbar_image_t *image) const { zbar_image_destroy(image); }
};

} // namespace

QrScanner::QrScanner() : scanner_(zbar_image_scanner_create())
{
	if (!scanner_)
		return;
	// zbar looks for about ten kinds of bar code unless told otherwise: only QR codes are read.
	zbar_image_scanner_set_config(scanner_, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
	zbar_image_scanner_set_config(scanner_, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
	// Without this zbar guesses the text's character set and converts it to UTF-8, which alters
	// a network name or password whose bytes are not UTF-8.
	zbar_image_scanner_set_config(scanner_, ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
}

QrScanner::~QrScanner()
{
	if (scanner_)
		zbar_image_scanner_destroy(scanner_);
}

void QrScanner::scan_with(const unsigned char *pixels, uint32_t width, uint32_t height,
                          void *context, Visitor visitor)
{
	std::unique_ptr<zbar_image_t, ImageDeleter> image(zbar_image_create());
	if (!image)
		return;
	zbar_image_set_format(image.get(), zbar_fourcc('Y', '8', '0', '0'));
	zbar_image_set_size(image.get(), width, height);
	zbar_image_set_data(image.get(), pixels,
	                    static_cast<unsigned long>(uint64_t{width} * height), nullptr);
	if (zbar_scan_image(scanner_, image.get()) <= 0)
		return;
	for (const zbar_symbol_t *symbol = zbar_image_first_symbol(image.get()); symbol;
	     symbol = zbar_symbol_next(symbol)) {
		if (zbar_symbol_get_type(symbol) != ZBAR_QRCODE)
			continue;
		std::string_view text(zbar_symbol_get_data(symbol),
		                      zbar_symbol_get_data_length(symbol));
		if (visitor(context, text))
			return;
	}
}

} // namespace qv
