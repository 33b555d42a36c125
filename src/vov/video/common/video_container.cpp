// Containers of fixed-size elements that the video modules move between three locked lists.
#include <cstdlib>

#include "src/vov/video/common/video_common.h"
#include "src/vov/video/common/video_log.h"

namespace {

// Must equal the length of the container's lists array, because init walks the array itself while
// deinit counts up to this.
constexpr int kLists = 3;

// A link that points at itself is an empty list's head or an element in no list, so the circular
// lists need no null checks.
void self_link(vov_video_list_head_t *link)
{
	link->prev = link;
	link->next = link;
}

// Relinking the element to itself drops its pointers into the list and makes a second unlink
// change nothing.
void unlink(vov_video_list_head_t *link)
{
	link->prev->next = link->next;
	link->next->prev = link->prev;
	self_link(link);
}

// In an empty list prev and next are both the head, and the same four writes still close the
// circle.
void insert_between(vov_video_list_head_t *link, vov_video_list_head_t *prev,
                    vov_video_list_head_t *next)
{
	link->prev = prev;
	link->next = next;
	prev->next = link;
	next->prev = link;
}

vov_video_list_elem_t *element_of(vov_video_list_head_t *link)
{
	// The link is the element's first member.
	return reinterpret_cast<vov_video_list_elem_t *>(link);
}

// BUFFERS counts the leading elements whose data is set: when init fails on element 3 it passes 3,
// and the data of elements 2, 1 and 0 is freed.
void free_container(vov_video_container_t *container, int buffers)
{
	for (int i = buffers - 1; i >= 0; i--) {
		std::free(container->pelem[i].data);
		container->pelem[i].data = nullptr;
		container->pelem[i].size = 0;
	}
	std::free(container->pelem);
	std::free(container);
}

} // namespace

extern "C" vov_video_container_t *vov_video_container_init(int count, int size)
{
	auto *container =
	        static_cast<vov_video_container_t *>(std::calloc(1, sizeof(vov_video_container_t)));
	if (!container) {
		VIDEO_LOG(VOV_LOG_ERROR, "calloc vov_video_container_t failed\n");
		return nullptr;
	}
	// One spare element and byte keep calloc from answering an empty request with null.
	container->pelem =
	        count >= 0 && size >= 0
	                ? static_cast<vov_video_list_elem_t *>(std::calloc(
	                          static_cast<size_t>(count) + 1, sizeof(vov_video_list_elem_t)))
	                : nullptr;
	if (!container->pelem) {
		VIDEO_LOG(VOV_LOG_ERROR, "calloc vov_video_list_elem_t failed\n");
		std::free(container);
		return nullptr;
	}
	for (int i = 0; i < count; i++) {
		vov_video_list_elem_t &elem = container->pelem[i];
		elem.data = std::calloc(1, static_cast<size_t>(size) + (size == 0));
		if (!elem.data) {
			VIDEO_LOG(VOV_LOG_ERROR, "calloc pcontainer->pelem[%d].data failed\n", i);
			free_container(container, i);
			return nullptr;
		}
		elem.size = size;
		elem.release = nullptr;
		self_link(&elem.link);
	}
	container->count = count;
	// The mutexes are made only after the last allocation, so the failure paths above have none to
	// destroy; push_back below needs them and the heads ready.
	for (vov_video_list_t &list : container->lists) {
		pthread_mutex_init(&list.mutex, nullptr);
		self_link(&list.head);
	}
	// The elements start out in list 0 in array order, so the first pop there gives pelem[0].
	for (int i = 0; i < count; i++)
		vov_video_list_push_back(&container->lists[0].mutex, &container->lists[0].head,
		                         &container->pelem[i]);
	return container;
}

extern "C" void vov_video_list_push_front(pthread_mutex_t *mutex, vov_video_list_head_t *head,
                                          vov_video_list_elem_t *elem)
{
	pthread_mutex_lock(mutex);
	insert_between(&elem->link, head, head->next);
	pthread_mutex_unlock(mutex);
}

extern "C" void vov_video_list_push_back(pthread_mutex_t *mutex, vov_video_list_head_t *head,
                                         vov_video_list_elem_t *elem)
{
	pthread_mutex_lock(mutex);
	// The head's prev is the tail, so appending needs no walk.
	insert_between(&elem->link, head->prev, head);
	pthread_mutex_unlock(mutex);
}

extern "C" void vov_video_list_pop_front(pthread_mutex_t *mutex, vov_video_list_head_t *head,
                                         vov_video_list_elem_t **out)
{
	pthread_mutex_lock(mutex);
	vov_video_list_head_t *first = head->next;
	if (first == head) {
		*out = nullptr;
	} else {
		unlink(first);
		*out = element_of(first);
	}
	pthread_mutex_unlock(mutex);
}

extern "C" void vov_video_container_deinit(vov_video_container_t *container)
{
	if (!container)
		return;
	for (int i = 0; i < kLists; i++) {
		vov_video_list_t &list = container->lists[i];
		vov_video_list_elem_t *elem = nullptr;
		for (;;) {
			vov_video_list_pop_front(&list.mutex, &list.head, &elem);
			if (!elem)
				break;
			// The callback runs before the block is freed and must not free the block itself,
			// because free_container does that through pelem.
			if (elem->data && elem->release)
				elem->release(elem->data);
		}
		pthread_mutex_destroy(&list.mutex);
		self_link(&list.head);
	}
	// Going through the array also frees the data of elements that were in no list.
	free_container(container, container->count);
}
