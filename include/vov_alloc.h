/* The process-wide allocator of physically contiguous memory: every block that hardware reads or
 * writes (frames, streams, pools) comes from it. */
#ifndef ZERCAM_VOV_ALLOC_H
#define ZERCAM_VOV_ALLOC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The caller's record of one block, owned and zeroed by the caller and filled by the allocator.
 * 148 bytes on the 32-bit camera; vaddr is pointer-width, so the record is larger on a 64-bit
 * host. */
typedef struct VOVAlloc {
	char name[96];
	char owner[32];
	uintptr_t vaddr;
	uint32_t paddr;
	int32_t length;
	int32_t ref_cnt;
	int32_t mem_attr;
} VOVAlloc;

int VOV_init(void);
int VOV_Alloc(VOVAlloc *alloc, int size, const char *owner);
void VOV_Free(VOVAlloc *alloc, uintptr_t vaddr);
int VOV_Sp_Alloc(VOVAlloc *alloc, uintptr_t vaddr);
int VOV_Get_Info(VOVAlloc *alloc, uintptr_t vaddr);
uint32_t VOV_Virt_to_Phys(uintptr_t vaddr);
uintptr_t VOV_Phys_to_Virt(uint32_t paddr);
int VOV_FlushCache(uintptr_t vaddr, int size, int dir);
int VOV_Alloc_Set_Attr(VOVAlloc *alloc);
int VOV_Alloc_Get_Attr(VOVAlloc *alloc);
void VOV_Alloc_Dump(void);
void VOV_Alloc_Dump_To_File(void);
int VOV_Get_Sensor_WH(int *width, int *height, int *nrvbs, int *ncubuf_len);

#ifdef __cplusplus
}
#endif

#endif
