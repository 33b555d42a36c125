// The ISP core device and the sensor: the driver's requests in order, the sensor size, the working
// buffers, the refusals with their messages, and the debug registers.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/video_requests.h"
#include "src/vov/core/alloc/sensor_size.h"
#include "tests/support/capture.h"
#include "tests/vov/isp/isp_rig.h"

namespace {

using namespace zercam::test;
// The video requests by name: their whole namespace would make the public IspSensorRecord
// ambiguous to a test compiled after this one in the same unit.
using plat::video::kCidBypassControl;
using plat::video::kLinksNormal;
using plat::video::VIDIOC_CREATE_LINKS;
using plat::video::VIDIOC_DBG_G_REGISTER;
using plat::video::VIDIOC_DESTROY_LINKS;
using plat::video::VIDIOC_DISABLE_LINKS;
using plat::video::VIDIOC_G_INPUT;
using plat::video::VIDIOC_GET_BUF_INFO;
using plat::video::VIDIOC_GET_WDR_BUF_INFO;
using plat::video::VIDIOC_REGISTER_SENSOR;
using plat::video::VIDIOC_S_INPUT;
using plat::video::VIDIOC_SET_BUF_INFO;
using plat::video::VIDIOC_SET_WDR_BUF_INFO;
using plat::video::VIDIOC_SET_WDR_ENABLE;
using plat::video::VIDIOC_STREAMON;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

// Writes a value the way the simulated driver's log does, with 0x and no padding, so expected
// lines can be built from addresses known only at run time. The longest result is 0x, eight digits
// and the NUL, 11 bytes, which fits the 16.
std::string hex(uint32_t value)
{
	char text[16];
	std::snprintf(text, sizeof text, "0x%x", value);
	return text;
}

class IspDeviceTest : public IspRig {};

// Walks the device through its whole life, once without and once with WDR. core_log() hands back
// only what was sent since it was last asked, so each list below is exact for the calls made after
// the previous one.
TEST_F(IspDeviceTest, RequestOrderFromOpenToClose)
{
	for (int wdr : {0, 1}) {
		SCOPED_TRACE(wdr);
		// Each pass builds its own devices and takes them away again at the end, so the second
		// pass starts with no sensor, buffer or WDR mode from the first.
		make_soc(1920, 1080);
		ASSERT_EQ(VOV_ISP_Open(), 0);
		ASSERT_EQ(VOV_ISP_WDR_ENABLE(wdr), 0);
		ASSERT_EQ(VOV_ISP_AddSensor(&sensor_), 0);
		EXPECT_EQ(vov::gSensorWidth.load(), 1920u);
		EXPECT_EQ(vov::gSensorHeight.load(), 1080u);
		VOVAlloc *ncubuf = VOV_ISP_GetNcuBufAlloc();
		ASSERT_NE(ncubuf, nullptr);
		ASSERT_TRUE(core().ncu_buffer());
		EXPECT_EQ(core().ncu_buffer()->paddr, ncubuf->paddr);
		// One and a half bytes for each pixel: 1920 * 1080 * 3 / 2 = 3110400, logged as 0x2f7600.
		// Both working buffers have this size.
		const uint32_t size = 1920 * 1080 * 3 / 2;
		// The WDR mode is sent before the sensor is added because it decides whether the second
		// buffer is set up. Inputs are listed until the driver refuses an index with -22 (EINVAL),
		// and only then is the match selected.
		std::vector<std::string> expected = {
		        "open",
		        wdr ? "WDR_ENABLE = 0" : "WDR_DISABLE = 0",
		        "REGISTER_SENSOR simsens = 0",
		        "ENUMINPUT 0 = 0",
		        "ENUMINPUT 1 = -22",
		        "S_INPUT 0 = 0",
		        "GET_BUF_INFO 0x0+0x0 = 0",
		        "SET_BUF_INFO " + hex(ncubuf->paddr) + "+" + hex(size) + " = 0",
		};
		if (wdr) {
			ASSERT_TRUE(core().wdr_buffer());
			uint32_t wdr_paddr = core().wdr_buffer()->paddr;
			// The order of the two allocations is read from their addresses: the buffer taken
			// later lies higher.
			EXPECT_GT(wdr_paddr, ncubuf->paddr) << "ncubuf first";
			expected.push_back("GET_WDR_BUF_INFO 0x0+0x0 = 0");
			expected.push_back("SET_WDR_BUF_INFO " + hex(wdr_paddr) + "+" + hex(size) +
			                   " = 0");
		} else {
			EXPECT_FALSE(core().wdr_buffer());
		}
		EXPECT_THAT(core_log(), ElementsAreArray(expected));
		// The text is compared as the library prints it, spelling included.
		EXPECT_THAT(messages(), logs("sensor:simsens, widht = 1920, height = 1080\n"));

		ASSERT_EQ(VOV_ISP_EnableSensor(), 0);
		// Streaming starts before the links are created and enabled; stopping runs the other way
		// round, with the links gone before STREAMOFF.
		EXPECT_THAT(core_log(), ElementsAre("G_INPUT = 0", "STREAMON = 0",
		                                    "CREATE_LINKS 0 = 0", "ENABLE_LINKS = 0"));
		ASSERT_EQ(VOV_ISP_DisableSensor(), 0);
		EXPECT_THAT(core_log(), ElementsAre("G_INPUT = 0", "DISABLE_LINKS = 0",
		                                    "DESTROY_LINKS -1 = 0", "STREAMOFF = 0"));
		ASSERT_EQ(VOV_ISP_DelSensor(&sensor_), 0);
		// The input is deselected with -1 before the driver releases the sensor that was behind
		// it.
		EXPECT_THAT(core_log(),
		            ElementsAre("S_INPUT -1 = 0", "RELEASE_SENSOR simsens = 0"));
		// The ncubuf lives only as long as the sensor is added, so a pointer obtained earlier must
		// not be used after DelSensor.
		EXPECT_EQ(VOV_ISP_GetNcuBufAlloc(), nullptr);
		ASSERT_EQ(VOV_ISP_Close(), 0);
		EXPECT_THAT(core_log(), IsEmpty());
		plat::sim::unregister_video_devices();
	}
}

TEST_F(IspDeviceTest, PartsEdgeCases)
{
	ASSERT_EQ(VOV_ISP_Open(), 0);
	EXPECT_EQ(VOV_ISP_Open(), 0);
	EXPECT_THAT(core_log(), ElementsAre("open")) << "the second Open opens nothing";

	EXPECT_EQ(VOV_ISP_WDR_ENABLE(2), 0);
	EXPECT_THAT(core_log(), IsEmpty()) << "WDR mode 2 sends nothing";

	EXPECT_EQ(VOV_ISP_EnableSensor(), -1);
	EXPECT_THAT(messages(), logs("sensor hasn't been added!\n"));

	// Two inputs carry the sensor's name, at index 0 and index 2. The scan does not stop at the
	// first match, so index 2 is the one selected.
	core().list_inputs({"simsens", "other", "simsens"});
	ASSERT_EQ(VOV_ISP_AddSensor(&sensor_), 0);
	EXPECT_THAT(core_log(), testing::Contains("S_INPUT 2 = 0")) << "the later input wins";
	ASSERT_EQ(VOV_ISP_EnableSensor(), 0);

	// While the sensor runs, closing, adding and deleting are all refused. The refusals change
	// nothing, which the successful DisableSensor at the end shows.
	EXPECT_EQ(VOV_ISP_Close(), -1);
	EXPECT_THAT(messages(), logs("Failed to close, because sensor has been deleted!"));
	EXPECT_EQ(VOV_ISP_AddSensor(&sensor_), -1);
	EXPECT_EQ(VOV_ISP_DelSensor(&sensor_), -1);
	EXPECT_THAT(messages(),
	            logs("Sensor is runing, please Call 'VozODO_DisableSensor' firstly\n"));
	EXPECT_EQ(VOV_ISP_DisableSensor(), 0) << "the record stayed";
}

TEST_F(IspDeviceTest, WithoutARecordOnlyOpenActs)
{
	// Both words start at 7 so that a getter writing to them despite its refusal would be noticed.
	int32_t mode = 7;
	uint32_t value = 7;
	// Closing what was never opened counts as success and logs no refusal, so it does not add to
	// the eight messages counted below.
	EXPECT_EQ(VOV_ISP_Close(), 0);
	EXPECT_EQ(VOV_ISP_GetNcuBufAlloc(), nullptr);
	// The calls run here, while the table is being filled, and in the order written, because a
	// braced list is evaluated left to right. The loop afterwards only compares the results.
	struct Case {
		const char *what;
		int result;
	} cases[] = {
	        {"AddSensor", VOV_ISP_AddSensor(&sensor_)},
	        {"DelSensor", VOV_ISP_DelSensor(&sensor_)},
	        {"EnableSensor", VOV_ISP_EnableSensor()},
	        {"DisableSensor", VOV_ISP_DisableSensor()},
	        {"WDR_ENABLE", VOV_ISP_WDR_ENABLE(1)},
	        {"WDR_ENABLE_Get", VOV_ISP_WDR_ENABLE_Get(&mode)},
	        {"SetSensorRegister", VOV_ISP_SetSensorRegister(1, 2)},
	        {"GetSensorRegister", VOV_ISP_GetSensorRegister(1, &value)},
	};
	for (const auto &c : cases)
		EXPECT_EQ(c.result, -1) << c.what;
	auto texts = messages();
	EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
	                        [](const std::string &t) {
		                        return t.find("ISPDEV cannot open\n") != std::string::npos;
	                        }),
	          8);
	EXPECT_EQ(mode, 7);
	EXPECT_EQ(value, 7u);
	EXPECT_EQ(VOV_ISP_Tuning_SetISPBypass(1), -1);
	EXPECT_THAT(messages(), logs("get_ispdev error !\n"));
	EXPECT_THAT(core_log(), IsEmpty());
}

