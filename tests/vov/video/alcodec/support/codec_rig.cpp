/*
 * Sets up the codec tests' surroundings: one memory board for the whole program, a simulated
 * encoder registered at a device path, and scheduler, buffers and source frames made from that
 * path. CodecDevice brings up the board before it registers the encoder, and the DMA allocators
 * are made from the same path, so a CodecDevice has to exist before the other helpers are used.
 * Source frames carry their log and index inside the record, which is how the free callback
 * functions know where to write. After a run, the CRCs found in the stream can be compared with
 * those computed from the source frames.
 */
#include "tests/vov/video/alcodec/support/codec_rig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "platform/device.h"
#include "platform/sim/rmem_device.h"
#include "platform/sim/zvpu/crc32.h"
#include "platform/sim/zvpu/pattern_tag.h"
#include "src/vov/video/alcodec/lib_common/pixmap_buffer.h"
#include "src/vov/video/alcodec/lib_common/stream_meta.h"
#include "src/vov/video/alcodec/lib_fpga/board.h"
#include "src/vov/video/alcodec/lib_fpga/board_mips.h"
#include "tests/support/kernel_log.h"
#include "tests/support/temp_root.h"

namespace alcodec_test {

namespace {

constexpr const char *kZvpu = "/dev/zvpu";
// The characters "NV12" packed with 'N' (0x4e) in the lowest byte.
constexpr uint32_t kNv12 = 0x3231564e;

// The largest picture's channel needs about 100 MiB of device memory.
struct Board {
	// The command line reserves 256 MiB from 0x10000000 up to 0x20000000, the upper half of the
	// 512 MiB it declares. The root's files are written before the memory device is registered.
	Board()
	{
		zercam::test::kernel_log();
		std::filesystem::create_directories(root.host_path("/tmp"));
		root.write_file("/proc/cmdline",
		                "console=ttyS1,115200n8 mem=512M rmem=256M@0x10000000");
		plat::register_device("/dev/rmem", rmem);
	}
	zercam::test::TempRoot root;
	std::shared_ptr<plat::sim::RmemDevice> rmem = std::make_shared<plat::sim::RmemDevice>();
};

Board &board()
{
	// Built on the first call and kept until the program ends, so CodecDevices that come and go
	// share one board.
	static Board instance;
	return instance;
}

// Removes the emulation prevention bytes: a 3 after two zero bytes is dropped and the zero count
// starts again. For example 00 00 03 01 becomes 00 00 01, and 00 00 03 00 00 03 becomes four
// zeros.
std::vector<uint8_t> unescape(const uint8_t *data, size_t size)
{
	std::vector<uint8_t> rbsp;
	int zeros = 0;
	for (size_t i = 0; i < size; i++) {
		if (zeros >= 2 && data[i] == 3) {
			zeros = 0;
			continue;
		}
		rbsp.push_back(data[i]);
		zeros = data[i] == 0 ? zeros + 1 : 0;
	}
	return rbsp;
}

// Reads little-endian at any alignment; the caller makes sure that four bytes are left from AT.
uint32_t word_at(const std::vector<uint8_t> &bytes, size_t at)
{
	return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
	       uint32_t(bytes[at + 3]) << 24;
}

} // namespace

CodecDevice::CodecDevice(plat::sim::ZvpuConfig config)
{
	board();
	device_ = std::make_shared<plat::sim::EncoderDevice>(config);
	plat::register_device(kZvpu, device_);
}

CodecDevice::~CodecDevice()
{
	plat::unregister_device(kZvpu);
}

const std::string &CodecDevice::root()
{
	return board().root.path();
}

plat::sim::ZvpuConfig CodecDevice::pattern_config()
{
	plat::sim::ZvpuConfig config;
	config.work = plat::sim::ZvpuConfig::Work::pattern;
	return config;
}

// The members are initialized in the order the class declares them: device_ registers the path
// before the board and the allocator are created from it, and the scheduler needs both.
SchedulerRig::SchedulerRig(plat::sim::ZvpuConfig config)
        : device_(config), board_(AL_Board_Create(kZvpu)), dma_(createDmaAllocator(kZvpu)),
          scheduler_(AL_SchedulerCpu_Create(board_, dma_))
{}

SchedulerRig::~SchedulerRig()
{
	// Teardown goes backwards: the buffers, then the scheduler, then the board it runs on. The
	// path is unregistered after this body, when device_ is destroyed.
	for (TBuffer *buffer : buffers_)
		AL_Buffer_Destroy(buffer);
	AL_SchedulerCpu_Destroy(scheduler_);
	AL_Board_Destroy(board_);
}

TBuffer *SchedulerRig::stream_buffer(uint32_t bytes)
{
	TBuffer *buffer =
	        AL_Buffer_Create_And_AllocateNamed(dma_, bytes, 0, nullptr, nullptr, "stream");
	AL_Buffer_AddMetaData(buffer, &AL_StreamMetaData_Create(64)->tMeta);
	buffers_.push_back(buffer);
	return buffer;
}

TBuffer *SchedulerRig::nv12_source(int width, int height)
{
	TBuffer *buffer = AL_PixMapBuffer_Create(dma_, nullptr, TDimension{width, height},
	                                         AL_FOURCC('N', 'V', '1', '2'));
	// Chroma follows luma directly at half its size: 64x48 gives 3072 luma bytes, a UV plane of
	// 1536 bytes at offset 3072, and 4608 bytes in all.
	int32_t luma = width * height;
	TPlaneDescription planes[2] = {{AL_PLANE_Y, 0, width, luma},
	                               {AL_PLANE_UV, luma, width, luma / 2}};
	AL_PixMapBuffer_Allocate_And_AddPlanes(buffer, uint32_t(luma * 3 / 2), 0, nullptr, planes,
	                                       2, "source");
	buffers_.push_back(buffer);
	return buffer;
}

void FrameLog::add(std::string event)
{
	std::lock_guard lock(mutex_);
	events_.push_back(std::move(event));
	changed_.notify_all();
}

std::vector<std::string> FrameLog::events()
{
	std::lock_guard lock(mutex_);
	// Returns a copy made under the lock, so callbacks may go on adding while a test looks at it.
	return events_;
}

bool FrameLog::wait_count(size_t count)
{
	// COUNT is a total since the log was made, as events are never removed; a count already
	// reached returns at once.
	std::unique_lock lock(mutex_);
	return changed_.wait_for(lock, std::chrono::seconds(60),
	                         [&] { return events_.size() >= count; });
}

namespace {

// The releaseSem field carries the FrameLog pointer and is_day the frame's index, both set by the
// SourceFrames constructor.
FrameLog *log_of(AL_CodecFrame *frame)
{
	return static_cast<FrameLog *>(frame->releaseSem);
}

int on_wait(AL_CodecFrame *frame, int lines)
{
	log_of(frame)->add("wait " + std::to_string(frame->is_day) + " " + std::to_string(lines));
	return 0;
}

void on_submitted(EncChannel *, AL_CodecFrame *frame)
{
	log_of(frame)->add("submitted " + std::to_string(frame->is_day));
}

int on_release(EncChannel *, AL_CodecFrame *frame, int final)
{
	log_of(frame)->add("release " + std::to_string(frame->is_day) + " " +
	                   std::to_string(final));
	return 0;
}

} // namespace

// Pitch and rows are rounded up to multiples of 16: 1920x1080 gives a pitch of 1920, 1088 rows and
// 3133440 bytes with chroma.
SourceFrames::SourceFrames(int count, int width, int height, FrameLog &log)
        : allocator_(createDmaAllocator(kZvpu)), records_(size_t(count)), width_(width),
          height_(height), pitch_((uint32_t(width) + 15) / 16 * 16),
          rows_((uint32_t(height) + 15) / 16 * 16), bytes_(pitch_ * rows_ * 3 / 2)
{
	for (int i = 0; i < count; i++) {
		AL_HANDLE handle = allocator_->vtable->pfnAlloc(allocator_, bytes_);
		handles_.push_back(handle);
		uint8_t *data = allocator_->vtable->pfnGetVirtualAddr(allocator_, handle);
		for (uint32_t b = 0; b < bytes_; b++)
			data[b] = uint8_t(b * 7 + uint32_t(i) * 131 + (b >> 9));
		AL_CodecFrame &rec = records_[size_t(i)];
		rec = AL_CodecFrame{};
		FrameInfo &info = rec.frame.info;
		info.index = i;
		info.width = width;
		info.height = height;
		info.pixfmt = int32_t(kNv12);
		info.size = int32_t(bytes_);
		info.phyAddr = allocator_->vtable->pfnGetPhysicalAddr(allocator_, handle);
		info.virAddr = data;
		rec.waitFn = on_wait;
		rec.submittedFn = on_submitted;
		rec.releaseFn = on_release;
		// Pointers into records_ stay valid because the vector gets its full size in the
		// initializer and never grows.
		rec.self = &rec;
		rec.channel = reinterpret_cast<EncChannel *>(this);
		rec.is_day = i;
		rec.releaseSem = &log;
	}
}

SourceFrames::~SourceFrames()
{
	for (AL_HANDLE handle : handles_)
		allocator_->vtable->pfnFree(allocator_, handle);
}

// Covers the height rounded up to 8, though memory is laid out for 16: at height 36 it takes 40
// luma rows, then 20 chroma rows starting at row 48. Only WIDTH bytes of each row count, not the
// padding up to the pitch.
uint32_t SourceFrames::crc(int index) const
{
	const auto *data = static_cast<const uint8_t *>(records_[size_t(index)].frame.info.virAddr);
	uint32_t rows8 = (uint32_t(height_) + 7) / 8 * 8;
	plat::sim::Crc32 crc;
	for (uint32_t row = 0; row < rows8; row++)
		crc.add(data + row * pitch_, size_t(width_));
	for (uint32_t row = 0; row < rows8 / 2; row++)
		crc.add(data + (rows_ + row) * pitch_, size_t(width_));
	return crc.value();
}

std::vector<uint32_t> stream_tag_crcs(TBuffer *stream)
{
	std::vector<uint32_t> crcs;
	auto *meta = reinterpret_cast<TStreamMetaData *>(
	        AL_Buffer_GetMetaData(stream, AL_META_TYPE_STREAM));
	const uint8_t *data = AL_Buffer_GetData(stream);
	if (!meta || !data)
		return crcs;
	for (uint16_t i = 0; i < meta->uNumSection; i++) {
		const TStreamSection &s = meta->pSections[i];
		std::vector<uint8_t> rbsp = unescape(data + s.uOffset, s.uLength);
		// Tags are searched for after unescaping, since an inserted 3 would shift the words of a
		// tag. The search tries every byte offset because a tag need not be aligned.
		for (size_t at = 0; at + sizeof(plat::sim::PatternTag) <= rbsp.size(); at++)
			if (word_at(rbsp, at) == plat::sim::kPatternTagMagic) {
				crcs.push_back(word_at(rbsp, at + 16));
				// Together with the loop's own increment this moves just past the tag.
				at += sizeof(plat::sim::PatternTag) - 1;
			}
	}
	return crcs;
}

AL_CodecParam small_param(uint32_t profile, int width, int height)
{
	AL_CodecParam param;
	// The defaults go in first, as they would overwrite the fields set below.
	AL_Codec_Encode_SetDefaultParam(&param);
	TEncChanParam &ch = param.tEncSettings.tChParam[0];
	ch.eProfile = AL_EProfile(profile);
	ch.uEncWidth = ch.uSrcWidth = uint16_t(width);
	ch.uEncHeight = ch.uSrcHeight = uint16_t(height);
	return param;
}

} // namespace alcodec_test
