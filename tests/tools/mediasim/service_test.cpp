// mediasim itself: what it journals, how it answers channel creation, its faults, its late start
// and that it leaves nothing behind.
#include <gtest/gtest.h>

#include <array>
#include <sched.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>

#include "platform/sim/phys_memory.h"
#include "tests/support/temp_root.h"
#include "tests/sync/sync_fixture.h"
#include "tools/mediasim/raw_video.h"
#include "tools/mediasim/service.h"
#include "tools/mediasim/stream_source.h"
#include "vov_sync.h"

namespace {

using namespace std::chrono_literals;

// Drives an in-process mediasim service over raw System V message queues and checks its replies,
// journal, faults and clean-up. The fixture gives each test a fresh root, starts the service,
// opens the two queues it made and counts what it sends; receive() waits for that count to be
// handled before it looks for a reply, so requests have to go through send(). Walls, faults and
// handlers are set on the service object directly, ahead of the requests they concern. The last
// tests call split_units and RawVideo without a service.
struct Message {
	long type;
	unsigned char body[512];
};

// A raw peer of the service, independent of the client library.
class MediasimTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// A static initialiser runs once per process, so the tests of one process share a
		// namespace, which is apart from the host's queues, semaphores and segments when unshare
		// succeeds.
		static const bool private_ipc = unshare(CLONE_NEWIPC) == 0;
		(void)private_ipc;
		root_ = std::make_unique<zercam::test::TempRoot>();
	}

	void start(mediasim::Config config = {})
	{
		service_ = std::make_unique<mediasim::Service>(config);
		ASSERT_TRUE(service_->start());
		ASSERT_TRUE(service_->wait_serving(5s));
		std::string key_file = root_->host_path("/etc/init.d/rcS");
		// The keys come from the rcS file under the test's root, with project id 60 for requests
		// and 61 for replies. Flags of 0 open an existing queue and never create one, so
		// wait_serving has to come first.
		to_service_ = msgget(ftok(key_file.c_str(), 60), 0);
		to_client_ = msgget(ftok(key_file.c_str(), 61), 0);
		ASSERT_GE(to_service_, 0);
		ASSERT_GE(to_client_, 0);
	}

	void send(uint32_t word, std::vector<unsigned char> body = {})
	{
		Message message{};
		message.type = word;
		std::copy(body.begin(), body.end(), message.body);
		// The size counts the body alone, without the leading type. A failed send returns here,
		// before sent_ grows, so receive() does not wait for a request that never left.
		ASSERT_EQ(msgsnd(to_service_, &message, body.size(), 0), 0);
		sent_++;
	}

	// The reply of type WORD, or none. Every handler answers before its request counts as
	// handled, so once all sent requests are, the queue holds every reply there will be.
	std::optional<std::vector<unsigned char>> receive(uint32_t word)
	{
		if (!service_->wait_handled(sent_, 10s))
			return std::nullopt;
		Message message{};
		// A positive type takes the first message of exactly that word and leaves the others
		// queued. IPC_NOWAIT makes a missing reply an immediate none.
		ssize_t got = msgrcv(to_client_, &message, sizeof message.body, word, IPC_NOWAIT);
		if (got < 0)
			return std::nullopt;
		return std::vector<unsigned char>(message.body, message.body + got);
	}

	SyncChnCreateReply create(unsigned type)
	{
		// The channel type sits from bit 24 up and replies add 0x40000000: type 2 sends 0x02000001
		// and expects 0x42000001.
		send(0x00000001 | type << 24);
		auto reply = receive(0x40000001 | type << 24);
		SyncChnCreateReply header{};
		EXPECT_TRUE(reply);
		// A reply shorter than the header leaves it all zero without failing here, and a missing
		// one fails the test, so cut or dropped replies are read with send() and receive()
		// instead.
		if (reply && reply->size() >= sizeof header)
			std::memcpy(&header, reply->data(), sizeof header);
		return header;
	}

	std::unique_ptr<zercam::test::TempRoot> root_;
	std::unique_ptr<mediasim::Service> service_;
	int to_service_ = -1;
	int to_client_ = -1;
	// Requests sent so far in this test; wait_handled takes the total, not the number still open.
	size_t sent_ = 0;
};

