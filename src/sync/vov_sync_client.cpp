// The process's media-service client: the two queues, up to seven channels by type, and the
// binding of the caller's channel indexes to channel types.
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "src/sync/sync_client_chn.h"
#include "src/sync/sync_create_reply.h"
#include "src/sync/sync_log.h"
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

struct SyncClient {
	int sendId = -1;
	int recvId = -1;
	// Serialises channel creation and destruction; requests take no lock.
	std::mutex mutex;
	std::array<std::atomic<bool>, VOV_SYNC_CHN_COUNT> created{};
	std::array<SyncClientChn, VOV_SYNC_CHN_COUNT> chn{};
	// Every index travels on the system channel until a create binds it to its own type.
	std::array<std::atomic<int>, VOV_SYNC_CHN_COUNT> chnTypeOfIndex{};
	// Set by a successful create: only then may a destroy through the index tear a channel
	// down.
	std::array<std::atomic<bool>, VOV_SYNC_CHN_COUNT> indexBound{};
};

// Creation and destruction of the client happen under this lock; the pointer is read without it
// by requests, which callers must not issue while they destroy the client.
std::mutex g_client_lifecycle;
std::unique_ptr<SyncClient> g_client_owner;
std::atomic<SyncClient *> g_client{nullptr};
std::atomic<int> g_recv_failures{0};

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

	if (VOV_Sync_Msg_Send(client.sendId, type_word(chnType, VOV_SYNC_MSG_SYS_CREATECHN),
	                      nullptr, 0) != 0) {
		CLIENT_ERROR("%s:chnType(%d) Send VOV_SYNC_MSG_SYS_CREATECHN failed\n", func,
		             chnType);
		return -1;
	}
	std::array<unsigned char, VOV_SYNC_MSG_MAX_BODY> body{};
	uint32_t reply_word = type_word(chnType, VOV_SYNC_MSG_SYS_CREATECHN | VOV_SYNC_MSG_REPLY);
	int count = VOV_Sync_Msg_Recv(client.recvId, &reply_word, body.data(),
	                              static_cast<int>(body.size()));
	auto reply =
	        count < 0 ? std::nullopt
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
	if (VOV_Sync_Client_CacheInit(chnType, chn) != 0) {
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
	if (VOV_Sync_Msg_Send(client.sendId, type_word(chnType, VOV_SYNC_MSG_SYS_DESTROYCHN),
	                      nullptr, 0) != 0) {
		CLIENT_ERROR("%s:chnType(%d) Send VOV_SYNC_MSG_SYS_DESTROYCHN failed\n", func,
		             chnType);
		return -1;
	}
	if (VOV_Sync_Client_CacheExit(chnType, client.chn[chnType]) != 0) {
		CLIENT_ERROR("%s:chnType(%d) VOV_Sync_Client_CacheExit failed\n", func, chnType);
		return -1;
	}
	CLIENT_INFO("%s chnType=%d success\n", func, chnType);
	return 0;
}

} // namespace

const SyncClientChn *sync_client_created_channel(int chnType)
{
	SyncClient *client = g_client.load(std::memory_order_acquire);
	if (!client || !valid_chn(chnType) ||
	    !client->created[chnType].load(std::memory_order_acquire))
		return nullptr;
	return &client->chn[chnType];
}

int sync_client_type_of_index(int index)
{
	SyncClient *client = g_client.load(std::memory_order_acquire);
	if (!client || !valid_chn(index))
		return -1;
	return client->chnTypeOfIndex[index];
}

extern "C" {

int VOV_Sync_Client_Create(void)
{
	std::lock_guard lifecycle(g_client_lifecycle);
	if (g_client_owner) {
		CLIENT_ERROR("%s has been created\n", __func__);
		return -1;
	}
	CLIENT_INFO("%s start\n", __func__);
	auto client = std::make_unique<SyncClient>();
	if (VOV_Sync_Msg_Create(VOV_SYNC_ROLE_CLIENT, &client->sendId, &client->recvId) != 0) {
		CLIENT_ERROR("%s:Sync_Msg_Create(%d) failed\n", __func__, VOV_SYNC_ROLE_CLIENT);
		return -1;
	}
	g_client_owner = std::move(client);
	g_client.store(g_client_owner.get(), std::memory_order_release);
	CLIENT_INFO("%s success\n", __func__);
	return 0;
}

int VOV_Sync_Client_Destory(void)
{
	std::lock_guard lifecycle(g_client_lifecycle);
	if (!g_client_owner)
		return 0;
	CLIENT_INFO("%s start\n", __func__);
	VOV_Sync_Msg_Destroy(VOV_SYNC_ROLE_CLIENT, g_client_owner->sendId, g_client_owner->recvId);
	g_client.store(nullptr, std::memory_order_release);
	g_client_owner.reset();
	VOV_Sync_Client_Rmem_Umap();
	CLIENT_INFO("%s success\n", __func__);
	return 0;
}

int VOV_Sync_Client_ChannelCreate(int index, int chnType, void *chnAttr, int *pChnAttrSize)
{
	CLIENT_INFO("%s chnType=%d start\n", __func__, chnType);
	SyncClient *client = g_client.load(std::memory_order_acquire);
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
	SyncClient *client = g_client.load(std::memory_order_acquire);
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
	SyncClient *client = g_client.load(std::memory_order_acquire);
	if (!client || !valid_chn(chnType) || !valid_body(msg, msgSize))
		return -1;
	if (!client->created[chnType].load(std::memory_order_acquire)) {
		CLIENT_ERROR("%s:chnType=%d hasn't be created\n", __func__, chnType);
		return -1;
	}
	if (VOV_Sync_Msg_Send(client->sendId, type_word(chnType, code), msg, msgSize) != 0) {
		CLIENT_ERROR("%s:chnType=%d Send Msg %x failed\n", __func__, chnType, code);
		return -1;
	}
	return 0;
}

int VOV_Sync_Client_ChannelRecvMsg(int chnType, uint32_t code, void *msg, int msgSize)
{
	SyncClient *client = g_client.load(std::memory_order_acquire);
	if (!client || !valid_chn(chnType) || !valid_body(msg, msgSize))
		return -1;
	if (!client->created[chnType].load(std::memory_order_acquire)) {
		CLIENT_ERROR("%s:chnType=%d hasn't be created\n", __func__, chnType);
		return -1;
	}
	uint32_t word = type_word(chnType, code);
	int count = VOV_Sync_Msg_Recv(client->recvId, &word, msg, msgSize);
	if (count < 0) {
		if (g_recv_failures.fetch_add(1, std::memory_order_relaxed) % 100 == 0)
			CLIENT_ERROR("%s:chnType=%d Recv Msg %x failed\n", __func__, chnType, code);
		return -1;
	}
	return count;
}

} // extern "C"
