// The ISP core and tuning devices: the sensor's registration and selection, links, working
// buffers, debug registers, and the controls with their exact record sizes.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/device.h"
#include "tests/platform/video/video_rig.h"

namespace {

using namespace plat::video;
using namespace std::chrono_literals;
using plat::sim::ClockMode;

// Calls go to the core and tuning devices as ioctls, and their results are checked as errno
// values, returned records and the state the simulator reports. The fixture's helpers fill a
// record, issue one request and give back 0 or an errno, so a refusal is compared like a normal
// value. The core keeps state between calls: a sensor must be registered before it can be
// selected, and selected before streaming or debug register access is accepted. The clock is
// stepped, so the frame tests make their frames with step(), after lifting the gate that ties
// capture to the sensor.
int result(int rc)
{
	// errno is read only after a failure, because a successful call may leave an older value in
	// it.
	return rc == 0 ? 0 : errno;
}

class IspTest : public zercam::test::VideoRig {
protected:
	void SetUp() override { make(ClockMode::stepped, 320, 240); }

	int core(unsigned long request, void *arg)
	{
		return result(plat::dev_ioctl(core_fd(), request, arg));
	}
	int core(unsigned long request)
	{
		return result(plat::dev_ioctl(core_fd(), request, uintptr_t{0}));
	}

	int register_sensor(const char *name)
	{
		IspSensorRecord sensor{};
		std::strncpy(sensor.name, name, sizeof sensor.name);
		sensor.bus_type = 1;
		return core(VIDIOC_REGISTER_SENSOR, &sensor);
	}

	// Gives nullopt when the ioctl fails, as it does for an index past the list. TERMINATED is
	// written only on success, so the caller sets it beforehand.
	std::optional<std::string> input_name(uint32_t index, bool *terminated = nullptr)
	{
		VideoInput input{};
		input.index = index;
		if (core(VIDIOC_ENUMINPUT, &input))
			return std::nullopt;
		if (terminated)
			*terminated = std::memchr(input.name, 0, sizeof input.name) != nullptr;
		// The length is bounded by the field because a name may fill it with no NUL, and a plain
		// string constructor would then read on past the array.
		return std::string(input.name, strnlen(input.name, sizeof input.name));
	}