TEST_F(MediasimTest, JournalsEveryRequestAndNamesWhatIsWrongWithIt)
{
	start();
	struct Case {
		uint32_t word;
		size_t body;
		const char *note;
	} cases[] = {
	        {0x01050003, 4, ""},
	        {0x04020001, 0, ""},
	        {0x44020001, 0, "reply bits on a request"},
	        {0x04020009, 0, "unknown code"},
	        {0x07020003, 0, "channel type out of range"},
	        {0x04020001, 40, "body on a request without body"},
	        {0x01000001, 8, "body on a request without body"},
	};
	for (const auto &c : cases)
		send(c.word, std::vector<unsigned char>(c.body, 0x5a));
	ASSERT_TRUE(service_->journal().wait_for_size(std::size(cases), 5s));
	auto entries = service_->journal().entries();
	for (size_t i = 0; i < std::size(cases); i++) {
		SCOPED_TRACE(i);
		EXPECT_EQ(entries[i].word, cases[i].word);
		// The mask drops the reply bits: 0x44020001 >> 24 is 0x44, and 0x44 & 0x3f is type 4.
		EXPECT_EQ(entries[i].chn_type, cases[i].word >> 24 & 0x3f);
		EXPECT_EQ(entries[i].code, cases[i].word & 0xffffff);
		EXPECT_EQ(entries[i].body, std::vector<unsigned char>(cases[i].body, 0x5a));
		EXPECT_EQ(entries[i].note, cases[i].note);
	}
	// A malformed creation is not answered.
	EXPECT_FALSE(receive(0x41000001));
}

TEST_F(MediasimTest, CreationIsAnsweredWithASemaphoreSetAndTheWall)
{
	start({.wall = SYNC_WALL_SHM});
	service_->set_wall(0, SYNC_WALL_NONE);
	service_->set_channel_attributes(2, {7, 8, 9});
	auto system = create(0);
	EXPECT_EQ(system.wallType, SYNC_WALL_NONE);
	EXPECT_FALSE(service_->memory(0));

	// Sent by hand because create() keeps the header alone, while the attribute bytes 7, 8 and 9
	// come after it.
	send(0x02000001);
	auto reply = receive(0x42000001);
	ASSERT_TRUE(reply);
	ASSERT_EQ(reply->size(), sizeof(SyncChnCreateReply) + 3);
	SyncChnCreateReply header;
	std::memcpy(&header, reply->data(), sizeof header);
	EXPECT_EQ(header.wallType, SYNC_WALL_SHM);
	EXPECT_EQ(header.chnAttrSize, 3);
	EXPECT_EQ((*reply)[sizeof header + 2], 9);
	int sem = semget(header.semKey, 1, 0);
	ASSERT_GE(sem, 0);
	EXPECT_EQ(semctl(sem, 0, GETVAL), 1);
	EXPECT_NE(header.semKey, system.semKey);
	auto memory = service_->memory(2);
	ASSERT_TRUE(memory);
	EXPECT_EQ(memory->bytes().size(), mediasim::Config{}.segment_size);

	// A type created again keeps what it has.
	auto again = create(2);
	EXPECT_EQ(again.semKey, header.semKey);
	EXPECT_EQ(service_->memory(2), memory);

	send(0x02000002);
	// This is the fourth request, after create(0) and two creations of type 2. It destroys the
	// channel, so the semaphore key must no longer resolve.
	ASSERT_TRUE(service_->wait_handled(4, 5s));
	EXPECT_FALSE(service_->channel_created(2));
	EXPECT_LT(semget(header.semKey, 1, 0), 0);
	EXPECT_FALSE(receive(0x42000002));
}

