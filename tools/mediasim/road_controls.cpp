/*
 * Maps control requests onto calls to the encoder and the ISP. The handlers act at once on the
 * thread that calls them, except for a flush, which is queued on the worker of its stream and
 * counted when it ends. Sets with a malformed body or a channel type without an encoder are
 * ignored, while gets are answered in either case.
 */
#include "tools/mediasim/road_controls.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "tools/mediasim/road_streams.h"
#include "vov_encoder.h"
#include "vov_isp.h"
#include "vov_sync.h"

namespace mediasim {

namespace {

// The value of a body of exactly four bytes, or none. It is copied out because the bytes need not
// be aligned for an int32_t.
std::optional<int32_t> int_of(const Request &request)
{
	int32_t value;
	if (request.body.size() != sizeof value)
		return std::nullopt;
	std::memcpy(&value, request.body.data(), sizeof value);
	return value;
}

// Answers a get of one 32-bit value in a record of the caller's size.
void reply_int(Service &service, const Request &request, int32_t value)
{
	// The record starts zeroed and the copy stops at the shorter size: in a record of 8 bytes the
	// value fills the first 4 and the rest stay 0.
	std::vector<unsigned char> record(request.body.size());
	std::memcpy(record.data(), &value, std::min(sizeof value, record.size()));
	service.reply(request, record);
}

} // namespace

RoadControls::RoadControls()
{
	// Only types 1 to 3 have an encoder; the other slots stay null, which stop() has to check.
	for (unsigned type = 1; type <= 3; type++)
		flushers_[type] = std::make_unique<RequestWorker>("mediasim-flush");
}

void RoadControls::install(Service &service)
{
	service.set_handler(VOV_SYNC_MSG_ENC_SETBITRATE,
	                    [this](Service &, const Request &r) { set_bit_rate(r); });
	service.set_handler(VOV_SYNC_MSG_ENC_GETBITRATE,
	                    [this](Service &s, const Request &r) { get_bit_rate(s, r); });
	service.set_handler(VOV_SYNC_MSG_ENC_REQUESTIDR, [](Service &, const Request &r) {
		const int encoder = road_encoder(r.chn_type);
		if (encoder >= 0)
			VOV_Encoder_RequestIDR(encoder);
	});
	service.set_handler(VOV_SYNC_MSG_ENC_FLUSHSTREAM,
	                    [this](Service &, const Request &r) { flush(r); });
	// Only the snapshot channel receives pictures on request. Its picture is of the first
	// frame the encoder group hands on after the start, which may have been captured before
	// the request and still been on its way through the road.
	service.set_handler(VOV_SYNC_MSG_ENC_STARTSTREAM, [](Service &, const Request &r) {
		if (r.chn_type == 3)
			VOV_Encoder_StartRecvPic(road_encoder(r.chn_type));
	});
	service.set_handler(VOV_SYNC_MSG_ENC_STOPSTREAM, [](Service &, const Request &r) {
		if (r.chn_type == 3)
			VOV_Encoder_StopRecvPic(road_encoder(r.chn_type));
	});
	service.set_handler(VOV_SYNC_MSG_ISP_SETRUNNINGMODE,
	                    [this](Service &, const Request &r) { set_running_mode(r); });
	service.set_handler(VOV_SYNC_MSG_ISP_GETRUNNINGMODE,
	                    [this](Service &s, const Request &r) { get_running_mode(s, r); });
}

void RoadControls::stop()
{
	for (auto &flusher : flushers_)
		if (flusher)
			flusher->stop();
}

void RoadControls::set_bit_rate(const Request &request)
{
	const int encoder = road_encoder(request.chn_type);
	const std::optional<int32_t> kbps = int_of(request);
	if (encoder >= 0 && kbps)
		VOV_Encoder_SetChnBitRate(encoder, *kbps, *kbps);
}

void RoadControls::get_bit_rate(Service &service, const Request &request)
{
	const int encoder = road_encoder(request.chn_type);
	EncAttrRcMode mode{};
	int32_t kbps = 0;
	// A type without an encoder, or a failed query, leaves the rate at 0, and the reply still goes
	// out so the caller is not left waiting.
	if (encoder >= 0 && VOV_Encoder_GetChnAttrRcMode(encoder, &mode) == 0)
		kbps = static_cast<int32_t>(mode.rcMode == ENC_RC_MODE_CBR
		                                    ? mode.attrCbr.uTargetBitRate
		                                    : mode.attrVbr.uTargetBitRate);
	reply_int(service, request, kbps);
}

void RoadControls::flush(const Request &request)
{
	const int encoder = road_encoder(request.chn_type);
	if (encoder < 0)
		return;
	// The slot is set here, since road_encoder() gives a channel only for types 1 to 3. The job
	// captures this, so stop() must come before the object goes.
	flushers_[request.chn_type]->post([this, encoder](plat::StoppableThread &) {
		VOV_Encoder_FlushStream(encoder);
		// Taken only after the flush has ended, so a slow flush does not block wait_flushes() or
		// the count of another stream.
		std::lock_guard lock(mutex_);
		flushes_++;
		flushed_.notify_all();
	});
}

// COUNT is a total since construction, not since this call: after two flushes, waiting for the
// next one means passing 3.
bool RoadControls::wait_flushes(size_t count, std::chrono::milliseconds timeout)
{
	std::unique_lock lock(mutex_);
	return flushed_.wait_for(lock, timeout, [&] { return flushes_ >= count; });
}

void RoadControls::set_running_mode(const Request &request)
{
	if (const std::optional<int32_t> mode = int_of(request))
		VOV_ISP_Tuning_SetISPRunningMode(*mode);
}

void RoadControls::get_running_mode(Service &service, const Request &request)
{
	// Stays the answer if the ISP does not fill it in.
	int32_t mode = 0;
	VOV_ISP_Tuning_GetISPRunningMode(&mode);
	reply_int(service, request, mode);
}

} // namespace mediasim
