// The debug channel's dispatcher against any shared area and any sequence of requests: ids, flags
// and area sizes as a hostile tool may write them, over in-place and chunked functions.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "src/vov/core/dsys/dsys.h"

namespace {

// The length the chunked function announces for its next reply.
int32_t g_reply_length;
std::vector<uint8_t> g_reply_bytes(70000, 0x5a);

int answer_in_place(vov::DsysRequest *request, int size, void **)
{
	if (size < vov::kDsysHeaderSize)
		std::abort();
	request->value = request->data[0];
	return request->data[1] & 1 ? -1 : 0;
}

int reply_chunked(vov::DsysReply *reply, void **)
{
	reply->data = g_reply_bytes.data();
	reply->length = g_reply_length;
	reply->reply_flag = g_reply_length & 1;
	return 0;
}

int refuse(vov::DsysReply *, void **)
{
	return -1;
}

void register_functions()
{
	vov::dsys_func_clear();
	vov::dsys_func_share_mem_register(1, 0, "fs_info", answer_in_place);
	vov::dsys_func_user_mem_register(3, 0, "misc_save_pic", reply_chunked, nullptr);
	vov::dsys_func_user_mem_register(3, 29, "refuse", refuse, nullptr);
	vov::dsys_func_share_mem_register(0, 5, "no handler", nullptr);
}

template <class T>
T take(const uint8_t *&data, size_t &size)
{
	T value{};
	size_t n = size < sizeof value ? size : sizeof value;
	std::memcpy(&value, data, n);
	data += n;
	size -= n;
	return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	register_functions();
	auto area = std::make_unique<vov::DsysRequest>();
	std::memset(area.get(), 0, sizeof *area);
	while (size > 0) {
		auto mid = take<int32_t>(data, size);
		auto fid = take<int32_t>(data, size);
		auto flags = take<uint32_t>(data, size);
		auto area_size = take<uint16_t>(data, size);
		g_reply_length = take<int32_t>(data, size) % 70001;
		area->mid = mid;
		area->fid = fid;
		area->flags = flags;
		area->data[0] = static_cast<uint8_t>(area_size);
		area->data[1] = static_cast<uint8_t>(flags >> 8);
		int result = vov::func_dispatch(area.get(), area_size);
		if (result == 0 &&
		    (area->size < 0 || area->size > area_size - vov::kDsysHeaderSize) &&
		    !(mid == 1 && fid == 0))
			std::abort();
	}
	vov::dsys_func_clear();
	return 0;
}
