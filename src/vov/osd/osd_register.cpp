// Regions in groups: registration, the per-group attributes and the drawing order by layer.
// Membership, the lists' order and every slot's attributes change and are read under
// registerlock; a drawing pass copies what it needs under it (osd_draw_group).
#include "src/vov/osd/osd_lock.h"
#include "src/vov/osd/osd_state.h"
#include "vov_log.h"
#include "vov_osd.h"

using namespace vov::osd;

namespace {

// The context when HANDLE and GRP_NUM are in range, else null after FUNC's message.
OSDContext *checked(int handle, int grp_num, const char *func)
{
	if (!osd_handle_valid(handle)) {
		OSD_ERR("%s, Invalidate VOVRgnHandle\n", func);
		return nullptr;
	}
	if (!osd_group_valid(grp_num)) {
		OSD_ERR("%s, Invalidate Group Num\n", func);
		return nullptr;
	}
	return osd_context_for(func);
}

// The registered slot, or null after FUNC's message; with registerlock held.
OSDGrpRgnSlot *registered_slot(OSDContext &ctx, int handle, int grp_num, const char *func)
{
	OSDGrpRgnSlot &slot = ctx.groups[grp_num].slots[handle];
	if (!slot.registered) {
		OSD_ERR("%s, the region %d hasn't been registed to group %d\n", func, handle,
		        grp_num);
		return nullptr;
	}
	return &slot;
}

void unlink(OSDGroup &group, OSDGrpRgnSlot &slot)
{
	(slot.prev ? slot.prev->next : group.head) = slot.next;
	(slot.next ? slot.next->prev : group.tail) = slot.prev;
	slot.prev = slot.next = nullptr;
}

// Links SLOT in before POS, or at the tail when POS is null.
void link_before(OSDGroup &group, OSDGrpRgnSlot &slot, OSDGrpRgnSlot *pos)
{
	slot.next = pos;
	slot.prev = pos ? pos->prev : group.tail;
	(slot.prev ? slot.prev->next : group.head) = &slot;
	(pos ? pos->prev : group.tail) = &slot;
}

// Before the first other slot of a higher layer, so equal layers keep the order in which they
// were set, the newest last.
void move_by_layer(OSDGroup &group, OSDGrpRgnSlot &slot)
{
	unlink(group, slot);
	OSDGrpRgnSlot *pos = group.head;
	while (pos && pos->attr.layer <= slot.attr.layer)
		pos = pos->next;
	link_before(group, slot, pos);
}

} // namespace

extern "C" int VOV_OSD_RegisterRgn(VOVRgnHandle handle, int grpNum, const OSDGrpRgnAttr *attr)
{
	OSDContext *ctx = checked(handle, grpNum, __func__);
	if (!ctx)
		return -1;
	SemHold hold(ctx->registerlock);
	if (OSDPools *pools = gosd_pools()) {
		OSDHandleSign &sign = pools->sign[size_t(handle)];
		sign.handle = handle;
		sign.group.store(grpNum, std::memory_order_relaxed);
	}
	OSDGroup &group = ctx->groups[grpNum];
	OSDGrpRgnSlot &slot = group.slots[handle];
	if (slot.registered) {
		OSD_ERR("the region %d has been registed to group %d\n", handle, grpNum);
		return -1;
	}
	link_before(group, slot, nullptr);
	ctx->regions[handle].group_refs++;
	slot.registered = 1;
	if (attr)
		slot.attr = *attr;
	return 0;
}

extern "C" int VOV_OSD_UnRegisterRgn(VOVRgnHandle handle, int grpNum)
{
	OSDContext *ctx = checked(handle, grpNum, __func__);
	if (!ctx)
		return -1;
	SemHold hold(ctx->registerlock);
	OSDGroup &group = ctx->groups[grpNum];
	OSDGrpRgnSlot &slot = group.slots[handle];
	if (!slot.registered) {
		OSD_ERR("the region %d hasn't been registed to group %d\n", handle, grpNum);
		return -1;
	}
	unlink(group, slot);
	ctx->regions[handle].group_refs--;
	slot.registered = 0;
	slot.attr = OSDGrpRgnAttr{};
	return 0;
}

extern "C" int VOV_OSD_SetGrpRgnAttr(VOVRgnHandle handle, int grpNum, const OSDGrpRgnAttr *attr)
{
	OSDContext *ctx = checked(handle, grpNum, __func__);
	if (!ctx || !attr)
		return -1;
	// The check, the copy and the move in one hold: a slot unregistered in between would
	// otherwise be linked back into the list.
	SemHold hold(ctx->registerlock);
	OSDGrpRgnSlot *slot = registered_slot(*ctx, handle, grpNum, __func__);
	if (!slot)
		return -1;
	slot->attr = *attr;
	move_by_layer(ctx->groups[grpNum], *slot);
	return 0;
}

extern "C" int VOV_OSD_GetGrpRgnAttr(VOVRgnHandle handle, int grpNum, OSDGrpRgnAttr *out)
{
	OSDContext *ctx = checked(handle, grpNum, __func__);
	if (!ctx || !out)
		return -1;
	SemHold hold(ctx->registerlock);
	OSDGrpRgnSlot *slot = registered_slot(*ctx, handle, grpNum, __func__);
	if (!slot)
		return -1;
	*out = slot->attr;
	return 0;
}

extern "C" int VOV_OSD_ShowRgn(VOVRgnHandle handle, int grpNum, int show)
{
	OSDContext *ctx = checked(handle, grpNum, __func__);
	if (!ctx)
		return -1;
	{
		SemHold hold(ctx->registerlock);
		OSDGrpRgnSlot *slot = registered_slot(*ctx, handle, grpNum, __func__);
		if (!slot)
			return -1;
		slot->attr.show = show;
	}
	if (show == 0) {
		SemHold hold(ctx->semRgnList);
		if (Fifo *queue = ctx->regions[handle].timestamps)
			fifo_clear(queue);
	}
	return 0;
}
