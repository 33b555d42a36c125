/* A client of the media service: three seconds of the main stream into an H.264 file and, once
 * the stream runs, one JPEG snapshot. On this host the service is the stand-in with the simulated
 * camera's pipeline, sharing one root with this program:
 *
 *   mediasim --root ROOT --pipeline &
 *   ZERCAM_SIM=1 ZERCAM_ROOT=ROOT snapshot_and_stream OUT.h264 OUT.jpg
 *
 * where ROOT holds "etc/init.d/rcS" (the queues' key file) and "proc/cmdline" naming the reserved
 * memory ("rmem=64M@0x2a00000"). */
#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include "qv_system.h"
#include "qv_video.h"
#include "zercam_sim.h"

enum {
	MAIN_STREAM = 0,
	BITRATE_KBPS = 1000,
	STREAM_SECONDS = 3,
	/* How long a picture may take while the service is busy; the service drops pictures it
	 * cannot encode in time, so this bounds a stalled stream, not a slow one. */
	PICTURE_WAIT_S = 10,
};

/* What the stream's thread and main share. */
static struct {
	pthread_mutex_t lock;
	pthread_cond_t changed;
	FILE *out;
	/* Pictures begun so far, and how many of them go into the file (all until main says). */
	int pictures;
	int kept;
	int32_t last_seq;
	int write_failed;
} stream = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, NULL, 0, INT_MAX, -1, 0};

/* Runs on the library's stream thread, once per piece of a picture; DATA lives only during the
 * call, so it is written out here. */
static void on_stream(int32_t user_arg, void *data, int32_t length, int32_t seq)
{
	(void)user_arg;
	pthread_mutex_lock(&stream.lock);
	if (seq != stream.last_seq) {
		stream.last_seq = seq;
		stream.pictures++;
		pthread_cond_signal(&stream.changed);
	}
	if (stream.pictures <= stream.kept &&
	    fwrite(data, 1, (size_t)length, stream.out) != (size_t)length)
		stream.write_failed = 1;
	pthread_mutex_unlock(&stream.lock);
}

/* Waits until the stream has delivered COUNT pictures: 0, or -1 when one takes too long. */
static int wait_pictures(int count)
{
	int result = 0;
	pthread_mutex_lock(&stream.lock);
	while (result == 0 && stream.pictures < count) {
		struct timespec deadline;
		clock_gettime(CLOCK_REALTIME, &deadline);
		deadline.tv_sec += PICTURE_WAIT_S;
		int seen = stream.pictures;
		while (stream.pictures == seen && result == 0)
			if (pthread_cond_timedwait(&stream.changed, &stream.lock, &deadline) ==
			    ETIMEDOUT)
				result = -1;
	}
	pthread_mutex_unlock(&stream.lock);
	return result;
}

int main(int argc, char **argv)
{
	if (argc != 3) {
		fprintf(stderr, "usage: snapshot_and_stream OUT.h264 OUT.jpg\n");
		return 2;
	}
	stream.out = fopen(argv[1], "wb");
	if (!stream.out) {
		perror(argv[1]);
		return 1;
	}
	if (zercam_sim_attach() != 0 || Qv_SystemInit() != 0) {
		fprintf(stderr, "the client library did not start\n");
		fclose(stream.out);
		return 1;
	}
	int status = 1;
	if (Qv_VideoStreamStart(MAIN_STREAM, BITRATE_KBPS, on_stream) != 0) {
		fprintf(stderr, "the main stream did not start\n");
	} else if (wait_pictures(1) != 0) {
		fprintf(stderr, "no picture came\n");
	} else if (Qv_JpgSnapShotTake(argv[2]) != 0) {
		fprintf(stderr, "no snapshot was taken\n");
	} else {
		sleep(STREAM_SECONDS);
		/* A stop takes effect between the pieces of a picture: the file ends with the
		 * pictures begun by now, once the next one begins and so completes the last. */
		pthread_mutex_lock(&stream.lock);
		stream.kept = stream.pictures;
		pthread_mutex_unlock(&stream.lock);
		if (wait_pictures(stream.kept + 1) != 0)
			fprintf(stderr, "the stream stalled\n");
		else
			status = 0;
	}
	/* The stream's thread is joined here, so nothing writes to the file after it. */
	Qv_VideoStreamStop(MAIN_STREAM);
	Qv_SystemDeinit();
	if (stream.write_failed || fclose(stream.out) != 0) {
		fprintf(stderr, "%s: not every byte was written\n", argv[1]);
		status = 1;
	}
	if (status == 0)
		printf("wrote %d pictures to %s and a snapshot to %s\n", stream.kept, argv[1],
		       argv[2]);
	return status;
}
