// Access to the image-processing unit "/dev/ipu": one process-wide mutex serialises opening,
// closing and every job, so OSD groups and the frame source's conversions never overlap on it.
// Messages go to standard output.
#pragma once

#include <cstdint>

#include "platform/video_requests.h"

namespace vov::osd {

// One layer of a composition. A layer without DATA is a cover in its own COVER_COLOUR (packed
// AYUV); a picture with PADDR is read there in place, one without is staged first.
struct IpuOsdLayer {
	uint32_t format;
	// Bits 0..7: the layer alpha; bit 8: the layer's alpha is not to scale its pixels.
	uint32_t param;
	uint32_t x;
	uint32_t y;
	uint32_t width;
	uint32_t height;
	const void *data;
	uint32_t paddr;
	uint32_t cover_colour;
};

inline constexpr uint32_t kIpuOsdCopySource = 0x10;

struct IpuOsdRequest {
	// Bits 0..3: layers in use; kIpuOsdCopySource: stage the NV12 source first.
	uint32_t flags;
	uint32_t width;
	uint32_t height;
	uint32_t format;
	// The frame's physical address, or with kIpuOsdCopySource the address of the NV12 data.
	uintptr_t source;
	// Set to where the source was staged.
	uintptr_t source_copy;
	IpuOsdLayer layers[plat::video::kIpuLayers];
};

int ipu_init();
int ipu_deinit();
int ipu_osd(IpuOsdRequest *req);
int ipu_nv12_to_fmt27(uint32_t src_phys, uint32_t dst_phys, int width, int height);
int ipu_nv12_to_fmt1(uint32_t src_phys, uint32_t dst_phys, int width, int height);
int ipu_nv12_to_fmt25(uint32_t src_phys, uint32_t dst_phys, int width, int height);

int ipu_set_cover_para(uint32_t *out, uint32_t param);
int _ipu_set_osdx_para(uint32_t *out, uint32_t format, uint32_t param, uint32_t frame_format);
int ipu_layer_same(const IpuOsdLayer *a, const IpuOsdLayer *b);

// Bytes of a layer's pixels in FORMAT, in 64 bits.
uint64_t ipu_layer_bytes(uint32_t format, uint32_t width, uint32_t height);

} // namespace vov::osd
