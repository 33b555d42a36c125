// The base-move interface and detector driven directly: the factory and the refusals with their
// texts, the result ring, parameter changes, frames refused before they are copied, the
// comparison schedules on both paths of the block difference, the debug word and the NV12 dump.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "platform/sim/board_registers.h"
#include "src/vov/core/chip_identity.h"
#include "src/vov/ivs/ivs_base_move/base_move_debug.h"
#include "tests/support/capture.h"
#include "tests/support/host_tool.h"
#include "tests/support/sim_board.h"
#include "tests/vov/ivs/ivs_base_move/base_move_picture.h"
#include "vov_ivs_base_move.h"
#include "vov_log.h"

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using zercam::test::BlockAt;
using zercam::test::kBlockByte;
using zercam::test::kBrightBy;
using zercam::test::kGridHeight;
using zercam::test::kGridWidth;
using zercam::test::numbered_block;
using zercam::test::numbered_picture;
using zercam::test::Picture;
using zercam::test::printed_by;

constexpr int kMapBytes = (kGridWidth / 8) * (kGridHeight / 8);

base_move_param_input_t block(int skip, int reference, int sense = 0, int width = kGridWidth,
                              int height = kGridHeight)
{
	base_move_param_input_t p{};
	p.skipFrameCnt = skip;
	p.referenceNum = reference;
	p.sense = sense;
	p.width = width;
	p.height = height;
	return p;
}

// Non-zero map bytes of a result as (row, column, value), row by row.
using Change = std::tuple<int, int, int>;
std::vector<Change> changes(const base_move_param_output_t &result, int width = kGridWidth)
{
	std::vector<Change> found;
	for (int i = 0; i < result.datalen; i++)
		if (result.data[i])
			found.emplace_back(i / (width / 8), i % (width / 8), result.data[i]);
	return found;
}

// The map of frame N compared with frame N - DISTANCE: both bright blocks.
std::vector<Change> compared(int64_t n, int distance)
{
	const BlockAt a = numbered_block(n), b = numbered_block(n - distance);
	std::vector<Change> expected = {{a.row, a.col, kBlockByte}, {b.row, b.col, kBlockByte}};
	std::sort(expected.begin(), expected.end());
	return expected;
}

class BaseMove : public testing::Test {
protected:
	BaseMove()
	{
		plat::sim::preset_chip(plat::sim::kDefaultChip);
		vov::process_chip_identity().forget();
	}
	~BaseMove() override
	{
		for (VOVIVSInterface *iface : made_) {
			if (iface->priv)
				iface->exit(iface);
			VOV_IVS_DestroyBaseMoveInterface(iface);
		}
		g_base_move_debug = 0;
		VOV_Log_Set_Option(0);
	}
	VOVIVSInterface *create(base_move_param_input_t p)
	{
		VOVIVSInterface *iface = VOV_IVS_CreateBaseMoveInterface(&p);
		EXPECT_TRUE(iface);
		made_.push_back(iface);
		return iface;
	}
	VOVIVSInterface *started(base_move_param_input_t p)
	{
		VOVIVSInterface *iface = create(p);
		EXPECT_EQ(iface->init(iface), 0);
		return iface;
	}
	// One frame through preProcessSync and processAsync, and the result getResult hands out.
	static base_move_param_output_t *step(VOVIVSInterface *iface, Picture &&picture)
	{
		feed(iface, std::move(picture));
		return next(iface);
	}
	static void feed(VOVIVSInterface *iface, Picture &&picture)
	{
		EXPECT_EQ(iface->preProcessSync(iface, &picture.info()), 1);
		EXPECT_EQ(iface->processAsync(iface, &picture.info()), 0);
	}
	static base_move_param_output_t *next(VOVIVSInterface *iface)
	{
		void *result = nullptr;
		EXPECT_EQ(iface->getResult(iface, &result), 0);
		return static_cast<base_move_param_output_t *>(result);
	}
	// The base-move records logged since the last mark, as "<level> <tag> <message>".
	std::vector<std::string> logged()
	{
		std::vector<std::string> lines;
		const auto records = zercam::test::kernel_log()->records();
		for (size_t i = mark_; i < records.size(); i++)
			if (records[i].tag() == "BASEVOVIVSMOVE" || records[i].tag() == "IVS_MOVE")
				lines.push_back(std::to_string(records[i].priority()) + " " +
				                records[i].tag() + " " + records[i].message());
		return lines;
	}
	void mark() { mark_ = zercam::test::kernel_log()->records().size(); }
	std::string dump_path() { return board_.root().host_path(kDump); }
	std::string dump_bytes()
	{
		std::ifstream in(dump_path(), std::ios::binary);
		return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
	}

