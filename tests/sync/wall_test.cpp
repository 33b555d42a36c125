// The shared-memory walls: records that mediasim hands out translate to bytes it wrote, and
// records that do not lie inside their memory fail.
#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <numeric>
#include <sys/shm.h>

#include "platform/device.h"
#include "platform/sim/phys_memory.h"
#include "platform/sim/phys_memory_view.h"
#include "src/sync/sync_wall.h"
#include "tests/support/capture.h"
#include "tests/sync/sync_fixture.h"
#include "vov_sync.h"

namespace {

using sync_test::SyncTest;
using zercam::test::printed_by;

// Bytes that differ from offset to offset, so a translation that is off by any amount shows.
void fill_pattern(std::span<unsigned char> bytes, uint32_t offset, size_t count)
{
	// 7 is odd, so 256 neighbouring offsets get 256 different values before the pattern repeats.
	// Offset 0x40 gets 64 * 7 + 3 = 451, stored as 195; offset 0x41 gets 202.
	for (size_t i = 0; i < count; i++)
		bytes[offset + i] = static_cast<unsigned char>((offset + i) * 7 + 3);
}

// ADDRESS is where the byte of OFFSET should be, so the expected value is computed from OFFSET + i
// while the read starts at index 0.
bool matches_pattern(const void *address, uint32_t offset, size_t count)
{
	auto *bytes = static_cast<const unsigned char *>(address);
	for (size_t i = 0; i < count; i++)
		if (bytes[i] != static_cast<unsigned char>((offset + i) * 7 + 3))
			return false;
	return true;
}

// The count includes the entries "." and ".." and the descriptor opendir itself holds, so it is
// only good for comparing with another count taken the same way.
size_t open_descriptors()
{
	size_t count = 0;
	DIR *dir = opendir("/proc/self/fd");
	while (readdir(dir))
		count++;
	closedir(dir);
	return count;
}

// Serves as both channel type and channel index, since the cases create each channel through the
// index of its type.
constexpr int kFrames = 4;
// Base and size must agree with the rmem=16M@0x2a00000 that the cases write to /proc/cmdline: the
// window runs from 0x2a00000 up to, not including, 0x3a00000.
constexpr uint32_t kRmemBase = 0x2a00000;
constexpr uint32_t kRmemSize = 16u << 20;

// Puts a simulated reserved window behind /dev/rmem for every case, whichever wall the case uses.
// A case on the reserved wall must also write /proc/cmdline before it creates the channel, because
// the client takes the window's place and size from there.
class SyncWallTest : public SyncTest {
protected:
	void SetUp() override
	{
		SyncTest::SetUp();
		rmem_ = plat::sim::PhysMemoryView::reserved_window();
		plat::register_device("/dev/rmem", rmem_);
	}
	void TearDown() override
	{
		// The base destroys the client first, so the device is still registered while the client
		// lets go of its mapping.
		SyncTest::TearDown();
		plat::unregister_device("/dev/rmem");
	}

	// Starts mediasim serving channel type 4 on WALL and creates the client with that channel.
	std::shared_ptr<mediasim::ChannelMemory> frames_on_wall(int wall,
	                                                        size_t segment_size = 2u << 20)
	{
		// The wall has to be set before the channel exists: the service makes a channel's memory
		// when the channel is created, and only then is there something for memory() to return.
		start_service({.wall = wall, .segment_size = segment_size});
		create_client_and_channel(kFrames);
		return service_->memory(kFrames);
	}

