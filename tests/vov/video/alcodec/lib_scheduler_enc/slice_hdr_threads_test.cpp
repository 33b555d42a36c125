// Two channels writing headers at once, as an AVC channel does in a caller's thread while an HEVC
// channel does in the interrupt thread, produce the bytes they produce one after the other.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "src/vov/video/alcodec/lib_scheduler_enc/slice_hdr_writer.h"
#include "tests/vov/video/alcodec/support/slice_hdr_support.h"

namespace {

// Writes 10000 slice headers on an AVC channel and on an HEVC one, first one channel after the
// other, then on two threads, and compares the bytes. Each picture depends only on its index, so
// both passes feed a channel identical input. The same two channel objects serve both passes, so
// the test also needs a channel to repeat its bytes when the sequence starts over.
constexpr int kHeaders = 10000;

struct SliceHdrThreadsPicture {
	TPictureInfoExt pic;
	TPictureRefs refs;
	TSliceParam sp;
};

SliceHdrThreadsPicture slice_hdr_threads_picture(int i)
{
	SliceHdrThreadsPicture p;
	std::memset(&p, 0, sizeof(p));
	bool idr = i % 30 == 0;
	p.pic.tInfo.uFlags = idr ? AL_PICT_INFO_IS_IDR | AL_PICT_INFO_IS_REF : AL_PICT_INFO_IS_REF;
	// Restarts at every IDR: picture 31 gets frame number 1 and POC 2, and its L0 entry below
	// names POC 0.
	p.pic.tInfo.iPOC = 2 * (i % 30);
	p.pic.tInfo.iFrameNum = i % 30;
	p.pic.tInfo.eType = idr ? AL_PICT_TYPE_I : AL_PICT_TYPE_P;
	p.pic.uSpsRpsIdx = 255;
	p.refs.iMMCORemoveFrameNum = -1;
	p.refs.RefPic[AL_REF_ENTRY_L0] =
	        TRefPicEntry{AL_PICT_TYPE_P, AL_REF_MODE_SHORT_TERM, p.pic.tInfo.iPOC - 2, {0, 0}};
	for (int e = AL_REF_ENTRY_L1; e < AL_REF_NUM_ENTRIES; ++e)
		p.refs.RefPic[e].eRefMode = AL_REF_MODE_NONE;
	p.sp.LcuWidth = 60;
	p.sp.LcuHeight = 34;
	p.sp.SliceType = idr ? 2 : 1;
	p.sp.SliceQp = uint8_t(20 + i % 20);
	// Cycles through LCU 0, 660 and 1320, all below the last LCU, 2039.
	p.sp.SliceFirstLcu = uint32_t(i % 3) * 60 * 11;
	p.sp.SliceLastLcu = 60 * 34 - 1;
	p.sp.MaxNumMergeCand = 5;
	p.sp.NumRefIdxL0Minus1 = uint8_t(i % 2);
	return p;
}

// Every header's bytes, one after the other.
std::vector<uint8_t> write_all(alcodec_test::HdrChannel &ch, int codec)
{
	std::vector<uint8_t> out;
	alcodec_test::Stream stream;
	for (int i = 0; i < kHeaders; ++i) {
		SliceHdrThreadsPicture p = slice_hdr_threads_picture(i);
		TSliceHdrFrame frame{&p.pic, 26, &p.refs, 1};
		TSliceHdrDest dest = stream.dest();
		int32_t n = codec == 0 ? GenerateAvcSliceHeader(&ch.chan, &frame, &p.sp, &dest, 0)
		                       : GenerateHevcSliceHeader(&ch.chan, &frame, &p.sp, nullptr,
		                                                 &dest);
		if (n <= 0) {
			// ASSERT macros need a void function, so the failure is recorded here and the bytes so
			// far are returned.
			ADD_FAILURE() << "header " << i << " gave " << n;
			return out;
		}
		std::vector<uint8_t> bytes = stream.front(n);
		out.insert(out.end(), bytes.begin(), bytes.end());
	}
	return out;
}

TEST(SliceHeaderThreads, ChannelsWriteAsSerially)
{
	auto avc = alcodec_test::avc_hdr_channel(0, 1);
	auto hevc = alcodec_test::hevc_hdr_channel(1, 0, 0, 0);
	std::vector<uint8_t> avc_serial = write_all(*avc, 0);
	std::vector<uint8_t> hevc_serial = write_all(*hevc, 1);
	// Without these checks, passes that all failed at their first header would compare equal as
	// empty vectors.
	ASSERT_FALSE(avc_serial.empty());
	ASSERT_FALSE(hevc_serial.empty());

	std::vector<uint8_t> avc_threaded, hevc_threaded;
	std::thread interrupt([&] { hevc_threaded = write_all(*hevc, 1); });
	avc_threaded = write_all(*avc, 0);
	// The lambda fills hevc_threaded by reference, so it may be read only after the join.
	interrupt.join();
	EXPECT_EQ(avc_threaded, avc_serial);
	EXPECT_EQ(hevc_threaded, hevc_serial);
}

} // namespace
