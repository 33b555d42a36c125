// The frame source's debug functions as the debug channel reaches them: the channel overview, the
// module-tree status, the command interpreter and the picture capture.
// The simulator's request names come before the kernel header's macros of the same names.
#include "tests/vov/framesource/fs_rig.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"
#include "src/vov/core/dsys/dsys.h"
#include "src/vov/core/dsys/dsys_text.h"
#include "src/vov/core/module/module.h"
#include "src/vov/framesource/framesource.h"
#include "src/vov/framesource/framesource_debug.h"
#include "src/vov/framesource/framesource_hooks.h"
#include "src/vov/framesource/framesource_tree.h"
#include "src/vov/ivs/ivs_base_move/base_move_debug.h"
#include "tests/support/capture.h"

namespace zercam::test {
namespace {

// Drives the debug entry points through one reusable request area. A test fills the area's words,
// `send` dispatches it by module and function number, and the answer is read back from the same
// area. Because one area carries both question and answer, the command words or the file name must
// be written again before each new command. The channel tests run on the rig with frames stepped
// by hand, while the drawing tests at the end build bare modules and print them into an area
// directly.
struct Request {
	std::unique_ptr<vov::DsysRequest> area = std::make_unique<vov::DsysRequest>();

	Request() { std::memset(area.get(), 0, sizeof(vov::DsysRequest)); }
	// Returns what the dispatcher returned, while the function's own result is left in
	// `area->ret`. `size` is the room the dispatcher is told about, header included, so a smaller
	// value tests cutting without a smaller allocation.
	int send(int mid, int fid, int size = vov::kDsysAreaSize, std::string *printed = nullptr)
	{
		area->mid = mid;
		area->fid = fid;
		int result = 0;
		// `printed_by` hands back the captured output, so the dispatch result has to leave the
		// lambda by reference.
		std::string out =
		        printed_by([&] { result = vov::func_dispatch(area.get(), size); });
		if (printed)
			*printed = out;
		return result;
	}
	// Reads up to the first zero byte, so it depends on the answer being terminated. The tests
	// compare `size` with the text length plus one for that terminator.
	std::string text() const { return std::string(reinterpret_cast<const char *>(area->data)); }
	// Lays out a command as the interpreter reads it: the command number in `value`, param1 in the
	// size word, param2 and param3 in the first eight data bytes. `words(100, 3, 2)` is thus
	// reported as scmd 100, param1 3, param2 2, param3 0. The answer later overwrites the size
	// word.
	void words(int32_t value, int32_t param1, int32_t param2, int32_t param3 = 0)
	{
		area->value = value;
		area->size = param1;
		std::memcpy(area->data, &param2, 4);
		std::memcpy(area->data + 4, &param3, 4);
	}
};

class FrameSourceDebugTest : public FrameSourceRig {};

TEST_F(FrameSourceDebugTest, ChannelOverviewListsEachChannelWithAGroup)
{
	start(0, nv12_attr());
	start(1, nv12_attr());
	// Channel 2 is created but not enabled, so it must be listed as OPEN rather than RUN. Its
	// pixel format, crop and scaler differ from the defaults so that the NOT-NV12 and EN branches
	// are printed too.
	FrameSourceChnAttr opened = nv12_attr();
	opened.crop = {1, 8, 4, 320, 180};
	opened.scaler = {1, 160, 90};
	opened.pixFmt = 1;
	ASSERT_EQ(VOV_FrameSource_CreateChn(2, &opened), 0);
	// One rate is set for the whole frame source, and all three channels show it, including the
	// one that is not running.
	framesource_set_fps(25, 1);
	Request request;
	ASSERT_EQ(request.send(1, 0), 0);
	const std::string run = "\t  INFO\t  640x  360\t     RUN \t25/ 1(fps) \t    NV12 \n"
	                        "\t  CROP\t     DIS\tleft(0)\ttop(0)\twidth(0)\theight(0)\n"
	                        "\tSCALER \t     DIS \twidth(0) \theight(0)\n";
	std::string expected =
	        "CHANNEL(0)\n" + run + "CHANNEL(1)\n" + run +
	        "CHANNEL(2)\n\t  INFO\t  640x  360\t    OPEN \t25/ 1(fps) \tNOT-NV12 \n"
	        "\t  CROP\t      EN\tleft(8)\ttop(4)\twidth(320)\theight(180)\n"
	        "\tSCALER \t      EN \twidth(160) \theight(90)\n";
	EXPECT_EQ(request.text(), expected);
	EXPECT_EQ(request.area->size, int32_t(expected.size() + 1));
	EXPECT_EQ(request.area->ret, 0);
	EXPECT_EQ(request.area->value, 0);
	EXPECT_TRUE(request.area->flags & vov::kDsysLastChunk);

	// An area too small for the answer gets as much as fits, terminated.
	Request small;
	// Forty bytes after the header leave room for 39 characters and the terminator, and the
	// reported size is then 40.
	int area = vov::kDsysHeaderSize + 40;
	ASSERT_EQ(small.send(1, 0, area), 0);
	EXPECT_EQ(small.text(), expected.substr(0, 39));
	EXPECT_EQ(small.area->size, 40);
}

TEST_F(FrameSourceDebugTest, TheTreeOfAChannelGivesCountsAndADrawing)
{
	start(0, nv12_attr());
	Consumer consumer(vov::DEVICE_ID_OSD, 1);
	consumer.bind(0, 0);
	step_and_wait(0);
	ASSERT_TRUE(consumer.wait_seen(1));
	// The consumer's worker counts the frame only after its handler returns: ask again until
	// the count is there (the deadline only guards against a hang).
	const std::string counted =
	        "\nc4-1                 update_cnt=1(sem_msg_cnt=16, sem_cnt=0)\n";
	Request request;
	std::string text;
	auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
	do {
		std::this_thread::yield();
		ASSERT_EQ(request.send(3, 2), 0);
		text = request.text();
	} while (text.find(counted) == std::string::npos &&
	         std::chrono::steady_clock::now() < deadline);
	// The match stops before the value of qframecnt, so the test does not depend on how many
	// buffers are queued at that moment.
	EXPECT_THAT(text, testing::StartsWith(
	                          "tree item: 2\nFramesource-0        update_cnt=1(qframecnt="));
	EXPECT_THAT(text, testing::HasSubstr(counted));
	EXPECT_THAT(text, testing::EndsWith("\n---Framesource-0-----c4-1\n"));
	EXPECT_EQ(request.area->size, int32_t(text.size() + 1));
}

TEST_F(FrameSourceDebugTest, TheSnapshotCommandWritesItsFramesAndOtherCommandsAnswer)
{
	start(0, nv12_attr());
	std::string path = host_path("/tmp/ispsnap-0.nv12");
	// A file left by an earlier run would spoil the size check below.
	std::remove(path.c_str());
	Request request;
	std::string printed;
	// Param1 selects the channel. The refusal has to show in three places: the returned value,
	// `ret` in the area, and the printed line.
	request.words(100, 3, 2);
	EXPECT_EQ(request.send(3, 3, vov::kDsysAreaSize, &printed), -1);
	EXPECT_EQ(request.area->ret, -1);
	EXPECT_THAT(printed, testing::StartsWith("scmd = 100 param1 = 3, param2 = 2, param3 = 0\n"
	                                         "err: param1 = 3\n"));

	request.words(100, 0, 2);
	ASSERT_EQ(request.send(3, 3), 0);
	EXPECT_EQ(request.area->ret, 0);
	// One step more than the two frames asked for: a file of exactly two packed pictures shows
	// that the capture stops by itself.
	for (int i = 0; i < 3; i++)
		step_and_wait(0);
	std::ifstream file(path, std::ios::binary);
	std::vector<uint8_t> written((std::istreambuf_iterator<char>(file)),
	                             std::istreambuf_iterator<char>());
	ASSERT_EQ(written.size(), 2 * kPacked);

	// A count below one withdraws a request: nothing more is written.
	std::remove(path.c_str());
	// No frame is stepped between the request for five and its withdrawal, so the file must not
	// exist afterwards, not even with one frame in it.
	request.words(100, 0, 5);
	ASSERT_EQ(request.send(3, 3), 0);
	request.words(100, 0, -1);
	ASSERT_EQ(request.send(3, 3), 0);
	step_and_wait(0);
	EXPECT_NE(access(path.c_str(), F_OK), 0);

	// A count without bound would fill /tmp with frames.
	for (int32_t count : {kIspSnapMaxFrames + 1, INT32_MAX}) {
		std::remove(path.c_str());
		request.words(100, 0, count);
		EXPECT_EQ(request.send(3, 3, vov::kDsysAreaSize, &printed), -1);
		EXPECT_EQ(request.area->ret, -1);
		EXPECT_THAT(printed,
		            testing::HasSubstr("err: param2 = " + std::to_string(count) +
		                               ", at most " + std::to_string(kIspSnapMaxFrames) +
		                               " frames\n"));
		step_and_wait(0);
		EXPECT_NE(access(path.c_str(), F_OK), 0);
	}
	// The limit itself is accepted. The request is withdrawn at once with a count of zero, before
	// any frame could be written.
	request.words(100, 0, kIspSnapMaxFrames);
	ASSERT_EQ(request.send(3, 3), 0);
	request.words(100, 0, 0);
	ASSERT_EQ(request.send(3, 3), 0);

	request.words(10000, 800, 1);
	ASSERT_EQ(request.send(3, 3), 0);
	EXPECT_EQ(g_base_move_debug.load(), 1);
	// The flag belongs to the process, not to the rig, so it is put back for the tests that
	// follow.
	g_base_move_debug = 0;
	request.words(10000, 100, 0);
	ASSERT_EQ(request.send(3, 3, vov::kDsysAreaSize, &printed), 0);
	// An unknown command still succeeds. `words` set the size word to 0, so the 1 read back was
	// written by the answer: an empty text and its terminator.
	request.words(7, 0, 0);
	ASSERT_EQ(request.send(3, 3), 0);
	EXPECT_EQ(request.area->size, 1);
}

// The picture capture's request: type in value, the name from the size word on.
void save_request(Request &request, int32_t type, const std::string &name)
{
	request.area->value = type;
	std::memset(&request.area->size, 0, 64);
	std::memcpy(&request.area->size, name.data(), name.size());
}

TEST_F(FrameSourceDebugTest, ThePictureCaptureRefusesBadNamesAndTypes)
{
	// The hook is a lambda without captures, so the counter must be static. It is reset on entry
	// because a static keeps its value if the test runs again in the same process.
	static int calls;
	calls = 0;
	vov::fs::set_snap_pic([](const char *, int) {
		calls++;
		return 0;
	});
	Request request;
	std::string printed;
	// 51 characters is one too many; the 50 used further down is the longest name accepted.
	save_request(request, 1, std::string(51, 'a'));
	EXPECT_EQ(request.send(3, 0, vov::kDsysAreaSize, &printed), -1);
	EXPECT_THAT(printed, testing::StartsWith("err: file name too long"));
	save_request(request, 9, "/tmp/pic");
	EXPECT_EQ(request.send(3, 0, vov::kDsysAreaSize, &printed), -1);
	EXPECT_THAT(printed, testing::HasSubstr("info: save pic file name : /tmp/pic type : 9\n"
	                                        "err: pic format error"));
	save_request(request, 6, std::string(50, 'b'));
	EXPECT_EQ(request.send(3, 0), 0);
	// One call in all: neither the long name nor the unknown type got as far as the capture.
	EXPECT_EQ(calls, 1);
	// The hook outlives this test, and later tests need the real capture.
	vov::fs::set_snap_pic(nullptr);
}

// A name that could lead out of /tmp is refused with a line before anything is captured; a plain
// one is written in /tmp, with or without the folder given.
TEST_F(FrameSourceDebugTest, ThePictureCaptureWritesOnlyAPlainNameInTmp)
{
	static std::vector<std::string> paths;
	paths.clear();
	vov::fs::set_snap_pic([](const char *path, int) {
		paths.emplace_back(path);
		return 0;
	});
	// The edges are "..pic", which only begins with dots and is a plain name; "/tmp/", which
	// leaves an empty name once the folder is taken off; and "/tmpx", which shares the letters of
	// the folder but is not inside it.
	struct NameRow {
		const char *name;
		const char *path; // null: refused
	} rows[] = {
	        {"pic.nv12", "/tmp/pic.nv12"},
	        {"/tmp/pic.nv12", "/tmp/pic.nv12"},
	        {"..pic", "/tmp/..pic"},
	        {"../x", nullptr},
	        {"/etc/x", nullptr},
	        {"/tmp/../etc/x", nullptr},
	        {"/tmp/a/b", nullptr},
	        {"a/b", nullptr},
	        {"", nullptr},
	        {"/tmp/", nullptr},
	        {"..", nullptr},
	        {"/tmp/.", nullptr},
	        {"/tmpx", nullptr},
	};
	Request request;
	for (const NameRow &row : rows) {
		SCOPED_TRACE(row.name);
		paths.clear();
		save_request(request, 1, row.name);
		std::string printed;
		EXPECT_EQ(request.send(3, 0, vov::kDsysAreaSize, &printed), row.path ? 0 : -1);
		if (row.path) {
			EXPECT_THAT(paths, testing::ElementsAre(row.path));
		} else {
			EXPECT_THAT(paths, testing::IsEmpty());
			EXPECT_THAT(
			        printed,
			        testing::HasSubstr(std::string("err: pic file name must be a name "
			                                       "in /tmp: ") +
			                           row.name + "\n"));
		}
	}
	vov::fs::set_snap_pic(nullptr);
}

// Another user can put a link or a FIFO in /tmp under the name asked for: the capture refuses to
// write through it, and what it leads to keeps its bytes. The FIFO is held open here for reading
// with room for a whole frame, so a capture writing into it would finish, not block.
TEST_F(FrameSourceDebugTest, ThePictureCaptureWritesThroughNoLinkPlantedInTmp)
{
	start(0, nv12_attr());
	const std::string target = host_path("/tmp/service-file");
	auto contents = [](const std::string &path) {
		std::ifstream in(path, std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(in), {});
	};
	// Declared outside the rows because one lambda opens it and another reads it, and it must stay
	// open while the capture runs.
	plat::UniqueFd fifo_reader;
	struct LinkRow {
		const char *name;
		std::function<bool(const std::string &at)> plant;
		// What the capture must have left alone.
		std::function<std::string()> untouched;
	} rows[] = {
	        {"symlink.nv12",
	         [&](const std::string &at) { return symlink(target.c_str(), at.c_str()) == 0; },
	         [&] { return contents(target); }},
	        {"hardlink.nv12",
	         [&](const std::string &at) { return link(target.c_str(), at.c_str()) == 0; },
	         [&] { return contents(target); }},
	        {"fifo.nv12",
	         [&](const std::string &at) {
		         if (mkfifo(at.c_str(), 0600) != 0)
			         return false;
		         // Opening a FIFO for both reading and writing does not wait for a peer on Linux.
		         // It also keeps a writer present, so reading the empty pipe gives EAGAIN rather
		         // than end of file, which the check below relies on.
		         fifo_reader.reset(open(at.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
		         return fifo_reader.valid() &&
		                fcntl(fifo_reader.get(), F_SETPIPE_SZ, int(2 * kPacked)) >= 0;
	         },
	         [&] {
		         char byte;
		         return read(fifo_reader.get(), &byte, 1) < 0 && errno == EAGAIN
		                        ? std::string("keep")
		                        : std::string("written");
	         }},
	};
	for (const LinkRow &row : rows) {
		SCOPED_TRACE(row.name);
		{
			// The temporary stream closes at the end of the statement, so the bytes are in the
			// file before the capture runs. Each row starts again from "keep".
			std::ofstream(target, std::ios::binary | std::ios::trunc) << "keep";
		}
		const std::string planted = host_path(std::string("/tmp/") + row.name);
		// Making a link or a FIFO fails if the name already exists.
		std::remove(planted.c_str());
		ASSERT_TRUE(row.plant(planted)) << std::strerror(errno);
		Request request;
		save_request(request, 1, row.name);
		// No frame is stepped in this test, so the refusal has to come without waiting for one.
		EXPECT_EQ(request.send(3, 0), -1);
		EXPECT_THAT(messages(), testing::Contains(testing::HasSubstr("open error !")));
		EXPECT_EQ(row.untouched(), "keep");
		std::remove(planted.c_str());
	}
	// A refused capture must not leave the channel's frame queue switched on.
	EXPECT_EQ(vov::fs::framesource_dev()->channels[0].depth.load(), 0);
}

TEST_F(FrameSourceDebugTest, AnNv12PictureIsTheChannelsFrameWithoutStoppingIt)
{
	start(0, nv12_attr());
	Consumer consumer(vov::DEVICE_ID_OSD, 1);
	consumer.bind(0, 0);
	std::string path = host_path("/tmp/pic.nv12");
	std::remove(path.c_str());
	Request request;
	save_request(request, 1, "/tmp/pic.nv12");
	int result = -1;
	// The capture blocks until a frame arrives, so it needs its own thread while this one steps
	// the SoC.
	std::thread saver([&] { result = request.send(3, 0); });
	// Depth 1 means the capture has switched on the channel's queue. Stepping earlier could make a
	// frame that the capture never sees.
	ASSERT_TRUE(wait_for(
	        [&] { return vov::fs::framesource_dev()->channels[0].depth.load() == 1; }));
	step_and_wait(0);
	// `result` is a plain int written by the other thread, so it may be read only after the join.
	saver.join();
	ASSERT_EQ(result, 0);
	std::ifstream file(path, std::ios::binary);
	std::vector<uint8_t> written((std::istreambuf_iterator<char>(file)),
	                             std::istreambuf_iterator<char>());
	EXPECT_EQ(written, packed_picture(expected(0, 0)));
	// The capture puts the queue depth back, and the bound consumer still receives the same frame.
	EXPECT_EQ(vov::fs::framesource_dev()->channels[0].depth.load(), 0);
	EXPECT_TRUE(consumer.wait_seen(1));
}

// Modules linked as the binding links them, without groups: the drawing only reads names.
class ModuleForest {
public:
	// The forest owns the module and frees it in its destructor, so it must outlive each snapshot
	// taken from it.
	vov::Module *make(const char *name)
	{
		modules_.push_back(vov::AllocModule(name, 0));
		return modules_.back();
	}
	static void link(vov::Module *from, vov::Module *to)
	{
		from->add_observer(from, to, nullptr);
	}
	~ModuleForest()
	{
		for (vov::Module *module : modules_)
			vov::FreeModule(module);
	}

private:
	std::vector<vov::Module *> modules_;
};

std::string drawing(vov::Module *root, int area = vov::kDsysAreaSize)
{
	Request request;
	vov::DsysText text(request.area.get(), area);
	vov::fs::print_tree(vov::fs::snapshot_tree(root), text);
	std::string all = request.text();
	// The drawing follows the status lines.
	size_t start = all.find("\n---");
	// Skips the newline that was searched for, so the result begins with the dashes. With no
	// drawing found, the whole text is returned and a failed comparison shows it.
	return start == std::string::npos ? all : all.substr(start + 1);
}

// The drawing needs no channel or SoC, so these tests use no rig.
TEST(ModuleTreeDrawing, AChainIsOneRow)
{
	ModuleForest forest;
	vov::Module *fs = forest.make("Framesource-0");
	vov::Module *osd = forest.make("OSD-0");
	vov::Module *enc = forest.make("Encoder-0");
	ModuleForest::link(fs, osd);
	ModuleForest::link(osd, enc);
	// Each column is 18 wide: a three-character connector and a name filled with dashes to 15.
	// "OSD-0" therefore gets ten dashes of filling and three of the next connector, 13 in all.
	EXPECT_EQ(drawing(fs), "---Framesource-0-----OSD-0-------------Encoder-0\n");
}

TEST(ModuleTreeDrawing, BranchesStartRowsBelowTheSubtreeBefore)
{
	ModuleForest forest;
	vov::Module *fs = forest.make("Framesource-0");
	vov::Module *osd0 = forest.make("OSD-0");
	vov::Module *osd1 = forest.make("OSD-1");
	vov::Module *enc0 = forest.make("Encoder-0");
	vov::Module *enc1 = forest.make("Encoder-1");
	vov::Module *long_name = forest.make("sixteen-chars-16");
	ModuleForest::link(fs, osd0);
	ModuleForest::link(fs, osd1);
	ModuleForest::link(osd0, enc0);
	ModuleForest::link(osd0, enc1);
	ModuleForest::link(osd1, long_name);
	// `blank` stands for the root's column, which has no further row to join. `bar` is the second
	// column, with a line running down to OSD-1 because that branch is still to come.
	std::string blank(18, ' ');
	std::string bar = "|  " + std::string(15, ' ');
	EXPECT_EQ(drawing(fs), "---Framesource-0-----OSD-0-------------Encoder-0\n" + blank + bar +
	                               "|--Encoder-1\n" + blank +
	                               "|--OSD-1-------------sixteen-chars-16\n");
	Request request;
	vov::DsysText text(request.area.get(), vov::kDsysAreaSize);
	vov::fs::print_tree(vov::fs::snapshot_tree(fs), text);
	// The status lines go depth first: Encoder-0, under OSD-0, comes before OSD-1. Only the frame
	// source's line carries the two frame queue counts.
	EXPECT_THAT(request.text(),
	            testing::StartsWith(
	                    "tree item: 6\nFramesource-0        update_cnt=0(qframecnt=0, "
	                    "dqframecnt=0, sem_msg_cnt=16, sem_cnt=0)\nOSD-0                "
	                    "update_cnt=0(sem_msg_cnt=16, sem_cnt=0)\nEncoder-0 "));
}

TEST(ModuleTreeDrawing, ASmallAreaGetsACutTerminatedText)
{
	ModuleForest forest;
	vov::Module *fs = forest.make("Framesource-0");
	Request request;
	// The area starts zeroed, which would hide a missing terminator; the filling makes one show up
	// as trailing x characters.
	std::memset(request.area->data, 'x', 64);
	vov::DsysText text(request.area.get(), vov::kDsysHeaderSize + 10);
	vov::fs::print_tree(vov::fs::snapshot_tree(fs), text);
	text.finish();
	// Ten bytes hold the nine characters of "tree item" and the terminator.
	EXPECT_EQ(request.text(), "tree item");
	EXPECT_EQ(request.area->size, 10);
	EXPECT_TRUE(text.cut());
}

} // namespace
} // namespace zercam::test