	std::shared_ptr<plat::sim::PhysMemoryView> rmem_;
};

TEST_F(SyncWallTest, ReservedMemoryRecordsReadWhatTheServiceWrote)
{
	root_->write_file("/proc/cmdline", "console=ttyS1 rmem=16M@0x2a00000 init=/linuxrc\n");
	auto memory = frames_on_wall(SYNC_WALL_RMEM);
	ASSERT_TRUE(memory);
	// On this wall the wire address is a physical address inside the window; on the shared-memory
	// wall the same call gives a segment id.
	EXPECT_GE(memory->wire_base(), kRmemBase);
	fill_pattern(memory->bytes(), 0x1000, 4096);

	FrameInfo frame = memory->frame_record(0x1000, 4096);
	ASSERT_EQ(VOV_Sync_Client_WorkInWall_FsFrame(kFrames, &frame), 0);
	EXPECT_TRUE(matches_pattern(frame.virAddr, 0x1000, 4096));
	EXPECT_EQ(VOV_Sync_Client_WorkOutWall_FsFrame(kFrames, &frame), 0);

	// 0x1200 to 0x1480 lies inside the 4096 bytes filled from 0x1000, so no further fill is
	// needed.
	VOVAudioPcmFrame audio = memory->audio_record(0x1200, 640);
	ASSERT_EQ(VOV_Sync_Client_WorkInWall_AudioFrame(kFrames, &audio), 0);
	EXPECT_EQ(audio.len, 640);
	EXPECT_TRUE(matches_pattern(audio.virAddr, 0x1200, 640));

	fill_pattern(memory->bytes(), 0, 0x1000);
	// A stream record takes only a length and starts at offset 0, hence the fill of the first
	// 0x1000 bytes.
	SyncEncStream stream = memory->stream_record(0x1000);
	ASSERT_EQ(VOV_Sync_Client_WorkInWall_EncStream(kFrames, &stream), 0);
	EXPECT_TRUE(matches_pattern(stream.virAddr, 0, 0x1000));

	// The same physical bytes, reached the simulated hardware's way.
	unsigned char byte = 0;
	ASSERT_TRUE(plat::sim::phys_read(memory->wire_base() + 0x1000, &byte, 1));
	// The frame was given back above, yet its virAddr is still read: on this wall giving back
	// leaves the pointer set and the window mapped.
	EXPECT_EQ(byte, *static_cast<unsigned char *>(frame.virAddr));
}

TEST_F(SyncWallTest, ReservedMemoryRecordsOutsideTheWindowFail)
{
	root_->write_file("/proc/cmdline", "rmem=16M@0x2a00000\n");
	auto memory = frames_on_wall(SYNC_WALL_RMEM);
	ASSERT_TRUE(memory);
	// Each row breaks one bound of the window. The last one ends at 0xfffff000 + 0x2000 =
	// 0x100001000, which wraps to 0x1000 in 32 bits and would look as if it ended below the
	// window's end.
	struct Case {
		const char *what;
		uint32_t phyAddr;
		int32_t size;
	} cases[] = {
	        {"below the window", kRmemBase - 0x1000, 0x100},
	        {"straddling its start", kRmemBase - 0x10, 0x100},
	        {"straddling its end", kRmemBase + kRmemSize - 0x10, 0x100},
	        {"beyond its end", kRmemBase + kRmemSize, 1},
	        {"larger than the window", kRmemBase, static_cast<int32_t>(kRmemSize + 1)},
	        {"negative size", kRmemBase, -1},
	        {"near the top of the address space", 0xfffff000, 0x2000},
	};
	for (const auto &c : cases) {
		// Starts from a valid record, so that the replaced address and size are the only reason
		// for the refusal.
		FrameInfo frame = memory->frame_record(0, 1);
		frame.phyAddr = c.phyAddr;
		frame.size = c.size;
		EXPECT_EQ(VOV_Sync_Client_WorkInWall_FsFrame(kFrames, &frame), -1) << c.what;
	}
	// The last 16 bytes, 0x39ffff0 to 0x3a00000, end exactly at the window's end and must be
	// accepted: the bound is exclusive.
	FrameInfo last = memory->frame_record(0, 0x10);
	last.phyAddr = kRmemBase + kRmemSize - 0x10;
	EXPECT_EQ(VOV_Sync_Client_WorkInWall_FsFrame(kFrames, &last), 0);
}

TEST_F(SyncWallTest, ReservedMemoryIsMappedPerClientAndItsDescriptorsClosed)
{
	root_->write_file("/proc/cmdline", "rmem=16M@0x2a00000\n");
	start_service({.wall = SYNC_WALL_RMEM});
	// Taken in the first round only and compared after both, so a descriptor left behind by either
	// round shows.
	size_t descriptors = 0;
	for (int round = 0; round < 2; round++) {
		ASSERT_EQ(VOV_Sync_Client_Create(), 0);
		// Counted once the log device is open.
		if (round == 0)
			descriptors = open_descriptors();
		ASSERT_EQ(VOV_Sync_Client_ChannelCreate(kFrames, kFrames, nullptr, nullptr), 0);
		auto memory = service_->memory(kFrames);
		fill_pattern(memory->bytes(), 0x40, 64);
		FrameInfo frame = memory->frame_record(0x40, 64);
		ASSERT_EQ(VOV_Sync_Client_WorkInWall_FsFrame(kFrames, &frame), 0);
		EXPECT_TRUE(matches_pattern(frame.virAddr, 0x40, 64));
		ASSERT_EQ(VOV_Sync_Client_ChannelDestroy(kFrames), 0);
		ASSERT_EQ(VOV_Sync_Client_Destory(), 0);
		EXPECT_EQ(open_descriptors(), descriptors);
	}
	// The simulated device logs its calls. Two clients must give two mappings: one would mean the
	// second client used the first one's, more would mean a client mapped the window repeatedly.
	size_t maps = 0;
	for (const auto &event : rmem_->log().texts())
		maps += event.rfind("mmap ", 0) == 0;
	EXPECT_EQ(maps, 2u);
}

TEST_F(SyncWallTest, ReservedMemoryChannelNeedsTheWindow)
{
	// clang-format off
	struct Case {
		// A null cmdline leaves the file unwritten, so that row has to come first: once a row has
		// written the file, it stays for the rows after it. The out-of-range rows hold values that
		// look harmless when cut to 32 bits: 5G becomes 1G, and base 0x100000000 becomes 0. The
		// last row fits in each value but not in the sum, 0xfff00000 + 0x1000000 = 0x100f00000.
		const char *what;
		const char *cmdline;
		const char *line;
	} cases[] = {
	        {"no command line",            nullptr,                   "VOV_Sync_Client_Rmem_Mmap open file (/proc/cmdline) error\n"},
	        {"no rmem entry",              "console=ttyS1 mem=64M\n", "VOV_Sync_Client_Rmem_Mmap fread (/proc/cmdline) error\n"},
	        {"rmem without its value",     "console=ttyS1 rmem\n",    "VOV_Sync_Client_Rmem_Mmap fread (/proc/cmdline) error\n"},
	        {"size of 4 GiB",              "rmem=4G\n",               "VOV_Sync_Client_Rmem_Mmap rmem window out of range\n"},
	        {"size beyond 32 bits",        "rmem=5G\n",               "VOV_Sync_Client_Rmem_Mmap rmem window out of range\n"},
	        {"base beyond 32 bits",        "rmem=16M@0x100000000\n",  "VOV_Sync_Client_Rmem_Mmap rmem window out of range\n"},
	        {"window ending beyond 4 GiB", "rmem=16M@0xfff00000\n",   "VOV_Sync_Client_Rmem_Mmap rmem window out of range\n"},
	};
	// clang-format on
	start_service({.wall = SYNC_WALL_RMEM});
	ASSERT_EQ(VOV_Sync_Client_Create(), 0);
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		if (c.cmdline)
			root_->write_file("/proc/cmdline", c.cmdline);
		EXPECT_EQ(VOV_Sync_Client_ChannelCreate(kFrames, kFrames, nullptr, nullptr), -1);
		EXPECT_TRUE(logged_line(c.line));
		// The mapping call fails by itself too, not just as a step of the channel creation.
		EXPECT_EQ(VOV_Sync_Client_Rmem_Mmap(), -1);
	}
	// With a valid command line the window is found, which leaves opening the device as the step
	// that fails.
	plat::unregister_device("/dev/rmem");
	root_->write_file("/proc/cmdline", "rmem=16M@0x2a00000\n");
	EXPECT_EQ(VOV_Sync_Client_ChannelCreate(kFrames, kFrames, nullptr, nullptr), -1);
	EXPECT_TRUE(logged_line("open /dev/rmem failed\n"));
}