	static constexpr const char *kDump = "/tmp/mountdir/ivsbasemovesnap.nv12";
	zercam::test::SimBoard board_;
	std::vector<VOVIVSInterface *> made_;
	size_t mark_ = zercam::test::kernel_log()->records().size();
};

TEST_F(BaseMove, FactoryFillsTheRecordAndCopiesTheBlock)
{
	base_move_param_input_t p = block(2, 4, 1);
	VOVIVSInterface *iface = create(p);
	ASSERT_TRUE(iface);
	EXPECT_EQ(iface->paramSize, 56);
	EXPECT_EQ(iface->pixfmt, 10);
	EXPECT_EQ(iface->priv, nullptr);
	EXPECT_EQ(iface->param, static_cast<void *>(iface + 1));
	p.sense = 3; // the record keeps its own copy
	EXPECT_EQ(static_cast<base_move_param_input_t *>(iface->param)->sense, 1);

	mark();
	EXPECT_EQ(VOV_IVS_CreateBaseMoveInterface(nullptr), nullptr);
	EXPECT_THAT(
	        logged(),
	        ElementsAre("6 BASEVOVIVSMOVE VOV_IVS_CreateBaseMoveInterface:param is NULL!\n"));
	VOV_IVS_DestroyBaseMoveInterface(nullptr);
}

// Before init (and with no record at all) every operation finds no detector.
TEST_F(BaseMove, EveryOperationRefusesWithoutADetector)
{
	VOVIVSInterface *created = create(block(0, 1));
	for (VOVIVSInterface *iface : {created, static_cast<VOVIVSInterface *>(nullptr)}) {
		Picture picture(kGridWidth, kGridHeight, 0);
		base_move_param_input_t p = block(0, 1);
		void *result = nullptr;
		// clang-format off
		const struct {
			const char *message;
			std::function<int()> call;
		} ops[] = {
		        {"BaseMovePreprocessSync:gmove is NULL!\n", [&] { return created->preProcessSync(iface, &picture.info()); }},
		        {"BaseMoveProcessAsync:gmove is NULL!\n", [&] { return created->processAsync(iface, &picture.info()); }},
		        {"BaseMoveGetResult:gmove is NULL !\n", [&] { return created->getResult(iface, &result); }},
		        {"BaseMoveGetParam:gmove is NULL !\n", [&] { return created->getParam(iface, &p); }},
		        {"BaseMoveSetParam:gmove is NULL !\n", [&] { return created->setParam(iface, &p); }},
		        {"BaseMoveFlushFrame:gmove is NULL !\n", [&] { return created->flushFrame(iface); }},
		};
		// clang-format on
		for (const auto &op : ops) {
			SCOPED_TRACE(op.message);
			mark();
			EXPECT_EQ(op.call(), -1);
			EXPECT_THAT(logged(),
			            ElementsAre(std::string("6 BASEVOVIVSMOVE ") + op.message));
		}
		mark();
		created->exit(iface);
		EXPECT_THAT(logged(),
		            ElementsAre("6 BASEVOVIVSMOVE BaseMoveExit:gmove is NULL !\n"));
		EXPECT_EQ(created->releaseResult(iface, nullptr), 0);
	}
}

