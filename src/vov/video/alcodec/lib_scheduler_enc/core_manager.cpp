/*
 * Controls the encoder cores through memory-mapped registers. Initialising a manager ties its
 * core's interrupts to callbacks; a start then writes a command address and a start code, and the
 * end interrupt is passed on to the owner with the number of the stage. After a first stage ends,
 * the status is read back from the command list kept at the start. The interrupt mask is shared by
 * all cores and guarded by one process-wide lock, while clock changes and the JPEG register
 * sequences take the manager's register mutex.
 */
#include "src/vov/video/alcodec/lib_scheduler_enc/core_manager.h"

#include <mutex>

#include "platform/process_long.h"
#include "src/vov/video/alcodec/lib_common/param_words.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"

namespace {

constexpr uint32_t kIntMaskReg = 0x8014;
constexpr uint32_t kIntClearReg = 0x8018;
constexpr uint32_t kAxiReg = 0x8054;
constexpr uint32_t kAllInterrupts = 0xFFFFFF;
constexpr uint32_t kAxiSetup = 0x80;

constexpr uint32_t kCoreBase = 0x8200;
constexpr uint32_t kCoreStride = 0x200;
constexpr uint32_t kClearWordReg = 0x00C;
constexpr uint32_t kJpegStatusReg = 0x030;
constexpr uint32_t kJpegBytesReg = 0x034;
constexpr uint32_t kJpegFullReg = 0x038;
constexpr uint32_t kCmdAddrReg = 0x1E0;
constexpr uint32_t kStartReg = 0x1E4;
constexpr uint32_t kResetReg = 0x1F0;
constexpr uint32_t kClockReg = 0x1F4;
constexpr uint32_t kStatusReg = 0x1F8;

constexpr uint32_t kStartJpeg = 1;
constexpr uint32_t kStartEnc1 = 2;
constexpr uint32_t kStartEnc2 = 8;
constexpr uint32_t kEnc1Running = 1u << 1;
constexpr uint32_t kEnc2Running = 1u << 4;
constexpr uint32_t kJpegFull = 1u << 1;
constexpr uint32_t kClockBits = 3;

constexpr uint32_t kEntryBytes = 512;
using alcodec::param_words::kLastSlice;
constexpr int kJpegCmdWords = 11;

using alcodec::param_words::kCodecAvc;
using alcodec::param_words::kCodecHevc;
using alcodec::param_words::kCodecJpeg;

uint32_t reg(uint8_t core, uint32_t offset)
{
	// Each core has its own window of 0x200 bytes: core 2 begins at 0x8600, which puts its status
	// register at 0x87F8.
	return kCoreBase + kCoreStride * core + offset;
}

uint32_t read_reg(TIpCtrl *ip, uint32_t offset)
{
	return ip->vtable->pfnReadRegister(ip, offset);
}

void write_reg(TIpCtrl *ip, uint32_t offset, uint32_t value)
{
	ip->vtable->pfnWriteRegister(ip, offset, value);
}

uint32_t enc1_bit(uint8_t core)
{
	// Each core owns four interrupt bits, of which the first stage uses bit 0 and the second bit
	// 2. For core 2 these are bits 8 and 10.
	return 1u << (4 * core);
}

uint32_t enc2_bit(uint8_t core)
{
	return 1u << (4 * core + 2);
}

// Every read-modify-write of the interrupt mask takes this lock, innermost: the callers hold
// different outer locks (the scheduler's, a channel's), and a bit lost between a read and a write
// leaves a core's end unseen for good.
std::mutex &mask_mutex()
{
	static plat::NeverDestroyed<std::mutex> mutex;
	return *mutex;
}

void update_mask(TIpCtrl *ip, uint32_t set, uint32_t clear)
{
	std::lock_guard lock(mask_mutex());
	uint32_t mask = read_reg(ip, kIntMaskReg);
	// Bits are cleared before others are set, so one named in both arguments ends up set.
	write_reg(ip, kIntMaskReg, (mask & ~clear) | set);
}

void set_codecs(TCoreManager *manager, std::initializer_list<int32_t> codecs)
{
	manager->iNumCodecs = 0;
	for (int32_t codec : codecs)
		manager->iCodecs[manager->iNumCodecs++] = codec;
}

void end_of_stage(void *user, int slot)
{
	auto *manager = static_cast<TCoreManager *>(user);
	// Slot 0 stands for the first stage and slot 1 for the second. Without a callback the
	// interrupt is dropped.
	if (manager->tCallBack.pfnCallBack)
		manager->tCallBack.pfnCallBack(manager->tCallBack.pUserParam, manager->iCoreId,
		                               slot);
}

uint32_t entry_word(const uint8_t *entry, int word)
{
	uint32_t value;
	// Copied bytewise, so the entry pointer needs no 32-bit alignment.
	__builtin_memcpy(&value, entry + 4 * word, sizeof value);
	return value;
}

} // namespace

