// The process's media-service client: the two queues, up to seven channels by type, the binding of
// the caller's channel indexes to channel types, and the watch on the service that keeps a dead
// one from hanging the client.
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "platform/process_long.h"
#include "src/sync/sync_client_chn.h"
#include "src/sync/sync_create_reply.h"
#include "src/sync/sync_log.h"
#include "src/sync/sync_owed_replies.h"
#include "src/sync/sync_queue.h"
#include "src/sync/sync_service_watch.h"
#include "src/sync/sync_wall.h"
#include "vov_sync.h"

#define CLIENT_LOG(level, ...)                                                                     \
	SYNC_LOG((level), "SyncClient", "src/sync/vov_sync_client", __VA_ARGS__)
#define CLIENT_INFO(...) CLIENT_LOG(VOV_LOG_INFO, __VA_ARGS__)
#define CLIENT_ERROR(...) CLIENT_LOG(VOV_LOG_ERROR, __VA_ARGS__)

namespace {

bool valid_chn(int value)
{
	return value >= 0 && value < VOV_SYNC_CHN_COUNT;
}

bool valid_body(const void *msg, int msgSize)
{
	return msgSize >= 0 && msgSize <= VOV_SYNC_MSG_MAX_BODY && (msgSize == 0 || msg);
}

uint32_t type_word(int chnType, uint32_t code)
{
	return (static_cast<uint32_t>(chnType) & VOV_SYNC_MSG_CHN_MASK) << VOV_SYNC_MSG_CHN_SHIFT |
	       code;
}

SyncClientChn fresh_channel()
{
	SyncClientChn chn{};
	chn.semId = -1;
	chn.cacheFd = -1;
	return chn;
}

struct SyncClient {
	SyncClient(int send, int recv) : sendId(send), recvId(recv), watch(send, recv)
	{
		chn.fill(fresh_channel());
	}

