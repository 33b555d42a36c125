// Frames that show QR codes to the camera, drawn with libqrencode: an encoder written apart from
// the reader the client library uses, so a fault of either is not mirrored in the other.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "tools/mediasim/media_handlers.h"

namespace mediasim {

// How much of a code its error correction can restore: about 15% (medium) or 30% (high).
enum class QrCorrection { medium, high };

// Draws TEXTS (their bytes as they are, in 8-bit mode) as QR codes side by side, each centred in
// an equal column of the WIDTH x HEIGHT grey plane LUMA, dark modules on a light ground with the
// code's quiet zone. No texts: the plain ground. False, with the plane left as the ground, when a
// text cannot be encoded or the codes do not fit.
bool draw_qr_codes(std::span<unsigned char> luma, int width, int height,
                   const std::vector<std::string> &texts,
                   QrCorrection correction = QrCorrection::medium);

// A frame picture of WIDTH x HEIGHT frames showing TEXTS, the same in every slot.
FramePicture qr_picture(int width, int height, std::vector<std::string> texts);

} // namespace mediasim
