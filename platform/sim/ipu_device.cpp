/*
 * Carries out flush and run requests against simulated physical memory. ioctl sends a request to
 * flush or run, and run goes on to convert or compose, which check formats and addresses, copy
 * pixels out, work on the copy and write the result back. mutex_ guards the modes, the records and
 * the flushed copies, but is not held while pixels are drawn, so runs can overlap and are counted
 * when they do. In strict mode a picture has to be flushed before the run that draws it.
 */
#include "platform/sim/ipu_device.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <span>

#include "platform/sim/ipu_pixels.h"
#include "platform/sim/kernel_cmdline.h"
#include "platform/sim/phys_mappings.h"
#include "platform/sim/phys_memory.h"
#include "platform/sim/video_device_open.h"

namespace plat::sim {

namespace {

using namespace plat::video;

// The length is compared with the room left after PADDR instead of adding the two, so a huge
// length cannot wrap round. At offset 0xf00 of a 0x1000 window, 0x100 bytes fit and 0x101 do not.
// Without a window nothing is inside.
bool inside_rmem(uint32_t paddr, uint64_t bytes)
{
	auto window = rmem_window();
	return window && paddr >= window->base && paddr - window->base <= window->size &&
	       bytes <= window->size - (paddr - window->base);
}

// A failed read gives an empty vector, which callers detect by comparing its size with BYTES.
std::vector<uint8_t> read_phys(uint32_t paddr, uint64_t bytes)
{
	std::vector<uint8_t> data(bytes);
	if (!phys_read(paddr, data.data(), data.size()))
		data.clear();
	return data;
}

// Drops the oldest record once the limit is reached. The caller holds mutex_.
template <class Record>
void keep(std::deque<Record> &records, const Record &record)
{
	if (records.size() == IpuDevice::kKeptRecords)
		records.pop_front();
	records.push_back(record);
}

// One layer that will be drawn. LAYER points into the request and must not outlive it; PLACE is
// the part inside the frame, counted in frame rows at first and in band rows once compose has
// shifted it; PICTURE stays empty for a cover.
struct Layer {
	const IpuLayer *layer;
	ipu::Placement place;
	std::vector<uint8_t> picture;
};

// Rows TOP..TOP + ROWS of an NV12 frame, TOP and ROWS even: an NV12 frame of their own, its luma
// rows followed by the chroma rows that they share, which stand apart in the frame.
struct FrameBand {
	uint64_t top, rows;

	uint64_t luma_bytes(uint32_t frame_w) const { return rows * frame_w; }
	uint64_t bytes(uint32_t frame_w) const { return luma_bytes(frame_w) * 3 / 2; }

