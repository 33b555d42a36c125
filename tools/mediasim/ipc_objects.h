// The System V objects the service owns, each removed when its owner goes away.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>

namespace mediasim {

// A message queue created under KEY. An object left under that key by an earlier run that died is
// taken over: removed and created anew.
class MessageQueue {
public:
	static std::unique_ptr<MessageQueue> create(key_t key);
	~MessageQueue();
	MessageQueue(const MessageQueue &) = delete;
	MessageQueue &operator=(const MessageQueue &) = delete;

	int id() const { return id_; }

private:
	explicit MessageQueue(int id) : id_(id) {}
	int id_;
};

// A set of one semaphore created under KEY with the value 1 (free).
class SemaphoreSet {
public:
	static std::unique_ptr<SemaphoreSet> create(key_t key);
	// Removes a set left under KEY by an instance that could not remove it.
	static void remove_leftover(key_t key);
	~SemaphoreSet();
	SemaphoreSet(const SemaphoreSet &) = delete;
	SemaphoreSet &operator=(const SemaphoreSet &) = delete;

	int id() const { return id_; }
	key_t key() const { return key_; }

private:
	SemaphoreSet(int id, key_t key) : id_(id), key_(key) {}
	int id_;
	key_t key_;
};

// A private shared-memory segment, attached here for the service's own writes and marked for
// removal from the start: it lives on while the service or a client has it attached.
class SharedSegment {
public:
	static std::unique_ptr<SharedSegment> create(size_t size);
	~SharedSegment();
	SharedSegment(const SharedSegment &) = delete;
	SharedSegment &operator=(const SharedSegment &) = delete;

	int id() const { return id_; }
	unsigned char *data() const { return data_; }
	size_t size() const { return size_; }

private:
	SharedSegment(int id, unsigned char *data, size_t size) : id_(id), data_(data), size_(size)
	{}
	int id_;
	unsigned char *data_;
	size_t size_;
};

} // namespace mediasim
