/* The media pipeline of the camera in one program: the sensor through the ISP into frame-source
 * channel 0 (NV12), bound to an encoder group whose AVC channel this program reads, writing every
 * stream into an H.264 elementary-stream file. On this host it runs against the simulated camera:
 *
 *   ZERCAM_SIM=1 ZERCAM_ROOT=ROOT media_pipeline OUT.h264 [STREAMS]
 *
 * where ROOT/proc/cmdline names the reserved memory ("rmem=64M@0x2a00000"). It prints how many
 * streams it wrote; each is one picture. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "al_enc_settings.h"
#include "vov_encoder.h"
#include "vov_framesource.h"
#include "vov_isp.h"
#include "vov_system.h"
#include "zercam_sim.h"

enum {
	SOURCE_CHN = 0,
	ENC_GROUP = 0,
	ENC_CHN = 0,
	WIDTH = 640,
	HEIGHT = 360,
	FPS = 25,
	/* Frames in the source's pool: one being captured, one being encoded, one spare. */
	SOURCE_FRAMES = 3,
	GOP = 25,
	INITIAL_QP = 30,
	TARGET_KBPS = 1000,
	/* A stream comes every 40 ms; two seconds without one means the pipeline stands. */
	STREAM_WAIT_MS = 2000,
};

static IspSensorRecord sensor;

static int start_isp(void)
{
	strncpy(sensor.name, ZERCAM_SIM_SENSOR_NAME, sizeof sensor.name - 1);
	sensor.bus_type = 1; /* I2C */
	/* Tuning hands the sensor's frame rate to the frame source, whose frames the encoder takes
	 * only with it. */
	return VOV_ISP_Open() == 0 && VOV_ISP_AddSensor(&sensor) == 0 &&
	                       VOV_ISP_EnableSensor() == 0 && VOV_ISP_EnableTuning() == 0
	               ? 0
	               : -1;
}

static void stop_isp(void)
{
	VOV_ISP_DisableTuning();
	VOV_ISP_DisableSensor();
	VOV_ISP_DelSensor(&sensor);
	VOV_ISP_Close();
}

static int create_source(void)
{
	FrameSourceChnAttr attr;
	memset(&attr, 0, sizeof attr);
	attr.picWidth = WIDTH;
	attr.picHeight = HEIGHT;
	attr.pixFmt = VOV_PIX_FMT_NV12;
	attr.outFrmRateNum = FPS;
	attr.outFrmRateDen = 1;
	attr.nrVBs = SOURCE_FRAMES;
	attr.type = FS_PHY_CHANNEL;
	return VOV_FrameSource_CreateChn(SOURCE_CHN, &attr);
}

static int create_encoder(void)
{
	EncChnAttr attr;
	memset(&attr, 0, sizeof attr);
	if (VOV_Encoder_CreateGroup(ENC_GROUP) != 0 ||
	    VOV_Encoder_SetDefaultParam(&attr, AL_PROFILE_AVC_MAIN, ENC_RC_MODE_CBR, WIDTH, HEIGHT,
	                                FPS, 1, GOP, 0, INITIAL_QP, TARGET_KBPS) != 0 ||
	    VOV_Encoder_CreateChn(ENC_CHN, &attr) != 0)
		return -1;
	return VOV_Encoder_RegisterChn(ENC_GROUP, ENC_CHN);
}

static BindCell source_cell = {VOV_DEVICE_FRAMESOURCE, SOURCE_CHN, 0};
static BindCell encoder_cell = {VOV_DEVICE_ENCODER, ENC_GROUP, 0};

/* Writes every pack of one stream to OUT; 0, or -1 when the file takes fewer bytes. */
static int write_stream(FILE *out, const EncStream *stream)
{
	for (uint32_t i = 0; i < stream->packCount; i++) {
		const EncPack *pack = &stream->pack[i];
		const char *data = (const char *)stream->virAddr + pack->offset;
		if (fwrite(data, 1, pack->length, out) != pack->length)
			return -1;
	}
	return 0;
}

/* Reads STREAMS streams of the running channel into OUT: the count written. */
static long record(FILE *out, long streams)
{
	long written = 0;
	while (written < streams) {
		EncStream stream;
		if (VOV_Encoder_PollingStream(ENC_CHN, STREAM_WAIT_MS) != 0) {
			fprintf(stderr, "no stream within %d ms\n", STREAM_WAIT_MS);
			break;
		}
		if (VOV_Encoder_GetStream(ENC_CHN, &stream, 1) != 0)
			break;
		/* A stream is the channel's until released: write it out first. */
		int failed = write_stream(out, &stream);
		VOV_Encoder_ReleaseStream(ENC_CHN, &stream);
		if (failed) {
			perror("writing the stream");
			break;
		}
		written++;
	}
	return written;
}

int main(int argc, char **argv)
{
	if (argc < 2 || argc > 3) {
		fprintf(stderr, "usage: media_pipeline OUT.h264 [STREAMS]\n");
		return 2;
	}
	long streams = argc == 3 ? strtol(argv[2], NULL, 10) : 50;
	FILE *out = fopen(argv[1], "wb");
	if (!out) {
		perror(argv[1]);
		return 1;
	}
	/* Without the simulator every device path would go to this host's own devices. */
	if (zercam_sim_attach() != 0 || VOV_System_Init() != 0) {
		fclose(out);
		return 1;
	}
	long written = 0;
	int ready = start_isp() == 0 && create_source() == 0 && create_encoder() == 0 &&
	            VOV_System_Bind(&source_cell, &encoder_cell) == 0;
	/* The ISP streams before the channel is enabled, and the encoder takes pictures once both
	 * run. */
	if (ready && VOV_FrameSource_EnableChn(SOURCE_CHN) == 0 &&
	    VOV_Encoder_StartRecvPic(ENC_CHN) == 0)
		written = record(out, streams);
	else
		fprintf(stderr, "the pipeline did not start\n");

	/* Down from the reader to the sensor: the encoder stops taking pictures before its source
	 * stops, and each stage is unbound before it is destroyed. Steps of a stage that never
	 * started fail harmlessly. */
	VOV_Encoder_StopRecvPic(ENC_CHN);
	VOV_FrameSource_DisableChn(SOURCE_CHN);
	VOV_System_UnBind(&source_cell, &encoder_cell);
	VOV_Encoder_UnRegisterChn(ENC_CHN);
	VOV_Encoder_DestroyChn(ENC_CHN);
	VOV_Encoder_DestroyGroup(ENC_GROUP);
	VOV_FrameSource_DestroyChn(SOURCE_CHN);
	stop_isp();
	VOV_System_Exit();
	if (fclose(out) != 0) {
		perror(argv[1]);
		return 1;
	}
	printf("wrote %ld streams to %s\n", written, argv[1]);
	return ready && written == streams ? 0 : 1;
}
