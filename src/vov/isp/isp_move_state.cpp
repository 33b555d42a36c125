// The move state: the sensor's move parameters, read when tuning goes on, and the two calls that
// put the day or night move values into the driver's move-state record and the saved values back.
// The parameters and the saved record are guarded by the running-mode lock.
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/fixed_path.h"
#include "platform/video_requests.h"
#include "src/vov/isp/isp_tuning_daemon.h"
#include "src/vov/isp/isp_tuning_files.h"
#include "src/vov/isp/isp_tuning_rules.h"
#include "vov_encoder.h"

namespace vov::isp {

namespace {

using namespace plat::video;

constexpr char kMoveDir[] = "/etc/sensor/";
constexpr char kMoveSuffix[] = "move.txt";

int32_t gMoveParams[kMoveParams] = {};

struct MoveStateSaved {
	MoveStateRecord record;
	int32_t mode;
};
MoveStateSaved gMoveStateSaved = {};

// Each value byte of the record and the parameters it takes by day and by night.
struct ValueByte {
	uint8_t offset;
	uint8_t day;
	uint8_t night;
};
constexpr ValueByte kValueBytes[] = {
        {0x23, 7, 9}, {0x24, 6, 8}, {0x26, 11, 13}, {0x27, 10, 12},
        {0x2c, 3, 5}, {0x2d, 2, 4}, {0x2e, 0, 1},
};
constexpr uint8_t kDayFlags[] = {0x0a, 0x0b, 0x46, 0x52, 0x62};
constexpr uint8_t kNightFlags[] = {0x0b};
constexpr uint8_t kMoveFlags[] = {0x47, 0x5a, 0x5b, 0x5d, 0x5e, 0x63, 0x64, 0x65};
constexpr uint8_t kRestoreFlags[] = {0x46, 0x47, 0x52, 0x5a, 0x5b, 0x5d, 0x5e, 0x63, 0x64, 0x65};

template <size_t N>
void set_flags(MoveStateRecord &record, const uint8_t (&offsets)[N])
{
	for (uint8_t offset : offsets)
		record.bytes[offset] = 1;
}

int move_request(const IspDev &dev, uint32_t dir, MoveStateRecord &record)
{
	IspTuningCtrl ctrl{dir, kTuningControlBase + kTuneMoveState,
	                   reinterpret_cast<uintptr_t>(&record)};
	return plat::dev_ioctl(dev.tuning_fd.get(), VIDIOC_ISP_TUNING_CTRL, &ctrl);
}

// The driver's running mode into MODE; false, after the message as FUNC, when it does not answer.
bool read_running_mode(const char *func, const IspDev &dev, int32_t &mode)
{
	uintptr_t data = 0;
	int result = private_send(private_row(Row::GetISPRunningMode), dev, data);
	mode = static_cast<int32_t>(static_cast<uint32_t>(data));
	if (result == 0)
		return true;
	ISP_LOG_AS(func, VOV_LOG_ERROR, "%s(%d),VOV_ISP_Tuning_GetISPRunningMode is failed!\n",
	           func, __LINE__);
	return false;
}

// The day values: SAVED is the driver's record from before.
void fill_day(MoveStateRecord &record, const MoveStateRecord &saved)
{
	const uint8_t *s = saved.bytes;
	set_flags(record, kDayFlags);
	for (const ValueByte &value : kValueBytes)
		record.bytes[value.offset] = static_cast<uint8_t>(gMoveParams[value.day]);
	// A divisor of 0 leaves the byte at 0.
	uint32_t divisor = uint32_t{s[0x21]} * s[0x1d] / 30;
	if (divisor)
		record.bytes[0x2b] =
		        static_cast<uint8_t>(uint32_t{s[0x20]} * s[0x1c] / divisor + 1);
	uint32_t field = (3 * (uint32_t{s[0x1a]} | uint32_t{s[0x1b]} << 8)) / 5;
	record.bytes[0x1a] = static_cast<uint8_t>(field);
	record.bytes[0x1b] = static_cast<uint8_t>(field >> 8);
}

void fill_night(MoveStateRecord &record)
{
	set_flags(record, kNightFlags);
	for (const ValueByte &value : kValueBytes)
		record.bytes[value.offset] = static_cast<uint8_t>(gMoveParams[value.night]);
}

// The preconditions both calls share: the record with its cache, tuning running.
bool move_ready(const char *func, const IspDev *dev)
{
	if (!dev || !dev->tuning) {
		ISP_LOG_AS(func, VOV_LOG_ERROR, "get_ispdev error !\n");
		return false;
	}
	return dev->tuning_state == ISPDEV_STATE_RUN;
}

} // namespace

int isp_tuning_load_move_params(const char (&sensor_name)[32])
{
	std::lock_guard running(isp_running_mode_lock());
	gMoveStateSaved = {};
	std::memset(gMoveParams, 0, sizeof gMoveParams);
	std::string path = std::string(kMoveDir) +
	                   std::string(sensor_name, strnlen(sensor_name, sizeof sensor_name)) +
	                   kMoveSuffix;
	std::FILE *file = std::fopen(plat::FixedPath(path).c_str(), "r");
	if (!file)
		return 0;
	read_move_params(file, gMoveParams);
	std::fclose(file);
	return 0;
}

} // namespace vov::isp

using namespace vov::isp;

int VOV_ISP_Tuning_EnableMovestate(void)
{
	TuningAccess access;
	if (!move_ready(__func__, access.dev))
		return -1;
	const IspDev &dev = *access.dev;
	std::lock_guard running(isp_running_mode_lock());
	int32_t mode = 0;
	if (!read_running_mode(__func__, dev, mode)) {
		gMoveStateSaved.mode = -1;
		return 0;
	}
	gMoveStateSaved.mode = mode;
	gMoveStateSaved.record = {};
	MoveStateRecord record = {};
	if (move_request(dev, kTuningGet, gMoveStateSaved.record) != 0) {
		ISP_LOG(VOV_LOG_ERROR, "%s(%d)\n", __func__, __LINE__);
		return 0;
	}
	if (mode != 0)
		fill_night(record);
	else
		fill_day(record, gMoveStateSaved.record);
	set_flags(record, kMoveFlags);
	if (move_request(dev, kTuningSet, record) != 0)
		ISP_LOG(VOV_LOG_ERROR, "%s(%d)\n", __func__, __LINE__);
	return 0;
}

int VOV_ISP_Tuning_DisableMovestate(void)
{
	{
		TuningAccess access;
		if (!move_ready(__func__, access.dev))
			return -1;
		const IspDev &dev = *access.dev;
		std::lock_guard running(isp_running_mode_lock());
		int32_t mode = 0;
		if (read_running_mode(__func__, dev, mode) && mode == gMoveStateSaved.mode) {
			set_flags(gMoveStateSaved.record, kRestoreFlags);
			if (move_request(dev, kTuningSet, gMoveStateSaved.record) != 0)
				ISP_LOG(VOV_LOG_ERROR, "%s(%d)\n", __func__, __LINE__);
		}
	}
	VOV_Encoder_RequestIDR(0);
	return 0;
}
