// The SEI framing both codecs share (H.264 7.3.2.3, H.265 7.3.5): messages of ff-coded type and
// size, each payload parsed by the codec's message parser over exactly its bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "tests/vov/video/alcodec/support/header_trace.h"
#include "tests/vov/video/alcodec/support/header_trace_reader.h"

namespace alcodec_test {

using PayloadParser = std::function<void(int64_t payload_type, TraceReader &payload)>;

std::vector<SeiMessageTrace> trace_sei_messages(std::span<const uint8_t> rbsp,
                                                const PayloadParser &parse_payload);

// The messages both codecs define alike.
void trace_mastering_display(TraceReader &r);
void trace_content_light_level(TraceReader &r);
void trace_user_data_unregistered(TraceReader &r, int64_t payload_size);

} // namespace alcodec_test
