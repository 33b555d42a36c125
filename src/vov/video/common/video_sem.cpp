// A semaphore wait with a relative time-out, as the encoder's stream polling uses it.
#include <cerrno>

#include "src/vov/video/common/video_common.h"
#include "src/vov/video/common/video_log.h"

namespace {

constexpr long kNanosPerSecond = 1000000000;

} // namespace

extern "C" struct timespec video_deadline_after(struct timespec now, struct timespec rel)
{
	long long nanos = static_cast<long long>(now.tv_nsec) + rel.tv_nsec;
	now.tv_sec += rel.tv_sec + static_cast<time_t>(nanos / kNanosPerSecond);
	now.tv_nsec = static_cast<long>(nanos % kNanosPerSecond);
	return now;
}

extern "C" int video_sem_timedwait(sem_t *sem, const struct timespec *rel)
{
	if (!sem || !rel) {
		errno = EINVAL;
		return -1;
	}
	struct timespec now {};
	if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
		VIDEO_LOG(VOV_LOG_INFO, "clock_gettime CLOCK_REALTIME failed\n");
		return -1;
	}
	// sem_timedwait measures its deadline on the time of day.
	struct timespec deadline = video_deadline_after(now, *rel);
	return sem_timedwait(sem, &deadline);
}
