// Regions: creation and deletion over the free and used lists, their attributes and pixel data,
// and the queue of timestamped attributes.
#include "src/vov/osd/osd_region.h"

#include <cstring>

#include "src/vov/osd/osd_lock.h"
#include "src/vov/osd/osd_region_pixels.h"
#include "src/vov/osd/osd_snapshot.h"
#include "src/vov/osd/osd_state.h"
#include "src/vov/osd/osd_timestamps.h"
#include "vov_log.h"

namespace vov::osd {

// The handle reaches osd_mem_pool_select through the shared cur_handle, so two callers must not
// interleave here; VOV_OSD_CreateRgn calls it with semRgnList held. Without requested pools the
// answer is pool 0, and no error is logged.
int osd_region_pool(int handle)
{
	OSDPools *pools = gosd_pools();
	if (!pools)
		return 0;
	pools->cur_handle = handle;
	return osd_mem_pool_select();
}

void *osd_pool_alloc(OSDContext &ctx, int pool, uint64_t size)
{
	// As unsigned, a pool of -1 becomes 4294967295, so one comparison refuses both ends of the
	// range. The size is tested while still 64 bits wide, before the cast to int narrows it.
	if (unsigned(pool) >= unsigned(kOsdPools) || size > kOsdMaxBytes)
		return nullptr;
	// A pool that was never set up is null here and gives null, as does a size that is not a
	// multiple of 4.
	return OSD_mem_alloc(ctx.osd_mem[pool], static_cast<int>(size));
}

// The region's type and pool decide where the buffer goes back, so they must still be those it was
// allocated with: call this before the attributes are overwritten. For types that own no pixels
// the data pointer is the caller's and is left alone.
void osd_release_pixels(OSDContext &ctx, OSDRegion &region)
{
	void *buffer = reinterpret_cast<void *>(region.attr.data);
	if (region.attr.type == OSD_RGN_BITMAP || region.attr.type == OSD_RGN_PIC)
		osd_heap_free(buffer);
	else if (region.attr.type == OSD_RGN_PIC_RMEM &&
	         unsigned(region.pool) < unsigned(kOsdPools))
		OSD_mem_free(ctx.osd_mem[region.pool], buffer);
	else
		return;
	// The region must not keep the address of a released buffer, and pool -1 keeps a second call
	// from returning it to the pool again.
	region.attr.data = 0;
	region.pool = -1;
}

namespace {

// Each conditional picks the link to change: the neighbour's, or the list's own end when there is
// no neighbour. LIST must be the one that holds the region, as regions, unlike the nodes of
// OSD_mem, do not record their list.
void unlink(OSDRegionList &list, OSDRegion &region)
{
	(region.prev ? region.prev->next : list.head) = region.next;
	(region.next ? region.next->prev : list.tail) = region.prev;
	region.prev = region.next = nullptr;
}

// The region must be unlinked first, since both its links are overwritten.
void append(OSDRegionList &list, OSDRegion &region)
{
	region.prev = list.tail;
	region.next = nullptr;
	(list.tail ? list.tail->next : list.head) = &region;
	list.tail = &region;
}

// The pixel buffer of a region created with ATTR, or null (logged).
void *create_buffer(OSDContext &ctx, const OSDRgnAttr &attr, int handle, int *pool)
{
	// Only this type draws on a pool and sets *POOL; the other types that own pixels use the heap,
	// and *POOL keeps the caller's value.
	if (attr.type == OSD_RGN_PIC_RMEM) {
		*pool = osd_region_pool(handle);
		void *buffer = osd_pool_alloc(ctx, *pool, osd_picture_bytes(attr));
		if (!buffer)
			OSD_ERR("mem alloc prData failed\n");
		return buffer;
	}
	void *buffer = osd_heap_alloc(osd_region_bytes(attr));
	if (!buffer)
		OSD_ERR("calloc prData failed\n");
	return buffer;
}

// Puts the caller's pixels at DATA into BUFFER, which holds SIZE bytes for a region of TYPE.
void fill_pixels(void *buffer, uint64_t size, const OSDRgnAttr &attr, uintptr_t data)
{
	// Without a source the buffer is cleared. VOV_OSD_UpdateRgnAttrData relies on this to blank a
	// region, while VOV_OSD_CreateRgn does not call here without pixels.
	if (!data)
		std::memset(buffer, 0, size_t(size));
	else if (attr.type == OSD_RGN_BITMAP)
		std::memcpy(buffer, reinterpret_cast<const void *>(data), size_t(size));
	else
		osd_copy_picture(buffer, reinterpret_cast<const void *>(data), size,
		                 attr.pixel_format);
}

// The created region HANDLE, or null after FUNC's message; with semRgnList held.
OSDRegion *created_region(OSDContext &ctx, int handle, const char *func)
{
	// Indexes without a check, so the handle must have passed handle_checked.
	OSDRegion &region = ctx.regions[handle];
	if (!region.created) {
		OSD_ERR("%s, the region %d hasn't been created\n", func, handle);
		return nullptr;
	}
	return &region;
}

bool handle_checked(int handle, const char *func)
{
	if (osd_handle_valid(handle))
		return true;
	OSD_ERR("%s, Invalidate VOVRgnHandle\n", func);
	return false;
}

// BODY(context, region) on the created region HANDLE with semRgnList held; -1 (after FUNC's
// message) for a handle out of range, no device or a region not created, and for a null ARG.
template <typename Body>
int on_created_region(int handle, const void *arg, const char *func, Body &&body)
{
	// A null ARG fails without a message of its own.
	if (!handle_checked(handle, func) || !arg)
		return -1;
	OSDContext *ctx = osd_context_for(func);
	if (!ctx)
		return -1;
	// Held until BODY has returned. The semaphore is binary, so a BODY that took it again, for
	// instance by calling another VOV_OSD function on a region, would wait for itself.
	SemHold hold(ctx->semRgnList);
	OSDRegion *region = created_region(*ctx, handle, func);
	return region ? body(*ctx, *region) : -1;
}

} // namespace

} // namespace vov::osd

