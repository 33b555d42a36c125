// The JPEG snapshot against mediasim: what reaches the file and what the service sees.
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "qv_video.h"
#include "tests/app/media_fixture.h"
#include "tests/support/capture.h"

namespace qv_test {
namespace {

using mediasim::ReplyFault;

// A picture's bytes as the encoder hands them out: one unit, not Annex-B.
mediasim::Unit picture()
{
	return fixture("snapshot.jpg");
}

// The iteration holds a descriptor of its own, which is counted too; both sides of a comparison
// include it, so equal counts still mean that nothing was left open.
size_t open_descriptors()
{
	auto entries = std::filesystem::directory_iterator("/proc/self/fd");
	return static_cast<size_t>(std::distance(begin(entries), end(entries)));
}

// A path that cannot be opened yields an empty vector, not an error.
std::vector<unsigned char> file_bytes(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr uint32_t kCreate = VOV_SYNC_MSG_SYS_CREATECHN, kStart = VOV_SYNC_MSG_ENC_STARTSTREAM,
                   kGet = VOV_SYNC_MSG_ENC_GETSTREAM, kRelease = VOV_SYNC_MSG_ENC_RELEASESTREAM,
                   kStop = VOV_SYNC_MSG_ENC_STOPSTREAM, kDestroy = VOV_SYNC_MSG_SYS_DESTROYCHN;

struct SnapshotCase {
	const char *name;
	// Under the case's own directory, unless absolute.
	std::string path;
	std::optional<ReplyFault> fetch_fault;
	int result;
	// The requests expected on channel type 3, in order. A refused fetch hands out no record, so
	// that case has no kRelease; a record without packs is still given back.
	std::vector<uint32_t> codes;
	bool picture_in_file;
};

TEST_F(MediaTest, SnapshotWritesThePictureAndAlwaysEndsItsChannel)
{
	start_media({}, {picture()});
	const auto dir = root_->path();
	// clang-format off
	const SnapshotCase cases[] = {
	        {"picture", "/snap.jpg", {}, 0, {kCreate, kStart, kGet, kRelease, kStop, kDestroy}, true},
	        {"missing directory", "/no/such/dir/snap.jpg", {}, -1, {}, false},
	        {"device full", "/dev/full", {}, -1, {kCreate, kStart, kGet, kRelease, kStop, kDestroy}, false},
	        {"picture without packs",
	         "/empty.jpg",
	         ReplyFault{}.patch(offsetof(SyncEncStream, packCount), uint32_t{0}),
	         -1,
	         {kCreate, kStart, kGet, kRelease, kStop, kDestroy},
	         false},
	        {"fetch refused", "/refused.jpg", ReplyFault::refused(), -1, {kCreate, kStart, kGet, kStop, kDestroy}, false},
	};
	// clang-format on
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		// Only /dev/ paths are used as they stand. /no/such/dir/snap.jpg also starts with a slash,
		// but lands under the case's directory. /dev/full can be opened and fails on writing, so
		// its case still expects the whole request sequence.
		const std::string path = c.path.starts_with("/dev/") ? c.path : dir + c.path;
		if (c.fetch_fault)
			service_->faults().add(kGet, 3, *c.fetch_fault);
		// The journal keeps growing over the cases, so each one reads only from its own starting
		// index.
		const size_t first = service_->journal().size();
		const size_t descriptors = open_descriptors();
		EXPECT_EQ(Qv_JpgSnapShotTake(path.c_str()), c.result);
		EXPECT_EQ(open_descriptors(), descriptors);
		barrier();
		auto journal = service_->journal().entries();
		std::vector<uint32_t> codes;
		// The last entry is the barrier's own request and is left out. For the missing directory
		// it is the only new one: first equals size() - 1, the loop does not run and codes stays
		// empty.
		for (size_t i = first; i < journal.size() - 1; i++) {
			EXPECT_EQ(journal[i].chn_type, 3u);
			codes.push_back(journal[i].code);
		}
		EXPECT_EQ(codes, c.codes);
		if (c.picture_in_file) {
			EXPECT_EQ(file_bytes(path), picture());
		}
		EXPECT_EQ(handlers_->outstanding(3), 0u);
		EXPECT_FALSE(service_->channel_created(3));
	}
	EXPECT_EQ(handlers_->bogus_releases(), 0u);
}

TEST_F(MediaTest, SnapshotWithoutAPictureLeavesTheTargetAsItWas)
{
	start_media({}, {picture()});
	const std::string earlier = "an earlier picture";
	// clang-format off
	const struct {
		const char *name;
		// A fault is spent on one fetch, so it is added anew for both passes of the row.
		std::optional<ReplyFault> fetch_fault;
		// Nothing in the loop undoes this, so the row has to stay last.
		bool service_down;
	} rows[] = {
	        {"fetch refused", ReplyFault::refused(), false},
	        {"picture without packs", ReplyFault{}.patch(offsetof(SyncEncStream, packCount), uint32_t{0}), false},
	        {"no media service", {}, true},
	};
	// clang-format on
	for (const auto &row : rows) {
		for (const bool existed : {true, false}) {
			SCOPED_TRACE(std::string(row.name) +
			             (existed ? ", file there" : ", no file"));
			const std::string path = root_->path() + "/kept.jpg";
			// All passes share one path, so what the previous one left must go first.
			std::filesystem::remove(path);
			if (existed)
				std::ofstream(path) << earlier;
			if (row.fetch_fault)
				service_->faults().add(kGet, 3, *row.fetch_fault);
			if (row.service_down)
				VOV_Sync_Client_Destory();
			int result = 0;
			zercam::test::printed_by(
			        [&] { result = Qv_JpgSnapShotTake(path.c_str()); });
			EXPECT_EQ(result, -1);
			EXPECT_EQ(std::filesystem::exists(path), existed);
			// A failed EXPECT does not end the test, so existence is asked again before reading.
			if (existed && std::filesystem::exists(path)) {
				const auto kept = file_bytes(path);
				EXPECT_EQ(std::string(kept.begin(), kept.end()), earlier);
			}
		}
	}
}

TEST_F(MediaTest, SnapshotReplacesALongerFileWhole)
{
	start_media({}, {picture()});
	const std::string path = root_->path() + "/longer.jpg";
	// The temporary stream is closed at the end of this statement, before the snapshot. Writing
	// over the file without truncating it would leave 4096 trailing x bytes and fail the
	// comparison.
	std::ofstream(path) << std::string(picture().size() + 4096, 'x');
	EXPECT_EQ(Qv_JpgSnapShotTake(path.c_str()), 0);
	EXPECT_EQ(file_bytes(path), picture());
}

TEST_F(MediaTest, SnapshotIntoAMissingDirectoryPrintsTheOpenFailure)
{
	start_media({}, {picture()});
	EXPECT_EQ(zercam::test::printed_by([] { Qv_JpgSnapShotTake("/no/such/dir/x.jpg"); }),
	          "open /no/such/dir/x.jpg failed:No such file or directory\n");
}

} // namespace
} // namespace qv_test
