// A test body run in a process of its own that must end well before a deadline: for bodies whose
// fault is a hang (a deadlock) or the end of the process (std::terminate), which would otherwise
// take the whole test program with them.
#pragma once

#include <chrono>
#include <functional>

namespace zercam::test {

// Runs BODY in this test program started afresh (a "threadsafe" death test, so no thread of the
// parent's comes along) and expects that process to exit 0: BODY returned true before DEADLINE.
// BODY says on standard error why it returns false. A hang is ended at the deadline by SIGALRM,
// an abort shows as SIGABRT, and a sanitizer's report at exit as its own exit code.
void expect_child_succeeds_within(std::chrono::seconds deadline, const std::function<bool()> &body);

// For such a body: OK, after saying WHY on standard error when it is false.
bool holds(bool ok, const char *why);

} // namespace zercam::test
