// A program that reads memory it has freed and then fails with exit 1, its own failure code: the
// child of the guard that a sanitizer's report in a started program is not read as that exit.
#include <cstdlib>
#include <memory>

int main()
{
	auto owned = std::make_unique<int>(1);
	// Volatile, so the compiler neither warns of the read nor drops it.
	volatile int *volatile stale = owned.get();
	owned.reset();
	static_cast<void>(*stale);
	return EXIT_FAILURE;
}
