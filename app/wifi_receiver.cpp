/*
 * Receives datagrams on the loopback reply port and passes each to link_cust_rec_cb on a dedicated
 * thread. The free functions forward to one process-wide object. Starting binds the socket,
 * creates an eventfd and then launches the thread, which waits on both descriptors. That thread
 * raises the running flag itself, so the flag can still read 0 just after a successful start.
 * Lowering it does not end the loop; the quit flag, set at destruction, does.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/wifi_link.h"
#include "app/wifi_reply_handlers.h"
#include "platform/unique_fd.h"

namespace {

// Owns the reply socket and the receive thread. The thread outlives hichannel_stop, which only
// lowers the running flag; it is woken and joined when the process ends.
class WifiReceiver {
public:
	~WifiReceiver()
	{
		if (!thread_.joinable())
			return;
		// The eventfd is never read, so once written it stays readable: a thread busy in the
		// callback still sees it at its next poll.
		quit_.store(true);
		const uint64_t one = 1;
		if (write(wake_.get(), &one, sizeof one) == sizeof one)
			thread_.join();
		else
			thread_.detach();
	}

	int start()
	{
		std::lock_guard lock(start_mutex_);
		// A receiver that was only told to stop still holds the port and its thread.
		if (running_.load() || thread_.joinable()) {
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
		// The thread reads both descriptors without a lock, so they must be in place before it
		// starts.
		socket_ = std::move(reply_socket);
		wake_ = std::move(wake);
		try {
			thread_ = std::thread(&WifiReceiver::hichannel_recv_proc, this);
		} catch (const std::system_error &error) {
			printf("pthread_create hichannel_recv_proc failed:%s\n", error.what());
			// Closing the socket frees the port, so a later start can bind it again.
			socket_.reset();
			wake_.reset();
			return -1;
		}
		return 0;
	}

	void stop() { running_.store(0); }
	int running() const { return running_.load(); }

private:
	void hichannel_recv_proc()
	{
		running_.store(1);
		// One spare byte past the longest reply keeps every received reply terminated.
		char buf[kWifiReplyMax + 1];
		pollfd watched[] = {{socket_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
		while (!quit_.load()) {
			if (poll(watched, 2, -1) < 0 || watched[1].revents != 0)
				continue;
			// Clearing ends shorter replies too: after 5 bytes, buf[5] is 0. An empty datagram
			// gives count 0 and is still passed on.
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
	std::thread thread_;
	std::atomic<int> running_{0};
	std::atomic<bool> quit_{false};
};

WifiReceiver &receiver()
{
	static WifiReceiver instance;
	return instance;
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
