// What the kernel tells of this process's threads, for tests that must know a call has reached its
// wait (or a thread has gone back to its wait) before they act, without guessing a time for it.
#pragma once

#include <atomic>
#include <string>
#include <sys/types.h>

namespace zercam::test {

// The scheduler state in the stat file STAT_PATH ('S' asleep, 'T' stopped), or 0 once the task is
// gone.
char task_state(const std::string &stat_path);

// Waits until this process's thread TID (0 while not yet known) is asleep in the kernel, or has
// returned (DONE).
void wait_until_blocked(const std::atomic<pid_t> &tid, const std::atomic<bool> &done);

// Waits until this process's thread TID (0 while not yet known) sleeps in the kernel function
// WCHAN (as /proc names it: "do_msgrcv" for a message-queue receive), or has returned (DONE). A
// signal sent then lands in that very call, not in a pause around it.
void wait_until_waiting_in(const std::atomic<pid_t> &tid, const std::atomic<bool> &done,
                           const std::string &wchan);

// This process's thread named NAME (as the kernel keeps it: 15 characters at most), or 0.
pid_t thread_named(const std::string &name);

// How many times this process's thread TID has gone to sleep of its own accord, or -1 once it is
// gone. A thread that waits again after a wake-up counts one more.
long voluntary_switches(pid_t tid);

} // namespace zercam::test