	const int sendId;
	const int recvId;
	// Serialises the bookkeeping of channel creation and destruction; no exchange runs under
	// it, and requests take no lock.
	std::mutex mutex;
	std::array<std::atomic<bool>, VOV_SYNC_CHN_COUNT> created{};
	// The types whose creation is under way, guarded by the mutex.
	std::array<bool, VOV_SYNC_CHN_COUNT> creating{};
	std::array<SyncClientChn, VOV_SYNC_CHN_COUNT> chn;
	// Every index travels on the system channel until a create binds it to its own type; a
	// destroy keeps the binding, so the index's requests fail instead of reaching another type.
	std::array<std::atomic<int>, VOV_SYNC_CHN_COUNT> chnTypeOfIndex{};
	// Set by a successful create and cleared by the destroy through the same index: only a
	// bound index may tear its channel down.
	std::array<std::atomic<bool>, VOV_SYNC_CHN_COUNT> indexBound{};
	sync_client::ServiceWatch watch;
	// The sends and the receives refused since the service died; one in 100 of each is logged.
	std::atomic<int> sendsRefused{0};
	std::atomic<int> receivesRefused{0};
};

// The process-wide slot the client lives in. The client is destroyed and created anew at the
// caller's word; the slot outlives them all, so a request racing the exit never finds it gone.
struct ClientSlot {
	// Creation and destruction of the client happen under this lock; the pointer is read
	// without it, under a hold.
	std::mutex lifecycle;
	std::unique_ptr<SyncClient> owner;
	std::atomic<SyncClient *> current{nullptr};
	// The calls that hold the client now: the client is freed only once none does.
	std::atomic<int> holders{0};
	// Replies owed outlive a client: the next one on the same queues must not take them.
	sync_client::OwedReplies owed;
};

ClientSlot &slot()
{
	static plat::NeverDestroyed<ClientSlot> instance;
	return *instance;
}

// Only under a SyncClientHold.
SyncClient *current_client()
{
	return slot().current.load();
}

// Ends every call under way on CLIENT, already unpublished, and waits until none holds it.
void close_client(ClientSlot &s, SyncClient &client)
{
	client.watch.close();
	while (int holders = s.holders.load())
		s.holders.wait(holders);
}

// The watch's thread must not outlive the program's exit.
void stop_watch_at_exit()
{
	ClientSlot &s = slot();
	std::lock_guard lifecycle(s.lifecycle);
	if (s.owner)
		s.owner->watch.stop();
}

std::atomic<int> g_recv_failures{0};
std::atomic<int> g_client_send_failures{0};

// Once per 100 occurrences: the 1st, 101st, 201st ...
bool first_of_hundred(std::atomic<int> &counter)
{
	return counter.fetch_add(1, std::memory_order_relaxed) % 100 == 0;
}

// Why an exchange cannot go on: the service died, the client is being destroyed, or a stop
// cancelled the receives of the channel. REFUSALS counts the refusals of this half of the
// exchanges.
int exchange_refused(const SyncClient &client, const char *func, std::atomic<int> &refusals)
{
	// A caller retrying on a dead service would fill the log.
	if (pid_t pid = client.watch.gone()) {
		if (first_of_hundred(refusals))
			CLIENT_ERROR("%s:media service (pid %d) is gone\n", func,
			             static_cast<int>(pid));
	} else if (client.watch.closing())
		CLIENT_ERROR("%s:client is being destroyed\n", func);
	else
		CLIENT_ERROR("%s:receive cancelled\n", func);
	return -1;
}

bool exchange_ended(const SyncClient &client)
{
	return client.watch.gone() || client.watch.closing();
}

// The two halves of every exchange; both fail at once once the service is gone or the client
// closing, and a call blocked then returns.
int exchange_send(SyncClient &client, const char *func, uint32_t word, const void *msg, int size)
{
	if (!client.watch.enter_send())
		return exchange_refused(client, func, client.sendsRefused);
	int result = VOV_Sync_Msg_Send(client.sendId, word, msg, size);
	client.watch.leave_send();
	// A request in the queue of a living service is answered: its receive, refused, counts
	// that reply owed.
	if (client.watch.gone())
		return exchange_refused(client, func, client.sendsRefused);
	return result;
}

// Every receive of the client waits for the reply to a request it sent. One given up on (a
// caller interrupted for good, a receive woken or refused) still comes later: it is owed, and the
// next receive of its word drops it before taking its own, which would otherwise be one behind
// for good. A wake is one more message of the word: it is owed too until taken.
int exchange_receive(SyncClient &client, const char *func, uint32_t word, void *buf,
                     size_t capacity, bool whole)
{
	sync_client::OwedReplies &owed = slot().owed;
	sync_client::WatchedReceive receive(word);
	if (!client.watch.enter_receive(receive)) {
		owed.owe(word, 1);
		return exchange_refused(client, func, client.receivesRefused);
	}
	// The replies owed come first, the caller's own last. Every message taken is one less to
	// come, whichever it was: the count stays right whatever a wake overtook.
	int pending = sync_client::drop_arrived(client.recvId, word, owed.take(word)) + 1;
	int count = -1;
	int err = 0;
	while (pending > 0) {
		// Once woken, what is queued still goes in order (a reply that came before the wake
		// is taken), but nothing more is waited for.
		const bool wait = !receive.woken;
		count = pending > 1 ? sync_ipc::receive(client.recvId, word, nullptr, 0, true, wait)
		                    : sync_ipc::receive(client.recvId, word, buf, capacity, whole,
		                                        wait);
		if (count < 0) {
			err = errno;
			break;
		}
		pending--;
		// A wake carries no body: an empty message may be it, and then nothing else comes.
		if (count == 0 && client.watch.woken(receive))
			break;
	}
	const bool woken = client.watch.leave_receive(receive);
	// The caller's own reply was taken when the last message taken was its own and had a body:
	// a wake that came after it is left to come.
	const bool answered = pending == 0 && count > 0;
	if (woken)
		// The wake was one more message of the word, and every message taken one less.
		owed.owe(word, pending + 1);
	else if (count < 0)
		// A reply refused by size stays queued for a larger buffer.
		owed.owe(word, err == EINTR ? pending : pending - 1);
	if (exchange_ended(client) || (woken && !answered))
		return exchange_refused(client, func, client.receivesRefused);
	if (count >= 0)
		client.watch.learn_service();
	return count;
}

// Binds INDEX to CHNTYPE and marks its creation under way; false when the type is created or
// being created.
bool claim_channel(SyncClient &client, int index, int chnType)
{
	std::lock_guard lock(client.mutex);
	if (client.created[chnType].load() || client.creating[chnType]) {
		CLIENT_ERROR("%s:chnType=%d has been created\n", "VOV_Sync_Client_ChannelCreate",
		             chnType);
		return false;
	}
	client.creating[chnType] = true;
	client.chn[chnType].index = index;
	client.chnTypeOfIndex[index] = chnType;
	client.indexBound[index] = false;
	return true;
}

// Ends the creation claimed: the channel is created when MADE.
void settle_channel(SyncClient &client, int index, int chnType, bool made)
{
	std::lock_guard lock(client.mutex);
	client.creating[chnType] = false;
	if (!made)
		return;
	client.created[chnType].store(true, std::memory_order_release);
	client.indexBound[index] = true;
}

// The create exchange and everything that follows it, on a type claimed. No lock: a stalled
// service must not hold up the destruction of other channels.
int open_channel(SyncClient &client, int chnType, void *chnAttr, int *pChnAttrSize)
{
	const char *func = "VOV_Sync_Client_ChannelCreate";
	SyncClientChn &chn = client.chn[chnType];

	if (exchange_send(client, func, type_word(chnType, VOV_SYNC_MSG_SYS_CREATECHN), nullptr,
	                  0) != 0) {
		CLIENT_ERROR("%s:chnType(%d) Send VOV_SYNC_MSG_SYS_CREATECHN failed\n", func,
		             chnType);
		return -1;
	}
	SyncReplyBuffer body{};
	int count = exchange_receive(
	        client, func, type_word(chnType, VOV_SYNC_MSG_SYS_CREATECHN | VOV_SYNC_MSG_REPLY),
	        body.data(), body.size(), true);
	auto reply =
	        count < 0 || count > VOV_SYNC_MSG_MAX_BODY
	                ? std::nullopt
	                : parse_create_reply(std::span(body).first(static_cast<size_t>(count)));
	if (!reply) {
		CLIENT_ERROR("%s:chnType(%d) server create channel failed\n", func, chnType);
		return -1;
	}
	chn.semKey = reply->semKey;
	chn.wallType = reply->wallType;
	chn.wallArg = reply->wallArg;
	chn.wallPhyBase = reply->wallPhyBase;

	int attr_size = static_cast<int>(reply->attributes.size());
	if (chnAttr && pChnAttrSize) {
		if (*pChnAttrSize < attr_size) {
			CLIENT_ERROR("%s:chnType=%d *pChnAttrSize(%d) < chnAttrSize(%d) failed\n",
			             func, chnType, *pChnAttrSize, attr_size);
			return -1;
		}
		*pChnAttrSize = attr_size;
		std::memcpy(chnAttr, reply->attributes.data(), reply->attributes.size());
	}
	chn.semId = VOV_Sync_SEM_Create(VOV_SYNC_ROLE_CLIENT, chn.semKey);
	if (chn.semId < 0) {
		CLIENT_ERROR("%s:chnType=%d Sync_Sem_Create failed\n", func, chnType);
		return -1;
	}
	if (sync_wall::cache_init(chn) != 0) {
		CLIENT_ERROR("%s:chnType=%d VOV_Sync_Client_CacheInit failed\n", func, chnType);
		return -1;
	}
	return 0;
}

int destroy_channel_locked(SyncClient &client, int index)
{
	const char *func = "VOV_Sync_Client_ChannelDestroy";
	int chnType = client.chnTypeOfIndex[index];
	CLIENT_INFO("%s chnType=%d start\n", func, chnType);
	if (!client.indexBound[index] || !client.created[chnType].load()) {
		CLIENT_ERROR("%s:chnType=%d, destroy unCreated channel\n", func, chnType);
		return -1;
	}
	client.created[chnType].store(false, std::memory_order_release);
	client.indexBound[index] = false;
	if (exchange_send(client, func, type_word(chnType, VOV_SYNC_MSG_SYS_DESTROYCHN), nullptr,
	                  0) != 0) {
		CLIENT_ERROR("%s:chnType(%d) Send VOV_SYNC_MSG_SYS_DESTROYCHN failed\n", func,
		             chnType);
		return -1;
	}
	if (sync_wall::cache_exit(client.chn[chnType]) != 0) {
		CLIENT_ERROR("%s:chnType(%d) VOV_Sync_Client_CacheExit failed\n", func, chnType);
		return -1;
	}
	CLIENT_INFO("%s chnType=%d success\n", func, chnType);
	return 0;
}

// A receive on a created channel, failures counted and logged once per 100.
int receive_on_channel(int chnType, uint32_t code, void *msg, size_t capacity, bool whole)
{
	const char *func = "VOV_Sync_Client_ChannelRecvMsg";
	SyncClient *client = current_client();
	if (!client || !valid_chn(chnType))
		return -1;
	if (!client->created[chnType].load(std::memory_order_acquire)) {
		CLIENT_ERROR("%s:chnType=%d hasn't be created\n", func, chnType);
		return -1;
	}
	int count = exchange_receive(*client, func, type_word(chnType, code), msg, capacity, whole);
	if (count < 0) {
		if (first_of_hundred(g_recv_failures))
			CLIENT_ERROR("%s:chnType=%d Recv Msg %x failed\n", func, chnType, code);
		return -1;
	}
	return count;
}

} // namespace

