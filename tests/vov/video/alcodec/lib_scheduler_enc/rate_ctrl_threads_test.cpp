// The rate control and the GOP manager driven as a channel drives them from several threads: a
// caller chooses and launches pictures, the interrupt thread ends them (rate-control slots 2 and 3,
// GOP slots 9 and 7), and change requests arrive meanwhile. Each context's mutex must be all the
// serialisation they need.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "src/vov/video/alcodec/lib_common/allocator_default.h"
#include "src/vov/video/alcodec/lib_common_enc/settings.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_lock.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_changes.h"
#include "tests/vov/video/alcodec/support/gop_driver.h"

namespace alcodec::test {
namespace {

constexpr int kPictures = 400;

// Pictures launched and not yet ended, handed from the caller to the interrupt thread.
class Launched {
public:
	void push(const TPictureInfoExt &pict)
	{
		std::lock_guard lock(mutex_);
		queue_.push_back(pict);
		ready_.notify_one();
	}
	void close()
	{
		std::lock_guard lock(mutex_);
		closed_ = true;
		ready_.notify_one();
	}
	bool pop(TPictureInfoExt &pict)
	{
		std::unique_lock lock(mutex_);
		ready_.wait(lock, [&] { return closed_ || !queue_.empty(); });
		if (queue_.empty())
			return false;
		pict = queue_.front();
		queue_.pop_front();
		return true;
	}

private:
	std::mutex mutex_;
	std::condition_variable ready_;
	std::deque<TPictureInfoExt> queue_;
	bool closed_ = false;
};

TEST(RateCtrlThreads, EndOfPictureAgainstRequests)
{
	TEncSettings settings;
	AL_Settings_SetDefaults(&settings);
	TEncChanParam ch = settings.tChParam[0];
	ch.eProfile = AL_PROFILE_HEVC_MAIN;
	ch.tGopParam = gop_param(2, 30, 2);
	ch.tRCParam.eRCMode = 1;
	TGopMngr gop;
	TRateCtrl rc;
	ASSERT_TRUE(AL_GopMngr_Init(&gop, AL_GetDefaultAllocator(), 2, 0));
	ASSERT_TRUE(AL_RateCtrl_Init(&rc, AL_GetDefaultAllocator(), AL_RC_MODE_CBR, 0));
	gop.pOps->pfnSetStream(&gop, AL_CODEC_HEVC, 0, 60, 34);
	gop.pOps->pfnSetParam(&gop, &ch.tGopParam, AL_CODEC_HEVC);
	rc.pOps->pfnSetResolution(&rc, 1920, 1080);
	rc.pOps->pfnSetParam(&rc, &ch.tRCParam, &ch.tGopParam);
	// The channel's copies belong to the request thread here, as to the channel mutex there.
	TEncChanParam requests_ch = ch;

	Launched launched;
	std::atomic<bool> done{false};
	std::set<uint32_t> sources;
	std::atomic<int> bad_qps{0};
	std::thread caller([&] {
		for (int n = 0; n < kPictures; n++) {
			TPictureInfoExt pict;
			{
				RtosLock lock(gop.Mutex);
				gop.pOps->pfnGetNextPicture(&gop, &pict);
				gop.pOps->pfnCommitPicture(&gop, &pict);
				TPictureRefs refs{};
				TRefPicSet set{};
				TAvailRefs avail{};
				gop.pOps->pfnSelectRefs(&gop, &pict, &avail, &refs, &set);
			}
			sources.insert(pict.tInfo.uSrcOrder);
			uint8_t iQp = 0xFF;
			{
				RtosLock lock(rc.Mutex);
				rc.pOps->pfnGetPictureQP(&rc, &pict, &iQp);
			}
			bad_qps += iQp > 51;
			launched.push(pict);
		}
		launched.close();
		done = true;
	});
	std::thread interrupt([&] {
		TPictureInfoExt pict;
		TEncHwStatus status{};
		while (launched.pop(pict)) {
			uint32_t uBits = 20000 + 1000 * (pict.tInfo.uSrcOrder % 7);
			{
				RtosLock lock(rc.Mutex);
				int32_t iOut = 0;
				rc.pOps->pfnCheckPicture(&rc, &pict, &status, uBits, &iOut);
				rc.pOps->pfnUpdate(&rc, &pict, &status, uBits, 0,
				                   iOut > 0 ? 8 * iOut : 0);
			}
			RtosLock lock(gop.Mutex);
			gop.pOps->pfnUpdate(&gop, 0, &pict, &status);
			gop.pOps->pfnEndPicture(&gop, &pict, 0);
		}
	});
	std::thread requester([&] {
		TDeblockOffsets offsets{};
		for (int n = 0; !done; n++) {
			TEncRequestInfo req{};
			req.uFlags = AL_REQ_PARAM_CHANGE | AL_REQ_RESTART_GOP |
			             AL_REQ_GOP_EVENT_AHEAD | AL_REQ_GOP_EVENT | AL_REQ_SET_QP;
			req.RCParam = ch.tRCParam;
			req.RCParam.uTargetBitRate = 1000000 + 1000 * uint32_t(n % 100);
			req.GopParam = ch.tGopParam;
			req.GopParam.uGopLength = uint16_t(10 + n % 20);
			req.iValue = n % 5;
			req.iQP = 30;
			TPictureInfoExt frame{};
			AL_ChannelMngr_ApplyParamChange(&rc, &gop, &requests_ch, &req);
			AL_ChannelMngr_ApplyGopEvents(&gop, &req, n % 3);
			AL_ChannelMngr_ApplyPictureRequest(&gop, &offsets, &req, &frame);
		}
	});
	caller.join();
	interrupt.join();
	requester.join();
	EXPECT_EQ(sources.size(), size_t(kPictures)) << "a source coded twice";
	EXPECT_EQ(bad_qps, 0);
	AL_RateCtrl_Deinit(&rc);
	AL_GopMngr_Deinit(&gop);
}

} // namespace
} // namespace alcodec::test
