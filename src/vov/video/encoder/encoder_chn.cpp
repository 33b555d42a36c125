// Creation, destruction and attribute of an encoder channel.
#include <cmath>
#include <cstring>
#include <limits>

#include "src/vov/video/encoder/encoder_channel.h"
#include "src/vov/video/encoder/encoder_resize.h"

namespace vov::encoder {

namespace {

constexpr float kReferencePixels = 1280 * 720;

// The smallest picture budget (kbit) a rate-controlled channel of WIDTH x HEIGHT is given.
float min_picture_kbit(uint16_t width, uint16_t height)
{
	uint64_t pixels = uint64_t{width} * height;
	if (pixels == 0)
		return 0;
	float p = static_cast<float>(pixels);
	if (p <= kReferencePixels)
		return 1000 / (std::log10(kReferencePixels / p) + 1);
	return (std::log10(p / kReferencePixels) + 1) * 1000;
}

void raise_picture_size(EncChnAttr *attr)
{
	uint32_t *size = enc_picture_size_field(&attr->rcAttr.attrRcMode);
	if (!size)
		return;
	float least = min_picture_kbit(attr->encAttr.uWidth, attr->encAttr.uHeight);
	if (static_cast<float>(*size) < least)
		*size = static_cast<uint32_t>(least);
}

// A JPEG channel writes through the stream buffers of its share channel, which must exist.
int take_share(EncChannel *chn)
{
	if (chn->shareChn < 0) {
		chn->shareFlag = 0;
		ENC_LOG(VOV_LOG_WARN, "Jpeg channel will not share buff\n");
		return 0;
	}
	const EncChannel &share = enc_channels()[chn->shareChn];
	if (share.shareWord0 == 0) {
		ENC_LOG(VOV_LOG_ERROR, "Jpeg channel need create after channel 0\n");
		return -1;
	}
	chn->shareWord0 = share.shareWord0;
	chn->shareWord1 = share.shareWord1;
	chn->shareFlag = 1;
	return 0;
}

uint32_t stream_bits_ceiling(uint32_t stream_bytes)
{
	double bits = stream_bytes * 8.0 * 0.8;
	return bits >= std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
	                                                    : static_cast<uint32_t>(bits);
}

// The ring and the reader's descriptor; -1 after the messages with nothing of them left.
int make_ring(EncChannel *chn, int encChn)
{
	StreamRing::OpenResult opened = chn->ring.open(encChn, chn->streamCnt);
	if (opened == StreamRing::OpenResult::no_memory) {
		ENC_LOG(VOV_LOG_ERROR, "malloc enc_chn->frame_streams enc_chn->index=%d failed\n",
		        encChn);
		ENC_LOG(VOV_LOG_ERROR, "Channel%d stream buffer init failed\n", encChn);
		return -1;
	}
	if (opened == StreamRing::OpenResult::no_descriptor) {
		ENC_LOG(VOV_LOG_ERROR, "Channel%d create device file handler failed\n", encChn);
		return -1;
	}
	int32_t count = 0;
	int32_t size = 0;
	AL_Codec_Encode_GetStreamCntAndSize(chn->codec, &count, &size);
	chn->stream_frame_size = static_cast<uint32_t>(size);
	ENC_LOG(VOV_LOG_INFO, "encChn=%d,srcStreamCnt=%u,enc_chn->stream_frame_size=%u\n", encChn,
	        static_cast<uint32_t>(count), chn->stream_frame_size);
	chn->rate.cap_stream_bits(stream_bits_ceiling(chn->stream_frame_size));
	return 0;
}

void clear_channel(EncChannel *chn)
{
	static_cast<EncChannelData &>(*chn) = EncChannelData{};
}

} // namespace

} // namespace vov::encoder

using namespace vov::encoder;

extern "C" int VOV_Encoder_CreateChn(int encChn, const EncChnAttr *attr)
{
	if (!enc_channel_valid(encChn)) {
		ENC_LOG(VOV_LOG_ERROR, "Invalid Channel Num: %d\n", encChn);
		return -1;
	}
	if (!attr) {
		ENC_LOG(VOV_LOG_ERROR, "Channel Attr is NULL\n");
		return -1;
	}
	EncChannel *chn = &enc_channels()[encChn];
	if (chn->index.load() != -1) {
		ENC_LOG(VOV_LOG_ERROR, "This channel has already been created\n");
		return -1;
	}
	clear_channel(chn);
	bool jpeg = attr->encAttr.eProfile == AL_PROFILE_JPEG;
	if (jpeg && take_share(chn) != 0)
		return -1;
	chn->stat.frameDone = 1;
	chn->inStat.is_day = 1;
	chn->recvStarted.store(0);
	EncChnAttr raised = *attr;
	raise_picture_size(&raised);
	chn->rate.reset(raised);
	chn->index.store(encChn);
	if (chn->streamCnt <= 0)
		chn->streamCnt = jpeg ? 1 : 2;
	int result = channel_encoder_init(chn);
	if (result != 0) {
		ENC_LOG(VOV_LOG_ERROR, "Channel%d encoder init failed\n", encChn);
		chn->index.store(-1);
		return result;
	}
	if (make_ring(chn, encChn) != 0) {
		channel_encoder_exit(chn);
		chn->index.store(-1);
		return -1;
	}
	if (encChn == 0)
		enc_dump_look_again();
	return 0;
}

extern "C" int VOV_Encoder_DestroyChn(int encChn)
{
	EncChannel *chn = enc_created_channel(encChn, __func__);
	if (!chn)
		return -1;
	// Readers first: they leave at once, and whatever they still hold is taken back below.
	chn->ring.close();
	enc_stop_receiving(chn);
	// Still registered while it ends: the stream thread takes streams only for a registered
	// channel, and the frames in flight still bring theirs.
	channel_encoder_exit(chn);
	if (chn->registered.load())
		VOV_Encoder_UnRegisterChn(encChn);
	enc_resize_free(chn);
	chn->ring.free();
	clear_channel(chn);
	chn->shareChn = -1;
	chn->streamCnt = 0;
	chn->fisheye = 0;
	chn->index.store(-1);
	return 0;
}

extern "C" int VOV_Encoder_GetChnAttr(int encChn, EncChnAttr *attr)
{
	EncChannel *chn = enc_created_channel(encChn, __func__);
	if (!chn)
		return -1;
	if (!attr) {
		ENC_LOG(VOV_LOG_ERROR, "attr is NULL\n");
		return -1;
	}
	*attr = chn->rate.attributes();
	return 0;
}
