// What the camera says about itself: the processor model, the library version and the chip's
// device identifier.
#include "su_base.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/fixed_path.h"
#include "src/sysutils/base/base_log.h"
#include "src/vov/core/register_access.h"

namespace {

constexpr uint32_t kDeviceIdRegs[3] = {0x13540200, 0x13540204, 0x13540208};

} // namespace

extern "C" int SU_Base_GetModelNumber(char *model)
{
	if (!model)
		return -1;
	const plat::FixedPath path("/proc/cpuinfo");
	std::unique_ptr<FILE, int (*)(FILE *)> file(fopen(path.c_str(), "r"), fclose);
	if (!file) {
		VOV_LOG(VOV_LOG_ERROR, sysutils::kBaseTag, "Get Model Number Error\n");
		return -1;
	}
	char line[128];
	// Only the first line of the file is looked at, whatever its label. fgets keeps at most 127
	// characters and the colon uses one, so the caller's buffer needs up to 127 bytes with the
	// terminator.
	const char *colon = fgets(line, sizeof line, file.get()) ? strchr(line, ':') : nullptr;
	if (!colon) {
		VOV_LOG(VOV_LOG_ERROR, sysutils::kBaseTag, "fgets Model Number Error\n");
		return -1;
	}
	const char *text = colon + 1;
	if (*text == ' ')
		text++;
	// Stops at the terminator too, which covers a line cut short by the buffer.
	size_t length = strcspn(text, "\n");
	memcpy(model, text, length);
	model[length] = '\0';
	return 0;
}

extern "C" int SU_Base_GetVersionText(char *version)
{
	if (!version)
		return -1;
	// Needs 15 bytes: 14 characters and the terminator.
	sprintf(version, "SYSUTILS-%s", "1.1.1");
	return 0;
}

extern "C" int SU_Base_GetDevID(char *devid)
{
	if (!devid)
		return -1;
	// The digits are appended to the string already in devid, so it must be terminated on entry
	// and have room for 24 digits and a terminator. When a later register fails, the digits of
	// earlier ones stay.
	char *end = devid + strlen(devid);
	for (uint32_t addr : kDeviceIdRegs) {
		uint32_t word = 0;
		if (vov::regrw(addr, &word, false, sysutils::kBaseTag) != 0) {
			VOV_LOG(VOV_LOG_ERROR, sysutils::kBaseTag, "%s(): failed\n", __func__);
			return -1;
		}
		// Bytes are printed in memory order: on a little-endian processor 0x12345678 becomes
		// 78563412.
		unsigned char bytes[4];
		memcpy(bytes, &word, sizeof bytes);
		for (unsigned char byte : bytes)
			end += sprintf(end, "%02x", byte);
	}
	return 0;
}
