/*
 * Runs one loop thread that takes requests off a System V message queue, checks and journals each,
 * and answers on a second queue. start() takes the instance lock and makes the key file before the
 * thread exists; the thread waits out the start delay, makes the queues and sits in msgrcv until
 * stop() removes them. A handler installed for a code goes before the built-in channel creation
 * and destruction. mutex_ guards the queues, channels and flags, and state_changed_ serves several
 * kinds of waiter, each with its own predicate. Handlers and hooks run without the mutex, so they
 * can call back into the service.
 */
#include "tools/mediasim/service.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include "platform/fixed_path.h"
#include "platform/queue_order.h"
#include "platform/sim/kernel_cmdline.h"
#include "tools/mediasim/protocol.h"
#include "vov_sync.h"

namespace mediasim {

namespace {

// ftok mixes a project's low eight bits with the file's identity, so each object needs its own
// nonzero number.
constexpr int kProjectToService = 60;
constexpr int kProjectToClient = 61;
// Semaphore sets of channel types 0..6 are keyed with projects 0x70..0x76.
constexpr int kProjectSemaphoreBase = 0x70;
constexpr size_t kMaxBody = 512;
constexpr const char *kInstanceLock = "/run/mediasim.lock";

// System V layout: the long comes first, and the size msgrcv takes and returns counts the body
// alone.
struct Message {
	long type;
	unsigned char body[kMaxBody];
};

bool ensure_file(const std::string &path)
{
	namespace fs = std::filesystem;
	std::error_code ec;
	if (fs::exists(path, ec))
		return true;
	// Errors here and in the write are not looked at; the second exists() below decides the
	// result.
	fs::create_directories(fs::path(path).parent_path(), ec);
	std::ofstream(path).put('\n');
	return fs::exists(path, ec);
}

// Held while the service runs: a second instance under the same root would take over the first's
// queues. The lock goes with the process, however it ends.
plat::UniqueFd take_instance_lock(const std::string &path)
{
	namespace fs = std::filesystem;
	std::error_code ec;
	fs::create_directories(fs::path(path).parent_path(), ec);
	// flock belongs to the open file, so a child that inherited the descriptor across exec would
	// keep the lock alive; O_CLOEXEC prevents that.
	plat::UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
	if (fd.valid() && flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
		fd.reset();
	return fd;
}

// An empty result accepts the request. The order counts: info is dereferenced only after the
// unknown-code test, and the channel type's bound lets handle_create() and handle_destroy() index
// channels_ unchecked.
std::string violation(const TypeWord &word, const std::optional<CodeInfo> &info, size_t body_size)
{
	if (word.reply || word.high_bit)
		return "reply bits on a request";
	if (!info)
		return "unknown code";
	if (word.chn_type >= kChannelTypes)
		return "channel type out of range";
	if ((info->pattern == Pattern::Create || info->pattern == Pattern::Fetch) && body_size != 0)
		return "body on a request without body";
	return {};
}

} // namespace

Service::Service(Config config) : config_(std::move(config)) {}

Service::~Service()
{
	// Destroying a joinable std::thread terminates the program, so the loop must be joined first.
	stop();
}

key_t Service::key(int project) const
{
	// ftok needs the file to exist, which is why start() makes it before the loop asks for keys.
	return ftok(key_path_.c_str(), project);
}

bool Service::start()
{
	key_path_ = plat::FixedPath(config_.key_file).c_str();
	std::error_code ec;
	if (plat::root().empty() && !std::filesystem::exists(key_path_, ec)) {
		refusal_ = "no --root given and " + key_path_ +
		           " is missing: the host's own file is not made";
		return false;
	}
	// Taken before the key file is made, so a refused instance does not create one.
	instance_lock_ = take_instance_lock(plat::FixedPath(kInstanceLock).c_str());
	if (!instance_lock_.valid()) {
		refusal_ = "another mediasim serves under this root";
		return false;
	}
	if (!ensure_file(key_path_)) {
		refusal_ = "cannot make the key file " + key_path_;
		// flock treats a second open of the same file as a rival even within one process, so a
		// later start() would be refused if this were kept.
		instance_lock_.reset();
		return false;
	}
	loop_ = std::thread([this] { serve(); });
	return true;
}

void Service::stop()
{
	std::unique_ptr<MessageQueue> to_service, to_client;
	{
		// create_queues() tests the flag under this same mutex: either its queues were published
		// in time to be moved out here, or it drops them itself.
		std::lock_guard lock(mutex_);
		stop_requested_ = true;
		to_service = std::move(to_service_);
		to_client = std::move(to_client_);
	}
	// Reaches the loop in its start delay or while it holds a delayed reply, where removing the
	// queues would not wake it.
	state_changed_.notify_all();
	// Removing the queues ends the loop's wait and every client's.
	to_service.reset();
	to_client.reset();
	if (loop_.joinable())
		loop_.join();
	std::vector<std::function<void()>> hooks;
	{
		std::lock_guard lock(mutex_);
		// Swapping empties the list, so a second stop() runs no hook again. They run unlocked
		// because a thread they wait for may be inside reply(), which takes the mutex.
		hooks.swap(stop_hooks_);
	}
	for (auto &hook : hooks)
		hook();
	std::lock_guard lock(mutex_);
	for (auto &channel : channels_)
		channel.reset();
	serving_ = false;
	// Given up last, so another instance can start only after the channels above were let go.
	instance_lock_.reset();
}

bool Service::wait_serving(std::chrono::milliseconds timeout)
{
	std::unique_lock lock(mutex_);
	// A failure ends the wait early too, so the result is serving_ and not that of wait_for.
	state_changed_.wait_for(lock, timeout, [this] { return serving_ || failed_; });
	return serving_;
}

bool Service::wait_handled(size_t count, std::chrono::milliseconds timeout)
{
	std::unique_lock lock(mutex_);
	// The count runs from the service's construction and includes refused requests: after 3
	// handled, waiting for one more takes a COUNT of 4.
	return state_changed_.wait_for(lock, timeout, [&] { return handled_ >= count; });
}

bool Service::create_queues()
{
	// A killed instance leaves its objects: its queues are replaced below, and its channels'
	// semaphore sets go now rather than when a channel of the same type is made again.
	for (unsigned type = 0; type < kChannelTypes; type++)
		SemaphoreSet::remove_leftover(key(kProjectSemaphoreBase + static_cast<int>(type)));
	// Kept in locals until both exist, so when either fails or a stop came meanwhile, both are
	// dropped on return.
	auto to_service = MessageQueue::create(key(kProjectToService));
	auto to_client = MessageQueue::create(key(kProjectToClient));
	std::lock_guard lock(mutex_);
	if (!to_service || !to_client || stop_requested_) {
		failed_ = !stop_requested_;
		return false;
	}
	to_service_ = std::move(to_service);
	to_client_ = std::move(to_client);
	serving_ = true;
	return true;
}

void Service::serve()
{
	{
		std::unique_lock lock(mutex_);
		// Even with a delay of 0 the predicate is tested, so a stop already asked for ends the
		// loop before any queue is made.
		if (state_changed_.wait_for(lock, config_.start_delay,
		                            [this] { return stop_requested_; }))
			return;
	}
	bool created = create_queues();
	state_changed_.notify_all();
	if (!created)
		return;
	int queue;
	{
		std::lock_guard lock(mutex_);
		queue = to_service_->id();
	}
	for (;;) {
		Message message;
		// Type 0 takes the oldest message whatever its word; the mutex is not held, or stop()
		// could not get at the queues.
		ssize_t got = msgrcv(queue, &message, kMaxBody, 0, 0);
		if (got < 0) {
			if (errno == EINTR)
				continue;
			// The queue was removed: the service is stopping.
			return;
		}
		plat::order_after_receive(queue);
		uint32_t word = static_cast<uint32_t>(message.type);
		TypeWord decoded = decode_word(word);
		Request request{word, decoded.chn_type, decoded.code,
		                std::vector<unsigned char>(message.body, message.body + got)};
		std::string note = violation(decoded, find_code(decoded.code), request.body.size());
		// A refused request is journaled with its reason but gets no reply.
		journal_.add({word, decoded.chn_type, decoded.code, request.body, note});
		if (note.empty())
			handle(request);
		{
			// Counted only after handle() returned, which is what wait_handled() promises.
			std::lock_guard lock(mutex_);
			handled_++;
		}
		state_changed_.notify_all();
	}
}

void Service::handle(const Request &request)
{
	Handler handler;
	{
		// The handler is copied out and called unlocked, since reply() and memory() take this
		// non-recursive mutex.
		std::lock_guard lock(mutex_);
		auto it = handlers_.find(request.code);
		if (it != handlers_.end())
			handler = it->second;
	}
	if (handler) {
		// An installed handler replaces the built-in answer entirely, so the channel-change hook
		// below is skipped as well.
		handler(*this, request);
		return;
	}
	if (request.code == kCodeCreateChannel)
		handle_create(request);
	else if (request.code == kCodeDestroyChannel)
		handle_destroy(request);
	else
		return;
	// Also runs when handle_create() could not make the channel, so the hook has to ask for the
	// state.
	if (channels_changed_)
		channels_changed_();
}

std::shared_ptr<ChannelMemory> Service::open_memory(unsigned chn_type, int wall) const
{
	if (wall == SYNC_WALL_SHM)
		return ChannelMemory::shared_segment(config_.segment_size);
	if (wall != SYNC_WALL_RMEM)
		return nullptr;
	// Each channel type serves out of its own slice of the reserved window.
	auto window = plat::sim::rmem_window();
	if (!window)
		return nullptr;
	uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
	// Rounded down to whole pages. With 4096-byte pages and 7 types, a window of 100 pages gives
	// 409600 / 7 = 58514, cut to 14 pages or 57344 bytes; type 2 then starts 114688 bytes past the
	// base.
	uint64_t slice = window->size / kChannelTypes / page * page;
	if (slice == 0)
		return nullptr;
	return ChannelMemory::reserved_slice(static_cast<uint32_t>(window->base + chn_type * slice),
	                                     slice);
}

std::unique_ptr<Service::Channel> Service::open_channel(unsigned chn_type)
{
	// Read when the channel is opened, so set_wall() does not alter one that already exists.
	int wall = wall_of_type_[chn_type].value_or(config_.wall);
	auto semaphore =
	        SemaphoreSet::create(key(kProjectSemaphoreBase + static_cast<int>(chn_type)));
	if (!semaphore)
		return nullptr;
	// The semaphore set is required, but the memory may be null and the channel still counts as
	// created.
	return std::make_unique<Channel>(
	        Channel{std::move(semaphore), open_memory(chn_type, wall), wall});
}

void Service::handle_create(const Request &request)
{
	SyncChnCreateReply header{};
	std::vector<unsigned char> attributes;
	{
		std::lock_guard lock(mutex_);
		auto &channel = channels_[request.chn_type];
		// A type created again keeps its semaphore and memory.
		if (!channel)
			channel = open_channel(request.chn_type);
		if (!channel) {
			// A second journal entry for this request, which serve() already recorded; the client
			// gets no answer.
			journal_.add({request.word,
			              request.chn_type,
			              request.code,
			              {},
			              "no semaphore set for the channel"});
			return;
		}
		// Copied so that reply() can run after the block: it locks mutex_ itself and would
		// deadlock inside.
		attributes = attributes_[request.chn_type];
		header.semKey = static_cast<int32_t>(channel->semaphore->key());
		header.wallType = channel->wall;
		header.wallPhyBase = channel->wall == SYNC_WALL_RMEM && channel->memory
		                             ? channel->memory->wire_base()
		                             : 0;
		header.chnAttrSize = static_cast<int32_t>(attributes.size());
	}
	std::vector<unsigned char> body(sizeof header);
	std::memcpy(body.data(), &header, sizeof header);
	body.insert(body.end(), attributes.begin(), attributes.end());
	reply(request, body);
}

void Service::handle_destroy(const Request &request)
{
	// The semaphore set and the memory go away outside the lock, when the channel does.
	std::unique_ptr<Channel> channel;
	// Declared after channel, hence destroyed before it; with the two swapped, the channel would
	// be torn down under the lock.
	std::lock_guard lock(mutex_);
	channel.swap(channels_[request.chn_type]);
}

bool Service::reply(const Request &request, std::span<const unsigned char> body)
{
	std::vector<unsigned char> bytes(body.begin(), body.end());
	// Faults work on the copy above, so the caller's body stays as it was.
	auto fault = faults_.take(request.code, request.chn_type);
	if (fault && !fault->apply(bytes))
		return false;
	if (fault && fault->delayed && !hold_delayed_reply())
		return false;
	// Looked up only after any delay, because stop() may have taken the queue meanwhile.
	int queue;
	{
		std::lock_guard lock(mutex_);
		if (!to_client_)
			return false;
		queue = to_client_->id();
	}
	// A fault may make the reply longer than any body of the protocol.
	std::vector<unsigned char> message(sizeof(long) + bytes.size());
	long type = static_cast<long>(reply_word(request.word));
	std::memcpy(message.data(), &type, sizeof type);
	std::copy(bytes.begin(), bytes.end(), message.begin() + sizeof type);
	// A client that stopped reading must not stall the service.
	plat::order_before_send(queue);
	bool sent = true;
	// msgsnd stands before && so that later copies are still tried after one fails, while sent
	// stays false.
	for (int copy = 0; copy < (fault ? fault->copies : 1); copy++)
		sent = msgsnd(queue, message.data(), bytes.size(), IPC_NOWAIT) == 0 && sent;
	return sent;
}

bool Service::hold_delayed_reply()
{
	std::unique_lock lock(mutex_);
	// A counter, not a flag, frees just the replies held now: one that saw 2 goes when it becomes
	// 3, while one held afterwards saw 3 and waits for 4.
	const unsigned long releases = releases_;
	delaying_++;
	state_changed_.notify_all();
	state_changed_.wait(lock, [&] { return releases_ != releases || stop_requested_; });
	delaying_--;
	return !stop_requested_;
}

void Service::release_delayed()
{
	{
		std::lock_guard lock(mutex_);
		releases_++;
	}
	state_changed_.notify_all();
}

bool Service::wait_delaying(std::chrono::milliseconds timeout)
{
	std::unique_lock lock(mutex_);
	return state_changed_.wait_for(lock, timeout, [this] { return delaying_ > 0; });
}

void Service::set_handler(uint32_t code, Handler handler)
{
	std::lock_guard lock(mutex_);
	// An empty handler brings back the built-in answer, as handle() tests it before the call.
	handlers_[code] = std::move(handler);
}

void Service::on_stop(std::function<void()> hook)
{
	std::lock_guard lock(mutex_);
	stop_hooks_.push_back(std::move(hook));
}

void Service::on_channels_changed(std::function<void()> hook)
{
	// Read by the loop without the lock: the loop starts after it is set.
	channels_changed_ = std::move(hook);
}

void Service::set_wall(unsigned chn_type, int wall)
{
	std::lock_guard lock(mutex_);
	// at() throws std::out_of_range for a type past the last.
	wall_of_type_.at(chn_type) = wall;
}

void Service::set_channel_attributes(unsigned chn_type, std::vector<unsigned char> attributes)
{
	std::lock_guard lock(mutex_);
	attributes_.at(chn_type) = std::move(attributes);
}

bool Service::channel_created(unsigned chn_type) const
{
	std::lock_guard lock(mutex_);
	return chn_type < kChannelTypes && channels_[chn_type] != nullptr;
}

std::shared_ptr<ChannelMemory> Service::memory(unsigned chn_type) const
{
	std::lock_guard lock(mutex_);
	if (chn_type >= kChannelTypes || !channels_[chn_type])
		return nullptr;
	// The caller's shared pointer keeps the memory object alive even if the channel is destroyed
	// meanwhile.
	return channels_[chn_type]->memory;
}

std::optional<key_t> Service::semaphore_key(unsigned chn_type) const
{
	std::lock_guard lock(mutex_);
	if (chn_type >= kChannelTypes || !channels_[chn_type])
		return std::nullopt;
	return channels_[chn_type]->semaphore->key();
}

} // namespace mediasim
