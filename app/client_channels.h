// The client library's own channels that come and go (the two video streams, the microphone):
// whether each is created now. An index whose channel is not created sends its requests on the
// system channel, as before its first create, so a request does not fail only because a stream
// once ran and stopped.
#pragma once

namespace qv {

void client_channel_set_created(int index, bool created);
bool client_channel_created(int index);
// The index a request for channel INDEX goes through.
int client_channel_route(int index);
// Stops and joins the thread of channel INDEX, then destroys the channel if it is created. The
// caller serialises this with the channel's start.
void client_channel_stop(int index);

} // namespace qv
