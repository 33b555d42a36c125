// Finding, loading and binding the audio processing plug-ins: the directories named by
// LD_LIBRARY_PATH first, then "/usr/lib" and "/lib" (defined in plugin_loader.cpp).
#pragma once

#include <array>
#include <cstddef>

namespace vov::audio {

// One symbol to bind: its name and the slot that receives its address.
struct AudioFunEntry {
	const char *funName;
	void **funAddr;
};

// Loads LIB_FILE_NAME into *HANDLE unless a handle is already there; 0 or -1.
int init_audioProcess_library(const char *libFileName, void **handle);
// Closes *HANDLE; the slot is null afterwards in every case. -1 for an empty slot or a failed
// close.
int deinit_audioProcess_library(void **handle);
// Binds every entry of FUN_ARR in order; -1 at the first symbol missing.
int get_fun_address(void *handle, const AudioFunEntry *funArr, int num);

int file_is_exist(const char *strFilePath);
void *open_shared_library(const char *path);
int close_shared_library(void *handle);

// The slot of a typed entry point, for a table of AudioFunEntry.
template <class Fn>
void **entry_slot(Fn &entry_point)
{
	return reinterpret_cast<void **>(&entry_point);
}

// One plug-in library, loaded through the search above; it stays loaded until unload() or until
// the object goes, whichever comes first.
class PluginLibrary {
public:
	PluginLibrary() = default;
	~PluginLibrary();
	PluginLibrary(const PluginLibrary &) = delete;
	PluginLibrary &operator=(const PluginLibrary &) = delete;

	// Loads FILE unless a library is loaded already; 0 or -1.
	int load(const char *file) { return init_audioProcess_library(file, &handle_); }
	// Closes the library; -1, logged, when none was loaded or the close failed.
	int unload() { return deinit_audioProcess_library(&handle_); }
	// Binds every entry of TABLE in order; -1 at the first symbol missing.
	template <size_t N>
	int bind(const std::array<AudioFunEntry, N> &table) const
	{
		return get_fun_address(handle_, table.data(), static_cast<int>(N));
	}

private:
	void *handle_ = nullptr;
};

} // namespace vov::audio
