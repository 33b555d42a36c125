// Actions on the whole system (flushing file systems, signalling the init process). On the camera
// they reach the kernel; a host build only hands them to the attached simulator, which records
// them, so a test run can never stop or signal the machine it runs on.
#pragma once

namespace plat {

// Flushes every file system's pending writes.
void sync_filesystems();

// Switches the calling thread to POLICY (SCHED_RR, ...) at PRIORITY: 0, or an error number. A
// host build records the request with the simulator instead, so a test thread never runs in real
// time on the machine (EPERM without a simulator).
int set_thread_scheduling(int policy, int priority);

// Sends SIG to process 1; 0 or -1 with errno set (EPERM on a host build without a simulator).
int signal_init_process(int sig);

} // namespace plat
