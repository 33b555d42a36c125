// The play thread: takes queued periods in order and writes them to the sound device (defined in
// ao_play_thread.cpp). The device start runs it in the device's StoppableThread.
#pragma once

namespace vov::audio {

// The thread's body; it runs until the device's enabled flag is cleared.
void play_thread_main();

} // namespace vov::audio
