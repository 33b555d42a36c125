// A System V message queue orders its sender before its receiver inside the kernel, where
// ThreadSanitizer does not look: the media-service client and a service in the same process would
// show as racing on the shared memory their requests and replies hand over. Under that sanitizer
// every send releases and every receive acquires one address per queue, which states the order the
// kernel keeps; in any other build these calls are nothing.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define ZERCAM_QUEUE_ORDER_SEEN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZERCAM_QUEUE_ORDER_SEEN 1
#endif
#endif

#ifdef ZERCAM_QUEUE_ORDER_SEEN
#include <sanitizer/tsan_interface.h>
#endif

namespace plat {

#ifdef ZERCAM_QUEUE_ORDER_SEEN

namespace queue_order_detail {

// The sanitizer keys an order by an address it knows: a byte of this table per queue. The kernel
// keeps the slot of a queue in the low 15 bits of its identifier, so two queues that exist at once
// never share a byte, and no order is stated between them that the kernel does not keep.
inline char queue_bytes[32768];

inline void *address_of(int queue)
{
	return &queue_bytes[static_cast<unsigned>(queue) % sizeof queue_bytes];
}

} // namespace queue_order_detail

// Just before a message goes into QUEUE.
inline void order_before_send(int queue)
{
	__tsan_release(queue_order_detail::address_of(queue));
}

// Just after a message came out of QUEUE.
inline void order_after_receive(int queue)
{
	__tsan_acquire(queue_order_detail::address_of(queue));
}

#else

inline void order_before_send(int) {}
inline void order_after_receive(int) {}

#endif

} // namespace plat