using namespace vov::osd;

extern "C" VOVRgnHandle VOV_OSD_CreateRgn(const OSDRgnAttr *attr)
{
	OSDContext *ctx = osd_context_for(__func__);
	if (!ctx)
		return -1;
	SemHold hold(ctx->semRgnList);
	// Only looked at here, not yet unlinked. Deleted regions join the tail, so a handle is reused
	// only after those that were free before it.
	OSDRegion *region = ctx->freerlist.head;
	if (!region) {
		OSD_ERR("osd->freerlist is empty\n");
		return -1;
	}
	void *buffer = nullptr;
	int pool = -1;
	// The buffer comes before any list changes, so a failed allocation leaves the region free and
	// unaltered.
	if (attr && osd_owns_pixels(attr->type)) {
		buffer = create_buffer(*ctx, *attr, region->handle, &pool);
		if (!buffer)
			return -1;
	}
	unlink(ctx->freerlist, *region);
	append(ctx->used, *region);
	region->created = 1;
	osd_snapshot_look_again(region->handle);
	// This copies the caller's data pointer too. It stays for types that own no pixels and is
	// replaced below by the region's own buffer for the others.
	region->attr = attr ? *attr : OSDRgnAttr{};
	region->pool = attr && attr->type == OSD_RGN_PIC_RMEM ? pool : -1;
	if (buffer) {
		// Pool memory keeps what it held when the caller gives no pixels.
		if (attr->data)
			fill_pixels(buffer, osd_region_bytes(*attr), *attr, attr->data);
		region->attr.data = reinterpret_cast<uintptr_t>(buffer);
	}
	region->timestamps = nullptr;
	VOV_LOG(VOV_LOG_INFO, kOsdTag, "%s(%d) create handle=%d success\n", __func__, __LINE__,
	        region->handle);
	return region->handle;
}