TEST_F(IspDeviceTest, OpenAfterAFailedOpenTriesAgain)
{
	core().faults().fail_open(ENOENT);
	EXPECT_EQ(VOV_ISP_Open(), -1);
	EXPECT_THAT(messages(), logs("Cannot open /dev/za-zov\n"));
	// The message tells two states apart: with a record but no sensor it would be "sensor hasn't
	// been added!", as in PartsEdgeCases.
	EXPECT_EQ(VOV_ISP_EnableSensor(), -1) << "no record is left behind";
	EXPECT_THAT(messages(), logs("ISPDEV cannot open\n"));
	// An error of 0 lifts the fault.
	core().faults().fail_open(0);
	ASSERT_EQ(VOV_ISP_Open(), 0);
	EXPECT_EQ(VOV_ISP_AddSensor(&sensor_), 0);
}

TEST_F(IspDeviceTest, EachFailedStepGivesItsMessage)
{
	// The rows follow the order in which AddSensor sends its requests. The last two need WDR on,
	// since their requests are not sent without it.
	struct Row {
		unsigned long request;
		bool wdr;
		const char *message;
	} rows[] = {
	        {VIDIOC_REGISTER_SENSOR, false, "VIDIOC_REGISTER_SENSOR(simsens) error!\n"},
	        {VIDIOC_S_INPUT, false, "Failed to select sensor[simsens]!\n"},
	        {VIDIOC_GET_BUF_INFO, false, "VIDIOC_GET_BUF_INFO() error!\n"},
	        {VIDIOC_SET_BUF_INFO, false, "VIDIOC_SET_BUF_INFO() error!\n"},
	        {VIDIOC_GET_WDR_BUF_INFO, true, "VIDIOC_GET_WDR_BUF_INFO() error!\n"},
	        {VIDIOC_SET_WDR_BUF_INFO, true, "VIDIOC_SET_WDR_BUF_INFO() error!\n"},
	};
	ASSERT_EQ(VOV_ISP_Open(), 0);
	for (const auto &row : rows) {
		SCOPED_TRACE(row.message);
		ASSERT_EQ(VOV_ISP_WDR_ENABLE(row.wdr ? 1 : 0), 0);
		core().faults().fail_request(row.request, EIO);
		EXPECT_EQ(VOV_ISP_AddSensor(&sensor_), -1);
		EXPECT_THAT(messages(), logs(row.message));
		core().faults().fail_request(row.request, 0);
		// The result is left unchecked because the failed add may have stopped before or after the
		// sensor was registered. The call only clears the way for the next row.
		VOV_ISP_DelSensor(&sensor_);
	}
	// Registration succeeds here, but no listed input has the sensor's name, which gives a
	// different message from a refused S_INPUT.
	core().list_inputs({"other"});
	EXPECT_EQ(VOV_ISP_AddSensor(&sensor_), -1);
	EXPECT_THAT(messages(), logs("sensor[simsens] hasn't been added!\n"));
	core().list_inputs({"simsens"});
	VOV_ISP_DelSensor(&sensor_);

	ASSERT_EQ(VOV_ISP_WDR_ENABLE(0), 0);
	ASSERT_EQ(VOV_ISP_AddSensor(&sensor_), 0);
	// Each failed step leaves what came before it; the next call picks up from there.
	// clang-format off
	struct Switch {
		unsigned long request;
		int (*call)();
		const char *message;
		// The call that must succeed once the fault is lifted, or null when the next row continues
		// from the state left behind. EnableSensor fails at STREAMON, then gets as far as
		// CREATE_LINKS, then succeeds; DisableSensor fails three times and then succeeds. The rows
		// therefore cannot be reordered freely.
		int (*then)();
	} switches[] = {
	        {VIDIOC_STREAMON, VOV_ISP_EnableSensor, "Failed to enable sensor!\n", nullptr},
	        {VIDIOC_CREATE_LINKS, VOV_ISP_EnableSensor, "Failed to create links!\n", VOV_ISP_EnableSensor},
	        {VIDIOC_G_INPUT, VOV_ISP_DisableSensor, "Failed to Get sensor info!\n", nullptr},
	        {VIDIOC_DESTROY_LINKS, VOV_ISP_DisableSensor, "Failed to destroy links!\n", nullptr},
	        {VIDIOC_DISABLE_LINKS, VOV_ISP_DisableSensor, "Failed to disable sensor!\n", VOV_ISP_DisableSensor},
	};
	// clang-format on
	for (const auto &row : switches) {
		SCOPED_TRACE(row.message);
		core().faults().fail_request(row.request, EIO);
		EXPECT_EQ(row.call(), -1);
		EXPECT_THAT(messages(), logs(row.message));
		core().faults().fail_request(row.request, 0);
		if (row.then) {
			EXPECT_EQ(row.then(), 0);
		}
	}
	core().faults().fail_request(VIDIOC_SET_WDR_ENABLE, EIO);
	EXPECT_EQ(VOV_ISP_WDR_ENABLE(1), -1);
	EXPECT_THAT(messages(), logs("VIDIOC_SET_WDR_ENABLE() error!\n"));
	// WDR was last set to 0 successfully, so 0 is expected back; starting from 9 shows that the
	// getter really wrote it.
	int32_t mode = 9;
	EXPECT_EQ(VOV_ISP_WDR_ENABLE_Get(&mode), 0);
	EXPECT_EQ(mode, 0) << "the mode stayed off";
	EXPECT_EQ(VOV_ISP_WDR_ENABLE_Get(nullptr), -1);
}

