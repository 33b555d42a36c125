// The key thread of Qv_KeyDetectStart. It lives as long as the process unless stopped here; at
// exit it is stopped before the services it could still reach.
#pragma once

namespace qv {

// Stops and joins the key thread, if one runs; Qv_KeyDetectStart may start it again.
void key_detect_stop();

} // namespace qv
