// The public VOV_Alloc calls: thin shells over the process's allocator service.
#include "src/vov/core/alloc/fast_start.h"
#include "src/vov/core/alloc/vov_allocator.h"
#include "vov_alloc.h"

using vov::vov_allocator;

extern "C" {

// Calling this first is optional, since the calls that need the allocator start it themselves.
// After a failed start, the next such call tries again.
int VOV_init(void)
{
	return vov_allocator().init();
}

// The record is filled only when the result is 0.
int VOV_Alloc(VOVAlloc *alloc, int size, const char *owner)
{
	return vov_allocator().alloc(alloc, size, owner);
}

void VOV_Free(VOVAlloc *alloc, uintptr_t vaddr)
{
	vov_allocator().free(alloc, vaddr);
}

int VOV_Sp_Alloc(VOVAlloc *alloc, uintptr_t vaddr)
{
	return vov_allocator().sp_alloc(alloc, vaddr);
}

int VOV_Get_Info(VOVAlloc *alloc, uintptr_t vaddr)
{
	return vov_allocator().get_info(alloc, vaddr);
}

uint32_t VOV_Virt_to_Phys(uintptr_t vaddr)
{
	return vov_allocator().virt_to_phys(vaddr);
}

uintptr_t VOV_Phys_to_Virt(uint32_t paddr)
{
	return vov_allocator().phys_to_virt(paddr);
}

int VOV_FlushCache(uintptr_t vaddr, int size, int dir)
{
	return vov_allocator().flush_cache(vaddr, size, dir);
}

int VOV_Alloc_Set_Attr(VOVAlloc *alloc)
{
	return vov_allocator().set_attr(alloc);
}

int VOV_Alloc_Get_Attr(VOVAlloc *alloc)
{
	return vov_allocator().get_attr(alloc);
}

void VOV_Alloc_Dump(void)
{
	vov_allocator().dump();
}

void VOV_Alloc_Dump_To_File(void)
{
	vov_allocator().dump_to_file();
}

// Reads the parameters directly rather than through the allocator service, so this function does
// not take the service's lock.
int VOV_Get_Sensor_WH(int *width, int *height, int *nrvbs, int *ncubuf_len)
{
	if (!width || !height || !nrvbs || !ncubuf_len)
		return -1;
	// The caller's four values are the starting values of the read, and whatever the read leaves
	// in them is copied back even when it returns an error.
	vov::FastStartParams params{*width, *height, *nrvbs, *ncubuf_len};
	int ret = vov::read_fast_start_params(params);
	*width = params.width;
	*height = params.height;
	*nrvbs = params.nrvbs;
	*ncubuf_len = params.ncubuf_len;
	return ret;
}

} // extern "C"
