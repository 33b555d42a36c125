// Services the video modules share (log tag "VIDEOCOMMON"): aligned contiguous buffers remembered
// by address, the two address translations, a semaphore wait with a relative time-out, and a
// container of fixed-size elements moved between three locked lists.
#pragma once

#include <pthread.h>
#include <semaphore.h>
#include <stdint.h>
#include <time.h>

#include "vov_vbm.h"

extern "C" {

// A buffer of SIZE bytes of contiguous memory at a multiple of ALIGN (a power of two); its
// virtual address, 0 on failure. At most 16 are outstanding.
uintptr_t video_vbm_malloc(int size, int align);
// Frees a buffer by the address video_vbm_malloc gave; any other address is logged and ignored.
void video_vbm_free(uintptr_t vaddr);

uint32_t video_virt_to_phys(void *vaddr);
void *video_phys_to_virt(uint32_t paddr);

// sem_timedwait with a deadline REL after now on the time of day: 0, or -1 with errno.
int video_sem_timedwait(sem_t *sem, const struct timespec *rel);
// That deadline for a time of day of NOW.
struct timespec video_deadline_after(struct timespec now, struct timespec rel);

// Appends FRAME's luma and chroma rows (not the alignment rows) to the file at fixed path FIXED
// while it exists, is readable and writable, and is smaller than one picture.
void video_append_snapshot(const char *fixed, const VBMFrame *frame);

typedef struct vov_video_list_head {
	struct vov_video_list_head *prev;
	struct vov_video_list_head *next;
} vov_video_list_head_t;

// 20 bytes on the camera. A free-standing element links to itself.
typedef struct vov_video_list_elem {
	vov_video_list_head_t link;
	void *data;
	int32_t size;
	// Given DATA when the container goes down with the element on a list; set by the user.
	void (*release)(void *data);
} vov_video_list_elem_t;

typedef struct vov_video_list {
	pthread_mutex_t mutex;
	vov_video_list_head_t head;
} vov_video_list_t;

// COUNT elements, each with a zeroed buffer of the size asked for; all start on list 0, lists 1
// and 2 are the user's. An element is on at most one list.
typedef struct vov_video_container {
	vov_video_list_t lists[3];
	vov_video_list_elem_t *pelem;
	int32_t count;
} vov_video_container_t;

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(vov_video_list_elem_t) == 20, "a list element is 20 bytes on the camera");
#endif

vov_video_container_t *vov_video_container_init(int count, int size);
void vov_video_container_deinit(vov_video_container_t *container);
void vov_video_list_push_front(pthread_mutex_t *mutex, vov_video_list_head_t *head,
                               vov_video_list_elem_t *elem);
void vov_video_list_push_back(pthread_mutex_t *mutex, vov_video_list_head_t *head,
                              vov_video_list_elem_t *elem);
// *OUT = the first element, unlinked; null when the list is empty.
void vov_video_list_pop_front(pthread_mutex_t *mutex, vov_video_list_head_t *head,
                              vov_video_list_elem_t **out);
}