TEST_F(SyncWallTest, SharedMemoryRecordsReadWhatTheServiceWrote)
{
	auto memory = frames_on_wall(SYNC_WALL_SHM);
	ASSERT_TRUE(memory);
	fill_pattern(memory->bytes(), 0x3000, 0x2000);

	FrameInfo frame = memory->frame_record(0x3000, 0x2000);
	// On this wall a frame's pool_idx is its offset in the segment, while phyAddr names the
	// segment.
	EXPECT_EQ(frame.pool_idx, 0x3000);
	ASSERT_EQ(VOV_Sync_Client_WorkInWall_FsFrame(kFrames, &frame), 0);
	EXPECT_TRUE(matches_pattern(frame.virAddr, 0x3000, 0x2000));
	EXPECT_EQ(VOV_Sync_Client_WorkOutWall_FsFrame(kFrames, &frame), 0);

	// The length word 0x00003280: 640 bytes at offset 3.
	fill_pattern(memory->bytes(), 3, 640);
	VOVAudioPcmFrame audio = memory->audio_record(3, 640);
	// The low 12 bits hold the length and the bits above them the offset: 3 << 12 is 0x3000, and
	// 640 is 0x280.
	EXPECT_EQ(audio.len, 0x3280);
	ASSERT_EQ(VOV_Sync_Client_WorkInWall_AudioFrame(kFrames, &audio), 0);
	// Translation rewrites the record in place: len loses its offset and phyAddr is cleared. The
	// record no longer has its wire form, so another translation needs a fresh one.
	EXPECT_EQ(audio.len, 640);
	EXPECT_EQ(audio.phyAddr, 0u);
	EXPECT_TRUE(matches_pattern(audio.virAddr, 3, 640));
	EXPECT_EQ(VOV_Sync_Client_WorkOutWall_AudioFrame(kFrames, &audio), 0);
	EXPECT_EQ(audio.virAddr, nullptr);

	SyncEncStream stream = memory->stream_record(0x1000);
	fill_pattern(memory->bytes(), 0, 0x1000);
	ASSERT_EQ(VOV_Sync_Client_WorkInWall_EncStream(kFrames, &stream), 0);
	EXPECT_TRUE(matches_pattern(stream.virAddr, 0, 0x1000));
	// Frame, audio and stream lie in one segment, which is attached once and shared by all three
	// translations.
	EXPECT_EQ(sync_shm::cached_segments(), 1);
}

