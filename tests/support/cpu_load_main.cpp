// Keeps every CPU busy until it is killed: the load under which timing tests must still pass.
#include <atomic>
#include <thread>
#include <vector>

int main()
{
	std::vector<std::thread> spinners;
	for (unsigned i = 0; i < std::thread::hardware_concurrency(); i++)
		spinners.emplace_back([] {
			std::atomic<unsigned long> turns{0};
			for (;;)
				turns.fetch_add(1, std::memory_order_relaxed);
		});
	for (auto &spinner : spinners)
		spinner.join();
}
