// Records and constants of the capture channels "/dev/framechan%d" and the ISP devices, without
// the request numbers: code that also sees the kernel's own video header (whose request macros
// share the names) takes the records from here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat::video {

constexpr uint32_t fourcc(char a, char b, char c, char d)
{
	return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
	       static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
	       static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 |
	       static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

inline constexpr uint32_t kFourccNv12 = fourcc('N', 'V', '1', '2');
inline constexpr uint32_t kFourccYuyv = fourcc('Y', 'U', 'Y', 'V');
inline constexpr uint32_t kFourccUyvy = fourcc('U', 'Y', 'V', 'Y');
inline constexpr uint32_t kFourccBgr3 = fourcc('B', 'G', 'R', '3');
inline constexpr uint32_t kFourccBgr4 = fourcc('B', 'G', 'R', '4');
// The sensor's own Bayer format, served by channel 0 while the ISP is bypassed.
inline constexpr uint32_t kFourccBg12 = fourcc('B', 'G', '1', '2');

inline constexpr uint32_t kBufTypeVideoCapture = 1;
inline constexpr uint32_t kMemoryUserPtr = 2;

// The channel format exchanged with the capture driver. The enables are bytes followed by three
// zero bytes; the crop window has top before left.
struct FrameChanFormat {
	uint32_t type;
	uint32_t width;
	uint32_t height;
	uint32_t pixelformat;
	uint32_t field;
	uint32_t bytesperline;
	uint32_t sizeimage;
	uint32_t colorspace;
	uint32_t priv;
	uint8_t crop_enable;
	uint8_t crop_pad[3];
	int32_t crop_top;
	int32_t crop_left;
	int32_t crop_width;
	int32_t crop_height;
	uint8_t scaler_enable;
	uint8_t scaler_pad[3];
	int32_t scaler_width;
	int32_t scaler_height;
	uint32_t word68;
	uint32_t word72;
	uint8_t fcrop_enable;
	uint8_t fcrop_pad[3];
	int32_t fcrop_top;
	int32_t fcrop_left;
	int32_t fcrop_width;
	int32_t fcrop_height;
};
static_assert(sizeof(FrameChanFormat) == 96);
static_assert(offsetof(FrameChanFormat, crop_top) == 40 &&
              offsetof(FrameChanFormat, crop_left) == 44);
static_assert(offsetof(FrameChanFormat, scaler_enable) == 56);
static_assert(offsetof(FrameChanFormat, fcrop_enable) == 76);

struct RequestBuffers {
	uint32_t count;
	uint32_t type;
	uint32_t memory;
	uint32_t reserved[2];
};
static_assert(sizeof(RequestBuffers) == 20);

// The kernel's timeval: two longs, so 8 bytes on the camera.
struct BufferTime {
	long tv_sec;
	long tv_usec;
};

struct BufferTimecode {
	uint32_t type;
	uint32_t flags;
	uint8_t frames;
	uint8_t seconds;
	uint8_t minutes;
	uint8_t hours;
	uint8_t userbits[4];
};
static_assert(sizeof(BufferTimecode) == 16);

// The capture buffer record. With user-pointer memory, userptr carries the buffer's physical
// address; the last reserved word is the frame's status: mode in the low byte, the frame field in
// the upper 16 bits.
struct VideoBuffer {
	uint32_t index;
	uint32_t type;
	uint32_t bytesused;
	uint32_t flags;
	uint32_t field;
	BufferTime timestamp;
	BufferTimecode timecode;
	uint32_t sequence;
	uint32_t memory;
	union {
		uint32_t offset;
		unsigned long userptr;
	} m;
	uint32_t length;
	uint32_t reserved2;
	uint32_t reserved;
};
static_assert(sizeof(void *) != 4 || sizeof(VideoBuffer) == 68);
static_assert(sizeof(void *) != 4 || offsetof(VideoBuffer, timestamp) == 20);
static_assert(sizeof(void *) != 4 || offsetof(VideoBuffer, sequence) == 44);
static_assert(sizeof(void *) != 4 || offsetof(VideoBuffer, m) == 52);
static_assert(sizeof(void *) != 4 || offsetof(VideoBuffer, reserved) == 64);

constexpr uint32_t status_word(uint8_t mode, uint16_t mode_ext)
{
	return mode | static_cast<uint32_t>(mode_ext) << 16;
}

// The caller's sensor record, handed to the ISP core to register or release a sensor.
struct IspSensorRecord {
	char name[32];
	uint32_t bus_type; // 0 none, 1 I2C, other SPI
	uint8_t board[44];
};
static_assert(sizeof(IspSensorRecord) == 80);

struct VideoInput {
	uint32_t index;
	char name[32];
	uint32_t type;
	uint32_t audioset;
	uint32_t tuner;
	uint64_t std;
	uint32_t status;
	uint32_t capabilities;
	uint32_t reserved[3];
};
static_assert(sizeof(VideoInput) == 80 && offsetof(VideoInput, std) == 48);

// A working buffer of the ISP core (ncubuf or the WDR buffer).
struct IspBufInfo {
	uint32_t paddr;
	uint32_t size;
};
static_assert(sizeof(IspBufInfo) == 8);

struct __attribute__((packed)) DbgRegister {
	uint32_t match_type;
	char match_name[32];
	uint32_t size;
	uint64_t reg;
	uint64_t val;
};
static_assert(sizeof(DbgRegister) == 56);

struct Control {
	uint32_t id;
	int32_t value;
};
static_assert(sizeof(Control) == 8);

// The private tuning request: for a value control DATA is the value, for a record control the
// address of the caller's record, so it is pointer-width.
struct IspTuningCtrl {
	uint32_t dir; // kTuningSet or kTuningGet
	uint32_t id;  // kTuningControlBase + control number
	uintptr_t data;
};
static_assert(sizeof(void *) != 4 || sizeof(IspTuningCtrl) == 12);

inline constexpr uint32_t kTuningSet = 0;
inline constexpr uint32_t kTuningGet = 1;
inline constexpr uint32_t kTuningControlBase = 0x8000000;

} // namespace plat::video
