/*
 * Answers two debug requests about encoder channels: a text report and a write to one field of a
 * channel's attribute. The report walks the device's groups, gathers each group's created channels
 * under the group lock, then copies each channel's state under its own lock and prints from the
 * copy. The write takes a byte offset into EncChnAttr, finds the settable part that contains it,
 * and changes it by reading the whole part, patching the bytes and passing it to the ordinary
 * setter. Both handlers need encoder_dev() to be non-null and answer -1 without it.
 */
#include "src/vov/video/encoder/encoder_debug.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "src/vov/core/dsys/dsys_text.h"
#include "src/vov/video/encoder/encoder_attr_print.h"
#include "src/vov/video/encoder/encoder_channel.h"
#include "vov_system_util.h"

namespace vov::encoder {

namespace {

constexpr int kEncDebugModule = 2;
constexpr int kEncInfoFid = 0;
constexpr int kEncRcSetFid = 1;
// A request whose ret word is at least this asks for the brief form in its value word.
constexpr int32_t kBriefAsked = 4;
constexpr int64_t kAttrListingMax = 2000;

// What the report shows of a channel, copied under its lock.
struct ChannelReport {
	int32_t index;
	bool started;
	EncChnAttr attr;
	int32_t tf;
	int32_t df;
	uint64_t firstFrameTime;
	uint64_t encoding;
	uint64_t encoded;
	uint64_t released;
	double fps;
	double bitrate;
};

ChannelReport report_of(EncChannel &chn)
{
	// The lock is released before any formatting, so printing the report does not hold up the
	// channel.
	std::lock_guard lock(chn.chnMutex);
	return {chn.index.load(),
	        chn.recvStarted.load() != 0,
	        chn.rate.attributes(),
	        chn.tf,
	        chn.df,
	        chn.firstFrameTime,
	        chn.encodingFrameCnt,
	        chn.endencodeFrameCnt,
	        chn.endrelaseFrameCnt,
	        chn.fps,
	        chn.bitrate};
}

const char *codec_name(uint32_t profile)
{
	// Top-byte values above 1 all print as JPEG.
	switch (profile >> 24) {
	case 0:
		return "H264";
	case 1:
		return "H265";
	default:
		return "JPEG";
	}
}

void print_channel(const ChannelReport &chn, bool brief, vov::DsysText &text)
{
	uint64_t now = system_gettime(SYSTEM_CLOCK_MONOTONIC);
	text.append("\tCHANNEL %d   %5dx%5d  %8s %s tf:%-10d df:%-10d encdur:%lld, "
	            "encodingFrameCnt:%lld,endencodeFrameCnt=%lld,endrelaseFrameCnt=%lld,Fps:%0."
	            "2f,Bitrate:%0.2f\n",
	            chn.index, chn.attr.encAttr.uWidth, chn.attr.encAttr.uHeight,
	            chn.started ? "START" : "STOP", codec_name(chn.attr.encAttr.eProfile), chn.tf,
	            chn.df, static_cast<long long>((now - chn.firstFrameTime) / 1000),
	            static_cast<long long>(chn.encoding), static_cast<long long>(chn.encoded),
	            static_cast<long long>(chn.released), chn.fps, chn.bitrate);
	text.append("-------------------------------------------------\n");
	if (brief)
		return;
	text.append("ch->index = %d\n", chn.index);
	int64_t room = text.left() < kAttrListingMax ? text.left() : kAttrListingMax;
	if (room <= 0)
		return;
	EncAttrText listing{text.cursor(), room, 0, {}};
	enc_attr_print_chn(listing, chn.attr);
	text.commit(listing.used);
}

int refuse(vov::DsysRequest *request)
{
	request->ret = -1;
	return -1;
}

// The run-time parts of EncChnAttr a tool may set, each through its getter and setter.
struct SettablePart {
	int32_t offset;
	int32_t bytes;
	int (*set)(int chn, int32_t at, int32_t data_size, int32_t value);
};

// Reads the part with GET, stores VALUE in DATA_SIZE bytes at AT and writes it back with SET.
template <typename Record>
int set_part(int chn, int32_t at, int32_t data_size, int32_t value, int (*get)(int, Record *),
             int (*put)(int, const Record *))
{
	// Starting from the current record keeps the neighbouring fields as they are, since PUT takes
	// the whole record. The caller guarantees that AT plus DATA_SIZE stays inside it.
	Record record{};
	if (get(chn, &record) != 0)
		return -1;
	auto *bytes = reinterpret_cast<uint8_t *>(&record) + at;
	if (data_size == 1) {
		// Narrowing before the copy keeps the low bits whatever the byte order; in the two-byte
		// case below, 0x12345 is stored as 0x2345.
		auto narrow = static_cast<int8_t>(value);
		std::memcpy(bytes, &narrow, sizeof narrow);
	} else if (data_size == 2) {
		auto narrow = static_cast<int16_t>(value);
		std::memcpy(bytes, &narrow, sizeof narrow);
	} else {
		std::memcpy(bytes, &value, sizeof value);
	}
	return put(chn, &record);
}

const SettablePart kSettable[] = {
        {offsetof(EncChnAttr, rcAttr.attrRcMode), sizeof(EncAttrRcMode),
         [](int chn, int32_t at, int32_t data_size, int32_t value) {
	         return set_part<EncAttrRcMode>(chn, at, data_size, value,
	                                        VOV_Encoder_GetChnAttrRcMode,
	                                        VOV_Encoder_SetChnAttrRcMode);
         }},
        {offsetof(EncChnAttr, rcAttr.outFrmRate), sizeof(EncFrmRate),
         [](int chn, int32_t at, int32_t data_size, int32_t value) {
	         return set_part<EncFrmRate>(chn, at, data_size, value, VOV_Encoder_GetChnFrmRate,
	                                     VOV_Encoder_SetChnFrmRate);
         }},
        {offsetof(EncChnAttr, gopAttr), sizeof(EncGopAttr),
         [](int chn, int32_t at, int32_t data_size, int32_t value) {
	         return set_part<EncGopAttr>(chn, at, data_size, value, VOV_Encoder_GetChnGopAttr,
	                                     VOV_Encoder_SetChnGopAttr);
         }},
};

} // namespace

int enc_info(vov::DsysRequest *request, int size, void ** /*pri*/)
{
	EncoderDev *dev = encoder_dev();
	if (!dev) {
		request->ret = -1;
		return -1;
	}
	// On the way in, ret and value carry options: ret 4 with value 1 is brief, ret 3 with value 1
	// gives the full listing.
	bool brief = request->ret >= kBriefAsked ? request->value != 0 : false;
	vov::DsysText text(request, size);
	for (int grp = 0; grp < kEncGroups; grp++) {
		if (!dev->device->groups[grp])
			continue;
		text.append("GROUP %d\n", grp);
		// Pointers are collected first so that rec.lock is already released when report_of() takes
		// a channel's chnMutex; this loop does not hold the two together.
		std::vector<EncChannel *> members;
		{
			EncGroupRec &rec = dev->groups[grp];
			std::lock_guard lock(rec.lock);
			for (EncChannel *chn : rec.chn) {
				if (chn && chn->index.load() != -1)
					members.push_back(chn);
			}
		}
		for (EncChannel *chn : members)
			print_channel(report_of(*chn), brief, text);
	}
	text.finish();
	return 0;
}

int enc_rc_set(vov::DsysRequest *request, int /*size*/, void ** /*pri*/)
{
	if (!encoder_dev())
		return refuse(request);
	// The request's words are inputs here: value is the channel, size the offset, and data begins
	// with the field's width and its new value, 32 bits each.
	int32_t chn = request->value;
	int32_t offset = request->size;
	int32_t data_size;
	int32_t value;
	std::memcpy(&data_size, request->data, sizeof data_size);
	std::memcpy(&value, request->data + sizeof data_size, sizeof value);
	std::printf("### chNum = %d\n", chn);
	std::printf("### offset = %d\n", offset);
	std::printf("### dataSize = %d\n", data_size);
	std::printf("### data = %d\n", value);
	// The cast keeps the comparison signed; against a plain offsetof, an offset of -1 would turn
	// into a huge unsigned number and pass.
	if (offset < static_cast<int32_t>(offsetof(EncChnAttr, rcAttr))) {
		std::printf("Static properties cannot be set!");
		return 0;
	}
	// set_part() copies four bytes for any width other than 1 or 2, so other widths are refused
	// first.
	if (data_size != 1 && data_size != 2 && data_size != 4)
		return refuse(request);
	for (const SettablePart &part : kSettable) {
		if (offset < part.offset || offset >= part.offset + part.bytes)
			continue;
		// Offsets count from the start of EncChnAttr, the setter's from the start of its part. In
		// an 8-byte part, at 6 with a width of 4 ends at 10 and is refused.
		int32_t at = offset - part.offset;
		// A field written past the end of its part would land beyond the record.
		if (at + data_size > part.bytes || part.set(chn, at, data_size, value) != 0)
			return refuse(request);
		request->ret = 0;
		request->value = 0;
		request->size = 0;
		request->flags |= vov::kDsysLastChunk;
		return 0;
	}
	return refuse(request);
}

void enc_register_debug_functions()
{
	vov::dsys_func_share_mem_register(kEncDebugModule, kEncInfoFid, "enc_info", enc_info);
	vov::dsys_func_share_mem_register(kEncDebugModule, kEncRcSetFid, "enc_rc_s", enc_rc_set);
}

void enc_unregister_debug_functions()
{
	// These must name the same module and function numbers as the registration.
	vov::dsys_func_unregister(kEncDebugModule, kEncInfoFid);
	vov::dsys_func_unregister(kEncDebugModule, kEncRcSetFid);
}

} // namespace vov::encoder
