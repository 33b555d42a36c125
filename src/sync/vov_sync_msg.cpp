// The two System V message queues of the media-service protocol.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <sys/ipc.h>
#include <sys/msg.h>

#include "platform/fixed_path.h"
#include "platform/queue_order.h"
#include "src/sync/sync_log.h"
#include "src/sync/sync_queue.h"
#include "src/sync/sync_retry.h"
#include "vov_sync.h"

#define MSG_LOG(...) SYNC_LOG(VOV_LOG_ERROR, "VOVSYNCMSG", "src/sync/vov_sync_msg", __VA_ARGS__)

namespace {

constexpr int kKeyProjectToService = 60;
constexpr int kKeyProjectToClient = 61;
constexpr const char *kKeyFile = "/etc/init.d/rcS";

std::atomic<int> g_send_failures{0};

bool valid_role(int role)
{
	if (role == VOV_SYNC_ROLE_SERVER || role == VOV_SYNC_ROLE_CLIENT)
		return true;
	MSG_LOG("unsupported role(%d), only support %d:server, %d:client\n", role,
	        VOV_SYNC_ROLE_SERVER, VOV_SYNC_ROLE_CLIENT);
	return false;
}

// Looks the queue of KEY up (client) or creates it (server). A client waits for a service that
// has not created it yet, counting its attempts in ATTEMPTS.
int open_queue(int role, key_t key, int &attempts)
{
	int flags = role == VOV_SYNC_ROLE_SERVER ? (0666 | IPC_CREAT) : 0666;
	for (;;) {
		int id = msgget(key, flags);
		if (id >= 0 || errno != ENOENT || role != VOV_SYNC_ROLE_CLIENT)
			return id;
		if (++attempts >= sync_ipc::kMaxAttempts)
			return -1;
		sync_ipc::pause_before_retry();
	}
}

const char *lookup_advice(int role, int err)
{
	return role == VOV_SYNC_ROLE_CLIENT && err == ENOENT ? sync_ipc::kStartServiceAdvice : "";
}

} // namespace

namespace sync_ipc {

int receive(int queue, uint32_t word, void *buf, size_t capacity, bool whole, bool wait)
{
	// One over the largest body, so that a reply too long for any request shows as such.
	struct {
		long mtype;
		unsigned char mtext[VOV_SYNC_MSG_MAX_BODY + 1];
	} message;
	capacity = std::min(capacity, sizeof message.mtext);
	const int flags = (whole ? MSG_NOERROR : 0) | (wait ? 0 : IPC_NOWAIT);
	for (int attempt = 1;; attempt++) {
		ssize_t got = msgrcv(queue, &message, capacity, static_cast<long>(word), flags);
		if (got >= 0) {
			plat::order_after_receive(queue);
			if (buf && got > 0)
				std::memcpy(buf, message.mtext, static_cast<size_t>(got));
			return static_cast<int>(got);
		}
		if (errno != EINTR || attempt >= kMaxAttempts)
			break;
		pause_before_retry();
	}
	// The caller tells a receive given up on (EINTR) from one refused.
	const int err = errno;
	if (!wait && err == ENOMSG)
		return -1;
	MSG_LOG("receive msgType=0x%x failed:%s\n", word, strerror(err));
	errno = err;
	return -1;
}

} // namespace sync_ipc

extern "C" {

int VOV_Sync_Msg_Create(int role, int *sendId, int *recvId)
{
	if (!valid_role(role) || !sendId || !recvId)
		return -1;
	// Resolved without allocating: a path that does not fit fails ftok below like a missing
	// one.
	const plat::FixedPath key_file(kKeyFile);
	key_t key_to_service = ftok(key_file.c_str(), kKeyProjectToService);
	key_t key_to_client = ftok(key_file.c_str(), kKeyProjectToClient);
	if (key_to_service == -1 || key_to_client == -1) {
		MSG_LOG("ftok keyServer failed:%s\n", strerror(errno));
		return -1;
	}
	bool client = role == VOV_SYNC_ROLE_CLIENT;
	key_t key_send = client ? key_to_service : key_to_client;
	key_t key_recv = client ? key_to_client : key_to_service;

	int attempts = 0;
	int send_id = open_queue(role, key_send, attempts);
	if (send_id < 0) {
		int err = errno;
		MSG_LOG("msgget keySend failed:%s%s\n", strerror(err), lookup_advice(role, err));
		return -1;
	}
	int recv_id = open_queue(role, key_recv, attempts);
	if (recv_id < 0) {
		int err = errno;
		MSG_LOG("msgget keyRecv failed:%s%s\n", strerror(err), lookup_advice(role, err));
		if (!client)
			msgctl(send_id, IPC_RMID, nullptr);
		return -1;
	}
	*sendId = send_id;
	*recvId = recv_id;
	return 0;
}

void VOV_Sync_Msg_Destroy(int role, int id1, int id2)
{
	// The queues belong to the service: a client leaves them alone.
	if (role != VOV_SYNC_ROLE_SERVER)
		return;
	for (int id : {id1, id2})
		if (id >= 0)
			msgctl(id, IPC_RMID, nullptr);
}

int VOV_Sync_Msg_Send(int msgId, uint32_t msgType, const void *msg, int msgSize)
{
	if (msgSize < 0 || msgSize > VOV_SYNC_MSG_MAX_BODY || (msgSize > 0 && !msg))
		return -1;
	SyncMsgBuf buf{};
	buf.mtype = static_cast<long>(msgType);
	if (msgSize > 0)
		std::memcpy(buf.mtext, msg, static_cast<size_t>(msgSize));
	plat::order_before_send(msgId);
	for (int attempt = 1;; attempt++) {
		if (msgsnd(msgId, &buf, static_cast<size_t>(msgSize), 0) == 0)
			return 0;
		if (errno != EINTR || attempt >= sync_ipc::kMaxAttempts)
			break;
		sync_ipc::pause_before_retry();
	}
	int err = errno;
	if (g_send_failures.fetch_add(1, std::memory_order_relaxed) % 100 == 0)
		MSG_LOG("send msgType=0x%x failed:%s\n", msgType, strerror(err));
	return -1;
}

int VOV_Sync_Msg_Recv(int msgId, uint32_t *msgType, void *msg, int msgSize)
{
	if (msgSize < 0 || msgSize > VOV_SYNC_MSG_MAX_BODY || !msgType)
		return -1;
	// The exact type word asked for is the one received.
	return sync_ipc::receive(msgId, *msgType, msg, static_cast<size_t>(msgSize), false, true);
}

} // extern "C"
