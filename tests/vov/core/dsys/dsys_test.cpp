// The debug-function registry and its dispatcher, driven through an area in this process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "src/vov/core/dsys/dsys.h"
#include "tests/support/capture.h"

namespace {

using testing::HasSubstr;
using vov::DsysReply;
using vov::DsysRequest;
using vov::kDsysLastChunk;
using vov::kDsysNextChunk;
using zercam::test::printed_by;

// The reply the user-memory handler hands out, and what it was asked to free.
struct ReplySource {
	// Must stay unchanged while a reply is pending, because the handler passes out a pointer into
	// this vector.
	std::vector<uint8_t> bytes;
	int32_t value = 77;
	int32_t reply_flag = 1;
	int frees = 0;
	int result = 0;
};
// The handlers are plain functions without a context argument of their own, so the current test's
// source reaches them through this pointer, which the fixture sets.
ReplySource *g_source;

// Describes the source's bytes to the dispatcher without copying them. The reply flag is written
// only when it differs from 1, so the cases that expect a marked last chunk also show that the
// dispatcher itself presets the flag.
int reply_from_source(DsysReply *reply, void **)
{
	reply->data = g_source->bytes.data();
	reply->length = static_cast<int32_t>(g_source->bytes.size());
	reply->value = g_source->value;
	if (g_source->reply_flag != 1)
		reply->reply_flag = g_source->reply_flag;
	return g_source->result;
}

// The bytes belong to the fixture, so there is nothing to release; the count shows when and how
// often the dispatcher lets go of a reply.
void count_free(void **)
{
	g_source->frees++;
}

// The first data byte picks the outcome: 1 fails, anything else succeeds with value 5. Even the
// failing path stores 0 in ret, so a -1 found there later must have come from the dispatcher.
int answer_in_place(DsysRequest *request, int, void **)
{
	request->ret = 0;
	request->value = request->data[0] == 1 ? -1 : 5;
	return request->data[0] == 1 ? -1 : 0;
}

// The registry outlives a single test, so it is cleared before and after each one. The destructor
// body runs while source_ still exists, so no entry is left behind whose handler would reach a
// dead source.
class DsysTest : public testing::Test {
protected:
	DsysTest()
	{
		vov::dsys_func_clear();
		g_source = &source_;
		std::memset(area_.get(), 0, sizeof(DsysRequest));
	}
	~DsysTest() override { vov::dsys_func_clear(); }

	// Sends one request; returns the dispatcher's result and what it printed.
	int send(int mid, int fid, uint32_t flags, std::string *printed = nullptr)
	{
		// Writing all three fields each time also wipes the last-chunk flag that the previous
		// answer left in the shared flags word.
		area_->mid = mid;
		area_->fid = fid;
		area_->flags = flags;
		int result = 0;
		std::string out = printed_by(
		        [&] { result = vov::func_dispatch(area_.get(), vov::kDsysAreaSize); });
		if (printed)
			*printed = out;
		return result;
	}

	// Fetches a whole reply as the tool does: asks again while chunks arrive full.
	std::vector<std::pair<int, bool>> fetch(int mid, int fid)
	{
		// Each element is a chunk's size and whether it was marked last. For 50000 bytes the loop
		// sends flags 0, then the next-chunk flag twice, and returns 20456, 20456 and 9088 with
		// only the third marked.
		std::vector<std::pair<int, bool>> chunks;
		uint32_t flags = 0;
		fetched_.clear();
		while (send(mid, fid, flags) == 0) {
			bool last = area_->flags & kDsysLastChunk;
			chunks.emplace_back(area_->size, last);
			fetched_.insert(fetched_.end(), area_->data, area_->data + area_->size);
			// A short chunk ends the reply even without the last mark, which is how a reply whose
			// flag is 0 finishes.
			if (last || area_->size != vov::kDsysAreaSize - vov::kDsysHeaderSize)
				break;
			flags = kDsysNextChunk;
		}
		return chunks;
	}

