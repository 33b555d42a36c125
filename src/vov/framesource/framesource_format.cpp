// The pixel formats a channel knows, and the negotiation of the channel's format with its driver.
#include <cstdio>

#include "src/vov/framesource/capture_driver.h"
#include "src/vov/framesource/framesource_format.h"

namespace vov::fs {

namespace {

using namespace plat::video;

// Bytes per pixel are kept as a fraction because NV12 needs one and a half: 3/2 stays exact in
// integer arithmetic.
struct PixFmtRow {
	uint32_t numerator;
	uint32_t denominator;
	uint32_t fourcc;
};

// Stands in for the FourCC of a code without a row. It goes into the record as it is, and the zero
// size that comes with it passes fits(), so for a physical channel the driver decides whether to
// accept it.
constexpr uint32_t kNoFourcc = UINT32_MAX;
constexpr int kTableCodes = 29;

// Frame size w x h x numerator / denominator and the FourCC of codes 1..29.
constexpr PixFmtRow pixfmt_row(int32_t code)
{
	switch (code) {
	case 1:
		return {2, 1, kFourccYuyv};
	case 2:
		return {2, 1, kFourccUyvy};
	case 10:
		return {3, 2, kFourccNv12};
	case 13:
		return {3, 1, kFourccBgr3};
	case 18:
		return {2, 1, kFourccBgr4};
	case 29:
		return {4, 1, kFourccBgr4};
	default:
		// The denominator is 1, not 0, since table_layout divides by it for unlisted codes too;
		// the zero numerator makes their size 0.
		return {0, 1, kNoFourcc};
	}
}

struct Layout {
	uint32_t fourcc;
	int64_t frame_size;
};

Layout table_layout(int32_t code, int64_t width, int64_t height)
{
	if (code < 1 || code > kTableCodes)
		return {kNoFourcc, 0};
	PixFmtRow row = pixfmt_row(code);
	// Multiplying first keeps the half byte of NV12: 1920 x 1080 x 3 / 2 gives 3110400, while 3 /
	// 2 taken first would be 1. The 64-bit width and height let a large product reach fits()
	// unwrapped.
	return {row.fourcc, width * height * row.numerator / row.denominator};
}

// Frame records hold sizes as int32_t, hence the upper bound. A negative size comes from one
// negative dimension; zero passes.
bool fits(int64_t frame_size)
{
	return frame_size >= 0 && frame_size <= INT32_MAX;
}

void fill_record(FrameChanFormat &fmt, const FrameSourceChnAttr &attr, uint32_t fourcc)
{
	// Clearing first means that fields not assigned below, such as sizeimage and bytesperline,
	// carry nothing over from the caller's record.
	fmt = {};
	fmt.type = kBufTypeVideoCapture;
	fmt.width = static_cast<uint32_t>(attr.picWidth);
	fmt.height = static_cast<uint32_t>(attr.picHeight);
	fmt.pixelformat = fourcc;
	fmt.colorspace = 8;
	fmt.crop_enable = attr.crop.enable != 0;
	fmt.crop_top = attr.crop.top;
	fmt.crop_left = attr.crop.left;
	fmt.crop_width = attr.crop.width;
	fmt.crop_height = attr.crop.height;
	fmt.scaler_enable = attr.scaler.enable != 0;
	fmt.scaler_width = attr.scaler.outwidth;
	fmt.scaler_height = attr.scaler.outheight;
	fmt.word68 = 0;
	fmt.word72 = 1;
	fmt.fcrop_enable = attr.fcrop.enable != 0;
	fmt.fcrop_top = attr.fcrop.top;
	fmt.fcrop_left = attr.fcrop.left;
	fmt.fcrop_width = attr.fcrop.width;
	fmt.fcrop_height = attr.fcrop.height;
}

// Prints the channel's attributes, not the record sent. For RAW the picture size shown is
// therefore the one raw_record has just taken from the driver.
void log_set_format_failure(int chn, const FrameSourceChnAttr &attr)
{
	FS_LOG(VOV_LOG_ERROR, "[chn%d]: VIDIOC_S_FMT error\n", chn);
	FS_LOG(VOV_LOG_ERROR,
	       "[chn%d]: chn_attr.picWidth=%d, chn_attr.picHeight=%d, chn_attr.pixFmt=%d\n", chn,
	       attr.picWidth, attr.picHeight, attr.pixFmt);
	FS_LOG(VOV_LOG_ERROR,
	       "[chn%d]: chn_attr.crop.enable=%d, chn_attr.crop.top=%d, chn_attr.crop.left=%d, "
	       "chn_attr.crop.width=%d, chn_attr.crop.height=%d\n",
	       chn, attr.crop.enable, attr.crop.top, attr.crop.left, attr.crop.width,
	       attr.crop.height);
	FS_LOG(VOV_LOG_ERROR,
	       "[chn%d]: chn_attr.fcrop.enable=%d, chn_attr.fcrop.top=%d, chn_attr.fcrop.left=%d, "
	       "chn_attr.fcrop.width=%d, chn_attr.fcrop.height=%d\n",
	       chn, attr.fcrop.enable, attr.fcrop.top, attr.fcrop.left, attr.fcrop.width,
	       attr.fcrop.height);
	FS_LOG(VOV_LOG_ERROR,
	       "[chn%d]: chn_attr.scaler.enable=%d, chn_attr.scaler.outwidth=%d, "
	       "chn_attr.scaler.outheight=%d\n",
	       chn, attr.scaler.enable, attr.scaler.outwidth, attr.scaler.outheight);
}

// The physical RAW channel takes the driver's own geometry and size.
int raw_record(FrameSourceChn &channel, FrameChanFormat &fmt, int64_t &frame_size)
{
	if (channel.index != 0) {
		FS_LOG(VOV_LOG_ERROR, "RAW is only channel == 0 !\n");
		return -1;
	}
	fmt = {};
	fmt.type = kBufTypeVideoCapture;
	// Needs the open descriptor, so the device must be opened before the format is negotiated.
	if (driver_get_format(channel.fs_fd.load(), fmt) < 0) {
		std::printf("***** Failed to get format of fr! *****");
		return -1;
	}
	{
		// The application reads back the geometry the driver gave.
		std::lock_guard lock(channel.mutex);
		// Both copies change together: attr sizes the pool in this enable, and set_attr is copied
		// over attr at the next one.
		channel.attr.picWidth = channel.set_attr.picWidth = static_cast<int32_t>(fmt.width);
		channel.attr.picHeight = channel.set_attr.picHeight =
		        static_cast<int32_t>(fmt.height);
	}
	// RAW has no row in this path, so the size is the driver's sizeimage rather than a product of
	// width and height.
	frame_size = fmt.sizeimage;
	fmt.colorspace = 8;
	fmt.word68 = 0;
	fmt.word72 = 1;
	return 0;
}

int physical_record(FrameSourceChn &channel, FrameChanFormat &fmt, int64_t &frame_size)
{
	const FrameSourceChnAttr &attr = channel.attr;
	// RAW is handled first because its geometry comes from the driver, not from attr.
	if (attr.pixFmt == kPixFmtRaw)
		return raw_record(channel, fmt, frame_size);
	if (attr.pixFmt == kPixFmtRgba || attr.pixFmt == kPixFmtHsv) {
		FS_LOG(VOV_LOG_ERROR, "FS_PHY_CHANNEL do not support HSV == 0 !\n");
		return -1;
	}
	Layout layout = table_layout(attr.pixFmt, attr.picWidth, attr.picHeight);
	fill_record(fmt, attr, layout.fourcc);
	frame_size = layout.frame_size;
	return 0;
}

// An extension channel's record is built here only: nothing goes to a driver.
void extension_record(const FrameSourceChnAttr &attr, FrameChanFormat &fmt, int64_t &frame_size)
{
	int64_t w = attr.picWidth, h = attr.picHeight;
	if (attr.pixFmt == kPixFmtRaw) {
		// For RAW, RGBA and HSV the pixelformat field holds the channel's own format code instead
		// of a FourCC. Sizes are 2 bytes per pixel for RAW and 4 for the other two: 640 x 360 RGBA
		// gives 921600.
		fill_record(fmt, attr, kPixFmtRaw);
		frame_size = w * h * 2;
	} else if (attr.pixFmt == kPixFmtRgba || attr.pixFmt == kPixFmtHsv) {
		fill_record(fmt, attr, static_cast<uint32_t>(attr.pixFmt));
		frame_size = w * h * 4;
	} else {
		Layout layout = table_layout(attr.pixFmt, w, h);
		fill_record(fmt, attr, layout.fourcc);
		frame_size = layout.frame_size;
	}
}

} // namespace

// Does no alignment itself. Production passes a height already rounded up to 16 rows, so a 640 x
// 360 NV12 frame is counted as 640 x 368 x 3 / 2 = 353280 bytes.
int64_t table_frame_size(int32_t code, int64_t width, int64_t height)
{
	return table_layout(code, width, height).frame_size;
}

// Builds the format in local variables and stores it in the channel only once every step has
// succeeded, so a failure leaves fmt, frame_size and pool_fmt as they were. The RAW geometry is
// the exception: raw_record writes it to the attributes at once. It has to run before the pool is
// created, which copies pool_fmt.
int do_reset_channel_attr(FrameSourceChn &channel)
{
	int chn = channel.index;
	FrameChanFormat fmt{};
	int64_t frame_size = 0;
	int ret = 0;
	if (channel.attr.type == FS_EXT_CHANNEL)
		extension_record(channel.attr, fmt, frame_size);
	else
		ret = physical_record(channel, fmt, frame_size);
	// Sizes beyond what a frame record holds are refused here rather than wrapped.
	if (ret == 0 && !fits(frame_size))
		ret = -1;
	// The driver is asked last, so a record refused above never reaches it.
	if (ret == 0 && channel.attr.type != FS_EXT_CHANNEL &&
	    driver_set_format(channel.fs_fd.load(), fmt) < 0) {
		log_set_format_failure(chn, channel.attr);
		ret = -1;
	}
	if (ret != 0) {
		FS_LOG(VOV_LOG_ERROR, "%s(): chn %d reset channel attr error\n",
		       "do_reset_channel_attr", chn);
		return -1;
	}
	if (channel.attr.type != FS_EXT_CHANNEL)
		FS_LOG(VOV_LOG_INFO, "[chn%d]: width = %d height = %d\n", chn,
		       static_cast<int>(fmt.width), static_cast<int>(fmt.height));
	channel.fmt = fmt;
	// The range check in fits() means this cast loses nothing.
	channel.frame_size = static_cast<uint32_t>(frame_size);
	// The pool takes a V4L2 format, so the shared fields are copied across one by one.
	// create_channel_pool then replaces width and height with those of attr.
	channel.pool_fmt = {};
	channel.pool_fmt.type = fmt.type;
	v4l2_pix_format &pix = channel.pool_fmt.fmt.pix;
	pix.width = fmt.width;
	pix.height = fmt.height;
	pix.pixelformat = fmt.pixelformat;
	pix.field = fmt.field;
	pix.bytesperline = fmt.bytesperline;
	pix.sizeimage = fmt.sizeimage;
	pix.colorspace = fmt.colorspace;
	pix.priv = fmt.priv;
	return 0;
}

} // namespace vov::fs
