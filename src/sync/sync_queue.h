// The receive of the queue layer, for the client's own exchanges too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sync_ipc {

// Receives the first message of type WORD from QUEUE into BUF (CAPACITY bytes), retrying
// interrupted calls. WHOLE takes a longer message off the queue as well, keeping its first CAPACITY
// bytes; without it such a message fails and stays at the head of its type. Returns the count
// received, or -1 after the queue layer's failure line, with errno EINTR when it gave up on a
// message that may still come. Without WAIT, only a message already queued is taken: none is -1
// with errno ENOMSG, and no line.
int receive(int queue, uint32_t word, void *buf, size_t capacity, bool whole, bool wait);

} // namespace sync_ipc
