/* The media-service client: the protocol records and codes, the System V queue and semaphore
 * layer, the client object with its channels and the shared-memory walls. */
#ifndef ZERCAM_VOV_SYNC_H
#define ZERCAM_VOV_SYNC_H

#include <stdint.h>

#include "vov_audio_frame.h"
#include "vov_frame_info.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Type word: operation in bits 0-15, module in 16-23, channel type in 24-29, reply flag 30. */
#define VOV_SYNC_MSG_REPLY 0x40000000u
#define VOV_SYNC_MSG_CHN_SHIFT 24
#define VOV_SYNC_MSG_CHN_MASK 0x3fu
#define VOV_SYNC_MSG_CODE_MASK 0xffffffu
/* Largest message body on either queue. */
#define VOV_SYNC_MSG_MAX_BODY 512
/* Channel types (and caller indexes) range over 0..VOV_SYNC_CHN_COUNT-1. */
#define VOV_SYNC_CHN_COUNT 7

enum VOVSyncMsgCode {
	VOV_SYNC_MSG_SYS_CREATECHN = 0x00001,
	VOV_SYNC_MSG_SYS_DESTROYCHN = 0x00002,
	VOV_SYNC_MSG_ISP_GETRUNNINGMODE = 0x10001,
	VOV_SYNC_MSG_ISP_SETRUNNINGMODE = 0x10002,
	VOV_SYNC_MSG_FS_GETFRAME = 0x20001,
	VOV_SYNC_MSG_FS_RELEASEFRAME = 0x20002,
	VOV_SYNC_MSG_FS_STARTFRAME = 0x20003,
	VOV_SYNC_MSG_FS_STOPFRAME = 0x20004,
	VOV_SYNC_MSG_FS_FLUSHFRAME = 0x20005,
	VOV_SYNC_MSG_FS_GETFLIP = 0x20006,
	VOV_SYNC_MSG_FS_SETFLIP = 0x20007,
	VOV_SYNC_MSG_FS_SETRESOLUTION = 0x20008,
	VOV_SYNC_MSG_IVS_GETRESULT = 0x40001,
	VOV_SYNC_MSG_IVS_RELEASERESULT = 0x40002,
	VOV_SYNC_MSG_IVS_PAUSE = 0x40003,
	VOV_SYNC_MSG_IVS_RESUME = 0x40004,
	VOV_SYNC_MSG_IVS_SETPARAMETER = 0x40005,
	VOV_SYNC_MSG_ENC_GETSTREAM = 0x50001,
	VOV_SYNC_MSG_ENC_RELEASESTREAM = 0x50002,
	VOV_SYNC_MSG_ENC_SETBITRATE = 0x50003,
	VOV_SYNC_MSG_ENC_GETBITRATE = 0x50004,
	VOV_SYNC_MSG_ENC_STARTSTREAM = 0x50005,
	VOV_SYNC_MSG_ENC_STOPSTREAM = 0x50006,
	VOV_SYNC_MSG_ENC_FLUSHSTREAM = 0x50007,
	VOV_SYNC_MSG_ENC_REQUESTIDR = 0x50008,
	VOV_SYNC_MSG_ENC_SETENCTYPE = 0x50009,
	VOV_SYNC_MSG_AO_SENDFRAME = 0x70001,
	VOV_SYNC_MSG_AO_STARTFRAME = 0x70002,
	VOV_SYNC_MSG_AO_STOPFRAME = 0x70003,
	VOV_SYNC_MSG_AO_FLUSHFRAME = 0x70004,
	VOV_SYNC_MSG_AO_SETVOL = 0x70005,
	VOV_SYNC_MSG_AO_GETVOL = 0x70006,
	VOV_SYNC_MSG_AO_SETGAIN = 0x70007,
	VOV_SYNC_MSG_AO_GETGAIN = 0x70008,
	VOV_SYNC_MSG_AO_SETVOLMUTE = 0x70009,
	VOV_SYNC_MSG_AI_GETFRAME = 0x80001,
	VOV_SYNC_MSG_AI_RELEASEFRAME = 0x80002,
	VOV_SYNC_MSG_AI_STARTFRAME = 0x80003,
	VOV_SYNC_MSG_AI_STOPFRAME = 0x80004,
	VOV_SYNC_MSG_AI_FLUSHFRAME = 0x80005,
	VOV_SYNC_MSG_AI_SETVOL = 0x80006,
	VOV_SYNC_MSG_AI_GETVOL = 0x80007,
	VOV_SYNC_MSG_AI_SETGAIN = 0x80008,
	VOV_SYNC_MSG_AI_GETGAIN = 0x80009,
	VOV_SYNC_MSG_AI_ENABLEAEC = 0x8000a,
	VOV_SYNC_MSG_AI_DISABLEAEC = 0x8000b,
	VOV_SYNC_MSG_AI_SETVOLMUTE = 0x8000c,
};