// A refused block leaves the record without detector; the lines name the functions that refused.
TEST_F(BaseMove, InitRefusesBlocksTheDetectorCannotRun)
{
	const auto sad_mode = [] {
		base_move_param_input_t p = block(0, 1);
		p.sadMode = 1;
		return p;
	};
	// clang-format off
	const struct {
		base_move_param_input_t block;
		const char *reason;
	} cases[] = {
	        {block(-1, 1), "skipFrameCnt or referenceNum out of range\n"},
	        {block(0, 0), "skipFrameCnt or referenceNum out of range\n"},
	        {sad_mode(), "sad mode error\n"},
	        {block(0, 1, 0, 0, 64), "width 0 or height 64 out of range\n"},
	        {block(0, 1, 0, 64, -8), "width 64 or height -8 out of range\n"},
	        // 2^32 pixels: a 32-bit product would be 0.
	        {block(0, 1, 0, 65536, 65536), "width 65536 or height 65536 out of range\n"},
	        {block(0, INT_MAX, 0, 1024, 1024), "2147483648 luma copies of 1024x1024 do not fit\n"},
	        {block(0, 1, 0, 100, 64), "width 100 and height 64 must be multiples of 8\n"},
	        {block(0, 1, 0, 128, 100), "width 128 and height 100 must be multiples of 8\n"},
	};
	// clang-format on
	VOV_Log_Set_Option(VOV_LOG_OPT_FUNC);
	for (const auto &c : cases) {
		SCOPED_TRACE(c.reason);
		VOVIVSInterface *iface = create(c.block);
		mark();
		EXPECT_EQ(iface->init(iface), -1);
		EXPECT_EQ(iface->priv, nullptr);
		EXPECT_THAT(
		        logged(),
		        ElementsAre(std::string("6 IVS_MOVE [IVSMove_init]") + c.reason,
		                    "6 IVS_MOVE [vov_alloc_base_move]IVSMove_init failed\n",
		                    "6 BASEVOVIVSMOVE [BaseMoveInit]vov_alloc_move() error !\n"));
	}

	VOVIVSInterface *iface = create(block(0, 1));
	iface->param = nullptr;
	mark();
	EXPECT_EQ(iface->init(iface), -1);
	EXPECT_THAT(logged(),
	            ElementsAre("6 BASEVOVIVSMOVE [BaseMoveInit]BaseMoveInit:param is NULL!\n"));
	iface->param = iface + 1;
	ASSERT_EQ(iface->init(iface), 0);
	void *running = iface->priv;
	EXPECT_EQ(iface->init(iface), -1); // a second init would leak the first detector
	EXPECT_EQ(iface->priv, running);
}

// The longest skip: skipFrameCnt + 1 does not fit 32 bits, and the schedule still starts.
TEST_F(BaseMove, TheLongestSkipWaitsWithoutWrapping)
{
	VOVIVSInterface *iface = started(block(INT_MAX, 1));
	for (int n = 0; n < 3; n++)
		EXPECT_EQ(step(iface, numbered_picture(n))->ret, 0);
}

TEST_F(BaseMove, TheRingHandsOutSlotsInOrderAndSevenWritesWrapToSlotZero)
{
	VOVIVSInterface *iface = started(block(0, 1));
	base_move_param_output_t *first = step(iface, numbered_picture(0));
	EXPECT_EQ(first->ret, 0);
	EXPECT_EQ(first->datalen, kMapBytes);
	EXPECT_EQ(first->timeStamp, 0);

	for (int n = 1; n <= 7; n++)
		feed(iface, numbered_picture(n));
	// Frames 1..7 went to slots 1..5, 0, 1: the reader, at slot 1, finds frame 7 there.
	const int64_t expected[] = {7, 2, 3, 4, 5, 6};
	for (int64_t stamp : expected) {
		base_move_param_output_t *result = next(iface);
		EXPECT_EQ(result->timeStamp, stamp);
		EXPECT_EQ(result->ret, 1);
		EXPECT_EQ(changes(*result), compared(stamp, 1));
	}
	EXPECT_EQ(iface->releaseResult(iface, first), 0);
	EXPECT_EQ(iface->releaseResult(iface, nullptr), 0);
	EXPECT_EQ(iface->flushFrame(iface), 0);
}

