// The attribute of a channel being created, logged field by field when "/tmp/encattr" exists.
#include <unistd.h>

#include <string>

#include "platform/fixed_path.h"
#include "src/vov/video/encoder/encoder_channel.h"
#include "src/vov/video/encoder/encoder_debug.h"

namespace vov::encoder {

namespace {

// Fixes the level and tag, so the listing shows only where debug messages of the encoder are
// logged.
#define ATTR_LOG(...) VOV_LOG(VOV_LOG_DEBUG, "Encoder", __VA_ARGS__)

// The fields every rate-controlled mode has, under its member name.
template <typename Rc>
void log_rate_controlled(int chn, const char *mode, const Rc &rc)
{
	// MODE is only text for the log path; the values come from RC, so the caller must pass the
	// name that matches the record.
	ATTR_LOG("enc[%d]attr->rcAttr.attrRcMode.%s.uTargetBitRate = %u\n", chn, mode,
	         rc.uTargetBitRate);
	// The test is made at compile time for the record type: a type without this member still
	// compiles and simply logs no such line.
	if constexpr (requires { rc.uMaxBitRate; })
		ATTR_LOG("enc[%d]attr->rcAttr.attrRcMode.%s.uMaxBitRate = %u\n", chn, mode,
		         rc.uMaxBitRate);
	ATTR_LOG("enc[%d]attr->rcAttr.attrRcMode.%s.iInitialQP = %d\n", chn, mode, rc.iInitialQP);
	ATTR_LOG("enc[%d]attr->rcAttr.attrRcMode.%s.iMinQP = %d\n", chn, mode, rc.iMinQP);
	ATTR_LOG("enc[%d]attr->rcAttr.attrRcMode.%s.iMaxQP = %d\n", chn, mode, rc.iMaxQP);
	ATTR_LOG("enc[%d]attr->rcAttr.attrRcMode.%s.iIPDelta = %d\n", chn, mode, rc.iIPDelta);
	ATTR_LOG("enc[%d]attr->rcAttr.attrRcMode.%s.iPBDelta = %d\n", chn, mode, rc.iPBDelta);
	ATTR_LOG("enc[%d]attr->rcAttr.attrRcMode.%s.eRcOptions = 0x%08x\n", chn, mode,
	         rc.eRcOptions);
	ATTR_LOG("enc[%d]attr->rcAttr.attrRcMode.%s.uMaxPictureSize = %u\n", chn, mode,
	         rc.uMaxPictureSize);
	// Treated like uMaxBitRate above; the braces widen the value for %u and would refuse a
	// narrowing conversion at compile time.
	if constexpr (requires { rc.uMaxPSNR; })
		ATTR_LOG("enc[%d]attr->rcAttr.attrRcMode.%s.uMaxPSNR = %u\n", chn, mode,
		         unsigned{rc.uMaxPSNR});
}

// rcMode picks the one record that is logged, so the settings of the other modes do not appear.
void log_mode(int chn, const EncAttrRcMode &rc)
{
	switch (rc.rcMode) {
	case ENC_RC_MODE_FIXQP:
		// The cast fits %u, so a value of -1 would appear as 4294967295 here, while the other
		// modes log it with %d as -1.
		ATTR_LOG("enc[%d]attr->rcAttr.attrRcMode.attrFixQp.iInitialQP=%u\n", chn,
		         static_cast<unsigned>(rc.attrFixQp.iInitialQP));
		break;
	case ENC_RC_MODE_CBR:
		log_rate_controlled(chn, "attrCbr", rc.attrCbr);
		break;
	case ENC_RC_MODE_VBR:
		log_rate_controlled(chn, "attrVbr", rc.attrVbr);
		break;
	case ENC_RC_MODE_CAPPED_VBR:
		log_rate_controlled(chn, "attrCappedVbr", rc.attrCappedVbr);
		break;
	case ENC_RC_MODE_CAPPED_QUALITY:
		log_rate_controlled(chn, "attrCappedQuality", rc.attrCappedQuality);
		break;
	// An unknown mode adds no lines, but the caller has already logged its number.
	default:
		break;
	}
}

} // namespace

void dump_encoder_chn_attr(const EncChannel *chn)
{
	const plat::FixedPath marker("/tmp/encattr");
	// Only the file's existence counts, not its content or permissions, and it is looked up again
	// on each call.
	if (access(marker.c_str(), F_OK) != 0)
		return;
	// Loaded once so that the whole listing carries the same channel number.
	int n = chn->index.load();
	// A local copy: enc and gop below refer into it, and its values cannot change between two log
	// lines.
	const EncChnAttr attr = chn->rate.attributes();
	const EncAttr &enc = attr.encAttr;
	// The start and end marks carry the fixed name channel_encoder_init, so a search for that name
	// finds them although they are logged here.
	ATTR_LOG("-----------------------%s(%d) start---------------------------------------\n",
	         "channel_encoder_init", __LINE__);
	ATTR_LOG("enc[%d]attr->encAttr.eProfile = 0x%08x\n", n, enc.eProfile);
	ATTR_LOG("enc[%d]attr->encAttr.uLevel = %u\n", n, unsigned{enc.uLevel});
	ATTR_LOG("enc[%d]attr->encAttr.uTier = %u\n", n, unsigned{enc.uTier});
	ATTR_LOG("enc[%d]attr->encAttr.uWidth = %u\n", n, unsigned{enc.uWidth});
	ATTR_LOG("enc[%d]attr->encAttr.uHeight = %u\n", n, unsigned{enc.uHeight});
	ATTR_LOG("enc[%d]attr->encAttr.ePicFormat = 0x%08x\n", n, enc.ePicFormat);
	ATTR_LOG("enc[%d]attr->encAttr.eEncOptions = 0x%08x\n", n, enc.eEncOptions);
	ATTR_LOG("enc[%d]attr->encAttr.eEncTools = 0x%08x\n", n, enc.eEncTools);
	ATTR_LOG("enc[%d]attr->rcAttr.attrRcMode.rcMode=%u\n", n, attr.rcAttr.attrRcMode.rcMode);
	log_mode(n, attr.rcAttr.attrRcMode);
	// The rate is a fraction, numerator over denominator: 25 and 1 stand for 25 frames per second.
	ATTR_LOG("enc[%d]attr->rcAttr.outFrmRate.frmRateNum=%u\n", n,
	         attr.rcAttr.outFrmRate.frmRateNum);
	ATTR_LOG("enc[%d]attr->rcAttr.outFrmRate.frmRateDen=%u\n", n,
	         attr.rcAttr.outFrmRate.frmRateDen);
	const EncGopAttr &gop = attr.gopAttr;
	ATTR_LOG("enc[%d]attr->gopAttr.uGopCtrlMode = %u\n", n, gop.uGopCtrlMode);
	ATTR_LOG("enc[%d]attr->gopAttr.uGopLength = %u\n", n, unsigned{gop.uGopLength});
	ATTR_LOG("enc[%d]attr->gopAttr.uNumB = %u\n", n, unsigned{gop.uNumB});
	ATTR_LOG("enc[%d]attr->gopAttr.uMaxSameSenceCnt = %u\n", n, gop.uMaxSameSenceCnt);
	ATTR_LOG("enc[%d]attr->gopAttr.bEnableLT = %u\n", n, unsigned{gop.bEnableLT});
	ATTR_LOG("enc[%d]attr->gopAttr.uFreqLT = %u\n", n, gop.uFreqLT);
	ATTR_LOG("enc[%d]attr->gopAttr.bLTRC = %u\n", n, unsigned{gop.bLTRC});
	ATTR_LOG("-----------------------%s(%d) end---------------------------------------\n",
	         "channel_encoder_init", __LINE__);
}

} // namespace vov::encoder
