// The debug-function registry and the dispatcher of the debug channel's requests.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/process_long.h"
#include "src/vov/core/dsys/dsys.h"
#include "src/vov/core/dsys/dsys_print.h"

namespace vov {

namespace {

// One slot of the table. The register functions fill in one of the two handler kinds, and both
// stay null if the caller passed a null handler. The fields from data down matter while a
// user-memory reply is being fetched.
struct DsysFunc {
	int32_t used;
	char name[kDsysNameMax + 1];
	DsysShareMemHandler share_mem;
	DsysUserMemHandler user_mem;
	DsysFreeCallback free_cb;
	// The handler's own state. It is passed by address on each call and kept between requests, so
	// a handler can set it, reuse it or null it.
	void *pri;
	// The reply being fetched chunk by chunk.
	const uint8_t *data;
	int32_t length;
	int32_t value;
	int32_t reply_flag;
	DsysRequest *request;
	// Nonzero from the handler's success until the last chunk has gone out or the fetch is broken
	// off. It decides whether the next request calls the handler or continues the reply.
	int32_t pending;
	// Stays between data and data + length, so cursor minus data is the count of bytes already
	// sent.
	const uint8_t *cursor;
};

// The serving thread reads the registry while module inits write it.
struct Registry {
	std::mutex mutex;
	DsysFunc funcs[kDsysModules][kDsysFunctions] = {};
};

Registry &registry()
{
	// The local static is built on the first call, by one thread at a time, so registering needs
	// no earlier setup step.
	static plat::NeverDestroyed<Registry> instance;
	return *instance;
}

// The helpers of the dispatcher print under its name.
constexpr const char *kDispatch = "func_dispatch";

// The ids as read once from the caller or the shared area.
struct FuncId {
	int32_t mid;
	int32_t fid;
};

// Reports an id outside the table, naming the caller.
#define DSYS_CHECK_ID(id, result)                                                                  \
	do {                                                                                       \
		if ((id).mid < 0 || (id).mid >= kDsysModules) {                                    \
			DSYS_ERR("mid = %d\n", (id).mid);                                          \
			return (result);                                                           \
		}                                                                                  \
		if ((id).fid < 0 || (id).fid >= kDsysFunctions) {                                  \
			DSYS_ERR("fid = %d\n", (id).fid);                                          \
			return (result);                                                           \
		}                                                                                  \
	} while (0)

// The id must have passed DSYS_CHECK_ID, because it indexes the table directly. A slot in use is
// refused rather than replaced; it has to be unregistered first.
int register_func(const char *caller, FuncId id, const char *name, DsysShareMemHandler share_mem,
                  DsysUserMemHandler user_mem, DsysFreeCallback free_cb)
{
	std::lock_guard lock(registry().mutex);
	DsysFunc &func = registry().funcs[id.mid][id.fid];
	if (func.used) {
		DSYS_ERR_IN(caller, "fid register already name = %s\n", func.name);
		return -1;
	}
	// Zeroing the whole entry also ends the name: strncpy writes at most 20 bytes into the 21-byte
	// array, so a longer name is cut and the last byte stays zero.
	func = {};
	func.used = 1;
	std::strncpy(func.name, name ? name : "", kDsysNameMax);
	func.share_mem = share_mem;
	func.user_mem = user_mem;
	func.free_cb = free_cb;
	return 0;
}

// Forgets the data pointers before the free callback runs, since the memory behind them may go
// away there. The callback gets the address of pri so that it can null it; if it leaves pri set,
// the next request's handler finds it again.
void end_reply(DsysFunc &func)
{
	func.pending = 0;
	func.data = func.cursor = nullptr;
	func.length = 0;
	func.request = nullptr;
	if (func.free_cb)
		func.free_cb(&func.pri);
}

// Sends the next chunk of the pending reply: at most ROOM bytes; the last carries the reply flag.
void send_chunk(DsysFunc &func, DsysRequest *request, uint32_t flags, int32_t room, bool first)
{
	int32_t remaining = func.length - static_cast<int32_t>(func.cursor - func.data);
	// With a full area the room is 20480 - 24 = 20456 bytes, so a reply of 50000 bytes goes out as
	// 20456, 20456 and 9088.
	int32_t size = remaining > room ? room : remaining;
	// A reply without data (a capture that only reports its result) copies nothing.
	if (size > 0)
		std::memcpy(request->data, func.cursor, static_cast<size_t>(size));
	request->size = size;
	request->value = func.value;
	request->ret = 0;
	// A reply that exactly fills the room is complete at once, with no empty chunk after it. An
	// empty reply is likewise its own last chunk.
	bool last = size == remaining;
	// The flags are the tool's own bits sent back, so the last-chunk bit is cleared explicitly in
	// case the request carried it. A handler that set reply_flag to 0 gets its final chunk sent
	// without the bit.
	request->flags = last && func.reply_flag ? flags | kDsysLastChunk : flags & ~kDsysLastChunk;
	func.cursor += size;
	// Must follow the copy and the reading of value and reply_flag, because the callback may
	// release the data.
	if (last)
		end_reply(func);
	if (first && !last)
		DSYS_INFO_IN(kDispatch, " size = %d ret = %d\n", size, 0);
	else
		std::printf(" size = %d\n", size);
}

// Changes ret alone and leaves the rest of the request as it stands.
int fail(DsysRequest *request)
{
	request->ret = -1;
	return -1;
}

int dispatch_user_mem(DsysFunc &func, FuncId id, DsysRequest *request, uint32_t flags, int32_t room)
{
	if (!func.pending) {
		// There is no reply to continue, so the request is refused before the handler runs.
		if (flags & kDsysNextChunk) {
			DSYS_ERR_IN(kDispatch,
			            "func mid:fid:name= %d:%d:%s, should not get next data\n",
			            id.mid, id.fid, func.name);
			return fail(request);
		}
		// A handler that returns success without touching the reply therefore sends an empty last
		// chunk with value 0.
		DsysReply reply{nullptr, 0, 0, 1, request};
		// A handler that returns -1 gets no free callback for this call, and whatever it left in
		// pri stays in the entry.
		if (func.user_mem(&reply, &func.pri) == -1) {
			DSYS_ERR_IN(kDispatch, "func mid:fid:name= %d:%d:%s\n", id.mid, id.fid,
			            func.name);
			return fail(request);
		}
		// A reply the handler cannot have written is refused, not read.
		if (reply.length < 0 || (reply.length > 0 && !reply.data)) {
			DSYS_ERR_IN(kDispatch, "func mid:fid:name= %d:%d:%s\n", id.mid, id.fid,
			            func.name);
			// The handler reported success and may hold memory, so its free callback runs although
			// the reply was never marked pending.
			end_reply(func);
			return fail(request);
		}
		func.data = func.cursor = static_cast<const uint8_t *>(reply.data);
		func.length = reply.length;
		func.value = reply.value;
		func.reply_flag = reply.reply_flag;
		func.request = request;
		// From here the handler's data must stay valid across later func_dispatch calls, until
		// end_reply.
		func.pending = 1;
	} else if (!(flags & kDsysNextChunk)) {
		// A new request in the middle of a fetch drops the rest of the reply and fails. The same
		// request sent again finds nothing pending and calls the handler.
		DSYS_ERR_IN(kDispatch, "func mid:fid:name= %d:%d:%s, should get next data\n",
		            id.mid, id.fid, func.name);
		end_reply(func);
		return fail(request);
	}
	bool first = func.cursor == func.data;
	send_chunk(func, request, flags, room, first);
	return 0;
}

} // namespace

int dsys_func_share_mem_register(int mid, int fid, const char *name, DsysShareMemHandler handler)
{
	FuncId id{mid, fid};
	DSYS_CHECK_ID(id, -1);
	return register_func(__func__, id, name, handler, nullptr, nullptr);
}

int dsys_func_user_mem_register(int mid, int fid, const char *name, DsysUserMemHandler handler,
                                DsysFreeCallback free_cb)
{
	FuncId id{mid, fid};
	DSYS_CHECK_ID(id, -1);
	return register_func(__func__, id, name, nullptr, handler, free_cb);
}

int dsys_func_unregister(int mid, int fid)
{
	FuncId id{mid, fid};
	DSYS_CHECK_ID(id, -1);
	std::lock_guard lock(registry().mutex);
	DsysFunc &func = registry().funcs[id.mid][id.fid];
	if (!func.used) {
		DSYS_WARN(" fid unregister already mid:fid=%d:%d\n", mid, fid);
		return 0;
	}
	// State left in pri is released with free, so a handler that leaves it there must have taken
	// it from malloc or its kin.
	if (func.pri) {
		DSYS_WARN("pri do not free");
		std::free(func.pri);
	}
	func = {};
	return 0;
}

void dsys_func_clear()
{
	std::lock_guard lock(registry().mutex);
	for (auto &row : registry().funcs) {
		for (auto &func : row)
			func = {};
	}
}

int func_dispatch(void *area, int size)
{
	// An area too small for the header has no ret to write, so this failure is told by the return
	// value alone.
	if (!area || size < kDsysHeaderSize || size > kDsysAreaSize)
		return -1;
	auto *request = static_cast<DsysRequest *>(area);
	// The tool may write the area at any time: the ids and flags are read once.
	FuncId id;
	uint32_t flags;
	std::memcpy(&id.mid, &request->mid, sizeof id.mid);
	std::memcpy(&id.fid, &request->fid, sizeof id.fid);
	std::memcpy(&flags, &request->flags, sizeof flags);
	DSYS_CHECK_ID(id, fail(request));

	// Held while the handler and the free callback run. The mutex is not recursive, so neither may
	// register, unregister or dispatch from inside the call.
	std::lock_guard lock(registry().mutex);
	DsysFunc &func = registry().funcs[id.mid][id.fid];
	if (!func.used) {
		DSYS_ERR("used= %d\n", func.used);
		return fail(request);
	}
	if (!func.share_mem && !func.user_mem) {
		DSYS_ERR("func mid:fid:used:cb= %d:%d:%d:%p\n", id.mid, id.fid, func.used,
		         static_cast<void *>(nullptr));
		return fail(request);
	}
	if (flags & kDsysVerbose) {
		DSYS_INFO("func mid:fid:name= %d:%d:%s\n", id.mid, id.fid, func.name);
	}
	if (func.share_mem) {
		// The handler writes ret, size and flags itself, as nothing is filled in for it on
		// success. Only -1 counts as failure.
		if (func.share_mem(request, size, &func.pri) == -1) {
			DSYS_ERR("func mid:fid:name= %d:%d:%s\n", id.mid, id.fid, func.name);
			return fail(request);
		}
		return 0;
	}
	return dispatch_user_mem(func, id, request, flags, size - kDsysHeaderSize);
}

} // namespace vov
