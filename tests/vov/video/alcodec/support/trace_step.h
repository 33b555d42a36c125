// A traced step's memory: a single-core HEVC step over a 60x12 NV12 source with two slices, and
// a fresh trace folder under a private root.
#pragma once

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/vov/video/alcodec/lib_common/allocator_default.h"
#include "src/vov/video/alcodec/lib_common/pixmap_buffer.h"
#include "src/vov/video/alcodec/lib_trace/enc_traces.h"
#include "tests/support/temp_root.h"

namespace alcodec_test {

constexpr TFourCC kTraceNv12 = 0x3231564E;
constexpr uint32_t kTraceLastSlice = 1u << 31;

// The shifted term keeps 256-byte blocks apart: with seed 3, byte 0 is 3 and byte 256 is 4, where
// i * 7 alone would repeat.
inline std::vector<uint8_t> pattern(size_t size, uint8_t seed)
{
	std::vector<uint8_t> v(size);
	for (size_t i = 0; i < size; i++)
		v[i] = uint8_t(seed + i * 7 + (i >> 8));
	return v;
}

// The command addresses and the trace buffers point straight into the member vectors, so a test
// may change their contents but must not resize them after SetUp.
class TraceStep : public testing::Test {
protected:
	void SetUp() override
	{
		folder = root.path() + "/traces";
		ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
		// The status traces keep a copy in the fixed-path root's /tmp.
		root.write_file("/tmp/.keep", "");
		// Two slices of 128 words, each word telling its slice and place: word 130 holds 0x1002.
		cmd.assign(2 * 128, 0);
		for (size_t i = 0; i < cmd.size(); i++)
			cmd[i] = uint32_t(0x1000 * (i / 128) + i % 128);
		// Only the second slice carries the last-slice bit.
		cmd[128] |= kTraceLastSlice;
		cmd[0] &= ~kTraceLastSlice;
		// Each of these words in the first slice gets its own value with the top bit set, such as
		// 0x80002000 for word 32, so a trace shows which word it was taken from.
		for (int w = 32; w <= 57; w++)
			cmd[w] = 0x80000000u + 0x100u * uint32_t(w);
		cmd[100] = 0x90000100;
		cmd[101] = 0x90000200;
		cmd[111] = 0x90000300;
		addrs = {};
		addrs.pVirtualAddr[0] = reinterpret_cast<uint8_t *>(cmd.data());
		addrs.uPhysicalAddr[0] = 0x40000000;

		src = AL_PixMapBuffer_Create(AL_GetDefaultAllocator(), nullptr, {60, 12},
		                             kTraceNv12);
		ASSERT_NE(src, nullptr);
		// The 60x12 picture is stored with a pitch of 64 and 16 luma rows: 1024 bytes of luma,
		// then 512 of chroma at 1024, which makes the 64 * 24 bytes allocated.
		const TPlaneDescription planes[] = {{AL_PLANE_Y, 0, 64, 64 * 16},
		                                    {AL_PLANE_UV, 64 * 16, 64, 64 * 8}};
		ASSERT_EQ(AL_PixMapBuffer_Allocate_And_AddPlanes(src, 64 * 24, 0, nullptr, planes,
		                                                 2, "src"),
		          1);
		auto fill = pattern(64 * 24, 3);
		// One copy fills both planes, as chroma follows luma without a gap.
		std::memcpy(AL_PixMapBuffer_GetPlaneAddress(src, AL_PLANE_Y), fill.data(),
		            fill.size());

		// Every buffer has a different seed, so a trace taken from the wrong one doesn't match.
		scl = pattern(25600, 9);
		refY = pattern(64 * 16, 11);
		refC = pattern(64 * 8, 13);
		mvcol = pattern(512, 17);
		rec = pattern(64 * 16, 19);
		recC = pattern(64 * 8, 23);
		mv = pattern(300, 29);
		stream = pattern(64, 31);
		parts[0] = {0, 10};
		parts[1] = {20, 6};

		bufs = {};
		bufs.pSrc = src;
		bufs.tQp = {nullptr, 100};
		bufs.tScl = {scl.data(), scl.size()};
		bufs.uSclFlags = 0x02;
		bufs.tRefA.tY = {refY.data(), refY.size()};
		bufs.tRefA.tC = {refC.data(), refC.size()};
		bufs.tMvCol = {mvcol.data(), mvcol.size()};
		bufs.tRec.tY = {rec.data(), rec.size()};
		bufs.tRec.tC = {recC.data(), recC.size()};
		bufs.tStream = {stream.data(), stream.size()};
		bufs.pStreamParts = parts;
		bufs.iNumStreamParts = 2;
		bufs.tMv = {mv.data(), mv.size()};
		bufs.bUseAllCores = 1;
		bufs.bTraceChroma = 1;
	}
	void TearDown() override
	{
		// TearDown also runs when an ASSERT stopped SetUp early, and src is then still null if the
		// source was not created.
		if (src)
			AL_Buffer_Destroy(src);
	}
	std::string file(const char *name) const { return folder + "/" + name; }
	void inputs(int frame = 5)
	{
		AL_EncTrace_TraceInputsFifo(folder.c_str(), "", frame, 0, 0, 1, 0, &addrs, &bufs);
	}

	zercam::test::TempRoot root;
	std::string folder;
	std::vector<uint32_t> cmd;
	TCmdListAddrs addrs;
	TBuffer *src = nullptr;
	std::vector<uint8_t> scl, refY, refC, mvcol, rec, recC, mv, stream;
	TTraceStreamPart parts[2];
	TEncTraceBuffers bufs;
};

} // namespace alcodec_test