TEST_F(MediasimTest, RecordsNameTheirMemoryTheWayEachWallDoes)
{
	root_->write_file("/proc/cmdline", "rmem=16M@0x2a00000\n");
	start({.wall = SYNC_WALL_SHM});
	service_->set_wall(4, SYNC_WALL_RMEM);
	auto slice = create(4);
	EXPECT_EQ(slice.wallType, SYNC_WALL_RMEM);
	EXPECT_GE(slice.wallPhyBase, 0x2a00000u);
	create(6);
	auto reserved = service_->memory(4);
	auto segment = service_->memory(6);
	ASSERT_TRUE(reserved && segment);
	EXPECT_EQ(reserved->wire_base(), slice.wallPhyBase);
	EXPECT_LE(reserved->wire_base() + reserved->bytes().size(), 0x2a00000u + (16u << 20));

	// Reserved memory is named by its absolute address, 0x100 past the base; a segment keeps its
	// base in phyAddr and puts the offset in pool_idx.
	EXPECT_EQ(reserved->frame_record(0x100, 64).phyAddr, slice.wallPhyBase + 0x100);
	EXPECT_EQ(segment->frame_record(0x100, 64).pool_idx, 0x100);
	EXPECT_EQ(segment->frame_record(0x100, 64).phyAddr, segment->wire_base());
	EXPECT_EQ(reserved->audio_record(0x80, 640).len, 640);
	// In a segment the length shares its field with the first argument: 3 << 12 is 0x3000 and 640
	// is 0x280, together 0x3280.
	EXPECT_EQ(segment->audio_record(3, 640).len, 0x3280);
	EXPECT_EQ(segment->stream_record(4096).ringSize, 4096u);

	// Bytes written through the slice are the simulated physical memory's.
	reserved->bytes()[0x10] = 0xa5;
	unsigned char byte = 0;
	ASSERT_TRUE(plat::sim::phys_read(slice.wallPhyBase + 0x10, &byte, 1));
	EXPECT_EQ(byte, 0xa5);
}

TEST_F(MediasimTest, FaultsSpoilOneReplyEach)
{
	using Fault = mediasim::ReplyFault;
	start({.wall = SYNC_WALL_NONE});
	// A fault is used up by the reply it spoils, so the order of the requests below matters: type
	// 1 is cut to 4 bytes, type 3 gets the any-type patch, the next type 1 is dropped and the last
	// one is answered untouched.
	service_->faults().add(VOV_SYNC_MSG_SYS_CREATECHN, 1, Fault::sized(4));
	service_->faults().add(VOV_SYNC_MSG_SYS_CREATECHN, mediasim::FaultPlan::kAnyType,
	                       Fault{}.patch(16, int32_t{-1}));
	service_->faults().add(VOV_SYNC_MSG_SYS_CREATECHN, 1, Fault::dropped());

	send(0x01000001);
	auto cut = receive(0x41000001);
	ASSERT_TRUE(cut);
	EXPECT_EQ(cut->size(), 4u);
	EXPECT_EQ(create(3).chnAttrSize, -1);
	send(0x01000001);
	EXPECT_FALSE(receive(0x41000001));
	EXPECT_EQ(create(1).chnAttrSize, 0);

	std::vector<unsigned char> body = {1, 2};
	// apply() changes the body in place: growing to 4 pads {1, 2} with zeros, and the patch then
	// writes 9 at byte 3. It returns false for a reply that is not to be sent.
	EXPECT_TRUE(Fault::sized(4).apply(body));
	EXPECT_EQ(body, (std::vector<unsigned char>{1, 2, 0, 0}));
	EXPECT_TRUE(Fault{}.patch(3, uint8_t{9}).apply(body));
	EXPECT_EQ(body, (std::vector<unsigned char>{1, 2, 0, 9}));
	EXPECT_FALSE(Fault::dropped().apply(body));
}

