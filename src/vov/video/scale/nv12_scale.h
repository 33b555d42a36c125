// Software scaling and cropping of NV12 pictures (a luma plane, then an interleaved U/V plane of
// half height) for the frame source and the encoder front end. nv12_scale is plain integer and
// float code; nv12_scale_vez runs on the VEZ2 vector layer and, when it downscales, samples at
// pixel centres. Both return 0, or -1 with the destination untouched when a size or the crop window
// is unusable.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vov::video {

// The least work buffer a caller gives either entry for a dstW x dstH destination.
size_t nv12_scale_work_bytes(int dstW, int dstH);

int nv12_scale(const uint8_t *src, uint8_t *dst, int srcW, int srcH, int dstW, int dstH,
               uint8_t cropEnable, int cropOffset, int cropW, int cropH, int reserved, void *work);
int nv12_scale_vez(const uint8_t *src, uint8_t *dst, int srcW, int srcH, int dstW, int dstH,
                   uint8_t cropEnable, int cropOffset, int cropW, int cropH, int reserved,
                   void *work);

// Fixed-step downscalers of the frame source: steps in sixteenths of a source pixel per destination
// pixel, a 4x4 box (box4) or the ring of eight neighbours (ring8) as the luma filter, the nearest
// chroma pair. With pad, the rows below dstH up to its 16-row alignment repeat the last row.
int nv12_downscale_box4(const uint8_t *srcY, uint8_t *dstY, const uint8_t *srcUV, uint8_t *dstUV,
                        uint16_t stride, uint16_t height, uint16_t dstW, uint16_t dstH,
                        uint8_t xStep, uint8_t yStep, uint8_t pad);
int nv12_downscale_ring8(const uint8_t *srcY, uint8_t *dstY, const uint8_t *srcUV, uint8_t *dstUV,
                         uint16_t stride, uint16_t height, uint16_t dstW, uint16_t dstH,
                         uint8_t xStep, uint8_t yStep, uint8_t pad);

} // namespace vov::video
