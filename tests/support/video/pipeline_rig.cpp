/*
 * Runs a video pipeline on simulated devices and computes the pictures its encoder channels should
 * receive. SetUp notes the process's threads and allocator state, registers the devices and calls
 * the virtual start_road. A test then calls step to make a frame, take to fetch a stream and
 * reference to get the expected input. The reference draws from regions_, a copy of the pipeline's
 * region attributes, so both must change together. TearDown stops the road before it compares the
 * process with the noted state.
 */
#include "tests/support/video/pipeline_rig.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "al_enc_settings.h"
#include "platform/fixed_path.h"
#include "platform/sim/board_registers.h"
#include "platform/sim/capture_picture.h"
#include "platform/sim/video_devices.h"
#include "src/vov/core/dsys/debug_shm.h"
#include "src/vov/core/vbm/vbm_volumes.h"
#include "src/vov/video/encoder/encoder_channel.h"
#include "tests/support/reserved_memory_board.h"
#include "tests/support/task_list.h"
#include "tests/support/video/pipeline_reference.h"
#include "vov_alloc.h"
#include "vov_framesource.h"
#include "vov_osd.h"
#include "vov_system.h"
#include "vov_system_util.h"
#include "vov_vbm.h"

namespace zercam::test::video {

namespace {

constexpr int kFsChannel = 0;
constexpr int kFsFrames = 3;
constexpr int kOsdGroup = 0;
constexpr int kEncGroup = 0;
constexpr int kChannels = 2;
// How long a reader waits for a stream: far beyond any stepped frame's way through.
constexpr uint32_t kStreamPatienceMs = 20000;

int align16(int value)
{
	return (value + 15) & ~15;
}

EncChnAttr channel_attr(const PipelineConfig &config, int width, int height, uint32_t fps)
{
	constexpr int16_t kInitialQp = 30;
	EncChnAttr attr{};
	EXPECT_EQ(VOV_Encoder_SetDefaultParam(&attr,
	                                      config.profile ? config.profile : AL_PROFILE_AVC_HIGH,
	                                      ENC_RC_MODE_CBR, uint16_t(width), uint16_t(height),
	                                      fps, 1, config.gop, 0, kInitialQp, 2000),
	          0);
	EncAttrCbr &cbr = attr.rcAttr.attrRcMode.attrCbr;
	if (config.max_qp) {
		// Lowers the starting QP along with the limit, so that it never lies above the highest QP
		// allowed.
		cbr.iMaxQP = config.max_qp;
		cbr.iInitialQP = std::min(cbr.iInitialQP, config.max_qp);
	}
	return attr;
}

} // namespace

PipelineConfig small_pipeline()
{
	PipelineConfig config;
	config.sensor_width = 320;
	config.sensor_height = 240;
	config.sub_width = 160;
	config.sub_height = 120;
	return config;
}

int32_t dropped_for_room(int chn)
{
	EncChannel *channel = vov::encoder::enc_created_channel(chn, "dropped_for_room");
	if (!channel)
		return -1;
	// The counter is read under the channel's own mutex.
	std::lock_guard lock(channel->chnMutex);
	return channel->df;
}

PipelineRig::PipelineRig(PipelineConfig config)
        : config_(config), devices_(std::make_unique<plat::sim::VideoDevices>())
{}

PipelineRig::~PipelineRig() = default;

plat::sim::VideoSoc &PipelineRig::soc()
{
	return *devices_->soc;
}

plat::sim::IpuDevice &PipelineRig::ipu()
{
	return *devices_->ipu;
}

void PipelineRig::SetUp()
{
	reserved_memory_root();
	plat::sim::preset_default_board();
	// The process id keeps the shared-memory names of test processes running side by side apart.
	vov::debug_shm_set_name_suffix("_pipeline" + std::to_string(getpid()));
	// A sanitizer's helper thread starts with the process's first thread: let it start before
	// the baseline, so only the pipeline's threads count.
	std::thread([] {}).join();
	// Both baselines are taken before the devices exist, so whatever the devices or the road leave
	// behind shows up as a difference in TearDown.
	threads_before_ = thread_ids();
	blocks_before_ = allocator_blocks();
	chip_ = get_cpu_id();
	*devices_ = plat::sim::make_video_devices(
	        {plat::sim::ClockMode::stepped, config_.sensor_width, config_.sensor_height});
	plat::sim::register_video_devices(*devices_);
	ASSERT_NO_FATAL_FAILURE(start_road());
}

void PipelineRig::start_road()
{
	ASSERT_EQ(VOV_System_Init(), 0);
	ASSERT_NO_FATAL_FAILURE(start_isp());

	FrameSourceChnAttr fs{};
	fs.picWidth = config_.sensor_width;
	fs.picHeight = config_.sensor_height;
	fs.pixFmt = 10;
	fs.outFrmRateNum = 25;
	fs.outFrmRateDen = 1;
	fs.nrVBs = kFsFrames;
	fs.type = FS_PHY_CHANNEL;
	ASSERT_EQ(VOV_FrameSource_CreateChn(kFsChannel, &fs), 0);

	ASSERT_NO_FATAL_FAILURE(start_osd());
	ASSERT_NO_FATAL_FAILURE(start_encoder());

	// The same three cells are rebuilt in stop_road to undo the binds, so a change here must be
	// made there too. Both binds stand before the source is enabled, so its frames have a way to
	// the encoder from the start.
	BindCell source{0, kFsChannel, 0}, osd{4, kOsdGroup, 0}, encoder{1, kEncGroup, 0};
	ASSERT_EQ(VOV_System_Bind(&source, &osd), 0);
	ASSERT_EQ(VOV_System_Bind(&osd, &encoder), 0);
	bound_ = true;
	ASSERT_EQ(VOV_FrameSource_EnableChn(kFsChannel), 0);
	for (int chn = 0; chn < kChannels; chn++) {
		ASSERT_EQ(VOV_Encoder_StartRecvPic(chn), 0);
	}
}

void PipelineRig::start_isp()
{
	// Copying one byte less than the field holds keeps the terminator, because sensor_ starts out
	// zeroed.
	std::strncpy(sensor_.name, plat::sim::kSimSensorName, sizeof sensor_.name - 1);
	sensor_.bus_type = 1;
	ASSERT_EQ(VOV_ISP_Open(), 0);
	ASSERT_EQ(VOV_ISP_AddSensor(&sensor_), 0);
	ASSERT_EQ(VOV_ISP_EnableSensor(), 0);
	ASSERT_EQ(VOV_ISP_EnableTuning(), 0);
}

void PipelineRig::start_osd()
{
	ASSERT_EQ(VOV_OSD_CreateGroup(kOsdGroup), 0);
	ASSERT_TRUE(own_regions_.add(kOsdGroup, config_.sensor_width, config_.sensor_height));
	// The reference takes over the regions as soon as they are added, before the group starts.
	follow_regions(own_regions_);
	ASSERT_EQ(VOV_OSD_Start(kOsdGroup), 0);
}

// Copies the attributes but only borrows the pixels, so DRAWN must keep them alive while
// reference() may still be called. A region without pixels gets a null pointer, which the
// reference's bitmap and picture drawing skip.
void PipelineRig::follow_regions(const mediasim::RoadRegions &drawn)
{
	regions_.clear();
	for (const mediasim::RoadRegion &region : drawn.regions())
		regions_.push_back({region.attr, region.grp,
		                    region.pixels.empty() ? nullptr : region.pixels.data()});
}

void PipelineRig::start_encoder()
{
	ASSERT_EQ(VOV_Encoder_CreateGroup(kEncGroup), 0);
	EncChnAttr main = channel_attr(config_, config_.sensor_width, config_.sensor_height, 25);
	EncChnAttr sub =
	        channel_attr(config_, config_.sub_width, config_.sub_height, config_.sub_fps);
	ASSERT_EQ(VOV_Encoder_CreateChn(0, &main), 0);
	ASSERT_EQ(VOV_Encoder_CreateChn(1, &sub), 0);
	// Registration comes last because it needs both the group and the channel to exist.
	for (int chn = 0; chn < kChannels; chn++) {
		ASSERT_EQ(VOV_Encoder_RegisterChn(kEncGroup, chn), 0);
	}
}

void PipelineRig::TearDown()
{
	// The road has to stop while the devices still stand, because the descriptor counts below are
	// read from them. The devices are then unregistered and released before threads and blocks are
	// compared, so their own do not count as left over.
	stop_road();
	for (int chn = 0; chn < plat::sim::kCaptureChannels; chn++)
		EXPECT_EQ(soc().channel_stats(chn).descriptors, 0) << "capture channel " << chn;
	EXPECT_EQ(devices_->ipu->open_descriptors(), 0);
	plat::sim::unregister_video_devices();
	*devices_ = {};
	for (const std::string &id : threads_beyond(threads_before_)) {
		std::ifstream comm("/proc/self/task/" + id + "/comm");
		std::string name;
		std::getline(comm, name);
		ADD_FAILURE() << "thread " << id << " (" << name << ") is left";
	}
	EXPECT_EQ(allocator_blocks(), blocks_before_) << "the allocator is not back at its start";
	vov::debug_shm_set_name_suffix("");
}

// Tears down in the reverse order of SetUp, each step whether or not SetUp got that far.
void PipelineRig::stop_road()
{
	for (int chn = 0; chn < kChannels; chn++)
		VOV_Encoder_StopRecvPic(chn);
	VOV_FrameSource_DisableChn(kFsChannel);
	if (bound_) {
		BindCell source{0, kFsChannel, 0}, osd{4, kOsdGroup, 0}, encoder{1, kEncGroup, 0};
		EXPECT_EQ(VOV_System_UnBind(&osd, &encoder), 0);
		EXPECT_EQ(VOV_System_UnBind(&source, &osd), 0);
		bound_ = false;
	}
	// Adds up the references on the source's pool frames after the flow has stopped and before the
	// channel is destroyed. A slot with no frame, or one with no count, adds nothing.
	int refs = 0;
	for (int i = 0; i < kFsFrames; i++) {
		if (VBMFrame *frame = VBMGetPoolFrame(kFsChannel, i))
			refs += vov::frame_volumes().ref(frame).value_or(0);
	}
	EXPECT_EQ(refs, 0) << "a frame is still referenced";
	for (int chn = 0; chn < kChannels; chn++) {
		VOV_Encoder_UnRegisterChn(chn);
		VOV_Encoder_DestroyChn(chn);
	}
	VOV_Encoder_DestroyGroup(kEncGroup);
	own_regions_.remove();
	VOV_OSD_Stop(kOsdGroup);
	VOV_OSD_DestroyGroup(kOsdGroup);
	VOV_FrameSource_DestroyChn(kFsChannel);
	VOV_ISP_DisableTuning();
	VOV_ISP_DisableSensor();
	VOV_ISP_DelSensor(&sensor_);
	EXPECT_EQ(VOV_ISP_Close(), 0);
	EXPECT_EQ(VOV_System_Exit(), 0);
}

// Returns the allocator's dump as text, so the check is a plain string comparison. A file that
// cannot be opened gives an empty string.
std::string PipelineRig::allocator_blocks() const
{
	VOV_Alloc_Dump_To_File();
	std::ifstream file(plat::FixedPath("/tmp/alloc_manager_info").c_str());
	return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void PipelineRig::step()
{
	ASSERT_EQ(soc().step(1), 1);
}

// Waits for a stream, copies it out and gives it back to the encoder, so a reader holds no encoder
// buffer between calls.
std::optional<TakenStream> PipelineRig::take(int chn)
{
	if (VOV_Encoder_PollingStream(chn, kStreamPatienceMs) != 0)
		return std::nullopt;
	EncStream stream{};
	if (VOV_Encoder_GetStream(chn, &stream, 1) != 0 || !stream.pack || !stream.packCount)
		return std::nullopt;
	TakenStream got;
	got.seq = stream.seq;
	got.pack_count = stream.packCount;
	got.contiguous = stream.pack[0].offset == 0;
	uint64_t bytes = 0;
	// Each offset must equal the sum of the lengths before it: packs of 20, 8 and 500 bytes have
	// to start at 0, 20 and 28.
	for (uint32_t i = 0; i < stream.packCount; i++) {
		got.contiguous = got.contiguous && stream.pack[i].offset == bytes;
		bytes += stream.pack[i].length;
	}
	// Copies that many bytes from the start of the stream, which match the packs only when
	// contiguous is true. The copy must come before the release below.
	const auto *data = reinterpret_cast<const uint8_t *>(stream.virAddr);
	got.bytes.assign(data, data + bytes);
	// The last pack is taken as the picture; its timestamp and slice value stand for the whole
	// stream.
	const EncPack &picture = stream.pack[stream.packCount - 1];
	got.timestamp = picture.timestamp;
	got.idr = picture.sliceValue == 2;
	got.picture_offset = picture.offset;
	got.picture_length = picture.length;
	EXPECT_EQ(VOV_Encoder_ReleaseStream(chn, &stream), 0);
	return got;
}

EncChnStat PipelineRig::query(int chn)
{
	EncChnStat stat{};
	EXPECT_EQ(VOV_Encoder_Query(chn, &stat), 0);
	return stat;
}

int PipelineRig::channel_width(int chn) const
{
	return chn == 0 ? config_.sensor_width : config_.sub_width;
}

int PipelineRig::channel_height(int chn) const
{
	return chn == 0 ? config_.sensor_height : config_.sub_height;
}

void PipelineRig::show_region(Region index, bool show)
{
	// A failed call returns here, before the reference's copy changes. INDEX must name the same
	// region in both lists.
	ASSERT_TRUE(own_regions_.show(index, show));
	regions_[index].grp.show = show ? 1 : 0;
}

std::vector<uint8_t> PipelineRig::source(uint32_t seq) const
{
	const plat::sim::VideoSoc &chip = *devices_->soc;
	std::vector<uint8_t> frame = plat::sim::expected_frame(chip.sensor(), chip.look(seq),
	                                                       chip.channel_geometry(kFsChannel));
	// The filler rows are made before any region is drawn. osd_ref clips to the real height, so
	// they repeat the bare picture even under a region that reaches the last row.
	filler_ref(frame, config_.sensor_width, config_.sensor_height);
	return frame;
}

std::vector<uint8_t> PipelineRig::reference(int chn, uint32_t seq) const
{
	std::vector<uint8_t> frame = source(seq);
	osd_ref({config_.sensor_width, config_.sensor_height, frame.data()}, chip_, regions_);
	return chn == 0 ? frame : reference(chn, frame);
}

std::vector<uint8_t> PipelineRig::reference(int chn, const std::vector<uint8_t> &main) const
{
	if (chn == 0)
		return main;
	// Scales between the aligned heights, filler rows included: 1080 to 360 really runs from 1088
	// to 368 rows, so the vertical ratio is not exactly 3. The entry follows the library's own
	// SIMD switch.
	return scale_ref(main, config_.sensor_width, align16(config_.sensor_height),
	                 config_.sub_width, align16(config_.sub_height),
	                 is_video_simd_enabled() != 0);
}

} // namespace zercam::test::video
