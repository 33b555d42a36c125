// The listing of a channel's attribute for the debug channel: one line a field, with its path, its
// value in decimal and hex, and its byte offset and size in EncChnAttr, so a tool can set the
// field by its offset.
#pragma once

#include <cstdint>

#include "vov_encoder.h"

namespace vov::encoder {

inline constexpr int kEncAttrLevels = 4;
inline constexpr int kEncAttrNameMax = 50;

// The text being written: at most SIZE bytes at BUF, the zero included, and the name of each level
// of the path.
struct EncAttrText {
	char *buf;
	int64_t size;
	int64_t used;
	char names[kEncAttrLevels][kEncAttrNameMax + 1];
};

// Each gives 0, or -1 after its message when the name or the text does not fit.
int enc_attr_set_name(EncAttrText &text, int level, const char *name);
// One line for the field of SIZE bytes at FIELD inside ATTR, under the names of levels 0..LEVEL.
int enc_attr_print_field(EncAttrText &text, int level, const char *name, const EncChnAttr &attr,
                         const void *field, int size);
int enc_attr_print_chn(EncAttrText &text, const EncChnAttr &attr);
int enc_attr_print_enc(EncAttrText &text, int level, const EncChnAttr &attr);
int enc_attr_print_rc(EncAttrText &text, int level, const EncChnAttr &attr);
int enc_attr_print_frmrate(EncAttrText &text, int level, const EncChnAttr &attr);
int enc_attr_print_gop(EncAttrText &text, int level, const EncChnAttr &attr);

} // namespace vov::encoder