// A change the creation's threshold drops shows after a sensitivity change; refused changes keep
// the threshold in force, and getParam keeps giving the creation's block.
TEST_F(BaseMove, ParameterChangesApplyTheSenseAndRefusalsKeepTheOldOne)
{
	constexpr int kFaint = 25; // below threshold 30 (sense 0), above 10 (sense 3)
	const auto faint = [](int64_t n) {
		Picture picture(kGridWidth, kGridHeight, n);
		const BlockAt at = numbered_block(n);
		picture.fill_block(at.row, at.col, 16 + kFaint);
		return picture;
	};
	const std::vector<Change> none;
	const auto faint_map = [](int64_t n) {
		std::vector<Change> expected = compared(n, 1);
		for (Change &change : expected)
			std::get<2>(change) = (36 * kFaint) % 256;
		return expected;
	};
	VOVIVSInterface *iface = started(block(0, 1, 0));
	step(iface, faint(0));
	base_move_param_output_t *result = step(iface, faint(1));
	EXPECT_EQ(result->ret, 1);
	EXPECT_EQ(changes(*result), none);

	VOV_Log_Set_Option(VOV_LOG_OPT_FUNC);
	base_move_param_input_t p = block(0, 1, 3);
	EXPECT_EQ(iface->setParam(iface, &p), 0);
	EXPECT_EQ(changes(*step(iface, faint(2))), faint_map(2));

	p.sense = 7;
	mark();
	EXPECT_EQ(iface->setParam(iface, &p), -1);
	p.sense = 0;
	p.sadMode = 1;
	EXPECT_EQ(iface->setParam(iface, &p), -1);
	EXPECT_EQ(iface->setParam(iface, nullptr), -1);
	const std::vector<std::string> lines = logged();
	ASSERT_EQ(lines.size(), 3u);
	EXPECT_EQ(lines[0], "6 IVS_MOVE [reset_param]sense value error, 7\n");
	EXPECT_EQ(lines[1], "6 IVS_MOVE [reset_param]sad mode error 1\n");
	EXPECT_THAT(lines[2], testing::EndsWith(" is NULL\n"));
	EXPECT_EQ(changes(*step(iface, faint(3))), faint_map(3));

	base_move_param_input_t got{};
	EXPECT_EQ(iface->getParam(iface, &got), 0);
	EXPECT_EQ(got.sense, 0);
	EXPECT_EQ(got.sadMode, 0);
	EXPECT_EQ(0, std::memcmp(&got, iface->param, sizeof got));

	// An unknown sense at creation counts every non-zero difference.
	VOVIVSInterface *any = started(block(0, 1, 7));
	Picture still(kGridWidth, kGridHeight, 0);
	Picture one_up(kGridWidth, kGridHeight, 1);
	one_up.fill_block(1, 1, 17);
	step(any, std::move(still));
	EXPECT_THAT(changes(*step(any, std::move(one_up))), ElementsAre(Change{1, 1, 36}));
}

// Frames that would be read or copied past an end are refused before the copy.
TEST_F(BaseMove, PreprocessingRefusesFramesThatDoNotFit)
{
	VOVIVSInterface *iface = started(block(0, 1));
	// clang-format off
	const struct {
		const char *name;
		void (*change)(FrameInfo &);
	} cases[] = {
	        {"no address", [](FrameInfo &f) { f.virAddr = nullptr; }},
	        {"width 0", [](FrameInfo &f) { f.width = 0; }},
	        {"height -1", [](FrameInfo &f) { f.height = -1; }},
	        {"wider than configured", [](FrameInfo &f) { f.width = kGridWidth + 8; }},
	        // 2^32 pixels: a 32-bit product would be 0.
	        {"65536 x 65536", [](FrameInfo &f) { f.width = f.height = 65536; }},
	        {"shorter than its luma", [](FrameInfo &f) { f.size = kGridWidth * kGridHeight - 1; }},
	        {"half as wide", [](FrameInfo &f) { f.width = kGridWidth / 2; }},
	        {"narrower", [](FrameInfo &f) { f.width = kGridWidth - 8; }},
	        {"fewer rows", [](FrameInfo &f) { f.height = kGridHeight - 8; }},
	        {"taller, its size short of the configured rows", [](FrameInfo &f) { f.height = kGridHeight + 8; f.size = kGridWidth * kGridHeight - 1; }},
	};
	// clang-format on
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Picture picture(kGridWidth, kGridHeight, 0);
		c.change(picture.info());
		mark();
		EXPECT_EQ(iface->preProcessSync(iface, &picture.info()), -1);
		const std::vector<std::string> lines = logged();
		ASSERT_EQ(lines.size(), 1u);
		EXPECT_THAT(lines[0], testing::StartsWith("6 IVS_MOVE frame "));
	}
}