TEST_F(IspDeviceTest, SensorRegistersOnlyForARunningI2cSensor)
{
	ASSERT_EQ(VOV_ISP_Open(), 0);
	ASSERT_EQ(VOV_ISP_AddSensor(&sensor_), 0);
	// An added sensor is not enough: register access is refused until EnableSensor has run.
	EXPECT_EQ(VOV_ISP_SetSensorRegister(0x3007, 0x5a), -1);
	EXPECT_THAT(messages(), logs("Sensor doesn't Run!\n"));
	ASSERT_EQ(VOV_ISP_EnableSensor(), 0);
	ASSERT_EQ(VOV_ISP_SetSensorRegister(0x3007, 0x5a), 0);
	uint32_t value = 0;
	ASSERT_EQ(VOV_ISP_GetSensorRegister(0x3007, &value), 0);
	EXPECT_EQ(value, 0x5au);
	EXPECT_THAT(core_log(), testing::Contains("DBG_G_REGISTER 0x3007 = 0"));

	core().faults().fail_request(VIDIOC_DBG_G_REGISTER, EIO);
	// A known value in the caller's word shows whether the failed read overwrites it.
	value = 0x77;
	// This failure is reported on the printed output and not in the message log, so the call runs
	// inside printed_by().
	std::string printed =
	        printed_by([&] { EXPECT_EQ(VOV_ISP_GetSensorRegister(0x3007, &value), -1); });
	EXPECT_EQ(printed, "sorry,g_register failed!\n");
	EXPECT_EQ(value, 0x77u) << "the caller's word is left alone";
	EXPECT_EQ(VOV_ISP_GetSensorRegister(0x3007, nullptr), -1);
	core().faults().fail_request(VIDIOC_DBG_G_REGISTER, 0);

	ASSERT_EQ(VOV_ISP_DisableSensor(), 0);
	ASSERT_EQ(VOV_ISP_DelSensor(&sensor_), 0);
	// Buses 0 and 2 can be added and enabled like the I2C sensor; only register access turns them
	// down, each with its own message.
	for (uint32_t bus : {0u, 2u}) {
		SCOPED_TRACE(bus);
		sensor_ = sim_sensor(bus);
		ASSERT_EQ(VOV_ISP_AddSensor(&sensor_), 0);
		ASSERT_EQ(VOV_ISP_EnableSensor(), 0);
		// Throws away the requests of adding and enabling, so the empty log below speaks for the
		// two register calls alone.
		core_log();
		EXPECT_EQ(VOV_ISP_SetSensorRegister(0x3007, 1), -1);
		EXPECT_EQ(VOV_ISP_GetSensorRegister(0x3007, &value), -1);
		EXPECT_THAT(messages(), logs(bus == 0 ? "There isn't sensor!\n"
		                                      : "Don't support spi sensor!\n"));
		EXPECT_THAT(core_log(), IsEmpty());
		ASSERT_EQ(VOV_ISP_DisableSensor(), 0);
		ASSERT_EQ(VOV_ISP_DelSensor(&sensor_), 0);
	}
}

