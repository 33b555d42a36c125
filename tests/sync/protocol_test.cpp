// Every code of the protocol as the client names it, held against the values the protocol
// defines and against the service's own reading of type words.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tools/mediasim/protocol.h"
#include "vov_sync.h"

namespace {

// One row per code. client_code comes from the client's header, while value and both words are
// written out as literals, so a changed constant or shift on either side shows up as a mismatch
// instead of moving the expectation along with it.
struct CodeCase {
	uint32_t client_code;
	uint32_t value;
	const char *name;
	const char *pattern;
	// The channel the row is tried on. The encoder rows are spread over 1, 2 and 3, so a word
	// built with a fixed channel type would not pass.
	unsigned chn_type;
	uint32_t request_word;
	uint32_t reply_word;
};

// The short name is used twice: pasted onto VOV_SYNC_MSG_ to get the client's constant, and turned
// into the string that is compared with the service's name for the code. Both sides must therefore
// agree on the name without its prefix.
#define CODE(name, value, pattern, type, request, reply)                                           \
	{                                                                                          \
		VOV_SYNC_MSG_##name, value, #name, pattern, type, request, reply                   \
	}

// A request word is the channel type shifted left by 24 bits, joined with the code: type 4 and
// 0x20001 give 0x04020001. The reply adds 0x40000000, giving 0x44020001. IVS_RELEASERESULT is
// expected to follow the "set" pattern, unlike the frame, stream and audio releases. A code added
// to the service needs a row here, or the test for exact coverage fails.
const CodeCase kCases[] = {
        CODE(SYS_CREATECHN, 0x00001, "create", 1, 0x01000001, 0x41000001),
        CODE(SYS_DESTROYCHN, 0x00002, "set", 1, 0x01000002, 0x41000002),
        CODE(ISP_GETRUNNINGMODE, 0x10001, "get", 0, 0x00010001, 0x40010001),
        CODE(ISP_SETRUNNINGMODE, 0x10002, "set", 0, 0x00010002, 0x40010002),
        CODE(FS_GETFRAME, 0x20001, "fetch", 4, 0x04020001, 0x44020001),
        CODE(FS_RELEASEFRAME, 0x20002, "release", 4, 0x04020002, 0x44020002),
        CODE(FS_STARTFRAME, 0x20003, "set", 4, 0x04020003, 0x44020003),
        CODE(FS_STOPFRAME, 0x20004, "set", 4, 0x04020004, 0x44020004),
        CODE(FS_FLUSHFRAME, 0x20005, "set", 4, 0x04020005, 0x44020005),
        CODE(FS_GETFLIP, 0x20006, "get", 4, 0x04020006, 0x44020006),
        CODE(FS_SETFLIP, 0x20007, "set", 4, 0x04020007, 0x44020007),
        CODE(FS_SETRESOLUTION, 0x20008, "set", 1, 0x01020008, 0x41020008),
        CODE(IVS_GETRESULT, 0x40001, "fetch", 5, 0x05040001, 0x45040001),
        CODE(IVS_RELEASERESULT, 0x40002, "set", 5, 0x05040002, 0x45040002),
        CODE(IVS_PAUSE, 0x40003, "set", 5, 0x05040003, 0x45040003),
        CODE(IVS_RESUME, 0x40004, "set", 5, 0x05040004, 0x45040004),
        CODE(IVS_SETPARAMETER, 0x40005, "set", 5, 0x05040005, 0x45040005),
        CODE(ENC_GETSTREAM, 0x50001, "fetch", 1, 0x01050001, 0x41050001),
        CODE(ENC_RELEASESTREAM, 0x50002, "release", 2, 0x02050002, 0x42050002),
        CODE(ENC_SETBITRATE, 0x50003, "set", 1, 0x01050003, 0x41050003),
        CODE(ENC_GETBITRATE, 0x50004, "get", 2, 0x02050004, 0x42050004),
        CODE(ENC_STARTSTREAM, 0x50005, "set", 3, 0x03050005, 0x43050005),
        CODE(ENC_STOPSTREAM, 0x50006, "set", 3, 0x03050006, 0x43050006),
        CODE(ENC_FLUSHSTREAM, 0x50007, "set", 1, 0x01050007, 0x41050007),
        CODE(ENC_REQUESTIDR, 0x50008, "set", 2, 0x02050008, 0x42050008),
        CODE(ENC_SETENCTYPE, 0x50009, "set", 1, 0x01050009, 0x41050009),
        CODE(AO_SENDFRAME, 0x70001, "send-frame", 5, 0x05070001, 0x45070001),
        CODE(AO_STARTFRAME, 0x70002, "set", 5, 0x05070002, 0x45070002),
        CODE(AO_STOPFRAME, 0x70003, "set", 5, 0x05070003, 0x45070003),
        CODE(AO_FLUSHFRAME, 0x70004, "set", 5, 0x05070004, 0x45070004),
        CODE(AO_SETVOL, 0x70005, "set", 5, 0x05070005, 0x45070005),
        CODE(AO_GETVOL, 0x70006, "get", 5, 0x05070006, 0x45070006),
        CODE(AO_SETGAIN, 0x70007, "set", 5, 0x05070007, 0x45070007),
        CODE(AO_GETGAIN, 0x70008, "get", 5, 0x05070008, 0x45070008),
        CODE(AO_SETVOLMUTE, 0x70009, "set", 5, 0x05070009, 0x45070009),
        CODE(AI_GETFRAME, 0x80001, "fetch", 6, 0x06080001, 0x46080001),
        CODE(AI_RELEASEFRAME, 0x80002, "release", 6, 0x06080002, 0x46080002),
        CODE(AI_STARTFRAME, 0x80003, "set", 6, 0x06080003, 0x46080003),
        CODE(AI_STOPFRAME, 0x80004, "set", 6, 0x06080004, 0x46080004),
        CODE(AI_FLUSHFRAME, 0x80005, "set", 6, 0x06080005, 0x46080005),
        CODE(AI_SETVOL, 0x80006, "set", 6, 0x06080006, 0x46080006),
        CODE(AI_GETVOL, 0x80007, "get", 6, 0x06080007, 0x46080007),
        CODE(AI_SETGAIN, 0x80008, "set", 6, 0x06080008, 0x46080008),
        CODE(AI_GETGAIN, 0x80009, "get", 6, 0x06080009, 0x46080009),
        CODE(AI_ENABLEAEC, 0x8000a, "set", 6, 0x0608000a, 0x4608000a),
        CODE(AI_DISABLEAEC, 0x8000b, "set", 6, 0x0608000b, 0x4608000b),
        CODE(AI_SETVOLMUTE, 0x8000c, "set", 6, 0x0608000c, 0x4608000c),
};

TEST(SyncProtocol, EveryCodeHasItsValueTypeWordReplyAndPattern)
{
	for (const auto &c : kCases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(c.client_code, c.value);
		// Built here with the client's mask and shift, and further down with the service's own
		// functions. Both results are held against the same literal, so the two sides cannot drift
		// apart unnoticed.
		uint32_t word = (c.chn_type & VOV_SYNC_MSG_CHN_MASK) << VOV_SYNC_MSG_CHN_SHIFT |
		                c.client_code;
		EXPECT_EQ(word, c.request_word);
		EXPECT_EQ(word | VOV_SYNC_MSG_REPLY, c.reply_word);

		// Decoding starts from the reply word to show that the reply flag is kept out of the
		// channel type: 0x45040001 has to give type 5, not 0x45.
		auto decoded = mediasim::decode_word(c.reply_word);
		EXPECT_EQ(decoded.chn_type, c.chn_type);
		EXPECT_EQ(decoded.code, c.value);
		EXPECT_TRUE(decoded.reply);
		EXPECT_FALSE(decoded.high_bit);
		EXPECT_EQ(mediasim::request_word(c.chn_type, c.value), c.request_word);
		EXPECT_EQ(mediasim::reply_word(c.request_word), c.reply_word);
		auto info = mediasim::find_code(c.value);
		// An assertion rather than an expectation, because info is dereferenced next. A code the
		// service does not know ends the test here, and the rows after it go unchecked.
		ASSERT_TRUE(info);
		EXPECT_EQ(info->name, c.name);
		EXPECT_STREQ(mediasim::pattern_name(info->pattern), c.pattern);
	}
}

TEST(SyncProtocol, TheServiceKnowsExactlyTheseCodes)
{
	std::set<uint32_t> listed;
	for (const auto &c : kCases)
		listed.insert(c.value);
	std::set<uint32_t> known;
	for (auto it = mediasim::codes_begin(); it != mediasim::codes_end(); ++it)
		known.insert(it->code);
	// A value listed twice would collapse in the set and make it smaller than the table, so this
	// rules out duplicate rows.
	EXPECT_EQ(listed.size(), std::size(kCases));
	// Equality works in both directions: it fails for a code missing from the service and for one
	// missing from the table.
	EXPECT_EQ(known, listed);
	// One past the last frame-source code in the table, 0x20008.
	EXPECT_FALSE(mediasim::find_code(0x20009));
}

TEST(SyncProtocol, ChannelTypeIsTakenModulo64)
{
	// 0x3f sets all six bits of the channel type and no flag, so it decodes to the highest type,
	// 63.
	auto decoded = mediasim::decode_word(0x3f020001);
	EXPECT_EQ(decoded.chn_type, 63u);
	// 68 modulo 64 is 4. Unmasked, 68 is 0x44 and would set the reply bit in a request.
	EXPECT_EQ(mediasim::request_word(64 + 4, 0x20001), 0x04020001u);
	EXPECT_TRUE(mediasim::decode_word(0x84020001).high_bit);
}

} // namespace