// A frame whose height is padded (640 x 368 for a 640 x 360 channel) is read for its configured
// rows: its maps are those of the frames of the configured size, whatever the padding holds.
TEST_F(BaseMove, TallerFramesGiveTheMapsOfTheirConfiguredRows)
{
	VOVIVSInterface *plain = started(block(0, 1)), *padded = started(block(0, 1));
	for (int n = 0; n < 6; n++) {
		Picture taller(kGridWidth, kGridHeight + 8, n);
		const BlockAt at = numbered_block(n);
		taller.fill_block(at.row, at.col, 16 + kBrightBy);
		for (int x = 0; x < kGridWidth; x++)
			taller.at(kGridHeight + n % 8, x) = 255;
		const base_move_param_output_t want = *step(plain, numbered_picture(n));
		const base_move_param_output_t *got = step(padded, std::move(taller));
		EXPECT_EQ(got->ret, want.ret) << n;
		EXPECT_EQ(got->datalen, want.datalen);
		EXPECT_EQ(changes(*got), changes(want)) << n;
	}
}

// Frames whose number is a bright block: each result says whether its frame was compared, and a
// compared frame's map shows its own block and its reference's, referenceNum frames back.
class BaseMoveSchedule : public BaseMove, public testing::WithParamInterface<bool> {};

TEST_P(BaseMoveSchedule, ComparesEachAnalysedFrameWithTheOneReferenceNumFramesBack)
{
	const bool vector = GetParam();
	if (!vector)
		board_.root().write_file("/tmp/closesimd", "");
	const struct {
		int skip, reference;
		// The compared frames: FIRST, FIRST + EVERY, ...
		int first, every;
	} schedules[] = {{0, 1, 1, 1}, {4, 10, 10, 5}, {2, 4, 6, 3}, {0, 3, 3, 1}};
	constexpr int kFrames = 31;
	for (const auto &s : schedules) {
		SCOPED_TRACE(testing::Message() << s.skip << ", " << s.reference);
		VOVIVSInterface *iface = started(block(s.skip, s.reference));
		int comparisons = 0;
		const std::string printed = printed_by([&] {
			for (int n = 0; n < kFrames; n++) {
				base_move_param_output_t *result = step(iface, numbered_picture(n));
				const bool expected = n >= s.first && (n - s.first) % s.every == 0;
				ASSERT_EQ(result->ret, expected) << "frame " << n;
				EXPECT_EQ(result->timeStamp, n);
				EXPECT_EQ(result->datalen, kMapBytes);
				if (expected) {
					EXPECT_EQ(changes(*result), compared(n, s.reference))
					        << "frame " << n;
				}
				comparisons += expected;
			}
		});
		std::string counts;
		for (int i = 0; !vector && i < comparisons; i++)
			counts += "total_count:  2\n";
		EXPECT_EQ(printed, counts);
	}
}

INSTANTIATE_TEST_SUITE_P(Paths, BaseMoveSchedule, testing::Bool(),
                         [](const auto &info) { return info.param ? "Vector" : "Scalar"; });

// Bit 0 of the debug word logs each write to slot 0 and each read; a slot without a map counts
// no changed block.
TEST_F(BaseMove, TheDebugWordLogsSlotZeroWritesAndEveryRead)
{
	g_base_move_debug = 1;
	VOVIVSInterface *iface = started(block(0, 1));
	mark();
	base_move_param_output_t *slot0 = step(iface, numbered_picture(0));
	EXPECT_THAT(
	        logged(),
	        ElementsAre(
	                "6 BASEVOVIVSMOVE result: write id = 0, ret = 0, datalen = 128 ret = 0\n",
	                "6 BASEVOVIVSMOVE result: read id = 0, ret = 0, datalen = 128\n",
	                "6 BASEVOVIVSMOVE result: read cnt = 0\n"));
	for (int n = 1; n < 6; n++)
		feed(iface, numbered_picture(n));
	mark();
	feed(iface, numbered_picture(6));
	EXPECT_THAT(
	        logged(),
	        ElementsAre(
	                "6 BASEVOVIVSMOVE result: write id = 0, ret = 1, datalen = 128 ret = 0\n",
	                "6 BASEVOVIVSMOVE result: write cnt = 2\n"));
	for (int n = 1; n < 6; n++)
		next(iface);
	mark();
	next(iface);
	EXPECT_THAT(logged(),
	            ElementsAre("6 BASEVOVIVSMOVE result: read id = 0, ret = 1, datalen = 128\n",
	                        "6 BASEVOVIVSMOVE result: read cnt = 2\n"));

	uint8_t *map = slot0->data;
	slot0->data = nullptr;
	for (int n = 7; n < 12; n++)
		feed(iface, numbered_picture(n));
	mark();
	const std::string printed = printed_by([&] { feed(iface, numbered_picture(12)); });
	slot0->data = map;
	EXPECT_THAT(printed, testing::HasSubstr("input data pointer is NULL"));
	EXPECT_THAT(
	        logged(),
	        ElementsAre(
	                "6 BASEVOVIVSMOVE result: write id = 0, ret = 0, datalen = 128 ret = 0\n"));
}