	std::unique_ptr<DsysRequest> area_ = std::make_unique<DsysRequest>();
	ReplySource source_;
	std::vector<uint8_t> fetched_;
};

TEST_F(DsysTest, RequestsForIdsOutsideTheTableOrUnusedEntriesAnswerMinusOne)
{
	// The table takes mids 0 to 3 and fids 0 to 29: 4 and 30 are the first refused values, while 3
	// and 29 name a real but unused entry. The smallest int is written as a subtraction because
	// 2147483648 does not fit an int.
	struct Case {
		int mid, fid;
		const char *printed;
	} cases[] = {
	        {4, 0, "mid = 4\n"},
	        {-1, 0, "mid = -1\n"},
	        {-2147483647 - 1, 0, "mid = -2147483648\n"},
	        {0, 30, "fid = 30\n"},
	        {0, -5, "fid = -5\n"},
	        {3, 29, "used= 0\n"},
	};
	for (const auto &c : cases) {
		std::string printed;
		// Cleared so that the -1 checked below was written by this very call.
		area_->ret = 0;
		EXPECT_EQ(send(c.mid, c.fid, 0, &printed), -1) << c.printed;
		EXPECT_EQ(area_->ret, -1);
		EXPECT_THAT(printed, HasSubstr(c.printed));
		EXPECT_THAT(printed, testing::StartsWith("err: func_dispatch,"));
	}
	std::string printed;
	// Registration accepts a missing handler; only the dispatcher refuses it, and its message
	// shows the entry as used.
	ASSERT_EQ(vov::dsys_func_share_mem_register(1, 1, "empty", nullptr), 0);
	EXPECT_EQ(send(1, 1, 0, &printed), -1);
	EXPECT_THAT(printed, HasSubstr("func mid:fid:used:cb= 1:1:1:"));
	EXPECT_EQ(vov::func_dispatch(nullptr, vov::kDsysAreaSize), -1);
	// One byte less than the header is already too small, so the dispatcher must refuse before it
	// relies on the request's fields.
	EXPECT_EQ(vov::func_dispatch(area_.get(), vov::kDsysHeaderSize - 1), -1);
}

TEST_F(DsysTest, RegistrationChecksItsIdsAndRefusesATakenEntry)
{
	std::string printed = printed_by([&] {
		EXPECT_EQ(vov::dsys_func_share_mem_register(4, 0, "x", answer_in_place), -1);
		EXPECT_EQ(vov::dsys_func_share_mem_register(-1, 0, "x", answer_in_place), -1);
		EXPECT_EQ(vov::dsys_func_user_mem_register(0, 30, "x", reply_from_source, nullptr),
		          -1);
		EXPECT_EQ(vov::dsys_func_user_mem_register(0, -1, "x", reply_from_source, nullptr),
		          -1);
		EXPECT_EQ(vov::dsys_func_unregister(0, -1), -1);
		// Unregistering an entry that is not in use counts as success and only prints a warning.
		EXPECT_EQ(vov::dsys_func_unregister(0, 0), 0);
		// The 25-character name comes back in the later message cut to 20 characters,
		// "a_name_of_25_charact".
		ASSERT_EQ(vov::dsys_func_share_mem_register(2, 1, "a_name_of_25_characters__",
		                                            answer_in_place),
		          0);
		// A taken entry is refused whichever kind of function wants it, and the first registration
		// stays.
		EXPECT_EQ(vov::dsys_func_user_mem_register(2, 1, "second", reply_from_source,
		                                           nullptr),
		          -1);
	});
	EXPECT_THAT(printed, HasSubstr("mid = 4\n"));
	EXPECT_THAT(printed, HasSubstr("fid = -1\n"));
	EXPECT_THAT(printed, HasSubstr("warn: dsys_func_unregister,"));
	EXPECT_THAT(printed, HasSubstr(" fid unregister already mid:fid=0:0\n"));
	EXPECT_THAT(printed, HasSubstr("fid register already name = a_name_of_25_charact\n"));

	// After unregistering, the entry carries only the new name and handler.
	ASSERT_EQ(vov::dsys_func_unregister(2, 1), 0);
	ASSERT_EQ(vov::dsys_func_user_mem_register(2, 1, "second", reply_from_source, nullptr), 0);
	source_.bytes.assign(10, 9);
	// The verbose flag makes a successful call print its name. The match includes the line end
	// directly after "second", so no tail of the longer old name may remain; the size of 10 shows
	// that the new handler ran.
	EXPECT_EQ(send(2, 1, vov::kDsysVerbose, &printed), 0);
	EXPECT_THAT(printed, HasSubstr("func mid:fid:name= 2:1:second\n"));
	EXPECT_EQ(area_->size, 10);
}

TEST_F(DsysTest, AShareMemoryFunctionAnswersInPlace)
{
	ASSERT_EQ(vov::dsys_func_share_mem_register(1, 0, "fs_info", answer_in_place), 0);
	area_->data[0] = 0;
	EXPECT_EQ(send(1, 0, 0), 0);
	EXPECT_EQ(area_->value, 5);
	area_->data[0] = 1;
	std::string printed;
	// A failing handler gets its function named without the verbose flag being set.
	EXPECT_EQ(send(1, 0, 0, &printed), -1);
	EXPECT_EQ(area_->ret, -1);
	EXPECT_THAT(printed, HasSubstr("func mid:fid:name= 1:0:fs_info\n"));
}

TEST_F(DsysTest, LongRepliesArriveInChunksAndTheLastCarriesTheReplyFlag)
{
	ASSERT_EQ(vov::dsys_func_user_mem_register(3, 0, "misc_save_pic", reply_from_source,
	                                           count_free),
	          0);
	// A chunk holds 20456 bytes, the area less its header. 40912 is exactly two chunks, so the
	// second is full and also last, and an empty reply is still one chunk of size 0. With a reply
	// flag of 0, no chunk is marked last.
	struct Case {
		size_t length;
		int32_t reply_flag;
		std::vector<std::pair<int, bool>> chunks;
	} cases[] = {
	        {50000, 1, {{20456, false}, {20456, false}, {9088, true}}},
	        {40912, 1, {{20456, false}, {20456, true}}},
	        {20456, 1, {{20456, true}}},
	        {100, 0, {{100, false}}},
	        {0, 1, {{0, true}}},
	};
	for (const auto &c : cases) {
		source_.bytes.resize(c.length);
		// Both position and length enter the pattern: byte 20456 differs from byte 0 by 88 modulo
		// 256, so a chunk served from the wrong offset shows, as do bytes left over from the
		// previous case.
		for (size_t i = 0; i < c.length; i++)
			source_.bytes[i] = static_cast<uint8_t>(i * 7 + c.length);
		source_.reply_flag = c.reply_flag;
		source_.frees = 0;
		EXPECT_EQ(fetch(3, 0), c.chunks) << c.length;
		EXPECT_EQ(fetched_, source_.bytes) << c.length;
		EXPECT_EQ(area_->value, 77);
		EXPECT_EQ(source_.frees, 1) << "freed once the last chunk went out";
	}
}

TEST_F(DsysTest, AStrayOrMissingFollowUpAnswersMinusOne)
{
	ASSERT_EQ(vov::dsys_func_user_mem_register(3, 0, "misc_save_pic", reply_from_source,
	                                           count_free),
	          0);
	source_.bytes.assign(50000, 1);
	std::string printed;
	// Nothing is pending yet, so there is no reply to continue.
	EXPECT_EQ(send(3, 0, kDsysNextChunk, &printed), -1);
	EXPECT_THAT(printed, HasSubstr("func mid:fid:name= 3:0:misc_save_pic, should not get next "
	                               "data\n"));

	// Leaves a reply pending with 20456 of its 50000 bytes delivered.
	ASSERT_EQ(send(3, 0, 0), 0);
	EXPECT_EQ(send(3, 0, 0, &printed), -1) << "a new request while a reply is pending";
	EXPECT_EQ(area_->ret, -1);
	EXPECT_THAT(printed, HasSubstr("should get next data\n"));
	EXPECT_EQ(source_.frees, 1) << "the dropped reply is freed";
	EXPECT_EQ(fetch(3, 0).size(), 3u) << "the next request starts afresh";

	source_.result = -1;
	EXPECT_EQ(send(3, 0, 0), -1);
}

// Leaves data as the dispatcher prepared it while claiming five bytes, so the refusal depends on
// the pointer being preset.
int announce_without_data(DsysReply *reply, void **)
{
	reply->length = 5;
	return 0;
}

int announce_negative_length(DsysReply *reply, void **)
{
	reply->data = "x";
	reply->length = -1;
	return 0;
}

TEST_F(DsysTest, AReplyItsHandlerCannotHaveWrittenIsRefused)
{
	ASSERT_EQ(vov::dsys_func_user_mem_register(3, 1, "no_data", announce_without_data,
	                                           count_free),
	          0);
	ASSERT_EQ(vov::dsys_func_user_mem_register(3, 2, "negative", announce_negative_length,
	                                           count_free),
	          0);
	EXPECT_EQ(send(3, 1, 0), -1);
	EXPECT_EQ(send(3, 2, 0), -1);
	EXPECT_EQ(area_->ret, -1);
	// The free callback runs once for each refused reply, so a handler may count on it even when
	// its answer is thrown away.
	EXPECT_EQ(source_.frees, 2);
}

// Stores a block in the entry's private pointer and never releases it, so the entry still holds it
// when it is unregistered.
int leave_private(DsysRequest *, int, void **pri)
{
	*pri = std::malloc(16);
	return 0;
}

TEST_F(DsysTest, UnregisteringFreesAPrivatePointerLeftBehind)
{
	ASSERT_EQ(vov::dsys_func_share_mem_register(2, 0, "enc_info", leave_private), 0);
	ASSERT_EQ(send(2, 0, 0), 0);
	EXPECT_THAT(printed_by([&] { EXPECT_EQ(vov::dsys_func_unregister(2, 0), 0); }),
	            HasSubstr("pri do not free"));
}

} // namespace