TEST_F(SyncWallTest, SharedMemoryRecordsOutsideTheirSegmentFail)
{
	// Small enough for an audio offset (20 bits) to reach the end.
	auto memory = frames_on_wall(SYNC_WALL_SHM, 512 * 1024);
	ASSERT_TRUE(memory);
	const auto size = static_cast<uint32_t>(memory->bytes().size());

	// Start and end need checks of their own: offset -16 with size 0x100 ends at 0xf0, inside the
	// segment, though it starts before it.
	struct FrameCase {
		const char *what;
		int32_t offset;
		int32_t size;
	} frames[] = {
	        {"ends past the segment", static_cast<int32_t>(size - 0x100), 0x200},
	        {"starts past the segment", static_cast<int32_t>(size), 1},
	        {"negative offset", -16, 0x100},
	        {"negative size", 0, -5},
	};
	for (const auto &c : frames) {
		FrameInfo frame = memory->frame_record(0, 1);
		frame.pool_idx = c.offset;
		frame.size = c.size;
		EXPECT_EQ(VOV_Sync_Client_WorkInWall_FsFrame(kFrames, &frame), -1) << c.what;
	}
	VOVAudioPcmFrame audio = memory->audio_record(size - 0x100, 0x200);
	EXPECT_EQ(VOV_Sync_Client_WorkInWall_AudioFrame(kFrames, &audio), -1);
	// A refused record keeps its packed length word. With a memory of 0x80000 bytes that is
	// 0x7ff00 << 12 | 0x200 = 0x7ff00200.
	EXPECT_EQ(audio.len, static_cast<int32_t>((size - 0x100) << 12 | 0x200));
	// The stream starts at offset 0, so one byte more than the memory holds is enough to fail.
	SyncEncStream stream = memory->stream_record(size + 1);
	EXPECT_EQ(VOV_Sync_Client_WorkInWall_EncStream(kFrames, &stream), -1);

	// The last 0x100 bytes end exactly at the segment's end and are accepted.
	FrameInfo exact = memory->frame_record(size - 0x100, 0x100);
	EXPECT_EQ(VOV_Sync_Client_WorkInWall_FsFrame(kFrames, &exact), 0);
}

