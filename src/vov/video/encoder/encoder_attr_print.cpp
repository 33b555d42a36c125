/*
 * Writes the attribute as text lines into a caller's buffer, with EncAttrText carrying the write
 * position and the current path from one call to the next. A part first stores its name at its
 * level, then lists its fields from a small table of name, address and size. Each field line
 * repeats the names from level 0 down, so a parent's name must be set before its children are
 * printed. The text grows only through put, and a failure travels up as -1.
 */
#include "src/vov/video/encoder/encoder_attr_print.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace vov::encoder {

namespace {

// One comma expression, so it can stand as a single statement; it prints to standard output, not
// into the text being built.
#define ATTR_ERR(...) (std::printf("err(%s%d): ", __FILE__, __LINE__), std::printf(__VA_ARGS__))

// Appends one formatted piece; a piece that does not fit is not kept.
int put(EncAttrText &text, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int put(EncAttrText &text, const char *fmt, ...)
{
	// The room left includes the terminating zero, which used does not count.
	int64_t left = text.size - text.used;
	if (left <= 0) {
		ATTR_ERR("out of buf leftbuf = %d\n", static_cast<int>(left));
		return -1;
	}
	va_list args;
	va_start(args, fmt);
	int written = std::vsnprintf(text.buf + text.used, static_cast<size_t>(left), fmt, args);
	va_end(args);
	// vsnprintf returns the length it wanted, without the zero: with 10 bytes left, 9 characters
	// fit and 10 do not.
	if (written < 0 || written >= left) {
		// Cuts off the partial piece, so the text ends where the last whole piece did.
		text.buf[text.used] = '\0';
		ATTR_ERR("out of buf retsize = %d, size = %d\n", written, static_cast<int>(left));
		return -1;
	}
	// Stops on the terminating zero, which the next piece overwrites.
	text.used += written;
	return 0;
}

// The address must point into the same EncChnAttr that is passed along, since the offset is worked
// out from it; the size is written by hand and must match the member's type.
struct Field {
	const char *name;
	const void *at;
	int size;
};

template <size_t N>
int print_fields(EncAttrText &text, int level, const EncChnAttr &attr, const Field (&fields)[N])
{
	for (const Field &field : fields) {
		if (enc_attr_print_field(text, level, field.name, attr, field.at, field.size) != 0)
			return -1;
	}
	return 0;
}

// The part NAME at LEVEL: its name, then its fields.
template <size_t N>
int print_part(EncAttrText &text, int level, const char *name, const EncChnAttr &attr,
               const Field (&fields)[N])
{
	// The name has to be stored first, because the field lines read it back from text.names.
	if (enc_attr_set_name(text, level, name) != 0)
		return -1;
	return print_fields(text, level, attr, fields);
}

// The fields the rate-controlled modes share, in their order.
template <typename Vbr>
int print_vbr(EncAttrText &text, int level, const EncChnAttr &attr, const Vbr &rc)
{
	const Field fields[] = {{"uTargetBitRate", &rc.uTargetBitRate, 4},
	                        {"uMaxBitRate", &rc.uMaxBitRate, 4},
	                        {"iInitialQP", &rc.iInitialQP, 2},
	                        {"iMinQP", &rc.iMinQP, 2},
	                        {"iMaxQP", &rc.iMaxQP, 2},
	                        {"iIPDelta", &rc.iIPDelta, 2},
	                        {"iPBDelta", &rc.iPBDelta, 2},
	                        {"eRcOptions", &rc.eRcOptions, 4},
	                        {"uMaxPictureSize", &rc.uMaxPictureSize, 4}};
	return print_fields(text, level, attr, fields);
}

int print_mode(EncAttrText &text, int level, const EncChnAttr &attr)
{
	const EncAttrRcMode &rc = attr.rcAttr.attrRcMode;
	switch (rc.rcMode) {
	case ENC_RC_MODE_FIXQP: {
		const Field fields[] = {{"iInitialQP", &rc.attrFixQp.iInitialQP, 2}};
		return print_part(text, level, "FixQP", attr, fields);
	}
	case ENC_RC_MODE_CBR: {
		// This record gets its own table because the shared one also lists uMaxBitRate.
		const EncAttrCbr &cbr = rc.attrCbr;
		const Field fields[] = {{"uTargetBitRate", &cbr.uTargetBitRate, 4},
		                        {"iInitialQP", &cbr.iInitialQP, 2},
		                        {"iMinQP", &cbr.iMinQP, 2},
		                        {"iMaxQP", &cbr.iMaxQP, 2},
		                        {"iIPDelta", &cbr.iIPDelta, 2},
		                        {"iPBDelta", &cbr.iPBDelta, 2},
		                        {"eRcOptions", &cbr.eRcOptions, 4},
		                        {"uMaxPictureSize", &cbr.uMaxPictureSize, 4}};
		return print_part(text, level, "Cbr", attr, fields);
	}
	case ENC_RC_MODE_VBR:
		return enc_attr_set_name(text, level, "Vbr") == 0
		               ? print_vbr(text, level, attr, rc.attrVbr)
		               : -1;
	case ENC_RC_MODE_CAPPED_VBR:
	case ENC_RC_MODE_CAPPED_QUALITY: {
		// Both capped modes are read through attrCappedVbr, so they report the same offsets and
		// differ only in the name in the path.
		const EncAttrCappedVbr &capped = rc.attrCappedVbr;
		const char *name =
		        rc.rcMode == ENC_RC_MODE_CAPPED_VBR ? "CappedVbr" : "CappedQuality";
		if (enc_attr_set_name(text, level, name) != 0 ||
		    print_vbr(text, level, attr, capped) != 0)
			return -1;
		return enc_attr_print_field(text, level, "uMaxPSNR", attr, &capped.uMaxPSNR, 2);
	}
	// An unknown mode counts as success with no lines, so the frame rate is still printed after
	// it.
	default:
		return 0;
	}
}

} // namespace

// Replaces the name at this level and leaves deeper ones as they were, which does no harm because
// a field line stops at its own level.
int enc_attr_set_name(EncAttrText &text, int level, const char *name)
{
	if (level < 0 || level >= kEncAttrLevels)
		return -1;
	int written = std::snprintf(text.names[level], sizeof text.names[level], "%s", name);
	// 50 characters and the zero fill the array exactly, so only a longer name is refused.
	if (written < 0 || written > kEncAttrNameMax) {
		ATTR_ERR("out of buf retsize = %d, size = %d\n", written, kEncAttrNameMax);
		return -1;
	}
	return 0;
}

int enc_attr_print_field(EncAttrText &text, int level, const char *name, const EncChnAttr &attr,
                         const void *field, int size)
{
	int value = 0;
	switch (size) {
	case 1:
		// One-byte and two-byte values are sign-extended: a stored byte of 0xff prints as
		// -1(0xffffffff).
		value = *static_cast<const signed char *>(field);
		break;
	case 2: {
		int16_t half;
		// Copying the bytes avoids reading the member through a pointer of another type.
		std::memcpy(&half, field, sizeof half);
		value = half;
		break;
	}
	case 4:
		std::memcpy(&value, field, sizeof value);
		break;
	default:
		ATTR_ERR("not support data size\n");
		break;
	}
	for (int i = 0; i <= level && i < kEncAttrLevels; i++) {
		if (put(text, "%s->", text.names[i]) != 0)
			return -1;
	}
	// The distance in bytes from the start of ATTR, which is why fields are passed by address and
	// never as copies.
	auto offset = static_cast<int>(static_cast<const uint8_t *>(field) -
	                               reinterpret_cast<const uint8_t *>(&attr));
	// With chnAttr and encAttr as names and a width of 1920, the line reads
	// chnAttr->encAttr->uWidth = 1920(0x780), then the offset and the size 2.
	return put(text, "%s = %d(0x%x) offset:size = %d:%d\n", name, value,
	           static_cast<unsigned>(value), offset, size);
}

int enc_attr_print_chn(EncAttrText &text, const EncChnAttr &attr)
{
	if (enc_attr_set_name(text, 0, "chnAttr") != 0)
		return -1;
	// The results are joined with |=, so the later parts are tried even when one fails, and a
	// single -1 makes the whole result -1.
	int result = enc_attr_print_enc(text, 1, attr);
	result |= enc_attr_print_rc(text, 1, attr);
	result |= enc_attr_print_gop(text, 1, attr);
	return result;
}

int enc_attr_print_enc(EncAttrText &text, int level, const EncChnAttr &attr)
{
	const EncAttr &enc = attr.encAttr;
	const Field fields[] = {{"eProfile", &enc.eProfile, 4},
	                        {"uLevel", &enc.uLevel, 1},
	                        {"uTier", &enc.uTier, 1},
	                        {"uWidth", &enc.uWidth, 2},
	                        {"uHeight", &enc.uHeight, 2},
	                        {"ePicFormat", &enc.ePicFormat, 4},
	                        {"eEncOptions", &enc.eEncOptions, 4},
	                        {"eEncTools", &enc.eEncTools, 4}};
	return print_part(text, level, "encAttr", attr, fields);
}

int enc_attr_print_rc(EncAttrText &text, int level, const EncChnAttr &attr)
{
	if (enc_attr_set_name(text, level, "rcAttr") != 0 ||
	    enc_attr_print_field(text, level, "rcMode", attr, &attr.rcAttr.attrRcMode.rcMode, 4) !=
	            0)
		return -1;
	// The mode and the frame rate both use the next level, so outFrmRate replaces the mode's name
	// there once the mode's lines are written.
	int result = print_mode(text, level + 1, attr);
	result |= enc_attr_print_frmrate(text, level + 1, attr);
	return result;
}

// Relies on the caller for the names above LEVEL; from enc_attr_print_chn it runs at level 2,
// under chnAttr and rcAttr.
int enc_attr_print_frmrate(EncAttrText &text, int level, const EncChnAttr &attr)
{
	const EncFrmRate &rate = attr.rcAttr.outFrmRate;
	const Field fields[] = {{"frmRateNum", &rate.frmRateNum, 4},
	                        {"frmRateDen", &rate.frmRateDen, 4}};
	return print_part(text, level, "outFrmRate", attr, fields);
}

int enc_attr_print_gop(EncAttrText &text, int level, const EncChnAttr &attr)
{
	const EncGopAttr &gop = attr.gopAttr;
	const Field fields[] = {{"uGopCtrlMode", &gop.uGopCtrlMode, 4},
	                        {"uGopLength", &gop.uGopLength, 2},
	                        {"uNumB", &gop.uNumB, 1},
	                        {"uMaxSameSenceCnt", &gop.uMaxSameSenceCnt, 4},
	                        {"bEnableLT", &gop.bEnableLT, 1},
	                        {"uFreqLT", &gop.uFreqLT, 4},
	                        {"bLTRC", &gop.bLTRC, 1}};
	// At level 1 this name takes the place of rcAttr, while chnAttr at level 0 stays.
	return print_part(text, level, "gopAttr", attr, fields);
}

} // namespace vov::encoder