// A file made by hand collects the first two processed frames as NV12: the luma, then the chroma
// from width x the height padded to 16; ffmpeg reads them back as the pictures given.
TEST_F(BaseMove, TheDumpCollectsTwoFramesThatFfmpegDecodesBack)
{
	constexpr int kWidth = 120, kHeight = 40; // chroma at 120 x 48
	VOVIVSInterface *iface = started(block(0, 1, 0, kWidth, kHeight));
	board_.root().write_file(kDump, "");
	std::string luma, chroma, expected;
	for (int n = 0; n < 3; n++) {
		Picture picture(kWidth, kHeight, n, static_cast<uint8_t>(40 + 70 * n),
		                static_cast<uint8_t>(90 + 20 * n));
		picture.at(3, 5) = static_cast<uint8_t>(200 + n);
		const auto &bytes = picture.bytes();
		const auto chroma_at = bytes.begin() + picture.chroma_at();
		if (n < 2) {
			expected.append(bytes.begin(), bytes.begin() + kWidth * kHeight);
			expected.append(chroma_at, chroma_at + kWidth * kHeight / 2);
			luma.append(bytes.begin(), bytes.begin() + kWidth * kHeight);
			for (int i = 0; i < kWidth * kHeight / 2; i += 2)
				chroma += static_cast<char>(chroma_at[i]);
			for (int i = 1; i < kWidth * kHeight / 2; i += 2)
				chroma += static_cast<char>(chroma_at[i]);
		}
		step(iface, std::move(picture));
	}
	const std::string dump = dump_bytes();
	ASSERT_EQ(dump.size(), expected.size());
	EXPECT_TRUE(dump == expected);

	if (!zercam::test::have_tool(zercam::test::kFfmpeg))
		return;
	// Planar 4:2:0 out: each frame's luma, then its U and its V plane.
	const std::string planar = board_.root().host_path("/planar.yuv");
	const std::string command = std::string(zercam::test::kFfmpeg.path) +
	                            " -v error -f rawvideo -pix_fmt nv12 -s 120x40 -i " +
	                            dump_path() + " -f rawvideo -pix_fmt yuv420p " + planar;
	ASSERT_EQ(std::system(command.c_str()), 0);
	std::ifstream in(planar, std::ios::binary);
	const std::string decoded{std::istreambuf_iterator<char>(in),
	                          std::istreambuf_iterator<char>()};
	std::string frames;
	for (int n = 0; n < 2; n++) {
		frames.append(luma, n * kWidth * kHeight, kWidth * kHeight);
		const size_t quarter = kWidth * kHeight / 4;
		frames.append(chroma, 2 * n * quarter, 2 * quarter);
	}
	ASSERT_EQ(decoded.size(), frames.size());
	EXPECT_TRUE(decoded == frames);
}

// Nothing is dumped without the file, to a FIFO (which would block the channel thread), or from
// a frame whose size does not reach its chroma plane.
TEST_F(BaseMove, TheDumpWritesOnlyWholeFramesToARegularFile)
{
	VOVIVSInterface *iface = started(block(0, 1));
	step(iface, numbered_picture(0));
	EXPECT_FALSE(std::ifstream(dump_path()).good());

	board_.root().write_file(kDump, "");
	Picture cut = numbered_picture(1);
	cut.info().size = static_cast<int32_t>(cut.chroma_at()) + kGridWidth * kGridHeight / 2 - 1;
	step(iface, std::move(cut));
	EXPECT_EQ(dump_bytes(), "");

	ASSERT_EQ(unlink(dump_path().c_str()), 0);
	ASSERT_EQ(mkfifo(dump_path().c_str(), 0600), 0);
	step(iface, numbered_picture(2));
	const int fifo = open(dump_path().c_str(), O_RDONLY | O_NONBLOCK);
	ASSERT_GE(fifo, 0);
	char byte;
	EXPECT_LE(read(fifo, &byte, 1), 0);
	close(fifo);
}

} // namespace