SyncClientHold::SyncClientHold()
{
	slot().holders.fetch_add(1);
}

SyncClientHold::~SyncClientHold()
{
	ClientSlot &s = slot();
	if (s.holders.fetch_sub(1) == 1)
		s.holders.notify_all();
}

SyncClientChn *sync_client_created_channel(int chnType)
{
	SyncClient *client = current_client();
	if (!client || !valid_chn(chnType) ||
	    !client->created[chnType].load(std::memory_order_acquire))
		return nullptr;
	return &client->chn[chnType];
}

int sync_client_type_of_index(int index)
{
	SyncClient *client = current_client();
	if (!client || !valid_chn(index))
		return -1;
	return client->chnTypeOfIndex[index];
}

int sync_client_receive_reply(int chnType, uint32_t code, SyncReplyBuffer &reply)
{
	return receive_on_channel(chnType, code | VOV_SYNC_MSG_REPLY, reply.data(), reply.size(),
	                          true);
}

extern "C" {

int VOV_Sync_Client_Create(void)
{
	ClientSlot &s = slot();
	std::lock_guard lifecycle(s.lifecycle);
	if (s.owner) {
		CLIENT_ERROR("%s has been created\n", __func__);
		return -1;
	}
	CLIENT_INFO("%s start\n", __func__);
	int sendId = -1, recvId = -1;
	if (VOV_Sync_Msg_Create(VOV_SYNC_ROLE_CLIENT, &sendId, &recvId) != 0) {
		CLIENT_ERROR("%s:Sync_Msg_Create(%d) failed\n", __func__, VOV_SYNC_ROLE_CLIENT);
		return -1;
	}
	s.owed.use_queue(recvId);
	std::unique_ptr<SyncClient> client;
	try {
		client = std::make_unique<SyncClient>(sendId, recvId);
	} catch (const std::bad_alloc &) {
		CLIENT_ERROR("%s:calloc SyncClient failed:%s\n", __func__, strerror(ENOMEM));
		return -1;
	}
	if (int err = client->watch.start()) {
		CLIENT_ERROR("%s:pthread_create watch failed:%s\n", __func__, strerror(err));
		return -1;
	}
	static std::once_flag exit_hook;
	std::call_once(exit_hook, [] {
		plat::at_process_exit(plat::ExitStage::media_client, stop_watch_at_exit);
	});
	s.owner = std::move(client);
	s.current.store(s.owner.get(), std::memory_order_release);
	CLIENT_INFO("%s success\n", __func__);
	return 0;
}

int VOV_Sync_Client_Destory(void)
{
	ClientSlot &s = slot();
	std::lock_guard lifecycle(s.lifecycle);
	if (!s.owner)
		return 0;
	CLIENT_INFO("%s start\n", __func__);
	SyncClient &client = *s.owner;
	// New calls find no client; those under way end before anything goes.
	s.current.store(nullptr);
	close_client(s, client);
	client.watch.stop();
	VOV_Sync_Msg_Destroy(VOV_SYNC_ROLE_CLIENT, client.sendId, client.recvId);
	// Channels still open are not told to the service, but what they hold here goes.
	for (int type = 0; type < VOV_SYNC_CHN_COUNT; type++)
		if (client.created[type])
			sync_wall::drop(client.chn[type]);
	sync_shm::detach_all();
	s.owner.reset();
	VOV_Sync_Client_Rmem_Umap();
	CLIENT_INFO("%s success\n", __func__);
	return 0;
}

int VOV_Sync_Client_ChannelCreate(int index, int chnType, void *chnAttr, int *pChnAttrSize)
{
	CLIENT_INFO("%s chnType=%d start\n", __func__, chnType);
	SyncClientHold hold;
	SyncClient *client = current_client();
	if (!client || !valid_chn(index) || !valid_chn(chnType) ||
	    !claim_channel(*client, index, chnType))
		return -1;
	const bool made = open_channel(*client, chnType, chnAttr, pChnAttrSize) == 0;
	settle_channel(*client, index, chnType, made);
	if (!made)
		return -1;
	slot().owed.forget_channel(chnType);
	CLIENT_INFO("%s chnType=%d success\n", __func__, chnType);
	return 0;
}

int VOV_Sync_Client_ChannelDestroy(int index)
{
	SyncClientHold hold;
	SyncClient *client = current_client();
	if (!client || !valid_chn(index))
		return -1;
	std::lock_guard lock(client->mutex);
	return destroy_channel_locked(*client, index);
}

int VOV_Sync_Client_ChannelIsCreated(int chnType)
{
	SyncClientHold hold;
	return sync_client_created_channel(chnType) ? 1 : 0;
}

int VOV_Sync_Client_ChannelSendMsg(int chnType, uint32_t code, const void *msg, int msgSize)
{
	SyncClientHold hold;
	SyncClient *client = current_client();
	if (!client || !valid_chn(chnType) || !valid_body(msg, msgSize))
		return -1;
	if (!client->created[chnType].load(std::memory_order_acquire)) {
		CLIENT_ERROR("%s:chnType=%d hasn't be created\n", __func__, chnType);
		return -1;
	}
	if (exchange_send(*client, __func__, type_word(chnType, code), msg, msgSize) != 0) {
		if (first_of_hundred(g_client_send_failures))
			CLIENT_ERROR("%s:chnType=%d Send Msg %x failed\n", __func__, chnType, code);
		return -1;
	}
	return 0;
}

int VOV_Sync_Client_ChannelRecvMsg(int chnType, uint32_t code, void *msg, int msgSize)
{
	SyncClientHold hold;
	if (!valid_body(msg, msgSize))
		return -1;
	return receive_on_channel(chnType, code, msg, static_cast<size_t>(msgSize), false);
}

void VOV_Sync_Client_ChannelCancelRecv(int chnType)
{
	SyncClientHold hold;
	SyncClient *client = current_client();
	if (client && valid_chn(chnType))
		client->watch.cancel(chnType);
}

void VOV_Sync_Client_ChannelResumeRecv(int chnType)
{
	SyncClientHold hold;
	SyncClient *client = current_client();
	if (client && valid_chn(chnType))
		client->watch.resume(chnType);
}

} // extern "C"
