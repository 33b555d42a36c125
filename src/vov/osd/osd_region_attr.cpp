// A region's change of attributes and type. The new buffer is had before anything changes, so a
// refused change or a failed allocation leaves the region and its buffer as they were.
#include <cinttypes>
#include <cstring>

#include "src/vov/osd/osd_region.h"
#include "src/vov/osd/osd_region_pixels.h"
#include "src/vov/osd/osd_state.h"
#include "vov_log.h"

namespace vov::osd {

namespace {

void *buffer_of(const OSDRegion &region)
{
	return reinterpret_cast<void *>(region.attr.data);
}

// A heap buffer of SIZE bytes for a region that has a bitmap or a picture: its own when it
// already is that size, else resized; a new one for any other region. Null on failure.
void *heap_buffer_for(const OSDRegion &region, uint64_t size)
{
	uint32_t type = region.attr.type;
	if (type != OSD_RGN_BITMAP && type != OSD_RGN_PIC)
		return osd_heap_alloc(size);
	void *own = buffer_of(region);
	if (own && osd_region_bytes(region.attr) == size)
		return own;
	return osd_heap_resize(own, size);
}

void commit(OSDRegion &region, const OSDRgnAttr &attr, void *buffer)
{
	region.attr = attr;
	region.attr.data = reinterpret_cast<uintptr_t>(buffer);
}

int osd_set_rattr_bitmap(OSDRegion &region, const OSDRgnAttr &attr)
{
	if (region.attr.type == OSD_RGN_PIC_RMEM) {
		OSD_ERR("%s:err_pic_rmem_change_to_bitmap\n", __func__);
		return -1;
	}
	uint64_t size = osd_bitmap_bytes(attr);
	void *buffer = heap_buffer_for(region, size);
	if (!buffer) {
		OSD_ERR("%s:malloc pbitmapData size=%" PRIu64 " failed\n", __func__, size);
		return -1;
	}
	if (attr.data)
		std::memcpy(buffer, reinterpret_cast<const void *>(attr.data), size_t(size));
	else
		std::memset(buffer, 0, size_t(size));
	commit(region, attr, buffer);
	return 0;
}

// Pool memory for a region of type 0 that becomes pic_rmem; null (logged) on failure.
void *pool_buffer_for(OSDContext &ctx, OSDRegion &region, uint64_t size, int *pool)
{
	*pool = osd_region_pool(region.handle);
	void *buffer = osd_pool_alloc(ctx, *pool, size);
	if (buffer)
		return buffer;
	if (gosd_pools()) {
		const void *mem =
		        unsigned(*pool) < unsigned(kOsdPools) ? ctx.osd_mem[*pool] : nullptr;
		OSD_ERR("%s(%d):osd->osd_mem[%d]=0x%08" PRIxPTR "\n", "osd_set_rattr_pic", __LINE__,
		        *pool, reinterpret_cast<uintptr_t>(mem));
		OSD_ERR("%s(%d):malloc pData size= %" PRIu64 " failed\n", "osd_set_rattr_pic",
		        __LINE__, size);
		OSD_ERR("%s(%d):pool num = %d pdata=%d\n", "osd_set_rattr_pic", __LINE__, *pool, 0);
	} else {
		OSD_ERR("%s:malloc pData size=%" PRIu64 " failed\n", "osd_set_rattr_pic", size);
	}
	return nullptr;
}

int osd_set_rattr_pic(OSDContext &ctx, OSDRegion &region, const OSDRgnAttr &attr)
{
	uint32_t from = region.attr.type;
	uint64_t size = osd_picture_bytes(attr);
	void *buffer;
	int pool = region.pool;
	if (attr.type == OSD_RGN_PIC_RMEM) {
		// Pool memory is entered from nothing, or kept at the same size: a heap buffer
		// never becomes one that the unit reads by its physical address.
		if (from == OSD_RGN_PIC_RMEM && osd_picture_bytes(region.attr) == size) {
			buffer = buffer_of(region);
		} else if (from == OSD_RGN_NONE) {
			buffer = pool_buffer_for(ctx, region, size, &pool);
			if (!buffer)
				return -1;
		} else {
			OSD_ERR("%s:err_set_pic_rmem_attr\n", __func__);
			return -1;
		}
	} else {
		buffer = heap_buffer_for(region, size);
		if (!buffer) {
			OSD_ERR("%s:malloc pData size=%" PRIu64 " failed\n", __func__, size);
			return -1;
		}
		if (from == OSD_RGN_PIC_RMEM) {
			osd_release_pixels(ctx, region);
			pool = -1;
		}
	}
	bool kept = buffer == buffer_of(region) && osd_region_bytes(region.attr) == size;
	if (attr.data && osd_chip_class() == OsdChipClass::Native)
		std::memcpy(buffer, reinterpret_cast<const void *>(attr.data), size_t(size));
	else if (!attr.data || !kept)
		// Chips that store another layout get their pixels from UpdateRgnAttrData; until
		// then a new buffer shows nothing rather than what the memory held before.
		std::memset(buffer, 0, size_t(size));
	commit(region, attr, buffer);
	region.pool = pool;
	return 0;
}

int osd_set_rattr_nbitmap_and_nopic(OSDContext &ctx, OSDRegion &region, const OSDRgnAttr &attr)
{
	if (region.attr.type == OSD_RGN_PIC_RMEM) {
		OSD_ERR("%s:err_change_to_pic_rmem\n", __func__);
		return -1;
	}
	osd_release_pixels(ctx, region);
	region.attr = attr;
	return 0;
}

} // namespace

int osd_set_rgn_attr_locked(OSDContext &ctx, OSDRegion &region, const OSDRgnAttr &attr)
{
	if (OSDPools *pools = gosd_pools())
		pools->cur_handle = region.handle;
	region.faults_told.store(0);
	if (attr.type == OSD_RGN_BITMAP)
		return osd_set_rattr_bitmap(region, attr);
	if (osd_is_picture(attr.type))
		return osd_set_rattr_pic(ctx, region, attr);
	return osd_set_rattr_nbitmap_and_nopic(ctx, region, attr);
}

} // namespace vov::osd
