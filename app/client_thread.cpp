/*
 * The first call builds the table and registers its stop at process exit.
 */
#include "app/client_thread.h"

#include <array>

#include "platform/process_long.h"

namespace qv {

namespace {

struct ClientThreadTable {
	ClientThreadTable()
	{
		plat::at_process_exit(plat::ExitStage::client_threads, [this] {
			for (auto &thread : threads)
				thread.stop();
		});
	}

	std::array<plat::StoppableThread, kClientThreadSlots> threads;
};

} // namespace

plat::StoppableThread &client_thread(int slot)
{
	static plat::NeverDestroyed<ClientThreadTable> table;
	// A slot outside 0 to 6 throws; -1 becomes a huge index and throws too.
	return table->threads.at(static_cast<size_t>(slot));
}

} // namespace qv
