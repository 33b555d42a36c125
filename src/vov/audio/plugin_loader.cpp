#include "src/vov/audio/plugin_loader.h"

#include <dlfcn.h>
#include <linux/limits.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/fixed_path.h"
#include "vov_log.h"

namespace vov::audio {

namespace {

constexpr const char *kTag = "AudioProcess";

// A directory, a slash and the library's file name, in a buffer of its own: the search runs
// inside the C entries that enable processing, where nothing may throw. A path that does not
// fit names no file.
class Candidate {
public:
	Candidate(std::string_view directory, const char *libFileName) noexcept
	{
		if (directory.size() >= path_.size())
			return;
		const int written = std::snprintf(path_.data(), path_.size(), "%.*s/%s",
		                                  static_cast<int>(directory.size()),
		                                  directory.data(), libFileName);
		fits_ = written >= 0 && static_cast<uint64_t>(written) < path_.size();
		if (!fits_)
			path_[0] = '\0';
	}

	bool fits() const { return fits_; }
	const char *c_str() const { return path_.data(); }

private:
	std::array<char, PATH_MAX> path_{};
	bool fits_ = false;
};

// The first directory of LD_LIBRARY_PATH holding the file decides: its library is opened (the
// handle is null if that fails) and no later directory is tried.
void *user_defined_lib_path(const char *libFileName)
{
	const char *paths = std::getenv("LD_LIBRARY_PATH");
	if (!paths || !*paths)
		return nullptr;
	std::string_view rest = paths;
	for (;;) {
		const size_t end = rest.find(':');
		const Candidate candidate(rest.substr(0, end), libFileName);
		if (candidate.fits() && file_is_exist(candidate.c_str()) == 0)
			return open_shared_library(candidate.c_str());
		if (end == std::string_view::npos)
			return nullptr;
		rest.remove_prefix(end + 1);
	}
}

// The system's library directories, under the fixed-path root.
void *default_lib_path(const char *libFileName)
{
	for (const char *directory : {"/usr/lib", "/lib"}) {
		const Candidate candidate(directory, libFileName);
		const plat::FixedPath resolved(candidate.c_str());
		if (!candidate.fits() || resolved.error() || file_is_exist(resolved.c_str()) != 0) {
			VOV_LOG(VOV_LOG_INFO, kTag, "file:%s is not exist\n", candidate.c_str());
			continue;
		}
		if (void *handle = open_shared_library(resolved.c_str()))
			return handle;
	}
	return nullptr;
}

} // namespace

int init_audioProcess_library(const char *libFileName, void **handle)
{
	if (*handle)
		return 0;
	void *loaded = user_defined_lib_path(libFileName);
	if (!loaded)
		loaded = default_lib_path(libFileName);
	if (!loaded) {
		std::puts("Usage:please check file:libaudioProcess.so is in path of /lib or "
		          "/usr/lib");
		std::puts("If you put file:libaudioProcess.so in your defined path:");
		std::puts("  you need to set the enviroment variable LD_LIBRARY_PATH");
		VOV_LOG(VOV_LOG_ERROR, kTag, "fun:%s,load shared library failed\n", __func__);
		return -1;
	}
	*handle = loaded;
	return 0;
}

int deinit_audioProcess_library(void **handle)
{
	int result = 0;
	if (!*handle || close_shared_library(*handle) != 0) {
		VOV_LOG(VOV_LOG_ERROR, kTag, "fun:%s,free audioProcess library failed\n", __func__);
		result = -1;
	}
	*handle = nullptr;
	return result;
}

int get_fun_address(void *handle, const AudioFunEntry *funArr, int num)
{
	if (!handle || !funArr || num <= 0) {
		VOV_LOG(VOV_LOG_ERROR, kTag, "fun:%s,handle or funArr or num is not right value\n",
		        __func__);
		return -1;
	}
	for (int i = 0; i < num; i++) {
		// A stale error of an earlier call must not fail this lookup.
		dlerror();
		*funArr[i].funAddr = dlsym(handle, funArr[i].funName);
		if (dlerror()) {
			VOV_LOG(VOV_LOG_ERROR, kTag, "line:%d,funName:%s dlsym failed\n", __LINE__,
			        funArr[i].funName);
			return -1;
		}
	}
	return 0;
}

int file_is_exist(const char *strFilePath)
{
	if (!strFilePath || !*strFilePath) {
		VOV_LOG(VOV_LOG_ERROR, kTag, "fun:%s,strFilePath is empty\n", __func__);
		return -1;
	}
	return access(strFilePath, F_OK) == 0 ? 0 : -1;
}

void *open_shared_library(const char *path)
{
	if (!path) {
		VOV_LOG(VOV_LOG_ERROR, kTag, "fun:%s, lib file path  is empty\n", __func__);
		return nullptr;
	}
	void *handle = dlopen(path, RTLD_LAZY);
	if (!handle)
		VOV_LOG(VOV_LOG_ERROR, kTag, "fun:%s dlopen failed.\n", __func__);
	return handle;
}

PluginLibrary::~PluginLibrary()
{
	close_shared_library(handle_);
}

int close_shared_library(void *handle)
{
	if (!handle)
		return 0;
	return dlclose(handle) == 0 ? 0 : -1;
}

} // namespace vov::audio
