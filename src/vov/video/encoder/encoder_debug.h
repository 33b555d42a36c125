// The encoder's functions of the debug-function registry (module 2): the channel report and the
// run-time setter of one attribute field by its offset.
#pragma once

#include "src/vov/core/dsys/dsys.h"

struct EncChannel;

namespace vov::encoder {

void enc_register_debug_functions();
void enc_unregister_debug_functions();

int enc_info(vov::DsysRequest *request, int size, void **pri);
// Sets the field of dataSize bytes (the first data word) at byte offset size in EncChnAttr of
// channel value to the second data word, through the channel's run-time setters.
int enc_rc_set(vov::DsysRequest *request, int size, void **pri);

// Logs CHN's attribute line by line when "/tmp/encattr" exists; called at channel creation.
void dump_encoder_chn_attr(const EncChannel *chn);

} // namespace vov::encoder
