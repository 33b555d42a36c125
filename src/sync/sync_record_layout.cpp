// The protocol records keep the camera's layout: sizes and field offsets as the 32-bit build sees
// them. Records holding an address grow on a 64-bit host, so those are proven on 32-bit builds
// only.
#include <cstddef>

#include "vov_sync.h"

static_assert(sizeof(SyncChnCreateReply) == 20);
static_assert(offsetof(SyncChnCreateReply, semKey) == 0);
static_assert(offsetof(SyncChnCreateReply, wallType) == 4);
static_assert(offsetof(SyncChnCreateReply, wallArg) == 8);
static_assert(offsetof(SyncChnCreateReply, wallPhyBase) == 12);
static_assert(offsetof(SyncChnCreateReply, chnAttrSize) == 16);
// The attribute bytes start where the five header words end, so they add nothing to the record's
// size.
static_assert(offsetof(SyncChnCreateReply, chnAttr) == 20);

static_assert(sizeof(SyncEncPack) == 24);
static_assert(offsetof(SyncEncPack, offset) == 0);
static_assert(offsetof(SyncEncPack, length) == 4);

// The fields follow each other in steps of 4 bytes, which leaves no gap up to the end at 24.
static_assert(sizeof(SyncFsResolution) == 24);
static_assert(offsetof(SyncFsResolution, isSub) == 0);
static_assert(offsetof(SyncFsResolution, w) == 4);
static_assert(offsetof(SyncFsResolution, h) == 8);
static_assert(offsetof(SyncFsResolution, fps) == 12);
static_assert(offsetof(SyncFsResolution, flag) == 16);
static_assert(offsetof(SyncFsResolution, nrvbs) == 20);

// A byte array has the same size on every build, so this check needs no pointer-width condition.
static_assert(sizeof(SyncMsgBuf::mtext) == 512);

// Holds on the 32-bit camera build, where pointers have the camera's width.
#define static_assert_on_target(condition) static_assert(sizeof(void *) != 4 || (condition))

// 4 bytes of mtype and 512 of mtext. A 64-bit Linux host has an 8-byte long there, which would
// move mtext to 8, so the condition lets such a build pass.
static_assert_on_target(sizeof(SyncMsgBuf) == 516);
static_assert_on_target(offsetof(SyncMsgBuf, mtype) == 0);
static_assert_on_target(offsetof(SyncMsgBuf, mtext) == 4);

static_assert_on_target(sizeof(SyncEncStream) == 160);
static_assert_on_target(offsetof(SyncEncStream, phyAddr) == 0);
static_assert_on_target(offsetof(SyncEncStream, virAddr) == 4);
static_assert_on_target(offsetof(SyncEncStream, ringSize) == 16);
static_assert_on_target(offsetof(SyncEncStream, pack) == 24);
// From pack at 24 to here are 120 bytes, the room of five 24-byte SyncEncPack records. Changing
// the pack's size or the number of packs moves this field and seq behind it.
static_assert_on_target(offsetof(SyncEncStream, packCount) == 144);
static_assert_on_target(offsetof(SyncEncStream, seq) == 148);

static_assert_on_target(sizeof(FrameInfo) == 40);
static_assert_on_target(offsetof(FrameInfo, index) == 0);
static_assert_on_target(offsetof(FrameInfo, pool_idx) == 4);
static_assert_on_target(offsetof(FrameInfo, width) == 8);
static_assert_on_target(offsetof(FrameInfo, height) == 12);
static_assert_on_target(offsetof(FrameInfo, pixfmt) == 16);
static_assert_on_target(offsetof(FrameInfo, size) == 20);
static_assert_on_target(offsetof(FrameInfo, phyAddr) == 24);
static_assert_on_target(offsetof(FrameInfo, virAddr) == 28);
// The time stamp has the last 8 bytes, 32 to 39, and 32 is a multiple of 8, so it needs no padding
// before it.
static_assert_on_target(offsetof(FrameInfo, timeStamp) == 32);

static_assert_on_target(sizeof(VOVAudioPcmFrame) == 32);
static_assert_on_target(offsetof(VOVAudioPcmFrame, virAddr) == 8);
// virAddr is a pointer: with 8 bytes instead of 4 it would reach to 16 and push this field along.
static_assert_on_target(offsetof(VOVAudioPcmFrame, phyAddr) == 12);
// A member added between phyAddr and len would show here, as len would leave the last word.
static_assert_on_target(offsetof(VOVAudioPcmFrame, len) == 28);
