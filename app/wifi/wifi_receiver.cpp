#include "app/wifi/wifi_receiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stop_token>

#include "app/wifi/wifi_ports.h"
#include "app/wifi/wifi_reply_handlers.h"
#include "platform/process_long.h"
#include "platform/stoppable_thread.h"
#include "platform/unique_fd.h"

namespace qv {

namespace {

// Owns the reply socket and the receive thread. The thread outlives hichannel_stop, which only
// lowers the running flag; it is stopped at process exit. It waits in poll on the socket and an
// eventfd, which a stop request rings.
class WifiReceiver {
public:
	WifiReceiver()
	{
		plat::at_process_exit(plat::ExitStage::wifi_receiver, [this] { thread_.stop(); });
	}

	int start()
	{
		std::lock_guard lock(start_mutex_);
		// A receiver that was only told to stop still holds the port and its thread.
		if (running_.load() || thread_.started()) {
			puts("hichannel already running");
			return -1;
		}
		plat::UniqueFd reply_socket(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
		if (!reply_socket.valid()) {
			printf("socket is error:%s\n", strerror(errno));
			return -1;
		}
		sockaddr_in local{};
		local.sin_family = AF_INET;
		local.sin_port = htons(kWifiReplyPort);
		inet_pton(AF_INET, kWifiRelayAddress, &local.sin_addr);
		if (bind(reply_socket.get(), reinterpret_cast<const sockaddr *>(&local),
		         sizeof local) != 0) {
			printf("error:%s", strerror(errno));
			return -1;
		}
		plat::UniqueFd wake(eventfd(0, EFD_CLOEXEC));
		if (!wake.valid()) {
			printf("hichannel_recv_proc wake-up failed:%s\n", strerror(errno));
			return -1;
		}
		socket_ = std::move(reply_socket);
		wake_ = std::move(wake);
		const int error =
		        thread_.start("hichannel_recv", [this](plat::StoppableThread &self) {
			        hichannel_recv_proc(self);
		        });
		if (error) {
			printf("pthread_create hichannel_recv_proc failed:%s\n", strerror(error));
			socket_.reset();
			wake_.reset();
			return -1;
		}
		return 0;
	}

	void stop() { running_.store(0); }
	int running() const { return running_.load(); }

private:
	void hichannel_recv_proc(plat::StoppableThread &self)
	{
		running_.store(1);
		const std::stop_callback wake_on_stop(self.stop_token(), [this] {
			const uint64_t one = 1;
			// The counter only overflows after 2^64 - 1 rings; a failed ring cannot
			// happen here.
			(void)!write(wake_.get(), &one, sizeof one);
		});
		// One spare byte past the longest reply keeps every received reply terminated.
		char buf[kWifiReplyMax + 1];
		pollfd watched[] = {{socket_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
		while (!self.stop_requested()) {
			if (poll(watched, 2, -1) < 0 || watched[1].revents != 0)
				continue;
			std::memset(buf, 0, sizeof buf);
			const ssize_t count =
			        recvfrom(socket_.get(), buf, kWifiReplyMax, 0, nullptr, nullptr);
			if (count < 0) {
				printf("recvfrom error [%d]:%s\n", 1966, strerror(errno));
				continue;
			}
			link_cust_rec_cb(buf, static_cast<int>(count));
		}
	}

	std::mutex start_mutex_;
	plat::UniqueFd socket_;
	plat::UniqueFd wake_;
	std::atomic<int> running_{0};
	plat::StoppableThread thread_;
};

WifiReceiver &receiver()
{
	static plat::NeverDestroyed<WifiReceiver> instance;
	return *instance;
}

} // namespace

int hichannel_start(void)
{
	return receiver().start();
}

void hichannel_stop(void)
{
	receiver().stop();
}

int hichannel_running(void)
{
	return receiver().running();
}

} // namespace qv
