// Slice headers of random in-range pictures, references and channel bits, written into a room
// that may be too small: no undefined behaviour, nothing written below the room or past the
// buffer, and a result that is -1 or the bytes in front of the offset.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "src/vov/video/alcodec/lib_scheduler_enc/slice_hdr_writer.h"

namespace {

// Turns the input into bounded numbers, four bytes at a time. The read position only moves
// forward, so adding, removing or moving a call changes which bytes feed every later field.
class Input {
public:
	Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}
	uint32_t take(uint32_t mod)
	{
		uint32_t v = 0;
		// Bytes past the end read as 0, so an input of any length, even none, fills all fields.
		// Bytes 00 00 01 02 give 258, and take(16) then returns 2.
		for (int i = 0; i < 4; ++i)
			v = v << 8 | (pos_ < size_ ? data_[pos_++] : 0);
		// A mod of 0 returns all 32 bits and avoids dividing by zero.
		return mod ? v % mod : v;
	}
	// Both ends are included: range(-6, 6) takes the remainder by 13, so 258 leaves 11 and returns
	// 5. lo must not exceed hi.
	int32_t range(int32_t lo, int32_t hi) { return lo + int32_t(take(uint32_t(hi - lo + 1))); }

private:
	const uint8_t *data_;
	size_t size_;
	size_t pos_ = 0;
};

