// The encoder front end's pool table as the codec API asks it, for tests that link the encoder
// library alone: VOV_Encoder_GetPool answers the pool a test bound to a channel, else -1 with the
// front end's lines (channels 0-31).
#pragma once

namespace zercam::test {

// POOL -1 unbinds.
void bind_encoder_pool(int channel, int pool);

} // namespace zercam::test
