// Private namespaces for test programs. The shared test main enters a user, IPC and network
// namespace of its own before any thread starts (a process with a second thread can no longer
// enter a user namespace), so System V keys, shared-memory names and loopback ports of one test
// program are never seen by another, and a fixture can then make fresh IPC or network namespaces
// without being root.
#pragma once

#include <string>

#include <gtest/gtest.h>

namespace zercam::test {

// Enters the program's private namespaces with "lo" up, where the machine allows it. Called once
// from main, before any thread.
void enter_program_namespaces();

// Puts the calling process into fresh namespaces of FLAGS (CLONE_NEWIPC, CLONE_NEWNET, with "lo"
// up in a new network namespace). Returns "" on success, else why they cannot be had.
std::string enter_fresh_namespaces(int flags);

} // namespace zercam::test

// Skips the running test, with the reason, where the namespaces of FLAGS cannot be had, instead of
// letting it share the machine's.
#define ZERCAM_ENTER_NAMESPACES_OR_SKIP(flags)                                                     \
	do {                                                                                       \
		std::string zercam_why = zercam::test::enter_fresh_namespaces(flags);              \
		if (!zercam_why.empty())                                                           \
			GTEST_SKIP() << zercam_why;                                                \
	} while (0)