	bool read(uint32_t paddr, uint32_t frame_w, uint32_t frame_h, std::span<uint8_t> band) const
	{
		return each_part(paddr, frame_w, frame_h, band.data(), phys_read);
	}
	bool write(uint32_t paddr, uint32_t frame_w, uint32_t frame_h,
	           std::span<const uint8_t> band) const
	{
		return each_part(paddr, frame_w, frame_h, band.data(), phys_write);
	}

private:
	// COPY(paddr, bytes, count) for the luma rows and for the chroma rows, which sit apart in
	// physical memory (inside the frame, which inside_rmem has placed in the reserved window).
	template <class Byte, class Copy>
	bool each_part(uint32_t paddr, uint32_t frame_w, uint32_t frame_h, Byte *band,
	               Copy copy) const
	{
		// For a 640x480 frame with top 100 and 50 rows, the luma starts at offset 64000 and the
		// chroma at 307200 + 50 * 640 = 339200. They take 32000 and 16000 bytes.
		uint64_t luma = paddr + top * frame_w;
		uint64_t chroma = paddr + uint64_t(frame_w) * frame_h + top / 2 * frame_w;
		uint64_t luma_bytes = this->luma_bytes(frame_w);
		return copy(uint32_t(luma), band, luma_bytes) &&
		       copy(uint32_t(chroma), band + luma_bytes, luma_bytes / 2);
	}
};

// The smallest band that holds every layer's rows: a job reads and writes back what it draws,
// not the whole frame, and the bytes outside the band stay as they were all the same.
FrameBand covered_band(const std::vector<Layer> &layers, uint32_t frame_h)
{
	// These starting values describe an empty band, so a job without visible layers ends up with
	// no rows.
	uint64_t top = frame_h, bottom = 0;
	for (const Layer &layer : layers) {
		top = std::min<uint64_t>(top, layer.place.y);
		bottom = std::max<uint64_t>(bottom, uint64_t(layer.place.y) + layer.place.height);
	}
	if (top >= bottom)
		return {0, 0};
	// Even bounds keep each chroma row with both of its luma rows; frame_h is even.
	top &= ~uint64_t{1};
	// A layer on rows 5 to 8 has bottom 9, which gives the band 4..10 of six rows.
	bottom += bottom & 1;
	return {top, bottom - top};
}

} // namespace

int IpuDevice::open(int)
{
	int fd = open_video_device(faults_, log_);
	if (fd >= 0)
		open_++;
	return fd;
}

void IpuDevice::close(int fd)
{
	log_.add("close");
	open_--;
	SimDevice::close(fd);
}

// Copies are taken only by flushes made while the mode is on, so a picture flushed earlier reads
// as zeros until it is flushed again.
void IpuDevice::set_strict_flush(bool strict)
{
	std::lock_guard lock(mutex_);
	strict_ = strict;
}

void IpuDevice::set_record_only(bool record_only)
{
	std::lock_guard lock(mutex_);
	record_only_ = record_only;
}

std::vector<IpuRequest> IpuDevice::runs() const
{
	std::lock_guard lock(mutex_);
	return {runs_.begin(), runs_.end()};
}

std::vector<IpuFlushCache> IpuDevice::flushes() const
{
	std::lock_guard lock(mutex_);
	return {flushes_.begin(), flushes_.end()};
}

int64_t IpuDevice::run_count() const
{
	std::lock_guard lock(mutex_);
	return run_count_;
}

int IpuDevice::ioctl(int, unsigned long request, uintptr_t arg)
{
	// Unknown requests are turned away before the fault check, so they do not use up a one-shot.
	if (request != IOCTL_IPU_BUF_FLUSH_CACHE && request != IOCTL_IPU_RUN) {
		errno = ENOTTY;
		return -1;
	}
	// A planted fault returns without reaching run or flush, so such a request appears neither in
	// the log nor in the records.
	int err = faults_.check_request(request);
	if (!err)
		err = request == IOCTL_IPU_RUN
		              ? run(*reinterpret_cast<const IpuRequest *>(arg))
		              : flush(*reinterpret_cast<const IpuFlushCache *>(arg));
	if (err) {
		errno = err;
		return -1;
	}
	return 0;
}

int IpuDevice::flush(const IpuFlushCache &request)
{
	{
		std::lock_guard lock(mutex_);
		if (record_only_) {
			keep(flushes_, request);
			return 0;
		}
	}
	// The request carries an address in the caller's mapping, which has to be translated before it
	// can be compared with the window. A flush that fails is logged but not kept in flushes_.
	auto paddr = phys_address_of(request.vaddr, request.length);
	int err = paddr && inside_rmem(*paddr, request.length) ? 0 : EFAULT;
	char line[96];
	std::snprintf(line, sizeof line, "flush 0x%x+0x%x -> %d", paddr.value_or(0), request.length,
	              -err);
	log_.add(line);
	if (err)
		return err;
	std::lock_guard lock(mutex_);
	keep(flushes_, request);
	if (strict_) {
		uint64_t end = uint64_t(*paddr) + request.length;
		// Only copies lying wholly within the new range go. After a flush of 0x1000+0x2000, an
		// older 0x1800+0x800 is dropped, while 0x2800+0x1000 stays for its bytes from 0x3000 on.
		std::erase_if(flushed_, [&](const auto &copy) {
			return copy.first >= *paddr && copy.first + copy.second.size() <= end;
		});
		flushed_.emplace_back(*paddr, read_phys(*paddr, request.length));
	}
	return 0;
}

int IpuDevice::run(const IpuRequest &request)
{
	// fetch_add returns the count before this run, so anything above 0 means another run has not
	// finished.
	if (running_.fetch_add(1) > 0)
		overlaps_++;
	bool record_only;
	{
		std::lock_guard lock(mutex_);
		// Recorded before the outcome is known, so runs that fail are in runs() and run_count()
		// too. The mode is copied under the same lock and holds for the whole run.
		keep(runs_, request);
		run_count_++;
		record_only = record_only_;
	}
	int err = 0;
	if (!record_only)
		err = request.ctrl & kIpuCtrlConvert ? convert(request) : compose(request);
	// A record-only unit stands in for measurements, where its log would be its own cost.
	if (!record_only) {
		char line[64];
		std::snprintf(line, sizeof line, "run ctrl 0x%x -> %d", request.ctrl, -err);
		log_.add(line);
	}
	running_--;
	return err;
}

int IpuDevice::convert(const IpuRequest &request)
{
	uint64_t src_bytes = ipu::picture_bytes(kIpuFmtNv12, request.width, request.height);
	uint64_t dst_bytes =
	        ipu::converted_bytes(request.dst_format, request.width, request.height);
	// A conversion has no layers to draw, and the first layer's address names its destination.
	uint32_t dst = request.layers[0].paddr;
	// A size of 0 stands for an output format that cannot be produced, an odd width or height, or
	// an empty picture.
	if (request.src_format != kIpuFmtNv12 || dst_bytes == 0)
		return EINVAL;
	if (!inside_rmem(request.src_paddr, src_bytes) || !inside_rmem(dst, dst_bytes))
		return EFAULT;
	// The whole source is copied out before anything is written, so source and destination may
	// overlap.
	std::vector<uint8_t> source = read_phys(request.src_paddr, src_bytes);
	std::vector<uint8_t> out(dst_bytes);
	if (source.size() != src_bytes)
		return EIO;
	ipu::convert(request.dst_format, source, request.width, request.height, out);
	return phys_write(dst, out.data(), out.size()) ? 0 : EIO;
}

int IpuDevice::compose(const IpuRequest &request)
{
	uint32_t frame_w = request.width, frame_h = request.height;
	uint64_t frame_bytes = ipu::picture_bytes(kIpuFmtNv12, frame_w, frame_h);
	if (request.src_format != kIpuFmtNv12 ||
	    !ipu::whole_chroma_pairs(kIpuFmtNv12, frame_w, frame_h))
		return EINVAL;
	if (!inside_rmem(request.src_paddr, frame_bytes))
		return EFAULT;
	// All layers are checked and their pictures read before the frame is touched, so an error in
	// the last layer leaves the frame as it was.
	std::vector<Layer> layers;
	for (int i = 0; i < kIpuLayers; i++) {
		const IpuLayer &l = request.layers[i];
		if (!(request.ctrl & (1u << i)) || l.width == 0 || l.height == 0)
			continue;
		Layer layer{&l, {}, {}};
		if (!(l.descriptor & ipu::kDescriptorCover)) {
			auto bits = ipu::format_bits(l.format);
			if (!bits || (l.descriptor & ipu::kFormatBitsMask) != *bits ||
			    !ipu::whole_chroma_pairs(l.format, l.width, l.height))
				return EINVAL;
			uint64_t bytes = ipu::picture_bytes(l.format, l.width, l.height);
			if (!inside_rmem(l.paddr, bytes))
				return EFAULT;
			if (!read_picture(l.paddr, bytes, layer.picture))
				return EIO;
		}
		// This comes after the checks, so a layer wholly off the frame can still fail the job. It
		// also keeps the subtractions below from going under zero.
		if (l.x >= frame_w || l.y >= frame_h)
			continue;
		// Only the drawn area is clipped: 200 columns at x 1800 of a 1920 frame leave 120. The
		// picture keeps its full width, which is its row stride.
		layer.place = {l.x, l.y, uint32_t(std::min<uint64_t>(l.width, frame_w - l.x)),
		               uint32_t(std::min<uint64_t>(l.height, frame_h - l.y))};
		layers.push_back(std::move(layer));
	}
	FrameBand band = covered_band(layers, frame_h);
	// Each byte is read before it is drawn on, so none is filled first.
	auto bytes = band.bytes(frame_w);
	auto storage = std::make_unique_for_overwrite<uint8_t[]>(bytes);
	std::span<uint8_t> pixels(storage.get(), bytes);
	if (!band.read(request.src_paddr, frame_w, frame_h, pixels))
		return EIO;
	auto band_h = uint32_t(band.rows);
	// The pixels buffer starts at the band's first row, so row 5 in a band with top 4 becomes row
	// 1. The top is never below a layer's y, so this cannot wrap.
	for (Layer &layer : layers)
		layer.place.y -= uint32_t(band.top);
	// Layers are drawn in index order, so a higher one lands on top of a lower one.
	for (const Layer &layer : layers) {
		const IpuLayer &l = *layer.layer;
		if (l.descriptor & ipu::kDescriptorCover) {
			// The colour word holds alpha, Y, U and V from the highest byte down: 0x80108080 is Y
			// 0x10 with neutral chroma at alpha 0x80.
			ipu::Yuva colour{uint8_t(l.cover_colour >> 16),
			                 uint8_t(l.cover_colour >> 8), uint8_t(l.cover_colour),
			                 uint8_t(l.cover_colour >> 24)};
			ipu::compose(pixels, frame_w, band_h, layer.place, l.x,
			             l.y - uint32_t(band.top),
			             [&](uint32_t, uint32_t) { return colour; });
			continue;
		}
		bool global = l.descriptor & ipu::kDescriptorGlobalAlpha;
		// The global alpha sits in bits 3 to 10 of the descriptor.
		uint32_t g = (l.descriptor >> 3) & 0xff;
		ipu::compose(pixels, frame_w, band_h, layer.place, l.x, l.y - uint32_t(band.top),
		             [&](uint32_t col, uint32_t row) {
			             ipu::Yuva p = ipu::picture_pixel(l.format, layer.picture,
			                                              l.width, l.height, col, row);
			             // Both alphas multiply, rounded to the nearest step: 255 with a global
			             // 128 gives 128, and a global 255 changes nothing.
			             if (global)
				             p.a = uint8_t((p.a * g + 127) / 255);
			             return p;
		             });
	}
	return band.write(request.src_paddr, frame_w, frame_h, pixels) ? 0 : EIO;
}

bool IpuDevice::read_picture(uint32_t paddr, uint64_t bytes, std::vector<uint8_t> &out)
{
	std::lock_guard lock(mutex_);
	if (!strict_) {
		out = read_phys(paddr, bytes);
		return out.size() == bytes;
	}
	// Bytes that no flush has covered stay 0.
	out.assign(bytes, 0);
	uint64_t end = uint64_t(paddr) + bytes;
	// Copies are laid down oldest first, so the newest flush of a byte wins. For a 0x800-byte
	// picture at 0x1000, a copy starting at 0x1400 fills the output from 0x400 on, and what lies
	// past the picture's end is cut off.
	for (const auto &[start, data] : flushed_) {
		uint64_t from = std::max<uint64_t>(start, paddr);
		uint64_t to = std::min<uint64_t>(start + data.size(), end);
		if (from < to)
			std::copy(data.begin() + ptrdiff_t(from - start),
			          data.begin() + ptrdiff_t(to - start),
			          out.begin() + ptrdiff_t(from - paddr));
	}
	return true;
}

} // namespace plat::sim
