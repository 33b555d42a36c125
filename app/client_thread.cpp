#include "app/client_thread.h"

#include <array>
#include <cerrno>
#include <system_error>

int ClientThread::start(std::function<void(ClientThread &)> body)
{
	{
		std::lock_guard lock(mutex_);
		stop_ = false;
	}
	try {
		thread_ = std::thread([this, body = std::move(body)] { body(*this); });
	} catch (const std::system_error &error) {
		return error.code().value() ? error.code().value() : EAGAIN;
	}
	return 0;
}

void ClientThread::stop()
{
	if (!thread_.joinable())
		return;
	{
		std::lock_guard lock(mutex_);
		stop_ = true;
	}
	wake_.notify_all();
	thread_.join();
}

bool ClientThread::sleep_for(std::chrono::milliseconds duration)
{
	std::unique_lock lock(mutex_);
	return !wake_.wait_for(lock, duration, [this] { return stop_; });
}

bool ClientThread::stop_requested()
{
	std::lock_guard lock(mutex_);
	return stop_;
}

ClientThread &client_thread(int slot)
{
	static std::array<ClientThread, kClientThreadSlots> table;
	return table.at(static_cast<size_t>(slot));
}