/* How the records of a channel are shared between the service and the client. */
typedef enum SyncWallType {
	SYNC_WALL_NONE = 0,
	SYNC_WALL_RMEM = 2,
	SYNC_WALL_SHM = 3,
} SyncWallType;

/* One System V message of the protocol: the type word, then the body. */
typedef struct SyncMsgBuf {
	long mtype;
	char mtext[VOV_SYNC_MSG_MAX_BODY];
} SyncMsgBuf;

/* Reply body of VOV_SYNC_MSG_SYS_CREATECHN; chnAttrSize attribute bytes follow the header. */
typedef struct SyncChnCreateReply {
	int32_t semKey;
	int32_t wallType;
	int32_t wallArg;
	uint32_t wallPhyBase;
	int32_t chnAttrSize;
	unsigned char chnAttr[];
} SyncChnCreateReply;

/* One section of an encoded stream inside the service's stream ring. */
typedef struct SyncEncPack {
	uint32_t offset;
	uint32_t length;
	uint32_t reserved[4];
} SyncEncPack;

#define SYNC_ENC_PACK_MAX 5

/* An encoded stream as the client hands it out (160 bytes on the 32-bit camera). */
typedef struct SyncEncStream {
	/* Physical address of the ring, or its shared-memory id on a shared-memory wall. */
	uint32_t phyAddr;
	/* The ring in this process, written by the translation. */
	void *virAddr;
	uint32_t serviceWords0[2];
	/* Bytes in the ring; 0 marks an invalid record. */
	uint32_t ringSize;
	uint32_t serviceWord1;
	SyncEncPack pack[SYNC_ENC_PACK_MAX];
	uint32_t packCount;
	uint32_t seq;
	uint32_t serviceWords2[2];
} SyncEncStream;

/* Body of VOV_SYNC_MSG_FS_SETRESOLUTION. */
typedef struct SyncFsResolution {
	int32_t isSub;
	int32_t w;
	int32_t h;
	int32_t fps;
	int32_t flag;
	int32_t nrvbs;
} SyncFsResolution;

/* What the client keeps of one channel type: the service's answer to its creation and the state
 * of its wall's cache. */
typedef struct SyncClientChn {
	int32_t index;
	int32_t semKey;
	int32_t semId;
	int32_t wallType;
	int32_t wallArg;
	uint32_t wallPhyBase;
	/* Set by the wall's cache start. */
	int32_t cacheFd;
	uint32_t cachePhyBase;
	/* Pointer-wide: a host address does not fit 32 bits; the camera's ABI is the same. */
	uintptr_t cacheVirBase;
} SyncClientChn;

/* Queue and semaphore layer. Role 0 is the service (creates and removes), role 1 a client. */
enum { VOV_SYNC_ROLE_SERVER = 0, VOV_SYNC_ROLE_CLIENT = 1 };