TEST_F(SyncWallTest, UnknownSegmentFailsAndAStreamReportsIt)
{
	auto memory = frames_on_wall(SYNC_WALL_SHM);
	SyncEncStream stream = memory->stream_record(0x100);
	// An id that no segment is expected to have; it is the 2147483632 at the end of the printed
	// line.
	stream.phyAddr = 0x7ffffff0;
	EXPECT_EQ(printed_by([&] {
		          EXPECT_EQ(VOV_Sync_Client_WorkInWall_EncStream(kFrames, &stream), -1);
	          }),
	          "error ddr VOV_Sync_Client_Shm_WorkInWall_EncStream, 109, 0, 2147483632\n");
	FrameInfo frame = memory->frame_record(0, 16);
	frame.phyAddr = 0x7ffffff0;
	EXPECT_EQ(VOV_Sync_Client_WorkInWall_FsFrame(kFrames, &frame), -1);
	// A failed attach leaves no entry, and neither does creating a channel: a segment enters the
	// cache when a record is first translated.
	EXPECT_EQ(sync_shm::cached_segments(), 0);
}

// The service makes a fresh segment for every channel it creates; segments of destroyed channels
// leave the cache, so it never runs out.
TEST_F(SyncWallTest, FortyChannelLifetimesWithFreshSegmentsKeepTranslating)
{
	start_service({.wall = SYNC_WALL_SHM, .segment_size = 64 * 1024});
	ASSERT_EQ(VOV_Sync_Client_Create(), 0);
	// Channel 6 stays open through all the cycles, to show that dropping the other channel's
	// segments does not take its segment along.
	ASSERT_EQ(VOV_Sync_Client_ChannelCreate(6, 6, nullptr, nullptr), 0);
	auto audio_memory = service_->memory(6);
	fill_pattern(audio_memory->bytes(), 0x800, 320);
	for (int cycle = 0; cycle < 40; cycle++) {
		SCOPED_TRACE(cycle);
		ASSERT_EQ(VOV_Sync_Client_ChannelCreate(kFrames, kFrames, nullptr, nullptr), 0);
		// Asked for again in each cycle, because the new channel has a new segment and the
		// previous memory is no longer the one its records refer to.
		auto memory = service_->memory(kFrames);
		fill_pattern(memory->bytes(), 0x100, 256);
		FrameInfo frame = memory->frame_record(0x100, 256);
		ASSERT_EQ(VOV_Sync_Client_WorkInWall_FsFrame(kFrames, &frame), 0);
		EXPECT_TRUE(matches_pattern(frame.virAddr, 0x100, 256));
		// A fresh record each time, since translating one overwrites its packed length.
		VOVAudioPcmFrame audio = audio_memory->audio_record(0x800, 320);
		ASSERT_EQ(VOV_Sync_Client_WorkInWall_AudioFrame(6, &audio), 0);
		ASSERT_EQ(VOV_Sync_Client_ChannelDestroy(kFrames), 0);
	}
	// The audio channel, still open, kept its segment all along.
	EXPECT_EQ(sync_shm::cached_segments(), 1);
	VOVAudioPcmFrame audio = audio_memory->audio_record(0x800, 320);
	ASSERT_EQ(VOV_Sync_Client_WorkInWall_AudioFrame(6, &audio), 0);
	EXPECT_TRUE(matches_pattern(audio.virAddr, 0x800, 320));
	ASSERT_EQ(VOV_Sync_Client_ChannelDestroy(6), 0);
	EXPECT_EQ(sync_shm::cached_segments(), 0);
}