// A delayed reply holds back every later one until it is released, so replies keep their order;
// a duplicated one arrives twice.
TEST_F(MediasimTest, DelayedRepliesKeepTheirOrderAndDuplicatedOnesComeTwice)
{
	using Fault = mediasim::ReplyFault;
	start({.wall = SYNC_WALL_NONE});
	service_->faults().add(VOV_SYNC_MSG_SYS_CREATECHN, 1, Fault::late());
	service_->faults().add(VOV_SYNC_MSG_SYS_CREATECHN, 3, Fault::duplicated());
	send(0x01000001);
	send(0x02000001);
	ASSERT_TRUE(service_->wait_delaying(10s));
	Message message{};
	// Type 0 takes the oldest message whatever its word, so finding none covers both replies, and
	// the loop below sees the order they were queued in.
	EXPECT_LT(msgrcv(to_client_, &message, sizeof message.body, 0, IPC_NOWAIT), 0);
	service_->release_delayed();
	ASSERT_TRUE(service_->wait_handled(sent_, 10s));
	for (long word : {0x41000001, 0x42000001}) {
		ASSERT_GE(msgrcv(to_client_, &message, sizeof message.body, 0, IPC_NOWAIT), 0);
		EXPECT_EQ(message.type, word);
	}

	send(0x03000001);
	EXPECT_TRUE(receive(0x43000001));
	EXPECT_TRUE(receive(0x43000001));
	EXPECT_FALSE(receive(0x43000001));
}

TEST_F(MediasimTest, HandlersAnswerTheirCodes)
{
	start();
	service_->set_handler(VOV_SYNC_MSG_ENC_GETBITRATE, [](mediasim::Service &service,
	                                                      const mediasim::Request &request) {
		std::vector<unsigned char> body(request.body.rbegin(), request.body.rend());
		service.reply(request, body);
	});
	send(0x01050004, {1, 2, 3, 4});
	auto reply = receive(0x41050004);
	ASSERT_TRUE(reply);
	EXPECT_EQ(*reply, (std::vector<unsigned char>{4, 3, 2, 1}));
	// Codes without a handler are journalled and not answered.
	send(0x01050001);
	EXPECT_FALSE(receive(0x41050001));
	EXPECT_EQ(service_->journal().size(), 2u);
}

TEST_F(MediasimTest, LateStartAndStopLeaveNothingBehind)
{
	// start() returns during the delay, with the key file written but no queue made. The fixture's
	// start() would wait past that state, so the steps are done by hand.
	service_ = std::make_unique<mediasim::Service>(mediasim::Config{.start_delay = 300ms});
	ASSERT_TRUE(service_->start());
	EXPECT_TRUE(root_->read_file("/etc/init.d/rcS").size() > 0);
	EXPECT_FALSE(service_->wait_serving(100ms));
	EXPECT_TRUE(sync_test::sysv_objects("msg").empty());
	EXPECT_TRUE(service_->wait_serving(5s));
	std::string key_file = root_->host_path("/etc/init.d/rcS");
	to_service_ = msgget(ftok(key_file.c_str(), 60), 0);
	to_client_ = msgget(ftok(key_file.c_str(), 61), 0);
	create(1);
	create(4);
	// The two queues serve both channels; each channel adds a semaphore set and, with the default
	// wall, a segment.
	EXPECT_EQ(sync_test::sysv_objects("msg").size(), 2u);
	EXPECT_EQ(sync_test::sysv_objects("sem").size(), 2u);
	EXPECT_EQ(sync_test::sysv_objects("shm").size(), 2u);
	service_->stop();
	EXPECT_TRUE(sync_test::sysv_objects("msg").empty());
	EXPECT_TRUE(sync_test::sysv_objects("sem").empty());
	EXPECT_TRUE(sync_test::sysv_objects("shm").empty());
	service_->stop();
}