#include "tests/sync/sync_fixture.h"

namespace {

class SyncProtocolWire : public sync_test::SyncTest {};

TEST_F(SyncProtocolWire, ClientSendsEachCodeWithItsTypeWord)
{
	auto &service = start_service();
	ASSERT_EQ(VOV_Sync_Client_Create(), 0);
	// The rows address several channel types, so every channel is opened first.
	for (int type = 0; type < VOV_SYNC_CHN_COUNT; type++)
		ASSERT_EQ(VOV_Sync_Client_ChannelCreate(type, type, nullptr, nullptr), 0);
	// Creating the channels has already put entries in the journal. The comparison starts after
	// them.
	size_t first = service.journal().size();
	std::vector<const CodeCase *> sent;
	for (const auto &c : kCases) {
		// Creation and destruction have exchanges of their own.
		if (c.value == VOV_SYNC_MSG_SYS_CREATECHN || c.value == VOV_SYNC_MSG_SYS_DESTROYCHN)
			continue;
		// No body is sent, since only the type word and the service's note on it are compared.
		ASSERT_EQ(VOV_Sync_Client_ChannelSendMsg(static_cast<int>(c.chn_type),
		                                         c.client_code, nullptr, 0),
		          0);
		// Keeps the order of sending and leaves out the skipped rows, so sent[i] pairs with
		// journal entry first + i. The pointers stay valid because the table is static.
		sent.push_back(&c);
	}
	// The service journals on its own time, so the entries are copied only once the last expected
	// one is there.
	ASSERT_TRUE(service.journal().wait_for_size(first + sent.size(), std::chrono::seconds(5)));
	auto entries = service.journal().entries();
	for (size_t i = 0; i < sent.size(); i++) {
		const auto &entry = entries[first + i];
		EXPECT_EQ(entry.word, sent[i]->request_word) << sent[i]->name;
		EXPECT_TRUE(entry.note.empty()) << sent[i]->name << ": " << entry.note;
	}
}

} // namespace
