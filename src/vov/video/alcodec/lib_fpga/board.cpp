/*
 * Drives the encoder through its device file and turns driver interrupts into callbacks. Creating
 * a board opens the descriptor through the device pool and starts a thread that waits in an ioctl
 * and dispatches each interrupt number to its handler slot. The board mutex guards the handler
 * slots, and a separate mutex guards the flag that reports the thread's end. Destroying a board
 * that is still in use parks it in a single process-wide slot, from which a later create for the
 * same path takes it back.
 */
#include "src/vov/video/alcodec/lib_fpga/board.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>

#include "platform/process_long.h"
#include "platform/zvpu_requests.h"
#include "src/vov/video/alcodec/lib_fpga/device_pool.h"
#include "src/vov/video/alcodec/lib_rtos/lib_rtos.h"

namespace {

using namespace std::chrono_literals;

// A driver may free only a wait that is pending when the release comes: a release that found the
// thread inside a handler is repeated after this long.
constexpr auto kReleaseRetry = 10ms;

// A slot with neither a callback nor the ignore mark was never registered, and its interrupts are
// reported on stderr.
struct Handler {
	AL_PFN_IpCtrl_CallBack callback;
	uint8_t ignore;
	void *user;
};

struct Board {
	// Must stay the first member, because as_board casts the TIpCtrl pointer straight to a Board.
	TIpCtrl base;
	int32_t fd;
	AL_Thread thread;
	AL_Mutex mutex;
	Handler handlers[AL_IP_CTRL_INTERRUPTS];
	std::string path;
	// Set before the release, so the EINTR it causes ends the thread and a stray one does not.
	std::atomic<bool> stopping;
	std::mutex end_mutex;
	std::condition_variable end_wake;
	// Guarded by end_mutex and set as the interrupt thread's last step, whichever way its loop
	// ended.
	bool ended;
};

const TIpCtrlVtable kBoardVtable = {
        AL_sBoard_Destroy,
        AL_sBoard_ReadRegister,
        AL_sBoard_WriteRegister,
        AL_sBoard_RegisterCallBack,
};

Board *as_board(TIpCtrl *pIpCtrl)
{
	return reinterpret_cast<Board *>(pIpCtrl);
}

// The board AL_Board_Destroy could not let go; the next create of its path takes it back.
struct KeptBoard {
	std::mutex mutex;
	Board *board = nullptr;
};

KeptBoard &kept_board()
{
	static plat::NeverDestroyed<KeptBoard> kept;
	return *kept;
}

void dispatch(Board *board, uint32_t number)
{
	// Held while the callback runs, so a registration from another thread waits for a running
	// handler, and the old one is not called after it returns.
	Rtos_GetMutex(board->mutex);
	Handler &handler = board->handlers[number];
	if (handler.callback)
		handler.callback(handler.user);
	else if (!handler.ignore)
		std::fprintf(stderr,
		             "Interrupt %d doesn't have an handler, signaling it was caught and "
		             "returning\n",
		             int(number));
	Rtos_ReleaseMutex(board->mutex);
}

void *interrupt_thread(void *pParam)
{
	auto *board = static_cast<Board *>(pParam);
	for (;;) {
		// If the driver stores no number, -1 becomes 4294967295 in the unsigned check below and
		// ends the loop.
		int32_t number = -1;
		if (Rtos_DriverIoctl(board->fd, plat::zvpu::kWaitInterrupt, &number) < 0) {
			if (errno == EINTR) {
				if (board->stopping)
					break;
				continue;
			}
			std::perror("IOCTL0 failed with ");
			break;
		}
		if (uint32_t(number) >= AL_IP_CTRL_INTERRUPTS) {
			std::fprintf(stderr, "Got %d, No interrupt to handle\n", number);
			break;
		}
		dispatch(board, uint32_t(number));
	}
	std::lock_guard lock(board->end_mutex);
	board->ended = true;
	board->end_wake.notify_all();
	return nullptr;
}

void stop_interrupt_thread(Board *board)
{
	// Must come before the first release: a thread woken with EINTR while this is still false goes
	// back to waiting.
	board->stopping = true;
	std::unique_lock lock(board->end_mutex);
	while (!board->ended) {
		// The lock is dropped for the ioctl so that the thread can take it to report its end.
		lock.unlock();
		Rtos_DriverIoctl(board->fd, plat::zvpu::kReleaseWaiter, nullptr);
		lock.lock();
		board->end_wake.wait_for(lock, kReleaseRetry, [board] { return board->ended; });
	}
	lock.unlock();
	// The flag is set shortly before the thread function returns, so only the join ensures that
	// the thread has finished with the board.
	Rtos_JoinThread(board->thread);
	Rtos_DeleteThread(board->thread);
}

Board *take_kept_board(const char *path)
{
	KeptBoard &kept = kept_board();
	std::lock_guard lock(kept.mutex);
	Board *board = kept.board;
	if (!board || board->path != path)
		return nullptr;
	// Emptied under the lock, so two creates racing for the same path cannot both receive this
	// board.
	kept.board = nullptr;
	return board;
}

// Keeps BOARD in the one slot; false when the slot holds another board, which stays.
bool keep_board(Board *board)
{
	KeptBoard &kept = kept_board();
	std::lock_guard lock(kept.mutex);
	if (kept.board && kept.board != board)
		return false;
	kept.board = board;
	return true;
}

} // namespace

