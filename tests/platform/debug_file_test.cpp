// A debug dump goes into its file record by record, each record whole, whatever the writes do on
// the way, and stops once the file holds its limit.
#include "platform/debug_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "platform/device.h"
#include "tests/support/temp_root.h"

namespace {

using plat::DebugAppend;
using zercam::test::TempRoot;

constexpr char kPath[] = "/tmp/mountdir/debug.nv12";

// What the file's writes do besides writing.
enum class Faults { none, short_writes, interrupts, both, fail_second_span };

// The debug file as the kernel would serve it under that fault: the writes reach the real file
// under the root, a few bytes at a time or after an interruption.
class FaultyFile : public plat::SimDevice {
public:
	FaultyFile(std::string host_path, Faults faults)
	        : host_path_(std::move(host_path)), faults_(faults)
	{}

	int open(int flags) override { return ::open(host_path_.c_str(), flags); }
	ssize_t write(int fd, const void *buf, size_t count) override
	{
		calls_++;
		bool interrupt = faults_ == Faults::interrupts || faults_ == Faults::both;
		bool cut = faults_ == Faults::short_writes || faults_ == Faults::both;
		if (interrupt && calls_ % 2 == 1) {
			errno = EINTR;
			return -1;
		}
		if (faults_ == Faults::fail_second_span && written_ >= kLuma) {
			errno = EIO;
			return -1;
		}
		// Never a whole span at once: each write stops a few bytes short.
		size_t take = cut ? std::min<size_t>(count, 7) : count;
		ssize_t done = ::write(fd, buf, take);
		if (done > 0)
			written_ += size_t(done);
		return done;
	}

	static constexpr size_t kLuma = 96;

private:
	std::string host_path_;
	Faults faults_;
	unsigned calls_ = 0;
	size_t written_ = 0;
};

// One frame: a luma span and a chroma span half its size, each byte telling its frame and place.
struct Frame {
	explicit Frame(int number) : luma(FaultyFile::kLuma), chroma(FaultyFile::kLuma / 2)
	{
		for (size_t i = 0; i < luma.size(); i++)
			luma[i] = uint8_t(number * 31 + i);
		for (size_t i = 0; i < chroma.size(); i++)
			chroma[i] = uint8_t(number * 57 + 200 + i);
	}
	std::string bytes() const
	{
		return std::string(luma.begin(), luma.end()) +
		       std::string(chroma.begin(), chroma.end());
	}
	DebugAppend append(uint64_t limit) const
	{
		std::array<std::span<const uint8_t>, 2> spans{luma, chroma};
		return plat::append_debug_file(kPath, spans, limit);
	}

	std::vector<uint8_t> luma;
	std::vector<uint8_t> chroma;
};

constexpr uint64_t kFrameBytes = FaultyFile::kLuma * 3 / 2;

TEST(AppendDebugFile, AppendsWholeFramesUntilTheLimitUnderShortWritesAndInterrupts)
{
	// With a limit of two and a half frames, three appends go in whole and the fourth finds the
	// file full, under each fault, through the device seam or straight to the kernel.
	struct Case {
		Faults faults;
		bool through_device;
	};
	const Case cases[] = {
	        {Faults::none, false},      {Faults::none, true}, {Faults::short_writes, true},
	        {Faults::interrupts, true}, {Faults::both, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(int(c.faults));
		TempRoot root;
		root.write_file(kPath, "");
		if (c.through_device)
			plat::register_device(kPath, std::make_shared<FaultyFile>(
			                                     root.host_path(kPath), c.faults));
		const uint64_t limit = kFrameBytes * 5 / 2;
		std::string expected;
		for (int number = 0; number < 4; number++) {
			Frame frame(number);
			DebugAppend result = frame.append(limit);
			if (number < 3) {
				EXPECT_EQ(result, DebugAppend::appended) << number;
				expected += frame.bytes();
			} else {
				EXPECT_EQ(result, DebugAppend::full);
			}
		}
		EXPECT_EQ(root.read_file(kPath), expected);
		plat::unregister_device(kPath);
	}
}

TEST(AppendDebugFile, AFailedWriteStopsTheRecordAndSaysSo)
{
	TempRoot root;
	root.write_file(kPath, "");
	plat::register_device(kPath, std::make_shared<FaultyFile>(root.host_path(kPath),
	                                                          Faults::fail_second_span));
	Frame frame(1);
	EXPECT_EQ(frame.append(plat::kNoDebugLimit), DebugAppend::failed);
	EXPECT_EQ(root.read_file(kPath), std::string(frame.luma.begin(), frame.luma.end()));
	plat::unregister_device(kPath);
}

TEST(AppendDebugFile, OpensOnlyWhatIsThereUnlessAskedToCreate)
{
	TempRoot root;
	Frame frame(2);
	std::array<std::span<const uint8_t>, 2> spans{frame.luma, frame.chroma};

	errno = 0;
	EXPECT_EQ(plat::append_debug_file(kPath, spans, plat::kNoDebugLimit),
	          DebugAppend::not_opened);
	EXPECT_EQ(errno, ENOENT);

	root.write_file("/tmp/mountdir/.keep", "");
	EXPECT_EQ(plat::append_debug_file(kPath, spans, plat::kNoDebugLimit,
	                                  plat::kDebugAppendFlags | O_CREAT, 0640),
	          DebugAppend::appended);
	struct stat st;
	ASSERT_EQ(stat(root.host_path(kPath).c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0640u & ~umask(umask(0)));
	EXPECT_EQ(root.read_file(kPath), frame.bytes());
}

TEST(AppendDebugFile, LeavesAFifoAlone)
{
	TempRoot root;
	root.write_file("/tmp/mountdir/.keep", "");
	ASSERT_EQ(mkfifo(root.host_path(kPath).c_str(), 0600), 0);
	// Once the pipe is full, a write would hold the frame's thread until somebody reads.
	Frame frame(3);
	EXPECT_EQ(frame.append(plat::kNoDebugLimit), DebugAppend::full);
}

} // namespace