int VOV_Sync_Msg_Create(int role, int *sendId, int *recvId);
void VOV_Sync_Msg_Destroy(int role, int id1, int id2);
int VOV_Sync_Msg_Send(int msgId, uint32_t msgType, const void *msg, int msgSize);
int VOV_Sync_Msg_Recv(int msgId, uint32_t *msgType, void *msg, int msgSize);
int VOV_Sync_SEM_Create(int role, int key);
void VOV_Sync_SEM_Destroy(int role, int semId);
int VOV_Sync_SEM_LOCK(int semId);
int VOV_Sync_SEM_UNLOCK(int semId);

/* The process's client object and its channels. Every call may come from any thread; results
 * are 0 (or a count) and -1, the reason going to the kernel log. A channel type and a caller
 * index each range over 0..VOV_SYNC_CHN_COUNT-1. Message bodies are copied in and out during the
 * call: the caller's buffers may be reused once it returns.
 *
 * Destroying the client closes what its open channels hold in this process: records fetched and
 * not yet released become invalid. It may run while other threads' calls are under way: from its
 * start every new call fails, each call waiting for a reply is woken and a send blocked on a full
 * queue gets room, each of them returning -1, and the client is freed only once no call is left
 * in it. */
/* Opens the two queues the service made (their keys come from the fixed file "/etc/init.d/rcS",
 * which both sides must see) and starts the client's watch thread, which the client owns and
 * Destory joins. -1 when a client exists or the queues are not there. */
int VOV_Sync_Client_Create(void);
/* 0, also when there is no client. */
int VOV_Sync_Client_Destory(void);
/* Creates channel type CHNTYPE at the service and binds the caller's INDEX to it: the create
 * exchange (its reply is waited for as VOV_Sync_Client_Proc waits), the channel's semaphore and its
 * wall's cache. With CHNATTR and PCHNATTRSIZE both given, *PCHNATTRSIZE is CHNATTR's capacity in
 * bytes on entry and the count of attribute bytes the service sent on return; more bytes than
 * fit fail the call. -1 while the type is created or being created, or when the service refuses. */
int VOV_Sync_Client_ChannelCreate(int index, int chnType, void *chnAttr, int *pChnAttrSize);
/* Tells the service, without waiting for a reply, and closes the wall's cache of the type INDEX
 * is bound to; records fetched on it become invalid. -1 for an index bound to no created type. */
int VOV_Sync_Client_ChannelDestroy(int index);
/* 1 when CHNTYPE is created, else 0. */
int VOV_Sync_Client_ChannelIsCreated(int chnType);
/* Sends MSGSIZE bytes of MSG (0..VOV_SYNC_MSG_MAX_BODY; MSG may be null for 0) under CODE on a
 * created channel; blocks while the queue is full. */
int VOV_Sync_Client_ChannelSendMsg(int chnType, uint32_t code, const void *msg, int msgSize);
/* Waits for the message of CODE on a created channel (a reply carries VOV_SYNC_MSG_REPLY in its
 * code) into MSG of MSGSIZE bytes: its body's size, or -1. */
int VOV_Sync_Client_ChannelRecvMsg(int chnType, uint32_t code, void *msg, int msgSize);
/* For a stop that must not wait on a stopped service: until as many resumes as cancels were made,
 * the exchanges on channel type chnType (the stopping thread's fetch, whether its request went out
 * before the cancel or its receive begins after it) are marked. A marked receive still waiting
 * while the service's process is stopped (SIGSTOP) is woken and fails with -1; one whose reply
 * came first takes it. A running service is waited for, however slow, so a record it hands out
 * reaches the stopping thread, which releases it. The reply a woken receive gave up on still
 * comes; it is dropped before the next receive of its type word, which would otherwise take it
 * for its own. */
void VOV_Sync_Client_ChannelCancelRecv(int chnType);
void VOV_Sync_Client_ChannelResumeRecv(int chnType);

/* A channel's cache start and exit, by the wall type of its create reply: 0 needs nothing, 2 and 3
 * go to the reserved-memory and shared-memory variants below, any other type fails. */
