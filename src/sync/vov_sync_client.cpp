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
	// Serialises channel creation and destruction; requests take no lock.
	std::mutex mutex;
	std::array<std::atomic<bool>, VOV_SYNC_CHN_COUNT> created{};
	std::array<SyncClientChn, VOV_SYNC_CHN_COUNT> chn;
	// Every index travels on the system channel until a create binds it to its own type; a
	// destroy keeps the binding, so the index's requests fail instead of reaching another type.
	std::array<std::atomic<int>, VOV_SYNC_CHN_COUNT> chnTypeOfIndex{};
	// Set by a successful create and cleared by the destroy through the same index: only a
	// bound index may tear its channel down.
	std::array<std::atomic<bool>, VOV_SYNC_CHN_COUNT> indexBound{};
	sync_client::ServiceWatch watch;
};

// The process-wide slot the client lives in. The client is destroyed and created anew at the
// caller's word; the slot outlives them all, so a request racing the exit never finds it gone.
struct ClientSlot {
	// Creation and destruction of the client happen under this lock; the pointer is read
	// without it by requests, which callers must not issue while they destroy the client.
	std::mutex lifecycle;
	std::unique_ptr<SyncClient> owner;
	std::atomic<SyncClient *> current{nullptr};
};

ClientSlot &slot()
{
	static plat::NeverDestroyed<ClientSlot> instance;
	return *instance;
}

SyncClient *current_client()
{
	return slot().current.load(std::memory_order_acquire);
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

int service_gone(const SyncClient &client, const char *func)
{
	CLIENT_ERROR("%s:media service (pid %d) is gone\n", func,
	             static_cast<int>(client.watch.gone()));
	return -1;
}

// The two halves of every exchange; both fail at once once the service is gone, and a call
// blocked when it dies returns.
int exchange_send(SyncClient &client, const char *func, uint32_t word, const void *msg, int size)
{
	if (!client.watch.enter_send())
		return service_gone(client, func);
	int result = VOV_Sync_Msg_Send(client.sendId, word, msg, size);
	client.watch.leave_send();
	if (client.watch.gone())
		return service_gone(client, func);
	return result;
}

int exchange_receive(SyncClient &client, const char *func, uint32_t word, void *buf,
                     size_t capacity, bool whole)
{
	if (!client.watch.enter_receive(word))
		return service_gone(client, func);
	int count = sync_ipc::receive(client.recvId, word, buf, capacity, whole);
	client.watch.leave_receive(word);
	if (client.watch.gone())
		return service_gone(client, func);
	return count;
}

// The create exchange and everything that follows it, under the client's mutex.
int create_channel_locked(SyncClient &client, int index, int chnType, void *chnAttr,
                          int *pChnAttrSize)
{
	const char *func = "VOV_Sync_Client_ChannelCreate";
	if (client.created[chnType].load()) {
		CLIENT_ERROR("%s:chnType=%d has been created\n", func, chnType);
		return -1;
	}
	SyncClientChn &chn = client.chn[chnType];
	chn.index = index;
	client.chnTypeOfIndex[index] = chnType;
	client.indexBound[index] = false;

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
	client.created[chnType].store(true, std::memory_order_release);
	client.indexBound[index] = true;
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
		if (g_recv_failures.fetch_add(1, std::memory_order_relaxed) % 100 == 0)
			CLIENT_ERROR("%s:chnType=%d Recv Msg %x failed\n", func, chnType, code);
		return -1;
	}
	return count;
}

} // namespace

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
	client.watch.stop();
	VOV_Sync_Msg_Destroy(VOV_SYNC_ROLE_CLIENT, client.sendId, client.recvId);
	s.current.store(nullptr, std::memory_order_release);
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
	SyncClient *client = current_client();
	if (!client || !valid_chn(index) || !valid_chn(chnType))
		return -1;
	std::lock_guard lock(client->mutex);
	if (create_channel_locked(*client, index, chnType, chnAttr, pChnAttrSize) != 0)
		return -1;
	CLIENT_INFO("%s chnType=%d success\n", __func__, chnType);
	return 0;
}

int VOV_Sync_Client_ChannelDestroy(int index)
{
	SyncClient *client = current_client();
	if (!client || !valid_chn(index))
		return -1;
	std::lock_guard lock(client->mutex);
	return destroy_channel_locked(*client, index);
}

int VOV_Sync_Client_ChannelIsCreated(int chnType)
{
	return sync_client_created_channel(chnType) ? 1 : 0;
}

int VOV_Sync_Client_ChannelSendMsg(int chnType, uint32_t code, const void *msg, int msgSize)
{
	SyncClient *client = current_client();
	if (!client || !valid_chn(chnType) || !valid_body(msg, msgSize))
		return -1;
	if (!client->created[chnType].load(std::memory_order_acquire)) {
		CLIENT_ERROR("%s:chnType=%d hasn't be created\n", __func__, chnType);
		return -1;
	}
	if (exchange_send(*client, __func__, type_word(chnType, code), msg, msgSize) != 0) {
		CLIENT_ERROR("%s:chnType=%d Send Msg %x failed\n", __func__, chnType, code);
		return -1;
	}
	return 0;
}

int VOV_Sync_Client_ChannelRecvMsg(int chnType, uint32_t code, void *msg, int msgSize)
{
	if (!valid_body(msg, msgSize))
		return -1;
	return receive_on_channel(chnType, code, msg, static_cast<size_t>(msgSize), false);
}

} // extern "C"
