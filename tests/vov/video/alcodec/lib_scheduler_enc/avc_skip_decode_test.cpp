// Skipped AVC pictures, written whole by the slice-header writer, behind an IDR picture of I_PCM
// macroblocks the test writes itself (H.264 7.3.5): a decoder that stops at the first error gives
// back the IDR's samples for every picture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "src/vov/video/alcodec/lib_encode/nal_header.h"
#include "src/vov/video/alcodec/lib_encode/nal_writer.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/slice_hdr_writer.h"
#include "tests/support/host_tool.h"
#include "tests/vov/video/alcodec/support/slice_hdr_support.h"

namespace {

// A picture is 4 by 4 macroblocks, and the stream holds the IDR and four skipped pictures.
constexpr int kSize = 64;
constexpr int kMbs = kSize / 16;
constexpr int kSkipped = 4;
constexpr uint32_t kIPcm = 25;

// Samples of the IDR picture: every value from 1 to 255, so nothing is flat.
uint8_t luma(int x, int y)
{
	return uint8_t(1 + (x * 7 + y * 13) % 255);
}
// The plane term keeps the two chroma planes apart, so a decoder that swapped them would be
// noticed.
uint8_t chroma(int x, int y, int plane)
{
	return uint8_t(1 + (x * 5 + y * 3 + plane * 101) % 255);
}

// Planar 4:2:0 order, as the decoder is asked to output it: 64 * 64 luma bytes, then two planes of
// 32 * 32, 6144 bytes in all.
std::vector<uint8_t> expected_frame()
{
	std::vector<uint8_t> frame;
	for (int y = 0; y < kSize; ++y)
		for (int x = 0; x < kSize; ++x)
			frame.push_back(luma(x, y));
	for (int plane = 0; plane < 2; ++plane)
		for (int y = 0; y < kSize / 2; ++y)
			for (int x = 0; x < kSize / 2; ++x)
				frame.push_back(chroma(x, y, plane));
	return frame;
}

// Wraps a payload of the given number of bits as a NAL unit and appends it to out. The scratch
// buffer is twice the payload plus 16 bytes, to hold what the unit adds to it. A failed assertion
// returns from this helper alone, with out unchanged.
void append_unit(std::vector<uint8_t> &out, uint32_t type, uint32_t ref_idc,
                 const std::vector<uint8_t> &rbsp, int bits)
{
	std::vector<uint8_t> buf(rbsp.size() * 2 + 16);
	TBitStreamLite bs;
	AL_BitStreamLite_Init(&bs, buf.data(), int(buf.size()));
	TNalHeader header;
	AVC_GenerateNalHeader(&header, type, ref_idc, 0, 0);
	WriteNal(&bs, 0, type, &header, rbsp.data(), bits);
	ASSERT_FALSE(bs.isOverflow);
	out.insert(out.end(), buf.begin(), buf.begin() + bs.iBitCount / 8);
}

struct Picture {
	TPictureInfoExt pic;
	TPictureRefs refs;
	TSliceParam sp;
};

// Picture 0 is the IDR and the rest are skipped reference pictures, each one frame number and two
// POC steps after the last. The structures are cleared first, so fields not set here are zero; the
// frame number to remove must then be set to -1, as 0 would name a frame. Deblocking is off so
// that the samples come back exactly as written.
Picture picture(int n)
{
	Picture p;
	std::memset(&p, 0, sizeof(p));
	p.pic.tInfo.uFlags =
	        n == 0 ? AL_PICT_INFO_IS_IDR | AL_PICT_INFO_IS_REF : AL_PICT_INFO_IS_REF;
	p.pic.tInfo.eType = n == 0 ? AL_PICT_TYPE_I : AL_PICT_TYPE_SKIP;
	p.pic.tInfo.iPOC = 2 * n;
	p.pic.tInfo.iFrameNum = n;
	p.refs.iMMCORemoveFrameNum = -1;
	p.sp.LcuWidth = kMbs;
	p.sp.LcuHeight = kMbs;
	p.sp.SliceType = n == 0 ? 2 : 1;
	p.sp.SliceQp = 26;
	p.sp.DisableLoopFilter = 1;
	return p;
}

// The IDR unit: the writer's header, the tail bits the core would write, then the macroblocks.
void append_idr(std::vector<uint8_t> &out, alcodec_test::HdrChannel &ch)
{
	Picture p = picture(0);
	alcodec_test::Stream stream;
	TSliceHdrFrame frame{&p.pic, 26, &p.refs, 1};
	TSliceHdrDest dest = stream.dest();
	int32_t n = GenerateAvcSliceHeader(&ch.chan, &frame, &p.sp, &dest, 0);
	ASSERT_GT(n, 0);
	auto units = alcodec_test::split_units(stream.front(n), 0);
	ASSERT_EQ(units.size(), 1u);
	// A macroblock takes 384 sample bytes (256 luma, 128 chroma) and at most 2 more for its type
	// and alignment, so 400 each is enough, with 64 over for the header.
	std::vector<uint8_t> rbsp(64 + kMbs * kMbs * 400);
	TBitStreamLite bs;
	AL_BitStreamLite_Init(&bs, rbsp.data(), int(rbsp.size()));
	for (uint8_t b : units[0].rbsp)
		AL_BitStreamLite_PutU(&bs, 8, b);
	// The writer leaves the last bits of a CAVLC header to the core and reports them here. Without
	// them the macroblock data would start in the middle of the header.
	AL_BitStreamLite_PutU(&bs, p.sp.HdrTailBits, p.sp.HdrTailData);
	for (int my = 0; my < kMbs; ++my)
		for (int mx = 0; mx < kMbs; ++mx) {
			AL_BitStreamLite_PutUE(&bs, kIPcm);
			// I_PCM samples start on a byte boundary, reached with zero bits after the 9-bit type
			// code.
			AL_BitStreamLite_AlignWithBits(&bs, 0);
			for (int y = 0; y < 16; ++y)
				for (int x = 0; x < 16; ++x)
					AL_BitStreamLite_PutU(&bs, 8,
					                      luma(mx * 16 + x, my * 16 + y));
			for (int plane = 0; plane < 2; ++plane)
				for (int y = 0; y < 8; ++y)
					for (int x = 0; x < 8; ++x)
						AL_BitStreamLite_PutU(
						        &bs, 8,
						        chroma(mx * 8 + x, my * 8 + y, plane));
		}
	// The stop bit and the zero bits after it end the slice payload on a whole byte.
	AL_BitStreamLite_PutBit(&bs, 1);
	AL_BitStreamLite_AlignWithBits(&bs, 0);
	ASSERT_FALSE(bs.isOverflow);
	append_unit(out, 5, 1, rbsp, bs.iBitCount);
}

// The parameter sets come first because the slices refer to them, and the IDR comes before the
// pictures that repeat it. The skipped units are appended as the writer left them, with no tail or
// slice data added. A failed header gives an empty stream, which the caller checks for.
std::vector<uint8_t> stream_of(alcodec_test::HdrChannel &ch)
{
	std::vector<uint8_t> out;
	append_unit(out, 7, 1, ch.sps_rbsp, int(ch.sps_rbsp.size()) * 8);
	append_unit(out, 8, 1, ch.pps_rbsp, int(ch.pps_rbsp.size()) * 8);
	append_idr(out, ch);
	for (int i = 1; i <= kSkipped; ++i) {
		Picture p = picture(i);
		alcodec_test::Stream stream;
		TSliceHdrFrame frame{&p.pic, 26, &p.refs, 1};
		TSliceHdrDest dest = stream.dest();
		int32_t n = GenerateAvcSliceHeader(&ch.chan, &frame, &p.sp, &dest, 1);
		EXPECT_GT(n, 0);
		if (n <= 0)
			return {};
		std::vector<uint8_t> unit = stream.front(n);
		out.insert(out.end(), unit.begin(), unit.end());
	}
	return out;
}

TEST(AvcSkipDecode, SkippedPicturesRepeatTheIdr)
{
	// Entropy mode 0 is CAVLC, which the hand-written macroblocks need.
	auto ch = alcodec_test::avc_hdr_channel(0, 1, 10, kSize, kSize);
	std::vector<uint8_t> bytes = stream_of(*ch);
	ASSERT_FALSE(bytes.empty());
	// Cross builds have no decoder to run; the stream is still built there.
	if (!have_tool(zercam::test::kFfmpeg))
		return;
	char path[] = "/tmp/avc_skip_XXXXXX";
	int fd = mkstemp(path);
	ASSERT_GE(fd, 0);
	ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
	close(fd);
	// Error text shares the pipe with the samples so that a failed run can print it. A run without
	// errors adds no text, and the output then has exactly the size of the pictures.
	std::string command = std::string(zercam::test::kFfmpeg.path) +
	                      " -nostdin -v error -xerror -f h264 -i " + path +
	                      " -f rawvideo -pix_fmt yuv420p - 2>&1";
	std::FILE *pipe = popen(command.c_str(), "r");
	ASSERT_NE(pipe, nullptr);
	std::vector<uint8_t> decoded;
	uint8_t chunk[4096];
	for (size_t got; (got = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0;)
		decoded.insert(decoded.end(), chunk, chunk + got);
	int status = pclose(pipe);
	unlink(path);
	EXPECT_EQ(status, 0) << std::string(decoded.begin(), decoded.end());
	std::vector<uint8_t> frame = expected_frame();
	// Five pictures of 6144 bytes make 30720. This must stop the test on a mismatch, since the
	// comparison below reads that many bytes without looking at the size.
	ASSERT_EQ(decoded.size(), frame.size() * (kSkipped + 1));
	for (int i = 0; i <= kSkipped; ++i)
		EXPECT_TRUE(std::equal(frame.begin(), frame.end(),
		                       decoded.begin() + long(i * frame.size())))
		        << "picture " << i;
}

} // namespace