int VOV_Sync_Client_CacheInit(int *cacheFd, uint32_t *cachePhyBase, uintptr_t *cacheVirBase,
                              int wallType, int wallArg, uint32_t wallPhyBase);
int VOV_Sync_Client_CacheExit(int cacheFd, uint32_t cachePhyBase, uintptr_t cacheVirBase,
                              int wallType, int wallArg);

/* Address translation of fetched records into this process (in: virAddr is set from the
 * record's physical address or segment) and back (out, before the record is released to the
 * service). A virAddr stays valid until the record is released or its channel destroyed. */
int VOV_Sync_Client_WorkInWall_EncStream(int chnType, SyncEncStream *stream);
int VOV_Sync_Client_WorkInWall_FsFrame(int chnType, FrameInfo *frame);
int VOV_Sync_Client_WorkInWall_AudioFrame(int chnType, VOVAudioPcmFrame *frame);
int VOV_Sync_Client_WorkOutWall_EncStream(int chnType, SyncEncStream *stream);
int VOV_Sync_Client_WorkOutWall_FsFrame(int chnType, FrameInfo *frame);
int VOV_Sync_Client_WorkOutWall_AudioFrame(int chnType, VOVAudioPcmFrame *frame);

/* Wall 2: the reserved-memory window of the kernel command line, mapped into this process. */
int VOV_Sync_Client_Rmem_Mmap(void);
int VOV_Sync_Client_Rmem_Umap(void);
int VOV_Sync_Client_Rmem_CacheInit(SyncClientChn *chn);
int VOV_Sync_Client_Rmem_CacheExit(SyncClientChn *chn);
int VOV_Sync_Client_Rmem_WorkInWall_EncStream(SyncClientChn *chn, SyncEncStream *stream);
int VOV_Sync_Client_Rmem_WorkInWall_FsFrame(SyncClientChn *chn, FrameInfo *frame);
int VOV_Sync_Client_Rmem_WorkInWall_AudioFrame(SyncClientChn *chn, VOVAudioPcmFrame *frame);
int VOV_Sync_Client_Rmem_WorkOutWall_EncStream(SyncClientChn *chn, SyncEncStream *stream);
int VOV_Sync_Client_Rmem_WorkOutWall_FsFrame(SyncClientChn *chn, FrameInfo *frame);
int VOV_Sync_Client_Rmem_WorkOutWall_AudioFrame(SyncClientChn *chn, VOVAudioPcmFrame *frame);

/* Wall 3: System V shared-memory segments named by their ids, attached once into a process-wide
 * cache. A segment a channel's records attached is marked for removal and detached at that
 * channel's cache exit unless another channel still uses it. */
int VOV_Sync_Client_Shm_CacheInit(SyncClientChn *chn);
int VOV_Sync_Client_Shm_CacheExit(SyncClientChn *chn);
int VOV_Sync_Client_Shm_WorkInWall_EncStream(SyncClientChn *chn, SyncEncStream *stream);
int VOV_Sync_Client_Shm_WorkInWall_FsFrame(SyncClientChn *chn, FrameInfo *frame);
int VOV_Sync_Client_Shm_WorkInWall_AudioFrame(SyncClientChn *chn, VOVAudioPcmFrame *frame);
int VOV_Sync_Client_Shm_WorkOutWall_EncStream(SyncClientChn *chn, SyncEncStream *stream);
int VOV_Sync_Client_Shm_WorkOutWall_FsFrame(SyncClientChn *chn, FrameInfo *frame);
int VOV_Sync_Client_Shm_WorkOutWall_AudioFrame(SyncClientChn *chn, VOVAudioPcmFrame *frame);
/* The segment SHMID attached (once), or null. Such an attachment belongs to no channel and lasts
 * until the client is destroyed. */
