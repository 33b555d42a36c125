/*
 * Answers a debug request with a text report of the encoder's groups and their channels. The
 * handler collects a group's members under the group lock, then copies each channel's figures
 * under that channel's own lock and formats the copy with no lock held. A register and unregister
 * pair ties the handler to its module and function numbers.
 */
#include "src/vov/video/encoder_debug.h"

#include <vector>

#include "src/vov/core/dsys_text.h"
#include "src/vov/video/encoder_attr_print.h"
#include "src/vov/video/encoder_channel.h"
#include "vov_system_util.h"

namespace {

constexpr int kEncDebugModule = 2;
constexpr int kEncInfoFid = 0;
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
	// Bits per millisecond, so kilobits per second: 500000 bytes over 4000 ms give 1000. It keeps
	// its value between the stream thread's periodic updates.
	double bitrate;
};

ChannelReport report_of(EncChannel &chn)
{
	std::lock_guard lock(chn.chnMutex);
	return {chn.index.load(),
	        chn.recvStarted.load() != 0,
	        chn.attr,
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
	// The top byte alone picks the name: 0x01000000 gives 1, H265. Whatever is neither 0 nor 1
	// prints as JPEG.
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
	// With 500 left the listing gets 500, with 5000 it gets 2000.
	int64_t room = text.left() < kAttrListingMax ? text.left() : kAttrListingMax;
	if (room <= 0)
		return;
	// The listing is written straight at the report's cursor, so the report only grows by it once
	// the used length is committed.
	EncAttrText listing{text.cursor(), room, 0, {}};
	enc_attr_print_chn(listing, chn.attr);
	text.commit(listing.used);
}

} // namespace

int enc_info(vov::DsysRequest *request, int size, void ** /*pri*/)
{
	EncoderDev *dev = encoder_dev();
	if (!dev) {
		request->ret = -1;
		return -1;
	}
	// The ret word serves as input here: 4 with a nonzero value asks for the brief form, 3 gives
	// the full one whatever the value.
	bool brief = request->ret >= kBriefAsked ? request->value != 0 : false;
	vov::DsysText text(request, size);
	for (int grp = 0; grp < kEncGroups; grp++) {
		if (!dev->device->groups[grp])
			continue;
		text.append("GROUP %d\n", grp);
		// Frame feeding holds the group lock too, so only pointers are gathered under it and the
		// slow formatting waits until it is released.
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

void enc_register_debug_functions()
{
	vov::dsys_func_share_mem_register(kEncDebugModule, kEncInfoFid, "enc_info", enc_info);
}

void enc_unregister_debug_functions()
{
	vov::dsys_func_unregister(kEncDebugModule, kEncInfoFid);
}
