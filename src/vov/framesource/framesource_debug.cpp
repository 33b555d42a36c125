/*
 * Answers requests that arrive through the debug-function registry: it reports channels and module
 * trees as text, runs a few numbered commands and saves a picture to a file. Each handler first
 * looks up the frame source and refuses the request when there is none. The arguments are read out
 * of the request's own fields, which the save request and the small commands lay out differently.
 * Text replies are built in a DsysText and closed with finish(), while a picture goes to its file
 * through a replaceable capture function.
 */
#include "src/vov/framesource/framesource_debug.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "src/vov/core/dsys/dsys_text.h"
#include "src/vov/framesource/framesource.h"
#include "src/vov/framesource/framesource_hooks.h"
#include "src/vov/framesource/framesource_tree.h"
#include "src/vov/ivs/ivs_base_move/base_move_debug.h"
#include "vov_alloc.h"
#include "vov_vbm.h"

namespace vov::fs {

namespace {

// The longest name accepted, without its terminator.
constexpr int kSaveNameMax = 50;
// Where the save request's file name starts: the place of the size word.
constexpr size_t kSaveNameOffset = offsetof(DsysRequest, size);
// Pictures go to this folder only: the request comes from any process that reaches the debug
// channel, and the service writing the file may be root.
constexpr char kSaveFolder[] = "/tmp/";

constexpr int kCmdIspSnap = 100;
// For this command param1 selects the action, one of the two values below.
constexpr int kCmdSystem = 10000;
constexpr int kSystemPoolDump = 100;
constexpr int kSystemBaseMoveDebug = 800;

// Null means the built-in snap_pic. It is atomic because it can be replaced while a request is
// being served on another thread.
std::atomic<SnapPicFn> g_snap_pic{nullptr};

const char *state_name(int32_t state)
{
	switch (state) {
	case OPEN:
		return "OPEN";
	case RUN:
		return "RUN";
	default:
		return "CLOSE";
	}
}

// Records the failure in the request as well as returning it, so a handler can refuse in one
// statement.
int refuse(DsysRequest *request)
{
	request->ret = -1;
	return -1;
}

// The request's word at BYTE, read once: the tool may write the area at any time.
int32_t word_at(const DsysRequest *request, size_t byte)
{
	int32_t value;
	std::memcpy(&value, reinterpret_cast<const uint8_t *>(request) + byte, sizeof value);
	return value;
}

// The picture format of a save request's type, -1 for none.
int pic_code(int32_t type)
{
	// The type is an index into this table: 1 gives 10, which fs_info shows as NV12, while 7 and
	// negative values give -1.
	static constexpr int kCodes[] = {34, 10, 2, 1, 18, 29, 13};
	if (type < 0 || type >= static_cast<int32_t>(std::size(kCodes)))
		return -1;
	return kCodes[type];
}

// The file of a save request's NAME: a plain name, or one after "/tmp/"; null for any other
// name, which could lead out of the folder.
const char *saved_file_name(const char *name)
{
	const size_t folder = std::strlen(kSaveFolder);
	// Both "a.yuv" and "/tmp/a.yuv" give "a.yuv". "/tmp/../a" leaves "../a", which the slash test
	// below refuses.
	const char *file = std::strncmp(name, kSaveFolder, folder) == 0 ? name + folder : name;
	bool plain = *file && !std::strchr(file, '/') && std::strcmp(file, ".") != 0 &&
	             std::strcmp(file, "..") != 0;
	return plain ? file : nullptr;
}

} // namespace

// Writes one block for each channel that has a group, so channels not created are left out. The
// rate belongs to the device and is therefore the same in each block.
int fs_info(DsysRequest *request, int size, void ** /*pri*/)
{
	FrameSourceDev *dev = framesource_dev();
	if (!dev)
		return refuse(request);
	DsysText text(request, size);
	for (int chn = 0; chn < kChannels; chn++) {
		const FrameSourceChn &channel = dev->channels[chn];
		if (!channel.group)
			continue;
		// These are the attributes in effect. Ones set on a running channel do not show here until
		// its next enable.
		const FrameSourceChnAttr &attr = channel.attr;
		text.append(
		        "CHANNEL(%d)\n\t  INFO\t%5dx%5d\t%8s \t%2d/%2d(fps) \t%8s \n\t  "
		        "CROP\t%8s\tleft("
		        "%d)\ttop(%d)\twidth(%d)\theight(%d)\n\tSCALER \t%8s \twidth(%d) \theight(%"
		        "d)\n",
		        chn, attr.picWidth, attr.picHeight, state_name(channel.state.load()),
		        static_cast<int>(dev->fps_num.load()),
		        static_cast<int>(dev->fps_den.load()),
		        attr.pixFmt == 10 ? "NV12" : "NOT-NV12", attr.crop.enable ? "EN" : "DIS",
		        attr.crop.left, attr.crop.top, attr.crop.width, attr.crop.height,
		        attr.scaler.enable ? "EN" : "DIS", attr.scaler.outwidth,
		        attr.scaler.outheight);
	}
	text.finish();
	return 0;
}

int misc_system_info(DsysRequest *request, int size, void ** /*pri*/)
{
	FrameSourceDev *dev = framesource_dev();
	if (!dev)
		return refuse(request);
	VOV_Alloc_Dump();
	DsysText text(request, size);
	for (const FrameSourceChn &channel : dev->channels) {
		if (!channel.group)
			continue;
		print_tree(snapshot_tree(channel.group->module), text);
	}
	text.finish();
	return 0;
}

// Takes four words from the request: the command from value, param1 from size, and param2 and
// param3 from the first eight bytes of data. An unknown command does nothing and still returns 0.
int misc_simple_cmd(DsysRequest *request, int size, void ** /*pri*/)
{
	if (!framesource_dev())
		return refuse(request);
	int32_t cmd = word_at(request, offsetof(DsysRequest, value));
	int32_t param1 = word_at(request, offsetof(DsysRequest, size));
	int32_t param2 = word_at(request, offsetof(DsysRequest, data));
	int32_t param3 = word_at(request, offsetof(DsysRequest, data) + 4);
	std::printf("scmd = %d param1 = %d, param2 = %d, param3 = %d\n", cmd, param1, param2,
	            param3);
	// The frame count is checked before the snapshot is requested, so a count that is too large
	// starts nothing.
	if (cmd == kCmdIspSnap && param2 > kIspSnapMaxFrames) {
		std::printf("err: param2 = %d, at most %d frames\n", param2, kIspSnapMaxFrames);
		return refuse(request);
	}
	if (cmd == kCmdIspSnap && framesource_request_isp_snap(param1, param2) != 0) {
		std::printf("err: param1 = %d\n", param1);
		return refuse(request);
	}
	if (cmd == kCmdSystem && param1 == kSystemPoolDump)
		VBMDumpPoolInfo();
	// Relaxed order is enough for a single value that publishes no other data.
	if (cmd == kCmdSystem && param1 == kSystemBaseMoveDebug)
		g_base_move_debug.store(param2, std::memory_order_relaxed);
	DsysText text(request, size);
	text.finish();
	return 0;
}

// Here the file name starts at the size word and runs on into the bytes after it, while value
// holds the picture type. The result is that of the capture function.
int misc_save_pic(DsysReply *reply, void ** /*pri*/)
{
	DsysRequest *request = reply->request;
	if (!framesource_dev())
		return refuse(request);
	int32_t type = word_at(request, offsetof(DsysRequest, value));
	char name[kSaveNameMax + 1];
	// The name is copied once and checked only in the copy, so a later write to the request cannot
	// change it between check and use.
	std::memcpy(name, reinterpret_cast<const uint8_t *>(request) + kSaveNameOffset,
	            sizeof name);
	// Without a terminator in the 51 bytes strnlen returns 51, which is refused; a name of 50
	// characters still fits.
	if (strnlen(name, sizeof name) > kSaveNameMax) {
		std::printf("err: file name too long");
		return -1;
	}
	std::printf("info: save pic file name : %s type : %d\n", name, type);
	int code = pic_code(type);
	if (code < 0) {
		std::printf("err: pic format error");
		return -1;
	}
	const char *file = saved_file_name(name);
	if (!file) {
		std::printf("err: pic file name must be a name in /tmp: %s\n", name);
		return -1;
	}
	// The folder's size of 6 already counts a terminator, so 56 bytes hold the 5 characters of
	// "/tmp/", a name of 50 and the final zero.
	char path[sizeof kSaveFolder + kSaveNameMax];
	std::snprintf(path, sizeof path, "%s%s", kSaveFolder, file);
	// Loaded once, so the null test and the call use the same pointer even if it is replaced
	// meanwhile.
	SnapPicFn snap = g_snap_pic.load();
	reply->length = 0;
	return snap ? snap(path, code) : snap_pic(path, code);
}

void set_snap_pic(SnapPicFn fn)
{
	g_snap_pic.store(fn);
}

// Each pair of numbers is the key the function is found by and must appear again in
// unregister_debug_functions. misc_save_pic takes a DsysReply and so is registered through a
// different call.
void register_debug_functions()
{
	dsys_func_share_mem_register(1, 0, "fs_info", fs_info);
	dsys_func_user_mem_register(3, 0, "misc_save_pic", misc_save_pic, nullptr);
	dsys_func_share_mem_register(3, 2, "misc_system_info", misc_system_info);
	dsys_func_share_mem_register(3, 3, "misc_simple_cmd", misc_simple_cmd);
}

// FrameSourceExit calls this before it clears the global pointer and destroys the device.
void unregister_debug_functions()
{
	dsys_func_unregister(1, 0);
	dsys_func_unregister(3, 0);
	dsys_func_unregister(3, 2);
	dsys_func_unregister(3, 3);
}

} // namespace vov::fs