extern "C" {

void AL_CoreManager_InitEnc(TCoreManager *pCoreManager, TCoreManagerCallBack tCallBack,
                            TIpCtrl *pIpCtrl, uint8_t uCoreIndex, AL_Mutex RegsMutex)
{
	pCoreManager->pIpCtrl = pIpCtrl;
	pCoreManager->uCoreIndex = uCoreIndex;
	pCoreManager->iCoreId = uCoreIndex;
	pCoreManager->tCallBack = tCallBack;
	pCoreManager->RegsMutex = RegsMutex;
	// The manager itself is the callback's argument, so it has to stay at this address until
	// Deinit removes the registration.
	pIpCtrl->vtable->pfnRegisterCallBack(pIpCtrl, AL_CoreManager_EndOfEnc1, pCoreManager,
	                                     uint8_t(AL_GetIntIdx(enc1_bit(uCoreIndex))));
	pIpCtrl->vtable->pfnRegisterCallBack(pIpCtrl, AL_CoreManager_EndOfEnc2, pCoreManager,
	                                     uint8_t(AL_GetIntIdx(enc2_bit(uCoreIndex))));
	AL_CoreManager_Reset(pCoreManager);
	// This register and the next lie outside the per-core windows, so initialising one core also
	// writes state that the others share.
	write_reg(pIpCtrl, kIntClearReg, kAllInterrupts);
	write_reg(pIpCtrl, kAxiReg, kAxiSetup);
	set_codecs(pCoreManager, {kCodecHevc, kCodecAvc});
}

void AL_CoreManager_InitJpeg(TCoreManager *pCoreManager, TCoreManagerCallBack tCallBack,
                             TIpCtrl *pIpCtrl, int32_t iCoreId, uint8_t uCoreIndex,
                             AL_Mutex RegsMutex)
{
	pCoreManager->pIpCtrl = pIpCtrl;
	pCoreManager->uCoreIndex = uCoreIndex;
	// The two numbers may differ: uCoreIndex selects registers and interrupt bits, while iCoreId
	// is what the callback reports.
	pCoreManager->iCoreId = iCoreId;
	pCoreManager->tCallBack = tCallBack;
	pCoreManager->RegsMutex = RegsMutex;
	// JPEG has a single stage, so just the first interrupt is registered. Unlike the encoder
	// variant, this initialisation writes no core registers itself.
	pIpCtrl->vtable->pfnRegisterCallBack(pIpCtrl, AL_CoreManager_EndOfEnc1, pCoreManager,
	                                     uint8_t(AL_GetIntIdx(enc1_bit(uCoreIndex))));
	set_codecs(pCoreManager, {kCodecJpeg});
}

void AL_CoreManager_Deinit(TCoreManager *pCoreManager)
{
	TIpCtrl *ip = pCoreManager->pIpCtrl;
	uint8_t core = pCoreManager->uCoreIndex;
	// Both stages are unregistered whichever Init was used, so a JPEG manager also clears the
	// second stage's entry of its core.
	for (uint32_t bit : {enc1_bit(core), enc2_bit(core)})
		ip->vtable->pfnRegisterCallBack(ip, nullptr, nullptr, uint8_t(AL_GetIntIdx(bit)));
}

void AL_CoreManager_EndOfEnc1(void *pCoreManager)
{
	end_of_stage(pCoreManager, 0);
}

void AL_CoreManager_EndOfEnc2(void *pCoreManager)
{
	end_of_stage(pCoreManager, 1);
}

void AL_CoreManager_Reset(TCoreManager *pCoreManager)
{
	// The reset is three separate writes in this order, not one write with the bits combined.
	for (uint32_t step : {1u, 2u, 4u})
		write_reg(pCoreManager->pIpCtrl, reg(pCoreManager->uCoreIndex, kResetReg), step);
}

void AL_CoreManager_ResetCore(TCoreManager *pCoreManager)
{
	AL_CoreManager_Reset(pCoreManager);
}

void SetClockCommand(TCoreManager *pCoreManager, int iSelector, uint32_t uCommand)
{
	// The selector is only range-checked; both values lead to the same register.
	AL_Assert(iSelector == 0 || iSelector == 1);
	uint32_t offset = reg(pCoreManager->uCoreIndex, kClockReg);
	// Bits outside the clock field are kept by this read and write back, which is why ClockOn and
	// ClockOff hold RegsMutex around the call.
	uint32_t value = read_reg(pCoreManager->pIpCtrl, offset);
	write_reg(pCoreManager->pIpCtrl, offset, (value & ~kClockBits) | (uCommand & kClockBits));
}

void AL_CoreManager_ClockOn(TCoreManager *pCoreManager)
{
	Rtos_GetMutex(pCoreManager->RegsMutex);
	SetClockCommand(pCoreManager, 0, 1);
	Rtos_ReleaseMutex(pCoreManager->RegsMutex);
}

void AL_CoreManager_ClockOff(TCoreManager *pCoreManager)
{
	Rtos_GetMutex(pCoreManager->RegsMutex);
	SetClockCommand(pCoreManager, 0, 0);
	Rtos_ReleaseMutex(pCoreManager->RegsMutex);
}

void AL_CoreManager_ClockOnIfListed(TCoreManager *pCoreManager, const TCoreSetupList *pList)
{
	if (!CoreSetupList_IsEmpty(pList))
		AL_CoreManager_ClockOn(pCoreManager);
}

void AL_CoreManager_ClockOffIfListed(TCoreManager *pCoreManager, const TCoreSetupList *pList)
{
	if (!CoreSetupList_IsEmpty(pList))
		AL_CoreManager_ClockOff(pCoreManager);
}

int IsEnc1AlreadyRunning(TIpCtrl *pIpCtrl, uint8_t uCoreIndex)
{
	uint32_t status = read_reg(pIpCtrl, reg(uCoreIndex, kStatusReg));
	// The check is the assertion: a running stage trips it, and the return value is 0 in every
	// case.
	AL_Assert(!(status & kEnc1Running));
	return 0;
}

int IsEnc2AlreadyRunning(TIpCtrl *pIpCtrl, uint8_t uCoreIndex)
{
	uint32_t status = read_reg(pIpCtrl, reg(uCoreIndex, kStatusReg));
	AL_Assert(!(status & kEnc2Running));
	return 0;
}

void StartEncodeWithCommandList(TCoreManager *pCoreManager, uint32_t uEnc1CmdAddr,
                                uint8_t *pCmdBuffer, uint32_t uEnc2CmdAddr)
{
	TIpCtrl *ip = pCoreManager->pIpCtrl;
	uint8_t core = pCoreManager->uCoreIndex;
	// Both stages are checked before any register is written. An address of 0 means that no second
	// stage is started here.
	if (uEnc2CmdAddr)
		IsEnc2AlreadyRunning(ip, core);
	// Kept for AL_CoreManager_ReadStatus, which walks this list once the stage has ended.
	pCoreManager->pEnc1CmdBuffer = pCmdBuffer;
	IsEnc1AlreadyRunning(ip, core);
	// The core reads the commands from memory, so the CPU's cached writes have to reach it before
	// the start.
	Rtos_FlushCacheMemory(pCmdBuffer, AL_CORE_CMD_FLUSH_SIZE);
	uint32_t CmdRegs1_p = uEnc1CmdAddr;
	AL_Assert(CmdRegs1_p);
	write_reg(ip, reg(core, kCmdAddrReg), CmdRegs1_p);
	write_reg(ip, reg(core, kStartReg), kStartEnc1);
	if (uEnc2CmdAddr) {
		// Both stages pass their address through the same register, so this write may only follow
		// the first stage's start code.
		write_reg(ip, reg(core, kCmdAddrReg), uEnc2CmdAddr);
		write_reg(ip, reg(core, kStartReg), kStartEnc2);
	}
}

void AL_CoreManager_StartEnc2(TCoreManager *pCoreManager, uint32_t uEnc2CmdAddr,
                              uint8_t *pCmdBuffer)
{
	TIpCtrl *ip = pCoreManager->pIpCtrl;
	uint8_t core = pCoreManager->uCoreIndex;
	pCoreManager->pEnc2CmdBuffer = pCmdBuffer;
	IsEnc2AlreadyRunning(ip, core);
	// The address goes in before the start code, which makes the core act on it.
	write_reg(ip, reg(core, kCmdAddrReg), uEnc2CmdAddr);
	write_reg(ip, reg(core, kStartReg), kStartEnc2);
}

void AL_CoreManager_StartJpeg(TCoreManager *pCoreManager, const uint32_t *pCmdRegs)
{
	Rtos_FlushCacheMemory(const_cast<uint32_t *>(pCmdRegs), AL_CORE_CMD_FLUSH_SIZE);
	TIpCtrl *ip = pCoreManager->pIpCtrl;
	uint8_t core = pCoreManager->uCoreIndex;
	// Describes one run of 11 words copied to offsets 0x00 to 0x28 of the core's window.
	static const TRegisterTable kJpegTable = {0, 0, kJpegCmdWords};
	// Reset, parameters and start form one sequence, and the mutex keeps other users of it from
	// changing registers in between.
	Rtos_GetMutex(pCoreManager->RegsMutex);
	write_reg(ip, reg(core, kResetReg), 1);
	AL_WriteRegisters(ip, reg(core, 0), pCmdRegs, &kJpegTable);
	write_reg(ip, reg(core, kStartReg), kStartJpeg);
	Rtos_ReleaseMutex(pCoreManager->RegsMutex);
}

void AL_WriteRegisters(TIpCtrl *pIpCtrl, uint32_t uBase, const uint32_t *pWords,
                       const TRegisterTable *pTable)
{
	// A register of -1 marks a table without a target, and nothing is written.
	if (pTable->iReg == -1)
		return;
	for (uint32_t i = 0; i < pTable->uCount; i++)
		write_reg(pIpCtrl, uBase + uint32_t(pTable->iReg) + 4 * i,
		          pWords[pTable->uFirstWord + i]);
}

void AL_CoreManager_EnableEnc1Int(TCoreManager *pCoreManager)
{
	update_mask(pCoreManager->pIpCtrl, enc1_bit(pCoreManager->uCoreIndex), 0);
}

void AL_CoreManager_DisableEnc1Int(TCoreManager *pCoreManager)
{
	update_mask(pCoreManager->pIpCtrl, 0, enc1_bit(pCoreManager->uCoreIndex));
}

void AL_CoreManager_EnableEnc2Int(TCoreManager *pCoreManager)
{
	update_mask(pCoreManager->pIpCtrl, enc2_bit(pCoreManager->uCoreIndex), 0);
}

void AL_CoreManager_DisableEnc2Int(TCoreManager *pCoreManager)
{
	update_mask(pCoreManager->pIpCtrl, 0, enc2_bit(pCoreManager->uCoreIndex));
}

void AL_CoreManager_SetEnc2Int(TIpCtrl *pIpCtrl, uint8_t uCoreIndex, bool bOn)
{
	uint32_t bit = enc2_bit(uCoreIndex);
	// Takes the register access and core index directly, so it works without a manager.
	update_mask(pIpCtrl, bOn ? bit : 0, bOn ? 0 : bit);
}

void AL_CoreManager_EnableInterrupts(TCoreManager *pCoreManager, int iNumCore, bool bEnc2Only,
                                     bool bEnc1, bool bEnc2)
{
	// Collects the bits of iNumCore consecutive cores, starting with this manager's, so that the
	// mask changes in a single update.
	uint8_t first = pCoreManager->uCoreIndex;
	uint32_t set = 0;
	uint32_t clear = 0;
	for (int i = 0; i < iNumCore; i++) {
		uint8_t core = uint8_t(first + i);
		if (bEnc1)
			set |= enc1_bit(core);
		if (!bEnc2)
			continue;
		if (bEnc2Only) {
			// In this mode the second stage alone may interrupt, so the first-stage bit is
			// withdrawn even if bEnc1 has just added it.
			set &= ~enc1_bit(core);
			clear |= enc1_bit(core);
			set |= enc2_bit(core);
		} else if (!bEnc1 || i == 0) {
			// When both stages are enabled, just the first core reports the second one. Two cores
			// from index 0 give bits 0, 2 and 4, a mask of 0x15.
			set |= enc2_bit(core);
		}
	}
	update_mask(pCoreManager->pIpCtrl, set, clear);
}

int AL_GetIntIdx(uint32_t uIntMask)
{
	int iIntIdx = 0;
	// The search stops at bit 31, so a mask of 0 ends there and fails the assertion, as does one
	// with several bits. A mask of 0x400 gives 10.
	while (iIntIdx < 31 && !(uIntMask & (1u << iIntIdx)))
		iIntIdx++;
	AL_Assert(uIntMask == (1u << iIntIdx));
	return iIntIdx;
}

void AL_CoreManager_ReadStatus(TCoreManager *pCoreManager, TEncHwStatus *pPicStatus)
{
	// The walk has no count to stop it and relies on an entry with the last-slice flag. Results
	// are merged into pPicStatus, which is not reset here, so the caller has to start with a reset
	// one.
	for (const uint8_t *entry = pCoreManager->pEnc1CmdBuffer;; entry += kEntryBytes) {
		TEncHwStatus slice;
		AL_EncHwStatus_Reset(&slice);
		AL_EncHwStatus_FromCmdList(entry, &slice);
		AL_EncHwStatus_Merge(pPicStatus, &slice);
		// Both fields hold their count minus one: one LCU row of one column is one LCU.
		uint32_t word7 = entry_word(entry, 7);
		// The low field and the one from bit 12 are multiplied: stored values of 119 and 67 add
		// 120 * 68 = 8160 LCUs.
		pPicStatus->uTotal += ((word7 & 0x3FF) + 1) * (((word7 >> 12) & 0x3FF) + 1);
		// Tested after the merge, so the last slice is counted too.
		if (entry_word(entry, 0) & kLastSlice)
			return;
	}
}

void AL_CoreManager_ReadJpegStatus(TCoreManager *pCoreManager, TEncHwStatus *pStatus)
{
	TIpCtrl *ip = pCoreManager->pIpCtrl;
	uint8_t core = pCoreManager->uCoreIndex;
	// Held over all three reads, so that a JPEG start under the same mutex cannot fall between
	// them.
	Rtos_GetMutex(pCoreManager->RegsMutex);
	pStatus->uStreamWord2 = read_reg(ip, reg(core, kJpegStatusReg));
	pStatus->uNumBytes = read_reg(ip, reg(core, kJpegBytesReg));
	pStatus->bStreamFull = (read_reg(ip, reg(core, kJpegFullReg)) & kJpegFull) ? 1 : 0;
	Rtos_ReleaseMutex(pCoreManager->RegsMutex);
}

void AL_CoreManager_ClearCore0(TCoreManager *pCoreManager)
{
	// The word is cleared through core 0 alone; for other cores the call leaves clock and
	// registers untouched.
	if (pCoreManager->uCoreIndex != 0)
		return;
	AL_CoreManager_ClockOn(pCoreManager);
	write_reg(pCoreManager->pIpCtrl, reg(0, kClearWordReg), 0);
	// The clock ends up off even if it was on before, so a caller that needs it afterwards has to
	// switch it on again.
	AL_CoreManager_ClockOff(pCoreManager);
}

void AL_CoreManager_PreLaunchHook(TCoreManager *) {}

void AL_CoreManager_EndHook(TCoreManager *) {}
}
