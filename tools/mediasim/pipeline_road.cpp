/*
 * Builds, pauses and tears down a camera video pipeline on the VOV libraries. start initialises
 * the system and has bring_up set up the ISP, the frame-source channels, the OSD group and the
 * encoder in that order, then bind them and let frames flow; a step that fails there prints its
 * name and makes start call stop. stop takes the same parts down again, led by two flags: system_
 * says there is something to take down, bound_ that bindings were tried. set_capturing works
 * between the two and switches only the frame-source channels.
 */
#include "tools/mediasim/pipeline_road.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "al_enc_settings.h"
#include "vov_encoder.h"
#include "vov_framesource.h"
#include "vov_osd.h"
#include "vov_system.h"

namespace mediasim {

namespace {

constexpr int kSourceChannel = 0;
constexpr int kOsdGroup = 0;
constexpr int kEncoderGroup = 0;
// The channels that receive from the start; the JPEG channel is registered after them.
constexpr int kEncoders[] = {kMainEncoder, kSubEncoder};
// stop halts all three, since the JPEG channel can be receiving for a snapshot although bring_up
// does not start it.
constexpr int kRegistered[] = {kMainEncoder, kSubEncoder, kJpegEncoder};
constexpr uint32_t kSensorFps = 25;
constexpr int kSourceFrames = 3;
constexpr int kFrameFrames = 3;
constexpr int kPixelFormatNv12 = 10;
constexpr int16_t kInitialQp = 30;
constexpr uint32_t kTargetKbps = 2000;

// Says which step failed; false, for the caller to return.
bool failed(const char *step)
{
	std::fprintf(stderr, "mediasim: the video road failed at %s\n", step);
	return false;
}

FrameSourceChnAttr nv12_channel(int width, int height, int frames, int type)
{
	FrameSourceChnAttr attr{};
	attr.picWidth = width;
	attr.picHeight = height;
	attr.pixFmt = kPixelFormatNv12;
	attr.outFrmRateNum = kSensorFps;
	attr.outFrmRateDen = 1;
	attr.nrVBs = frames;
	attr.type = type;
	return attr;
}

// Library defaults for one channel, with the config's QP ceiling laid over them in CBR mode. The
// JPEG channel asks for a fixed QP and returns before the ceiling, so max_qp does not touch it.
bool encoder_channel(const RoadConfig &config, uint32_t profile, uint32_t rc_mode, int width,
                     int height, uint32_t fps, EncChnAttr &attr)
{
	attr = {};
	if (VOV_Encoder_SetDefaultParam(&attr, profile, rc_mode, uint16_t(width), uint16_t(height),
	                                fps, 1, config.gop, 0, kInitialQp, kTargetKbps) != 0)
		return false;
	if (rc_mode != ENC_RC_MODE_CBR)
		return true;
	EncAttrCbr &cbr = attr.rcAttr.attrRcMode.attrCbr;
	if (config.max_qp) {
		cbr.iMaxQP = config.max_qp;
		// The starting QP may not lie above the ceiling: with max_qp 28 a starting 30 is lowered
		// to 28, with max_qp 40 it stays 30.
		cbr.iInitialQP = std::min(cbr.iInitialQP, config.max_qp);
	}
	return true;
}

// bring_up and stop both build their cells from these three functions, so the bindings undone name
// the same ends as the bindings made.
BindCell source_cell()
{
	return {0, kSourceChannel, 0};
}
BindCell osd_cell()
{
	return {4, kOsdGroup, 0};
}
BindCell encoder_cell()
{
	return {1, kEncoderGroup, 0};
}

} // namespace

bool PipelineRoad::start()
{
	if (VOV_System_Init() != 0)
		return failed("the system's start");
	// Set before bring_up, because stop returns at once while it is false and would leave a
	// half-built road standing.
	system_ = true;
	if (!bring_up())
		stop();
	// Still true after a good bring_up; after a failed one stop has cleared it, so the caller gets
	// false.
	return system_;
}

// Returns at the first failure without undoing anything; start's call of stop does that.
bool PipelineRoad::bring_up()
{
	const RoadConfig &c = config_;
	FrameSourceChnAttr source =
	        nv12_channel(c.sensor_width, c.sensor_height, kSourceFrames, FS_PHY_CHANNEL);
	FrameSourceChnAttr frames =
	        nv12_channel(c.frame_width, c.frame_height, kFrameFrames, FS_EXT_CHANNEL);
	if (!start_isp())
		return false;
	if (VOV_FrameSource_CreateChn(kSourceChannel, &source) != 0)
		return failed("frame-source channel 0");
	if (VOV_FrameSource_CreateChn(kFrameChannel, &frames) != 0 ||
	    VOV_FrameSource_SetSource(kFrameChannel, kSourceChannel) != 0)
		return failed("the frame channel");
	if (VOV_OSD_CreateGroup(kOsdGroup) != 0 ||
	    !regions_.add(kOsdGroup, c.sensor_width, c.sensor_height) ||
	    VOV_OSD_Start(kOsdGroup) != 0)
		return failed("the OSD group");
	if (!start_encoder())
		return false;
	BindCell from = source_cell(), osd = osd_cell(), to = encoder_cell();
	// Set before the first bind, so that stop also undoes the first binding when only the second
	// one fails.
	bound_ = true;
	if (VOV_System_Bind(&from, &osd) != 0 || VOV_System_Bind(&osd, &to) != 0)
		return failed("the bindings");
	// Frames are taken by reference: a reader holds a pool frame until it releases it.
	if (VOV_FrameSource_EnableChn(kSourceChannel) != 0 ||
	    VOV_FrameSource_SetFrameDepthCopyType(kFrameChannel, 1) != 0 ||
	    VOV_FrameSource_EnableChn(kFrameChannel) != 0)
		return failed("enabling the frame-source channels");
	capturing_ = true;
	// The encoders start last, once the bindings stand and both frame-source channels are enabled.
	for (int chn : kEncoders)
		if (VOV_Encoder_StartRecvPic(chn) != 0)
			return failed("the encoder's start");
	return true;
}

// On a road that is not started this returns false and touches nothing; asked for the state it is
// already in, it returns true without a call.
bool PipelineRoad::set_capturing(bool capturing)
{
	if (!system_ || capturing == capturing_)
		return system_;
	// Channel 3 takes its frames from channel 0: it stops first and starts last.
	const bool done = capturing ? VOV_FrameSource_EnableChn(kSourceChannel) == 0 &&
	                                      VOV_FrameSource_EnableChn(kFrameChannel) == 0
	                            : VOV_FrameSource_DisableChn(kFrameChannel) == 0 &&
	                                      VOV_FrameSource_DisableChn(kSourceChannel) == 0;
	if (!done)
		return failed(capturing ? "restarting the capture" : "pausing the capture");
	capturing_ = capturing;
	return true;
}

bool PipelineRoad::start_isp()
{
	// sensor_ starts zeroed and the copy leaves its last byte alone, so the name stays terminated.
	std::strncpy(sensor_.name, "simsens", sizeof sensor_.name - 1);
	sensor_.bus_type = 1;
	return (VOV_ISP_Open() == 0 && VOV_ISP_AddSensor(&sensor_) == 0 &&
	        VOV_ISP_EnableSensor() == 0 && VOV_ISP_EnableTuning() == 0) ||
	       failed("the ISP");
}

bool PipelineRoad::start_encoder()
{
	const RoadConfig &c = config_;
	const uint32_t profile = c.profile ? c.profile : AL_PROFILE_AVC_HIGH;
	EncChnAttr main{}, sub{}, jpeg{};
	// The chain ends at the first failure and its order counts: attributes are filled before a
	// channel is created from them, and channel 0 exists before channel 2 is set to share its
	// buffers.
	if (VOV_Encoder_CreateGroup(kEncoderGroup) != 0 ||
	    !encoder_channel(c, profile, ENC_RC_MODE_CBR, c.sensor_width, c.sensor_height,
	                     kSensorFps, main) ||
	    !encoder_channel(c, profile, ENC_RC_MODE_CBR, c.sub_width, c.sub_height, c.sub_fps,
	                     sub) ||
	    !encoder_channel(c, AL_PROFILE_JPEG, ENC_RC_MODE_FIXQP, c.sensor_width, c.sensor_height,
	                     kSensorFps, jpeg) ||
	    VOV_Encoder_CreateChn(kMainEncoder, &main) != 0 ||
	    VOV_Encoder_CreateChn(kSubEncoder, &sub) != 0 ||
	    VOV_Encoder_SetbufshareChn(kJpegEncoder, kMainEncoder) != 0 ||
	    VOV_Encoder_CreateChn(kJpegEncoder, &jpeg) != 0)
		return failed("the encoder channels");
	for (int chn : kRegistered)
		if (VOV_Encoder_RegisterChn(kEncoderGroup, chn) != 0)
			return failed("the encoder group");
	return true;
}

// Also run by the destructor and by a failed start. Apart from the bindings, the calls are made
// however far bring_up got, and their results are ignored so that one failure does not keep the
// later steps from running.
void PipelineRoad::stop()
{
	if (!system_)
		return;
	for (int chn : kRegistered)
		VOV_Encoder_StopRecvPic(chn);
	VOV_FrameSource_SetFrameDepth(kFrameChannel, 0);
	VOV_FrameSource_DisableChn(kFrameChannel);
	VOV_FrameSource_DisableChn(kSourceChannel);
	if (bound_) {
		BindCell from = source_cell(), osd = osd_cell(), to = encoder_cell();
		VOV_System_UnBind(&osd, &to);
		VOV_System_UnBind(&from, &osd);
		bound_ = false;
	}
	// The JPEG channel goes first: it uses channel 0's stream buffers.
	for (int chn : {kJpegEncoder, kSubEncoder, kMainEncoder}) {
		VOV_Encoder_UnRegisterChn(chn);
		VOV_Encoder_DestroyChn(chn);
	}
	VOV_Encoder_DestroyGroup(kEncoderGroup);
	regions_.remove();
	VOV_OSD_Stop(kOsdGroup);
	VOV_OSD_DestroyGroup(kOsdGroup);
	VOV_FrameSource_DestroyChn(kFrameChannel);
	VOV_FrameSource_DestroyChn(kSourceChannel);
	VOV_ISP_DisableTuning();
	VOV_ISP_DisableSensor();
	VOV_ISP_DelSensor(&sensor_);
	VOV_ISP_Close();
	VOV_System_Exit();
	system_ = false;
}

} // namespace mediasim
