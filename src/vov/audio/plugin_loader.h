// Finding, loading and binding the audio processing plug-ins: the directories named by
// LD_LIBRARY_PATH first, then "/usr/lib" and "/lib".
#pragma once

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

} // namespace vov::audio