TEST_F(IspDeviceTest, InputNamesAreComparedWithinTheir32Bytes)
{
	// A driver that lists a 32-character name without its NUL, and a caller whose name fills
	// all 32 bytes: found, and never read past.
	std::string long_name(32, 's');
	::IspSensorRecord sensor{};
	// Fills the whole array and leaves no room for a NUL, so the message must stop at the array's
	// end and not at a terminator.
	std::memcpy(sensor.name, long_name.data(), sizeof sensor.name);
	core().list_inputs({"simsens", long_name});
	ASSERT_EQ(VOV_ISP_Open(), 0);
	EXPECT_EQ(VOV_ISP_AddSensor(&sensor), -1) << "the driver registers simsens only";
	EXPECT_THAT(messages(), logs("VIDIOC_REGISTER_SENSOR(" + long_name + ") error!\n"));
}

TEST_F(IspDeviceTest, BypassIsRefusedWithoutTuningBeforeTheLinksAreTouched)
{
	start(false);
	EXPECT_EQ(VOV_ISP_Tuning_SetISPBypass(0), -1);
	EXPECT_THAT(messages(), logs("get_ispdev error !\n"));
	EXPECT_THAT(core_log(), IsEmpty());
	EXPECT_THAT(tuning_log(), IsEmpty());
}

