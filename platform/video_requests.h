// Requests and records of the video drivers: the capture channels "/dev/framechan%d", the ISP core
// "/dev/za-zov", the ISP tuning device "/dev/isp-m0" and the image-processing unit "/dev/ipu".
// Shared by the video pipeline and the simulated devices; each request is built from its type
// letter, number and argument type, so every build gets its own architecture's encoding.
#pragma once

#include <sys/ioctl.h>

#include <cstddef>
#include <cstdint>

#include "platform/video_records.h"

namespace plat::video {

// Capture channel.
inline constexpr unsigned long VIDIOC_REQBUFS = _IOWR('V', 8, RequestBuffers);
inline constexpr unsigned long VIDIOC_QBUF = _IOWR('V', 15, VideoBuffer);
inline constexpr unsigned long VIDIOC_DQBUF = _IOWR('V', 17, VideoBuffer);
inline constexpr unsigned long VIDIOC_STREAMON = _IOW('V', 18, int32_t);
inline constexpr unsigned long VIDIOC_STREAMOFF = _IOW('V', 19, int32_t);
inline constexpr unsigned long FRAMECHAN_READY_COUNT = _IOR('V', 0xbf, int32_t);
inline constexpr unsigned long FRAMECHAN_S_FMT = _IOWR('V', 0xc3, FrameChanFormat);
inline constexpr unsigned long FRAMECHAN_G_FMT = _IOR('V', 0xc4, FrameChanFormat);
inline constexpr unsigned long FRAMECHAN_S_BANKS = _IOW('V', 0xc5, int32_t);

// ISP core. STREAMON/OFF (the standard numbers above), the link switches and the WDR switches take
// no argument although their numbers say an int is written.
inline constexpr unsigned long VIDIOC_ENUMINPUT = _IOWR('V', 26, VideoInput);
inline constexpr unsigned long VIDIOC_G_INPUT = _IOR('V', 38, int32_t);
inline constexpr unsigned long VIDIOC_S_INPUT = _IOWR('V', 39, int32_t);
inline constexpr unsigned long VIDIOC_DBG_S_REGISTER = _IOW('V', 79, DbgRegister);
inline constexpr unsigned long VIDIOC_DBG_G_REGISTER = _IOWR('V', 80, DbgRegister);
inline constexpr unsigned long VIDIOC_REGISTER_SENSOR = _IOW('V', 0xc1, IspSensorRecord);
inline constexpr unsigned long VIDIOC_RELEASE_SENSOR = _IOW('V', 0xc2, IspSensorRecord);
inline constexpr unsigned long VIDIOC_CREATE_LINKS = _IOW('V', 0xd0, int32_t);
inline constexpr unsigned long VIDIOC_DESTROY_LINKS = _IOW('V', 0xd1, int32_t);
inline constexpr unsigned long VIDIOC_ENABLE_LINKS = _IOW('V', 0xd2, int32_t);
inline constexpr unsigned long VIDIOC_DISABLE_LINKS = _IOW('V', 0xd3, int32_t);
inline constexpr unsigned long VIDIOC_SET_BUF_INFO = _IOW('V', 0xd4, IspBufInfo);
// Coded as writes although the driver fills the record.
inline constexpr unsigned long VIDIOC_GET_BUF_INFO = _IOW('V', 0xd5, IspBufInfo);
inline constexpr unsigned long VIDIOC_SET_WDR_BUF_INFO = _IOW('V', 0xd6, IspBufInfo);
inline constexpr unsigned long VIDIOC_GET_WDR_BUF_INFO = _IOW('V', 0xd7, IspBufInfo);
inline constexpr unsigned long VIDIOC_SET_WDR_ENABLE = _IOW('V', 0xd8, int32_t);
inline constexpr unsigned long VIDIOC_SET_WDR_DISABLE = _IOW('V', 0xd9, int32_t);

inline constexpr int32_t kLinksNormal = 0;
inline constexpr int32_t kLinksIspBypass = 1;

// ISP tuning.
inline constexpr unsigned long VIDIOC_G_CTRL = _IOWR('V', 27, Control);
inline constexpr unsigned long VIDIOC_S_CTRL = _IOWR('V', 28, Control);
inline constexpr unsigned long VIDIOC_ISP_TUNING_CTRL = _IOWR('V', 0xc6, IspTuningCtrl);

// Standard and private controls of VIDIOC_S_CTRL / VIDIOC_G_CTRL.
inline constexpr uint32_t kCidBrightness = 0x980900;
inline constexpr uint32_t kCidContrast = 0x980901;
inline constexpr uint32_t kCidSaturation = 0x980902;
inline constexpr uint32_t kCidHflip = 0x980914;
inline constexpr uint32_t kCidVflip = 0x980915;
inline constexpr uint32_t kCidPowerLineFrequency = 0x980918;
inline constexpr uint32_t kCidSharpness = 0x98091b;
inline constexpr uint32_t kCidBypassControl = 0x8000164;
inline constexpr uint32_t kCidIspControl165 = 0x8000165;
inline constexpr uint32_t kCidShading = 0x8000166;
// The contrast judge: value (total gain << 8) | contrast. Its number on the camera is not known;
// this is the next free private number, which there may reach another control.
inline constexpr uint32_t kCidContrastJudge = 0x8000167;

// Numbered controls of the private tuning request whose behaviour the pipeline relies on.
inline constexpr uint32_t kTuneEvAttr = 0x26;
inline constexpr uint32_t kTuneTotalGain = 0x27;
inline constexpr uint32_t kTuneMoveState = 0x2c;
inline constexpr uint32_t kTuneAeZone = 0x30;
inline constexpr uint32_t kTuneAeAttr = 0x35;
inline constexpr uint32_t kTuneSensorFps = 0xe0;   // (num << 16) | den
inline constexpr uint32_t kTuneRunningMode = 0xe1; // 0 day, else night
inline constexpr uint32_t kTuneHvFlip = 0xe4;      // bit 0 horizontal, bit 1 vertical
inline constexpr uint32_t kTuneCcm = 0x100;
inline constexpr uint32_t kTuneWaitFrame = 0x162;

// The AE zone statistics: the mean luma of 15 x 15 zones of the last frame. They land in a frame's
// private data at kAeZoneFramePrivOffset, inside its 944-byte area.
inline constexpr int kAeZones = 15;
struct AeZone {
	uint32_t luma_mean[kAeZones][kAeZones];
};
static_assert(sizeof(AeZone) == 900);
inline constexpr size_t kAeZoneFramePrivOffset = 44;

// The frame-wait buffer: word 0 in; the frame's sequence and the low 32 bits of its time stamp in
// microseconds come back in words 2 and 3.
struct FrameWaitBuffer {
	uint32_t words[6];
};
static_assert(sizeof(FrameWaitBuffer) == 24);

// The colour-correction record: A and B as bytes, two unused bytes, nine 14-bit fixed-point
// coefficients with 10 fraction bits.
struct CcmDriverRecord {
	uint8_t a;
	uint8_t b;
	uint8_t unused[2];
	uint32_t coeff[9];
};
static_assert(sizeof(CcmDriverRecord) == 40);

struct AeDriverRecord {
	uint32_t words[38];
};
static_assert(sizeof(AeDriverRecord) == 152);

struct EvDriverRecord {
	uint32_t words[6];
};
static_assert(sizeof(EvDriverRecord) == 24);

struct MoveStateRecord {
	uint8_t bytes[112];
};
static_assert(sizeof(MoveStateRecord) == 112);

// Every numbered control of the private tuning request. A record control moves exactly RECORD_SIZE
// bytes between the driver and the address in the request's data; a value control (RECORD_SIZE 0)
// moves the data word itself. The pass-through records' layouts are the driver's; their sizes are
// fixed here.
struct TuningControl {
	uint32_t number;
	uint32_t record_size;
};

inline constexpr TuningControl kTuningControls[] = {
        {0x04, 12},  // white balance attributes
        {0x05, 0},   // white balance statistics (packed gains)
        {0x06, 225}, // AWB zone weights, 15 x 15 bytes
        {0x07, 24},  // AWB histogram
        {0x08, 8},   // AWB CWF shift
        {0x09, 0},   // global white balance statistics
        {0x0b, 675}, // AWB zones, 15 x 15 x 3 bytes
        {0x0c, 0},   // white balance algorithm
        {0x0d, 4},   // AWB colour temperature
        {0x23, 0},   // AE compensation
        {0x24, 225}, // AE region of interest
        {0x25, 24},  // exposure attributes
        {kTuneEvAttr, sizeof(EvDriverRecord)},
        {kTuneTotalGain, 0},
        {0x28, 0},   // maximum analogue gain
        {0x29, 0},   // maximum digital gain
        {0x2a, 0},   // highlight depress strength
        {0x2b, 258}, // gamma curve, 129 uint16
        {kTuneMoveState, sizeof(MoveStateRecord)},
        {0x2d, 225}, // AE zone weights
        {0x2e, 20},  // AE histogram thresholds
        {0x2f, 16},  // AE minimum
        {kTuneAeZone, sizeof(AeZone)},
        {0x31, 1024}, // AE histogram, 256 uint32
        {0x32, 0},    // AE integration time maximum
        {0x33, 0},    // AE luma
        {0x34, 0},    // AE freeze
        {kTuneAeAttr, sizeof(AeDriverRecord)},
        {0x42, 24},  // AF histogram
        {0x43, 0},   // AF metrics
        {0x44, 225}, // AF zone weights
        {0x45, 32},  // sensor attributes
        {0x46, 900}, // AF zones, 15 x 15 uint32
        {0x62, 0},   // DPC strength
        {0x84, 16},  // NCU information
        {0x85, 0},   // 3D noise reduction strength
        {0x86, 0},   // 2D noise reduction strength
        {0xa2, 0},   // DRC strength
        {0xa3, 0},   // DRC enable
        {0xa4, 0},   // defog enable
        {kTuneSensorFps, 0},
        {kTuneRunningMode, 0},
        {0xe2, 4},  // module control
        {0xe3, 20}, // front crop
        {kTuneHvFlip, 0},
        {0xe5, 64}, // mask
        {0xe7, 0},  // custom mode
        {0xe8, 24}, // auto zoom
        {kTuneCcm, sizeof(CcmDriverRecord)},
        {0x101, 0}, // BCSH hue
        {kTuneWaitFrame, sizeof(FrameWaitBuffer)},
        {0x1e0, 0}, // AE coefficient
};

// The control NUMBER's entry, or null for a number the driver does not know.
constexpr const TuningControl *find_tuning_control(uint32_t number)
{
	for (const auto &control : kTuningControls)
		if (control.number == number)
			return &control;
	return nullptr;
}

// The image-processing unit. One layer of a job: its pixels are read at a physical address.
struct IpuLayer {
	uint32_t format;
	uint32_t descriptor;
	uint32_t cover_colour; // packed AYUV
	uint32_t x;
	uint32_t y;
	uint32_t width;
	uint32_t height;
	uint32_t paddr;
};
static_assert(sizeof(IpuLayer) == 32);

inline constexpr int kIpuLayers = 4;
// ctrl: bits 0..3 compose layers 0..3 into the source frame in place; this value converts.
inline constexpr uint32_t kIpuCtrlConvert = 16;

// A job of the unit: physical words only, so the same 152 bytes on every build. A conversion's
// destination is layer 0's pixel address.
struct IpuRequest {
	uint32_t ctrl;
	uint32_t width;
	uint32_t height;
	uint32_t src_format;
	uint32_t src_paddr;
	uint32_t dst_format;
	IpuLayer layers[kIpuLayers];
};
static_assert(sizeof(IpuRequest) == 152);
static_assert(offsetof(IpuRequest, layers) == 24);
static_assert(offsetof(IpuRequest, layers[0].paddr) == 52);

// The cache write-back over a range of the caller's mapping of physical memory.
struct IpuFlushCache {
	uintptr_t vaddr;
	uint32_t length;
};
static_assert(sizeof(void *) != 4 || sizeof(IpuFlushCache) == 8);

// IPU format codes as the pipeline uses them.
inline constexpr uint32_t kIpuFmtRgba = 1;
inline constexpr uint32_t kIpuFmtBgra = 5;
inline constexpr uint32_t kIpuFmtRgb555 = 6;
inline constexpr uint32_t kIpuFmtAbgr = 8;
inline constexpr uint32_t kIpuFmtArgb = 9;
inline constexpr uint32_t kIpuFmtNv12 = 24;
inline constexpr uint32_t kIpuFmtNv21 = 25;
inline constexpr uint32_t kIpuFmtBgr555 = 26;
// Planar HSV: a 16-bit hue plane, then saturation and value planes of a byte per pixel.
inline constexpr uint32_t kIpuFmtHsv = 27;

// Both take no size in their numbers although they carry a record.
inline constexpr unsigned long IOCTL_IPU_BUF_FLUSH_CACHE = _IO('I', 0x76);
inline constexpr unsigned long IOCTL_IPU_RUN = _IO('I', 0x6a);

} // namespace plat::video
