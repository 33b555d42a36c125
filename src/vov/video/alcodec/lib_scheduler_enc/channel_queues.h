// The channel's ring queues of frame requests and outputs, and the pools their entries come from.
// A live entry is never handed out twice: a pool with no free entry gives none.
#pragma once

#include <type_traits>

#include "src/vov/video/alcodec/lib_scheduler_enc/channel_ctx.h"

namespace alcodec {

template <typename Queue>
bool queue_empty(const Queue &q)
{
	return q.iRead == q.iWrite;
}

template <typename Queue>
int queue_size(const Queue &q)
{
	return (q.iWrite - q.iRead + AL_CHANNEL_QUEUE_PLACES) % AL_CHANNEL_QUEUE_PLACES;
}

template <typename Queue, typename T>
bool queue_push(Queue &q, T *entry)
{
	int next = (q.iWrite + 1) % AL_CHANNEL_QUEUE_PLACES;
	if (next == q.iRead)
		return false;
	q.pEntries[q.iWrite] = entry;
	q.iWrite = next;
	return true;
}

template <typename Queue>
auto queue_front(const Queue &q) -> std::remove_reference_t<decltype(q.pEntries[0])>
{
	return queue_empty(q) ? nullptr : q.pEntries[q.iRead];
}

template <typename Queue>
auto queue_pop(Queue &q) -> std::remove_reference_t<decltype(q.pEntries[0])>
{
	if (queue_empty(q))
		return nullptr;
	auto entry = q.pEntries[q.iRead];
	q.iRead = (q.iRead + 1) % AL_CHANNEL_QUEUE_PLACES;
	return entry;
}

// A cleared frame request, or null when all are in flight.
inline TFrameRequest *take_request(TChannelCtx *ctx)
{
	for (TFrameRequest &req : ctx->tRequests)
		if (!req.bInUse) {
			req = TFrameRequest{};
			req.bInUse = 1;
			return &req;
		}
	return nullptr;
}

inline TChannelOutput *take_output(TChannelCtx *ctx)
{
	for (int i = 0; i < AL_CHANNEL_QUEUE_SIZE; i++)
		if (!ctx->bOutputBusy[i]) {
			ctx->bOutputBusy[i] = 1;
			return &ctx->tOutputs[i];
		}
	return nullptr;
}

inline void give_back_output(TChannelCtx *ctx, const TChannelOutput *out)
{
	ctx->bOutputBusy[out - ctx->tOutputs] = 0;
}

inline int free_outputs(const TChannelCtx *ctx)
{
	int count = 0;
	for (uint8_t busy : ctx->bOutputBusy)
		count += !busy;
	return count;
}

inline void reset_queues(TChannelCtx *ctx)
{
	ctx->tWait[0] = ctx->tWait[1] = TRequestQueue{};
	ctx->tRun[0] = ctx->tRun[1] = TRequestQueue{};
	ctx->tOut = TOutputQueue{};
	for (TFrameRequest &req : ctx->tRequests)
		req.bInUse = 0;
	for (uint8_t &busy : ctx->bOutputBusy)
		busy = 0;
	ctx->iFramesPrepared = ctx->iFramesOutput = ctx->iFramesCompleted = 0;
	ctx->bNoSkip = 1;
}

} // namespace alcodec