TEST_F(IspDeviceTest, BypassRelinksAndSendsItsControl)
{
	start(true);
	// Only 0 selects link set 1, the bypass; 1 and 5 both give link set 0. The control still
	// receives the number unchanged, so 5 arrives as 0x5.
	struct Row {
		int32_t enable;
		const char *links;
		const char *control;
	} rows[] = {
	        {0, "CREATE_LINKS 1 = 0", "S_CTRL 0x8000164 0x0 = 0"},
	        {1, "CREATE_LINKS 0 = 0", "S_CTRL 0x8000164 0x1 = 0"},
	        {5, "CREATE_LINKS 0 = 0", "S_CTRL 0x8000164 0x5 = 0"},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.enable);
		ASSERT_EQ(VOV_ISP_Tuning_SetISPBypass(row.enable), 0);
		EXPECT_THAT(core_log(), ElementsAre("DISABLE_LINKS = 0", "DESTROY_LINKS -1 = 0",
		                                    row.links, "ENABLE_LINKS = 0"));
		EXPECT_THAT(tuning_log(), ElementsAre(row.control));
		EXPECT_EQ(soc().bypassed(), row.enable == 0);
		// Setting the same value again succeeds without a request, because the last value sent is
		// remembered.
		EXPECT_EQ(VOV_ISP_Tuning_SetBypassControl(row.enable), 0);
		EXPECT_THAT(tuning_log(), IsEmpty()) << "the cache knows the value";
	}
	// With the control failing, the log ends after DESTROY_LINKS. The control is thus sent between
	// taking the old links down and creating the new ones, and a failure leaves the device without
	// links.
	tuning().fail_control(kCidBypassControl, EIO);
	EXPECT_EQ(VOV_ISP_Tuning_SetISPBypass(0), -1);
	EXPECT_THAT(messages(), logs("VIDIOC_S_CTRL error !\n"));
	EXPECT_THAT(core_log(), ElementsAre("DISABLE_LINKS = 0", "DESTROY_LINKS -1 = 0"))
	        << "nothing is undone";
	// The links as the sensor had them, so it can be stopped.
	ASSERT_EQ(soc().create_links(kLinksNormal), 0);
	ASSERT_EQ(soc().enable_links(true), 0);
}

} // namespace
