// Actions on the whole system (flushing file systems, signalling the init process). On the camera
// they reach the kernel; a host build only hands them to the attached simulator, which records
// them, so a test run can never stop or signal the machine it runs on.
#pragma once

namespace plat {

// Flushes every file system's pending writes.
void sync_filesystems();

// Sends SIG to process 1; 0 or -1 with errno set (EPERM on a host build without a simulator).
int signal_init_process(int sig);

} // namespace plat
