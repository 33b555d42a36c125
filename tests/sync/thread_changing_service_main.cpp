// A stand-in media service whose requests are received by one thread after another, for the
// watch's test. It reads one word at a time from standard input: 's' starts a serving thread, 'e'
// ends the one serving; each word, and the queues' creation first, is acknowledged with one byte on
// standard output. Its own program, so that a test that has threads of its own starts it by exec:
// the child of a fork of a threaded process may start no threads.
#include <cstring>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

#include "vov_sync.h"

namespace {

constexpr int kSemaphoreKey = 0x5a17;
// A request word no client sends: it ends the serving thread that takes it.
constexpr long kEndThread = 0x3f00ffff;

struct StandInMessage {
	long mtype;
	unsigned char mtext[VOV_SYNC_MSG_MAX_BODY];
};

// Serves every request with the sender's own body (a channel creation with a channel without
// wall) until it takes the end word.
void serve_requests(int requests, int replies)
{
	StandInMessage message{};
	for (ssize_t size; (size = msgrcv(requests, &message, sizeof message.mtext, 0, 0)) >= 0;) {
		if (message.mtype == kEndThread)
			return;
		if ((message.mtype & VOV_SYNC_MSG_CODE_MASK) == VOV_SYNC_MSG_SYS_CREATECHN) {
			SyncChnCreateReply reply;
			std::memset(&reply, 0, sizeof reply);
			reply.semKey = kSemaphoreKey;
			reply.wallType = SYNC_WALL_NONE;
			std::memcpy(message.mtext, &reply, sizeof reply);
			size = sizeof reply;
		}
		message.mtype |= VOV_SYNC_MSG_REPLY;
		msgsnd(replies, &message, static_cast<size_t>(size), 0);
	}
}

void end_server(std::thread &server, int requests)
{
	if (!server.joinable())
		return;
	StandInMessage end{kEndThread, {}};
	msgsnd(requests, &end, 0, 0);
	server.join();
}

bool acknowledge()
{
	return write(STDOUT_FILENO, "k", 1) == 1;
}

} // namespace

int main()
{
	int replies = -1, requests = -1;
	if (VOV_Sync_Msg_Create(VOV_SYNC_ROLE_SERVER, &replies, &requests) != 0 ||
	    VOV_Sync_SEM_Create(VOV_SYNC_ROLE_SERVER, kSemaphoreKey) < 0 || !acknowledge())
		return 1;
	std::thread server;
	for (char command = 0; read(STDIN_FILENO, &command, 1) == 1;) {
		if (command == 's' && !server.joinable())
			server = std::thread(serve_requests, requests, replies);
		else if (command == 'e')
			end_server(server, requests);
		if (!acknowledge())
			break;
	}
	end_server(server, requests);
	return 0;
}