TEST_F(SyncWallTest, DestroyingTheClientLetsGoOfWhatItsOpenChannelsHold)
{
	root_->write_file("/proc/cmdline", "rmem=16M@0x2a00000\n");
	start_service({.wall = SYNC_WALL_SHM});
	// Channel 2 gets the reserved wall while the others keep shared memory, so a single client
	// holds both a mapped window and an attached segment when it is destroyed.
	service_->set_wall(2, SYNC_WALL_RMEM);
	ASSERT_EQ(VOV_Sync_Client_Create(), 0);
	size_t descriptors = open_descriptors();
	for (int type : {2, kFrames}) {
		ASSERT_EQ(VOV_Sync_Client_ChannelCreate(type, type, nullptr, nullptr), 0);
		FrameInfo frame =
		        service_->memory(static_cast<unsigned>(type))->frame_record(0, 64);
		ASSERT_EQ(VOV_Sync_Client_WorkInWall_FsFrame(type, &frame), 0);
	}
	int segment = static_cast<int>(service_->memory(kFrames)->wire_base());
	// The kernel's own count for the segment, independent of what the client's cache claims; 0
	// also stands for a segment that is gone.
	auto attachments = [segment] {
		struct shmid_ds info {};
		return shmctl(segment, IPC_STAT, &info) == 0 ? info.shm_nattch : 0;
	};
	// One attachment is the service's, which runs in this process, and one is the client's.
	// Destroying the client, with both channels still open, must remove only its own.
	EXPECT_EQ(attachments(), 2u);
	ASSERT_EQ(VOV_Sync_Client_Destory(), 0);
	EXPECT_EQ(open_descriptors(), descriptors);
	EXPECT_EQ(attachments(), 1u);
	EXPECT_EQ(sync_shm::cached_segments(), 0);
}

TEST_F(SyncWallTest, WallEntryPointsByTheirNames)
{
	root_->write_file("/proc/cmdline", "rmem=16M@0x2a00000\n");
	auto memory = frames_on_wall(SYNC_WALL_SHM);
	ASSERT_TRUE(memory);

	int fd = -1;
	uint32_t phy = 0;
	uintptr_t vir = 0;
	// Maps the window directly, apart from the channel, which is on shared memory. The base handed
	// back is the address asked for, 0x1000 into the window.
	ASSERT_EQ(VOV_Sync_Client_CacheInit(&fd, &phy, &vir, SYNC_WALL_RMEM, 0, kRmemBase + 0x1000),
	          0);
	EXPECT_GE(fd, 0);
	EXPECT_EQ(phy, kRmemBase + 0x1000);
	// A channel filled in by hand, with only the fields set that tie physical to virtual
	// addresses. The frame at 0x2a01040 is 0x40 past cachePhyBase 0x2a01000, so it must land 0x40
	// past cacheVirBase.
	SyncClientChn chn{};
	chn.wallType = SYNC_WALL_RMEM;
	chn.cacheFd = fd;
	chn.cachePhyBase = phy;
	chn.cacheVirBase = vir;
	FrameInfo frame{};
	frame.size = 64;
	frame.phyAddr = kRmemBase + 0x1040;
	ASSERT_EQ(VOV_Sync_Client_Rmem_WorkInWall_FsFrame(&chn, &frame), 0);
	EXPECT_EQ(reinterpret_cast<uintptr_t>(frame.virAddr), vir + 0x40);
	EXPECT_EQ(VOV_Sync_Client_CacheExit(fd, phy, vir, SYNC_WALL_RMEM, 0), 0);
	// F_GETFD fails on a closed descriptor, so -1 shows that the exit closed it.
	EXPECT_EQ(fcntl(fd, F_GETFD), -1);
	// No wall is a valid choice and succeeds, while wall number 7 is refused by both the init and
	// the exit.
	EXPECT_EQ(VOV_Sync_Client_CacheInit(&fd, &phy, &vir, SYNC_WALL_NONE, 0, 0), 0);
	EXPECT_EQ(VOV_Sync_Client_CacheInit(&fd, &phy, &vir, 7, 0, 0), -1);
	EXPECT_EQ(VOV_Sync_Client_CacheExit(-1, 0, 0, 7, 0), -1);

	// An attachment of no channel outlives the channels' exits and goes with the client.
	int id = static_cast<int>(memory->wire_base());
	void *direct = VOV_Sync_Client_Shm_Phy_To_Vir(&id);
	ASSERT_NE(direct, nullptr);
	// Attaching an id that is already cached returns the existing address. The frame translated
	// through the channel below lands in that same attachment.
	EXPECT_EQ(shm_cache_attach(id), direct);
	FrameInfo record = memory->frame_record(0x100, 64);
	ASSERT_EQ(VOV_Sync_Client_WorkInWall_FsFrame(kFrames, &record), 0);
	EXPECT_EQ(record.virAddr, static_cast<unsigned char *>(direct) + 0x100);
	ASSERT_EQ(VOV_Sync_Client_ChannelDestroy(kFrames), 0);
	EXPECT_EQ(sync_shm::cached_segments(), 1);

	// Marked for removal, every cached segment stays attached.
	int other = shmget(IPC_PRIVATE, 4096, 0600 | IPC_CREAT);
	ASSERT_GE(other, 0);
	ASSERT_NE(shm_cache_attach(other), nullptr);
	// Marking a segment for removal does not detach it: the kernel sets SHM_DEST and keeps the
	// memory until the last attachment goes.
	shm_cache_release_all();
	struct shmid_ds info {};
	ASSERT_EQ(shmctl(other, IPC_STAT, &info), 0);
	EXPECT_TRUE(info.shm_perm.mode & SHM_DEST);
	EXPECT_EQ(info.shm_nattch, 1u);
	EXPECT_EQ(sync_shm::cached_segments(), 2);
	ASSERT_EQ(VOV_Sync_Client_Destory(), 0);
	EXPECT_EQ(sync_shm::cached_segments(), 0);
	// The client held the only attachment of this segment, so its destruction was the last detach
	// and the kernel has freed the id.
	EXPECT_NE(shmctl(other, IPC_STAT, &info), 0);
}