constexpr uint8_t kGuard = 0xA5;
constexpr int32_t kBuffer = 1024;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	Input in(data, size);
	int codec = int(in.take(2));
	TSliceHdrChan chan;
	std::memset(&chan, 0, sizeof(chan));
	chan.iLayerID = in.range(0, 1);
	chan.uSpsParam = in.take(1u << 21);
	chan.uPpsParam = in.take(1u << 14);
	chan.eEncTools = in.take(16);
	chan.eEntropyMode = uint8_t(in.take(2));
	chan.uParamSetId = uint8_t(in.take(64));
	chan.iBetaOffset = int8_t(in.range(-6, 6));
	chan.iTcOffset = int8_t(in.range(-6, 6));
	chan.uNumCore = uint8_t(in.range(1, AL_SLICE_MAX_CORES));
	chan.uGopMode = in.take(8);
	uint32_t tile_sizes[24];
	for (uint32_t &s : tile_sizes)
		s = in.take(70000);
	chan.pSkipTileSizes = tile_sizes;
	chan.iNumSkipTiles = in.range(0, 24);

	TPictureInfoExt pic;
	std::memset(&pic, 0, sizeof(pic));
	pic.tInfo.uFlags = in.take(4);
	const int32_t types[] = {0, 1, 2, 7};
	pic.tInfo.eType = types[in.take(4)];
	pic.tInfo.iPOC = in.range(-1000, 100000);
	pic.tInfo.iFrameNum = in.range(0, 100000);
	pic.tInfo.iLongTerm = in.range(0, 1);
	pic.uTempId = uint8_t(in.take(7));
	pic.uSpsRpsIdx = uint8_t(in.take(256));
	pic.uIdrPicId = in.take(65536);
	TPictureRefs refs;
	std::memset(&refs, 0, sizeof(refs));
	for (TRefPicEntry &e : refs.RefPic) {
		e.eRefMode = in.range(0, 2);
		e.iPOC = in.range(-1000, 100000);
	}
	refs.iMMCORemoveFrameNum = in.range(-1, 100000);
	refs.bRemoveLongTerm = uint8_t(in.take(2));
	refs.bRefPicListModifL0 = uint8_t(in.take(2));
	refs.bRefPicListModifL1 = uint8_t(in.take(2));
	for (int i = 0; i < AL_DPB_NUM_REORDER_CMD; ++i) {
		// Braces evaluate left to right, so the small number is read before the 16-bit one; the
		// cast keeps the low half of the 32 bits.
		refs.tL0Cmd[i] = {uint16_t(in.take(4)), uint16_t(in.take(0))};
		refs.tL1Cmd[i] = {uint16_t(in.take(4)), uint16_t(in.take(0))};
	}
	TSliceHdrFrame frame{&pic, uint16_t(in.take(0)), &refs, uint8_t(in.take(17))};

	TSliceParam sp;
	std::memset(&sp, 0, sizeof(sp));
	sp.LcuWidth = uint16_t(in.range(1, 1023));
	sp.LcuHeight = uint16_t(in.range(1, 1023));
	uint32_t lcus = uint32_t(sp.LcuWidth) * sp.LcuHeight;
	sp.SliceFirstLcu = in.take(lcus);
	// Keeps the last LCU inside the picture: with 10 LCUs and a first of 7, take(3) adds 0 to 2,
	// so the last is at most 9. The argument is at least 1, so it never becomes the raw case.
	sp.SliceLastLcu = sp.SliceFirstLcu + in.take(lcus - sp.SliceFirstLcu);
	sp.SliceType = in.take(3);
	sp.NumRefIdxL0Minus1 = uint8_t(in.take(16));
	sp.NumRefIdxL1Minus1 = uint8_t(in.take(16));
	sp.CabacInitIdc = uint8_t(in.take(codec == 0 ? 3 : 2));
	sp.SliceQp = uint8_t(in.take(52));
	sp.DisableLoopFilter = uint8_t(in.take(2));
	sp.TcOffset = int8_t(in.range(-6, 6));
	sp.BetaOffset = int8_t(in.range(-6, 6));
	sp.MaxNumMergeCand = uint8_t(in.take(8));
	sp.TmvpEnable = uint8_t(in.take(2));
	sp.ColFromL0 = uint8_t(in.take(2));
	sp.Ref.ColRefIdx = uint8_t(in.take(16));
	sp.CbSliceQpOffset = int8_t(in.range(-12, 12));
	sp.CrSliceQpOffset = int8_t(in.range(-12, 12));
	sp.LfAcrossSlices = uint8_t(in.take(2));
	sp.NumCore = chan.uNumCore;
	sp.SliceSize = uint16_t(in.take(2) * 1500);
	sp.FrameFlag4 = uint8_t(in.take(2));
	// 1024 entries for each core, enough for the largest LcuHeight of 1023.
	std::vector<uint32_t> rows(AL_SLICE_MAX_CORES * 1024);
	for (uint32_t &r : rows)
		r = in.take(0);
	TSliceParts parts{};
	for (int c = 0; c < AL_SLICE_MAX_CORES; ++c) {
		parts.pCoreRows[c] = rows.data() + c * 1024;
		parts.uCoreBytes[c] = in.take(1u << 20);
	}

	std::vector<uint8_t> stream(kBuffer, kGuard);
	// The offset is at most 960, so the end given to the writer, offset + 64, stays within the
	// 1024 bytes.
	int32_t offset = in.range(0, kBuffer - 64);
	int32_t min_offset = in.range(0, offset);
	TSliceHdrDest dest{stream.data(), offset, min_offset, offset + 64};
	int32_t n = codec == 0
	                    ? GenerateAvcSliceHeader(&chan, &frame, &sp, &dest, uint8_t(in.take(2)))
	                    : GenerateHevcSliceHeader(&chan, &frame, &sp, &parts, &dest);
	// With offset 100 and min_offset 40 the room is 60 bytes, so only results from -1 to 60 are
	// accepted.
	if (n < -1 || n > offset - min_offset)
		std::abort();
	for (int32_t i = 0; i < min_offset; ++i)
		if (stream[size_t(i)] != kGuard)
			std::abort();
	// The four bytes from the offset on are not compared; from offset + 4 to the end the guard
	// must be intact.
	for (int32_t i = offset + 4; i < kBuffer; ++i)
		if (stream[size_t(i)] != kGuard)
			std::abort();
	return 0;
}