void *VOV_Sync_Client_Shm_Phy_To_Vir(int *shmId);
void *shm_cache_attach(int shmId);
/* Marks every cached segment for removal; each stays attached. */
void shm_cache_release_all(void);

/* One request per message code, selected by code from the caller's channel index. The timeout is
 * accepted and not used: requests wait for the service without limit, unless a signal interrupts
 * the wait too often, the receives of the channel are cancelled while the service is stopped or
 * the client is destroyed; the reply such a request gave up on is dropped when it comes. */
int VOV_Sync_Client_Proc(int index, uint32_t code, void *buf, int size, int timeout);

/* The request functions, one per code: (channel type, code, buffer, size) -> 0 or -1. */
#define VOV_SYNC_REQUEST(name)                                                                     \
	int VOV_Sync_Client_##name(int chnType, uint32_t code, void *buf, int size)
VOV_SYNC_REQUEST(ISP_Get_Running_Mode);
VOV_SYNC_REQUEST(ISP_Set_Running_Mode);
VOV_SYNC_REQUEST(FS_GetFrame);
VOV_SYNC_REQUEST(FS_ReleaseFrame);
VOV_SYNC_REQUEST(FS_StartFrame);
VOV_SYNC_REQUEST(FS_StopFrame);
VOV_SYNC_REQUEST(FS_FlushFrame);
VOV_SYNC_REQUEST(FS_GetFlip);
VOV_SYNC_REQUEST(FS_SetFlip);
VOV_SYNC_REQUEST(FS_SetResolution);
VOV_SYNC_REQUEST(IVS_GetResult);
VOV_SYNC_REQUEST(IVS_ReleaseResult);
VOV_SYNC_REQUEST(IVS_Pause);
VOV_SYNC_REQUEST(IVS_Resume);
VOV_SYNC_REQUEST(IVS_SetParameter);
VOV_SYNC_REQUEST(ENC_GetStream);
VOV_SYNC_REQUEST(ENC_ReleaseStream);
VOV_SYNC_REQUEST(ENC_SetBitRate);
VOV_SYNC_REQUEST(ENC_GetBitRate);
VOV_SYNC_REQUEST(ENC_StartStream);
VOV_SYNC_REQUEST(ENC_StopStream);
VOV_SYNC_REQUEST(ENC_FlushStream);
VOV_SYNC_REQUEST(ENC_RequestIDR);
VOV_SYNC_REQUEST(ENC_SetEncType);
VOV_SYNC_REQUEST(AO_StartFrame);
VOV_SYNC_REQUEST(AO_StopFrame);
VOV_SYNC_REQUEST(AO_FlushFrame);
VOV_SYNC_REQUEST(AO_SetVol);
VOV_SYNC_REQUEST(AO_GetVol);
VOV_SYNC_REQUEST(AO_SetGain);
VOV_SYNC_REQUEST(AO_GetGain);
VOV_SYNC_REQUEST(AO_SetVolMute);
VOV_SYNC_REQUEST(AI_GetFrame);
VOV_SYNC_REQUEST(AI_ReleaseFrame);
VOV_SYNC_REQUEST(AI_StartFrame);
VOV_SYNC_REQUEST(AI_StopFrame);
VOV_SYNC_REQUEST(AI_FlushFrame);
VOV_SYNC_REQUEST(AI_SetVol);
VOV_SYNC_REQUEST(AI_GetVol);
VOV_SYNC_REQUEST(AI_SetGain);
VOV_SYNC_REQUEST(AI_GetGain);
VOV_SYNC_REQUEST(AI_EnableAec);
VOV_SYNC_REQUEST(AI_DisableAec);
VOV_SYNC_REQUEST(AI_SetVolMute);
#undef VOV_SYNC_REQUEST
/* Audio output takes an empty frame from the service, fills it and sends it back. */
int VOV_Sync_Client_AO_SendFrame(int chnType, uint32_t code, void *buf, int size, int timeout);

#ifdef __cplusplus
}
#endif

#endif