// Returns 0 without deleting anything when the handle is out of range, the region is not created
// or groups still refer to it; so 0 does not prove that the region is gone. Only a missing context
// gives -1.
extern "C" int VOV_OSD_DeleteRgn(VOVRgnHandle handle)
{
	if (!osd_handle_valid(handle))
		return 0;
	OSDContext *ctx = osd_context_for(__func__);
	if (!ctx)
		return -1;
	SemHold hold(ctx->semRgnList);
	OSDRegion &region = ctx->regions[handle];
	if (!region.created || region.group_refs.load() != 0)
		return 0;
	unlink(ctx->used, region);
	append(ctx->freerlist, region);
	region.created = 0;
	// Must precede the reset of the attributes below, which hold the type and the address that the
	// release needs.
	osd_release_pixels(*ctx, region);
	if (region.timestamps)
		fifo_free(region.timestamps);
	region.timestamps = nullptr;
	region.attr = OSDRgnAttr{};
	return 0;
}

extern "C" int VOV_OSD_SetRgnAttr(VOVRgnHandle handle, const OSDRgnAttr *attr)
{
	// The body runs with semRgnList held, hence the locked variant.
	return on_created_region(handle, attr, __func__,
	                         [attr](OSDContext &ctx, OSDRegion &region) {
		                         return osd_set_rgn_attr_locked(ctx, region, *attr);
	                         });
}

extern "C" int VOV_OSD_GetRgnAttr(VOVRgnHandle handle, OSDRgnAttr *out)
{
	// The copy is shallow: for a region that owns its pixels, the data field is the address of its
	// internal buffer, not the pointer the caller once passed in, and it must not be used after
	// the region is deleted.
	return on_created_region(handle, out, __func__, [out](OSDContext &, OSDRegion &region) {
		*out = region.attr;
		return 0;
	});
}

extern "C" int VOV_OSD_UpdateRgnAttrData(VOVRgnHandle handle, const OSDRgnAttrData *data)
{
	return on_created_region(handle, data, __func__, [data](OSDContext &, OSDRegion &region) {
		void *buffer = reinterpret_cast<void *>(region.attr.data);
		if (osd_owns_pixels(region.attr.type) && buffer) {
			// The byte count follows from the region's present attributes, so the caller's data
			// must be at least that long. The line width is ignored on this path.
			fill_pixels(buffer, osd_region_bytes(region.attr), region.attr, data->data);
			return 0;
		}
		// Here only the pointer is stored, not what it points to.
		region.attr.data = data->data;
		region.attr.line_width = data->line_width;
		return 0;
	});
}

extern "C" int VOV_OSD_SetRgnAttrWithTimestamp(VOVRgnHandle handle, const OSDRgnAttr *attr,
                                               const OSDRgnTimestamp *ts)
{
	if (!attr || !ts)
		return -1;
	if (attr->type != OSD_RGN_LINE && attr->type != OSD_RGN_RECT &&
	    attr->type != OSD_RGN_COVER) {
		OSD_ERR("%d, rgn with ts only support line rect and cover\n", __LINE__);
		return -1;
	}
	// Room, the change and the entry in one hold: a refused entry changes nothing, and the
	// region's own attributes are always the newest queued ones.
	return on_created_region(
	        handle, attr, __func__, [attr, ts](OSDContext &ctx, OSDRegion &region) {
		        // A queue is made at the first timestamped change and stays local until that
		        // change succeeds.
		        Fifo *fresh = nullptr;
		        if (!region.timestamps) {
			        fresh = fifo_alloc(kOsdTimestampEntries, sizeof(OSDTimedAttr));
			        if (!fresh) {
				        OSD_ERR("%d, fifo_alloc failed\n", __LINE__);
				        return -1;
			        }
		        }
		        Fifo *queue = fresh ? fresh : region.timestamps;
		        // Tested before the attributes change, because a full queue discovered afterwards
		        // would leave a change that has no entry.
		        if (fifo_num(queue) >= kOsdTimestampEntries) {
			        OSD_ERR("%d, fifo_put failed\n", __LINE__);
			        return -1;
		        }
		        if (osd_set_rgn_attr_locked(ctx, region, *attr) != 0) {
			        // Null when the region already had a queue, so that queue and its entries stay
			        // with the region.
			        fifo_free(fresh);
			        OSD_ERR("%d, VOV_OSD_SetRgnAttr failed\n", __LINE__);
			        return -1;
		        }
		        region.timestamps = queue;
		        OSDTimedAttr entry{*attr, *ts};
		        // Room was checked above within the same hold, so the result is not examined.
		        fifo_put(queue, &entry);
		        return 0;
	        });
}