	// VALUE goes both ways: it is sent in the record and overwritten from the record afterwards,
	// for reads, writes and failed calls alike.
	int debug_register(unsigned long request, const char *name, uint32_t type, uint64_t reg,
	                   uint64_t *value)
	{
		DbgRegister record{};
		record.match_type = type;
		std::strncpy(record.match_name, name, sizeof record.match_name);
		record.reg = reg;
		record.val = *value;
		int err = core(request, &record);
		*value = record.val;
		return err;
	}
};

TEST_F(IspTest, SensorIsRegisteredSelectedAndStarted)
{
	// Starts at a value that is no valid answer here, so the -1 below must have been written by
	// the call.
	int32_t index = 7;
	EXPECT_EQ(core(VIDIOC_G_INPUT, &index), 0);
	EXPECT_EQ(index, -1);
	EXPECT_EQ(register_sensor("othersens"), ENODEV);
	ASSERT_EQ(register_sensor("simsens"), 0);
	EXPECT_EQ(register_sensor("simsens"), EBUSY);
	EXPECT_EQ(input_name(0), "simsens");
	EXPECT_EQ(input_name(1), std::nullopt);
	EXPECT_EQ(core(VIDIOC_STREAMON), EINVAL); // nothing selected
	index = 0;
	ASSERT_EQ(core(VIDIOC_S_INPUT, &index), 0);
	// S_INPUT replaces the index with the picture size, width in the upper 16 bits: 320 << 16 |
	// 240 is 20971760. The variable must be set again before it serves as an index.
	EXPECT_EQ(index, 320 << 16 | 240);
	EXPECT_EQ(core(VIDIOC_G_INPUT, &index), 0);
	EXPECT_EQ(index, 0);
	EXPECT_EQ(core(VIDIOC_STREAMON), 0);
	// Selecting -1 deselects the sensor, and is accepted even though streaming is on.
	index = -1;
	EXPECT_EQ(core(VIDIOC_S_INPUT, &index), 0);
	EXPECT_EQ(core(VIDIOC_G_INPUT, &index), 0);
	EXPECT_EQ(index, -1);
}

TEST_F(IspTest, RefusalsAndKnobs)
{
	ASSERT_EQ(register_sensor("simsens"), 0);
	int32_t normal = kLinksNormal, bypass = kLinksIspBypass, other = 5, destroy = -1;
	IspBufInfo info{};
	bool terminated = true;
	// These 32 characters come back whole and without a NUL, which holds only if the name field is
	// exactly 32 bytes.
	std::string long_name(32, 'x');
	devices_.core->list_inputs({"simsens", "simsens"});
	EXPECT_EQ(input_name(0), "simsens") << "duplicated name";
	EXPECT_EQ(input_name(1), "simsens") << "duplicated name";
	devices_.core->list_inputs({"simsens", long_name});
	EXPECT_EQ(input_name(1, &terminated), long_name) << "name without NUL";
	EXPECT_FALSE(terminated);
	EXPECT_EQ(core(VIDIOC_ENABLE_LINKS), EINVAL) << "links not created";
	EXPECT_EQ(core(VIDIOC_CREATE_LINKS, &other), EINVAL) << "unknown link configuration";
	EXPECT_EQ(core(VIDIOC_CREATE_LINKS, &normal), 0);
	EXPECT_EQ(core(VIDIOC_CREATE_LINKS, &bypass), EBUSY) << "links exist";
	// Links have to be destroyed before another configuration is accepted; the bypass request
	// refused above now succeeds.
	EXPECT_EQ(core(VIDIOC_DESTROY_LINKS, &destroy), 0);
	EXPECT_EQ(core(VIDIOC_CREATE_LINKS, &bypass), 0);
	EXPECT_TRUE(soc().bypassed());
	EXPECT_EQ(core(VIDIOC_GET_WDR_BUF_INFO, &info), EINVAL) << "WDR off";
	EXPECT_EQ(core(VIDIOC_SET_WDR_BUF_INFO, &info), EINVAL) << "WDR off";
	EXPECT_EQ(core(VIDIOC_SET_WDR_ENABLE), 0);
	EXPECT_EQ(core(VIDIOC_GET_WDR_BUF_INFO, &info), 0);
	EXPECT_EQ(core(VIDIOC_SET_WDR_DISABLE), 0);
	EXPECT_EQ(core(VIDIOC_GET_WDR_BUF_INFO, &info), EINVAL) << "WDR off again";
}

TEST_F(IspTest, WorkingBufferHasTheAnnouncedSizeInsideTheReservedWindow)
{
	root_.write_file("/proc/ncubuf_len", "len=1048576\n");
	IspBufInfo info{0x1234, 0};
	ASSERT_EQ(core(VIDIOC_GET_BUF_INFO, &info), 0);
	EXPECT_EQ(info.size, 1048576u);
	// The start lies inside the window but only 4096 bytes before its end, and info.size is still
	// the 1048576 from GET_BUF_INFO, so the buffer would run out of the window.
	info.paddr = zercam::test::kRmemBase + zercam::test::kRmemSize - 4096;
	EXPECT_EQ(core(VIDIOC_SET_BUF_INFO, &info), EFAULT);
	// Here the address is good and the size is wrong: 4096 bytes instead of the announced 1048576.
	info = {zercam::test::kRmemBase, 4096};
	EXPECT_EQ(core(VIDIOC_SET_BUF_INFO, &info), EINVAL);
	info = {zercam::test::kRmemBase, 1048576};
	ASSERT_EQ(core(VIDIOC_SET_BUF_INFO, &info), 0);
	ASSERT_TRUE(devices_.core->ncu_buffer());
	EXPECT_EQ(devices_.core->ncu_buffer()->paddr, zercam::test::kRmemBase);
}

TEST_F(IspTest, DebugRegistersNeedTheSelectedSensorsName)
{
	ASSERT_EQ(register_sensor("simsens"), 0);
	uint64_t value = 0x5a;
	EXPECT_EQ(debug_register(VIDIOC_DBG_S_REGISTER, "simsens", 1, 0x3007, &value), EINVAL);
	int32_t index = 0;
	ASSERT_EQ(core(VIDIOC_S_INPUT, &index), 0);
	EXPECT_EQ(debug_register(VIDIOC_DBG_S_REGISTER, "simsens", 1, 0x3007, &value), 0);
	EXPECT_EQ(debug_register(VIDIOC_DBG_S_REGISTER, "simsens", 2, 0x3007, &value), EINVAL);
	EXPECT_EQ(debug_register(VIDIOC_DBG_S_REGISTER, "othersens", 1, 0x3007, &value), EINVAL);
	// Cleared so that the 0x5a read back can only come from the register, not from what this
	// variable held.
	value = 0;
	EXPECT_EQ(debug_register(VIDIOC_DBG_G_REGISTER, "simsens", 1, 0x3007, &value), 0);
	EXPECT_EQ(value, 0x5au);
	// The record goes in with 0x5a, so the 0 shows that a register never written reads as zero.
	EXPECT_EQ(debug_register(VIDIOC_DBG_G_REGISTER, "simsens", 1, 0x3008, &value), 0);
	EXPECT_EQ(value, 0u);
}

TEST_F(IspTest, ControlsKeepTheirValues)
{
	Control control{kCidContrast, -1};
	ASSERT_EQ(result(plat::dev_ioctl(tuning_fd(), VIDIOC_G_CTRL, &control)), 0);
	EXPECT_EQ(control.value, 128);
	EXPECT_EQ(set_control(kCidContrast, 90), 0);
	ASSERT_EQ(result(plat::dev_ioctl(tuning_fd(), VIDIOC_G_CTRL, &control)), 0);
	EXPECT_EQ(control.value, 90);
	EXPECT_EQ(set_control(0x980999, 1), EINVAL) << "unknown control";
	// The contrast judge's request is recorded with its value.
	EXPECT_EQ(set_control(kCidContrastJudge, 0x12 << 8 | 90), 0);
	// 0x12 << 8 is 0x1200 and 90 is 0x5a, together 0x125a.
	EXPECT_EQ(devices_.tuning->control(kCidContrastJudge), 0x125a);
	auto texts = devices_.tuning->log().texts();
	EXPECT_NE(std::find(texts.begin(), texts.end(), "S_CTRL 0x8000167 0x125a = 0"),
	          texts.end());
	devices_.tuning->fail_control(kCidSharpness, EIO);
	EXPECT_EQ(set_control(kCidSharpness, 1), EIO) << "a failing control";

	EXPECT_EQ(tune(kTuningSet, 0x02, 1), EINVAL) << "unknown tuning id";
	EXPECT_EQ(tune(7, 0x23, 1), EINVAL) << "unknown direction";
	EXPECT_EQ(tune(kTuningSet, kTuneHvFlip, 4), EINVAL) << "flip mode 4";
	EXPECT_EQ(tune(kTuningSet, kTuneSensorFps, 0), EINVAL) << "rate 0/0";
	// This control moves a record, so its data is an address and 0 is a null one. For the scalar
	// controls the data is the value itself.
	EXPECT_EQ(tune(kTuningGet, kTuneCcm, 0), EFAULT) << "record without address";
	devices_.tuning->set_total_gain(0x40);
	// A scalar read returns its answer in the data field, so the record is built here and
	// inspected after the call.
	IspTuningCtrl gain{kTuningGet, kTuningControlBase + kTuneTotalGain, 0};
	ASSERT_EQ(result(plat::dev_ioctl(tuning_fd(), VIDIOC_ISP_TUNING_CTRL, &gain)), 0);
	EXPECT_EQ(gain.data, 0x40u);
	// The rate is packed with the numerator above the denominator: 15 << 16 | 1 means 15/1, which
	// the simulator reports as the pair (15, 1).
	ASSERT_EQ(tune(kTuningSet, kTuneSensorFps, 15 << 16 | 1), 0);
	IspTuningCtrl rate{kTuningGet, kTuningControlBase + kTuneSensorFps, 0};
	ASSERT_EQ(result(plat::dev_ioctl(tuning_fd(), VIDIOC_ISP_TUNING_CTRL, &rate)), 0);
	EXPECT_EQ(rate.data, uintptr_t{15 << 16 | 1});
	EXPECT_EQ(soc().rate(), std::make_pair(15u, 1u));
}

// Each record moves exactly its size: the caller's buffers are exact heap blocks, so a byte more
// is an overflow the address sanitizer reports.
TEST_F(IspTest, RecordControlsMoveExactlyTheirSize)
{
	for (const auto &control : kTuningControls) {
		// Scalars have no record, and the two named controls answer from captured frames instead
		// of returning what was set; the tests below cover them.
		if (!control.record_size || control.number == kTuneAeZone ||
		    control.number == kTuneWaitFrame)
			continue;
		auto in = std::make_unique<uint8_t[]>(control.record_size);
		// The control's number shifts the pattern, so a record kept under a neighbouring control
		// would differ. The output block below starts zeroed and cannot match by leftovers.
		for (uint32_t i = 0; i < control.record_size; i++)
			in[i] = static_cast<uint8_t>(i * 7 + control.number);
		ASSERT_EQ(tune(kTuningSet, control.number, reinterpret_cast<uintptr_t>(in.get())),
		          0)
		        << std::hex << control.number;
		auto out = std::make_unique<uint8_t[]>(control.record_size);
		ASSERT_EQ(tune(kTuningGet, control.number, reinterpret_cast<uintptr_t>(out.get())),
		          0);
		EXPECT_EQ(std::memcmp(in.get(), out.get(), control.record_size), 0)
		        << std::hex << control.number;
	}
}

TEST_F(IspTest, AeZoneIsTheLastFramesLumaMeans)
{
	soc().gate_capture_on_sensor(false);
	int fd = start_capture(0, {kFourccNv12, 320, 240}, 1);
	ASSERT_GE(fd, 0);
	ASSERT_EQ(soc().step(1), 1);
	auto zone = std::make_unique<AeZone>();
	ASSERT_EQ(tune(kTuningGet, kTuneAeZone, reinterpret_cast<uintptr_t>(zone.get())), 0);
	// Zone (14, 14) covers rows 224..239 and columns 298..319 of frame 0.
	std::vector<uint8_t> picture(soc().sensor().picture_bytes());
	soc().sensor().render(soc().look(0), picture.data());
	// The zone is 16 rows by 22 columns (320 - 298), 352 pixels, and the mean is rounded down by
	// integer division. Luma comes first in the picture, hence the plain y * 320 + x index.
	uint64_t sum = 0;
	for (int y = 224; y < 240; y++)
		for (int x = 298; x < 320; x++)
			sum += picture[size_t(y) * 320 + size_t(x)];
	EXPECT_EQ(zone->luma_mean[14][14], sum / (16 * 22));
	// The barcode's top-left block: a zero bit, luma 16.
	EXPECT_EQ(zone->luma_mean[0][0], 16u);
}

TEST_F(IspTest, FrameWaitReturnsTheNextFramesSequenceAndStamp)
{
	soc().gate_capture_on_sensor(false);
	int fd = start_capture(0, {kFourccNv12, 320, 240}, 3);
	ASSERT_GE(fd, 0);
	// Frames 0 and 1 are finished before the wait begins, so an answer of 2 proves that it waits
	// for a new frame.
	ASSERT_EQ(soc().step(2), 2);
	auto wait = std::make_unique<FrameWaitBuffer>();
	int err = -1;
	std::thread waiter([&] {
		err = tune(kTuningGet, kTuneWaitFrame, reinterpret_cast<uintptr_t>(wait.get()));
	});
	// The frame may be stepped only once the waiter is registered. Stepped earlier, it could pass
	// unseen, and the wait would run into its timeout.
	ASSERT_TRUE(soc().wait_frame_waiters(1, 5s));
	ASSERT_EQ(soc().step(1), 1);
	waiter.join();
	ASSERT_EQ(err, 0);
	VideoBuffer buffer;
	for (int i = 0; i < 3; i++)
		ASSERT_EQ(dequeue(fd, buffer), 0);
	EXPECT_EQ(wait->words[2], 2u);
	int64_t stamp = int64_t{buffer.timestamp.tv_sec} * 1000000 + buffer.timestamp.tv_usec;
	// The record's word has 32 bits, so only the low half of the microsecond stamp is compared.
	EXPECT_EQ(wait->words[3], static_cast<uint32_t>(stamp));
	// With no frame coming the wait ends at its bound.
	auto start = std::chrono::steady_clock::now();
	EXPECT_EQ(tune(kTuningGet, kTuneWaitFrame, reinterpret_cast<uintptr_t>(wait.get())),
	          ETIMEDOUT);
	EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
}

} // namespace