extern "C" {

TIpCtrl *AL_Board_Create(const char *pDeviceFile)
{
	if (!pDeviceFile)
		return nullptr;
	// A kept board comes back with its thread running and its registered handlers still in place.
	if (Board *kept = take_kept_board(pDeviceFile))
		return &kept->base;
	auto *board = new (std::nothrow) Board{};
	if (!board)
		return nullptr;
	board->base.vtable = &kBoardVtable;
	board->path = pDeviceFile;
	board->fd = DevicePool_Open(pDeviceFile);
	if (board->fd < 0) {
		delete board;
		return nullptr;
	}
	board->mutex = Rtos_CreateMutex();
	if (!board->mutex) {
		DevicePool_Close(board->fd);
		delete board;
		return nullptr;
	}
	// Started last, since the thread uses the descriptor at once and the mutex on the first
	// interrupt.
	board->thread = Rtos_CreateThread(interrupt_thread, board);
	if (!board->thread) {
		Rtos_DeleteMutex(board->mutex);
		DevicePool_Close(board->fd);
		delete board;
		return nullptr;
	}
	return &board->base;
}

void AL_Board_Destroy(TIpCtrl *pIpCtrl)
{
	if (!pIpCtrl)
		return;
	if (pIpCtrl->vtable->pfnReadRegister(pIpCtrl, AL_BOARD_IN_USE_REG) != 0) {
		// Only boards of this table can be cast and parked; any other implementation in use is
		// left untouched.
		if (pIpCtrl->vtable != &kBoardVtable)
			return;
		Board *board = as_board(pIpCtrl);
		if (keep_board(board))
			return;
		// Overwriting the slot would leak the kept board with its interrupt thread running.
		std::fprintf(stderr, "AL_Board_Destroy: a board is kept already, %s is destroyed\n",
		             board->path.c_str());
	}
	pIpCtrl->vtable->pfnDestroy(pIpCtrl);
}

void AL_sBoard_Destroy(TIpCtrl *pIpCtrl)
{
	Board *board = as_board(pIpCtrl);
	// The thread must be gone first, as it uses the mutex, the descriptor and the board itself.
	stop_interrupt_thread(board);
	Rtos_DeleteMutex(board->mutex);
	DevicePool_Close(board->fd);
	delete board;
}

uint32_t AL_sBoard_ReadRegister(TIpCtrl *pIpCtrl, uint32_t uReg)
{
	plat::zvpu::ZvpuReg reg = {uReg, 0};
	if (Rtos_DriverIoctl(as_board(pIpCtrl)->fd, plat::zvpu::kReadRegister, &reg) < 0)
		std::perror("IOCTL failed with ");
	return reg.value;
}

void AL_sBoard_WriteRegister(TIpCtrl *pIpCtrl, uint32_t uReg, uint32_t uVal)
{
	plat::zvpu::ZvpuReg reg = {uReg, uVal};
	if (Rtos_DriverIoctl(as_board(pIpCtrl)->fd, plat::zvpu::kWriteRegister, &reg) < 0)
		std::perror("IOCTL failed with ");
}

void AL_sBoard_RegisterCallBack(TIpCtrl *pIpCtrl, AL_PFN_IpCtrl_CallBack pfnCallBack,
                                void *pUserParam, uint8_t uIntNum)
{
	if (uIntNum >= AL_IP_CTRL_INTERRUPTS)
		return;
	Board *board = as_board(pIpCtrl);
	Rtos_GetMutex(board->mutex);
	Handler &handler = board->handlers[uIntNum];
	handler.callback = pfnCallBack;
	handler.user = pUserParam;
	// The mark is not cleared again, but dispatch looks at the callback first, so a handler
	// registered later still runs.
	if (!pfnCallBack)
		handler.ignore = 1;
	Rtos_ReleaseMutex(board->mutex);
}
}