TEST_F(SyncWallTest, InvalidRecordsAndChannelsWithoutAWallFail)
{
	start_service({.wall = SYNC_WALL_NONE});
	create_client_and_channel(kFrames);
	EXPECT_FALSE(service_->memory(kFrames));
	FrameInfo frame{};
	// A size that would be acceptable, so that the missing wall is what makes the calls fail.
	frame.size = 16;
	EXPECT_EQ(VOV_Sync_Client_WorkInWall_FsFrame(kFrames, &frame), -1);
	EXPECT_EQ(VOV_Sync_Client_WorkOutWall_FsFrame(kFrames, &frame), -1);
	frame.size = 0;
	EXPECT_EQ(VOV_Sync_Client_WorkInWall_FsFrame(kFrames, &frame), -1);
	SyncEncStream stream{};
	VOVAudioPcmFrame audio{};
	EXPECT_EQ(VOV_Sync_Client_WorkInWall_EncStream(kFrames, &stream), -1);
	EXPECT_EQ(VOV_Sync_Client_WorkInWall_AudioFrame(kFrames, &audio), -1);
	EXPECT_EQ(VOV_Sync_Client_WorkInWall_FsFrame(kFrames, nullptr), -1);
	EXPECT_EQ(VOV_Sync_Client_WorkInWall_FsFrame(3, &frame), -1);
	EXPECT_EQ(VOV_Sync_Client_WorkInWall_FsFrame(9, &frame), -1);
}

TEST_F(SyncWallTest, ZeroSizeFrameFailsOnEveryWall)
{
	root_->write_file("/proc/cmdline", "rmem=16M@0x2a00000\n");
	start_service({.wall = SYNC_WALL_SHM});
	service_->set_wall(2, SYNC_WALL_RMEM);
	ASSERT_EQ(VOV_Sync_Client_Create(), 0);
	// Type 2 is on the reserved wall and type 3 on shared memory.
	for (int type : {2, 3}) {
		ASSERT_EQ(VOV_Sync_Client_ChannelCreate(type, type, nullptr, nullptr), 0);
		FrameInfo frame = service_->memory(static_cast<unsigned>(type))->frame_record(0, 0);
		EXPECT_EQ(VOV_Sync_Client_WorkInWall_FsFrame(type, &frame), -1) << type;
		// The same record passes once its size is 1, so the zero size alone caused the refusal,
		// and the refused call left the record usable.
		frame.size = 1;
		EXPECT_EQ(VOV_Sync_Client_WorkInWall_FsFrame(type, &frame), 0) << type;
	}
}

} // namespace