TEST_F(MediasimTest, StopDuringTheDelayCreatesNothing)
{
	service_ = std::make_unique<mediasim::Service>(mediasim::Config{.start_delay = 10s});
	ASSERT_TRUE(service_->start());
	// Less than 5 s against a delay of 10 s means that stop() cut the delay short instead of
	// waiting it out.
	auto elapsed = sync_test::seconds_of([&] { service_->stop(); });
	EXPECT_LT(elapsed, 5.0);
	EXPECT_FALSE(service_->wait_serving(0ms));
	EXPECT_TRUE(sync_test::sysv_objects("msg").empty());
}

} // namespace

namespace {

TEST(MediasimStreamUnits, AnnexBSplitsAtStartCodesAnythingElseIsOneUnit)
{
	using Bytes = std::vector<unsigned char>;
	// clang-format off
	struct Case {
		const char *what;
		Bytes file;
		// Units keep their start codes, so joined they give the file back. A file that does not
		// begin with a start code stays whole, even with 0 0 1 inside it as in the JPEG row.
		std::vector<Bytes> units;
	} cases[] = {
	        {"three NAL units, long and short start codes",
	         {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 1, 0x68, 3, 0, 0, 0, 1, 0x65, 4, 5},
	         {{0, 0, 0, 1, 0x67, 1, 2}, {0, 0, 1, 0x68, 3}, {0, 0, 0, 1, 0x65, 4, 5}}},
	        {"one NAL unit", {0, 0, 1, 0x41, 9}, {{0, 0, 1, 0x41, 9}}},
	        {"a JPEG picture", {0xff, 0xd8, 0, 0, 1, 0xff, 0xd9}, {{0xff, 0xd8, 0, 0, 1, 0xff, 0xd9}}},
	        {"nothing", {}, {}},
	};
	// clang-format on
	for (const auto &c : cases)
		EXPECT_EQ(mediasim::split_units(c.file), c.units) << c.what;
}

TEST(MediasimRawVideo, TakesWholeNv12FramesOnly)
{
	// An NV12 frame takes width * height * 3 / 2 bytes, 24 for 4 x 4. The odd sizes come with the
	// 18 bytes this gives for them, so that oddness alone is at fault.
	const struct {
		const char *name;
		int32_t width, height;
		size_t bytes;
	} refused[] = {
	        {"no width", 0, 4, 24},
	        {"negative height", 4, -4, 24},
	        {"odd width", 3, 4, 18},
	        {"odd height", 4, 3, 18},
	        {"no frame", 4, 4, 0},
	        {"part of a frame at the end", 4, 4, 24 + 5},
	        // 65536 x 65536 x 1.5 does not fit a record's size.
	        {"frame beyond 32 bits", 65536, 65536, 24},
	};
	for (const auto &row : refused)
		EXPECT_FALSE(mediasim::RawVideo::from_bytes(row.width, row.height,
		                                            std::vector<unsigned char>(row.bytes)))
		        << row.name;
	EXPECT_FALSE(mediasim::RawVideo::load(4, 4, "/nonexistent"));
}

TEST(MediasimRawVideo, RecordsTakeTheFramesInOrderAndLoop)
{
	std::vector<unsigned char> bytes;
	for (unsigned char n = 0; n < 3; n++)
		bytes.insert(bytes.end(), 24, n);
	auto video = mediasim::RawVideo::from_bytes(4, 4, bytes);
	ASSERT_TRUE(video);
	EXPECT_EQ(video->frames(), 3u);
	EXPECT_EQ(video->frame_bytes(), 24u);
	// Sequence numbers start at 1: 1, 2 and 3 give frames 0, 1 and 2, and both 4 and 7 give frame
	// 0 again.
	for (uint64_t seq = 1; seq <= 7; seq++) {
		auto frame = video->frame_of(seq);
		ASSERT_EQ(frame.size(), 24u);
		EXPECT_EQ(frame.front(), (seq - 1) % 3) << seq;
		EXPECT_EQ(frame.back(), (seq - 1) % 3) << seq;
	}
}

} // namespace
