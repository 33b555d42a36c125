/*
 * Narrows an interval, held as its low end low_ and width range_, by one part per bin and writes
 * the bits that the narrowing settles. Contexts come from cabac_context and are then adapted by
 * decision, so coder and decoder must see the same bins in the same order. Both renormalise and
 * bypass settle bits and pass them to put_bit, which also resolves carries left open earlier. A
 * slice's code has to finish with a set terminating bin, since the last bits stay in low_ until
 * then.
 */
#include "platform/sim/zvpu/cabac_encoder.h"

#include <algorithm>

namespace plat::sim {

namespace {

// The least probable bin's range by state and the range's quarter.
constexpr uint8_t kRangeLps[64][4] = {
        {128, 176, 208, 240}, {128, 167, 197, 227}, {128, 158, 187, 216}, {123, 150, 178, 205},
        {116, 142, 169, 195}, {111, 135, 160, 185}, {105, 128, 152, 175}, {100, 122, 144, 166},
        {95, 116, 137, 158},  {90, 110, 130, 150},  {85, 104, 123, 142},  {81, 99, 117, 135},
        {77, 94, 111, 128},   {73, 89, 105, 122},   {69, 85, 100, 116},   {66, 80, 95, 110},
        {62, 76, 90, 104},    {59, 72, 86, 99},     {56, 69, 81, 94},     {53, 65, 77, 89},
        {51, 62, 73, 85},     {48, 59, 69, 80},     {46, 56, 66, 76},     {43, 53, 63, 72},
        {41, 50, 59, 69},     {39, 48, 56, 65},     {37, 45, 54, 62},     {35, 43, 51, 59},
        {33, 41, 48, 56},     {32, 39, 46, 53},     {30, 37, 43, 50},     {29, 35, 41, 48},
        {27, 33, 39, 45},     {26, 31, 37, 43},     {24, 30, 35, 41},     {23, 28, 33, 39},
        {22, 27, 32, 37},     {21, 26, 30, 35},     {20, 24, 29, 33},     {19, 23, 27, 31},
        {18, 22, 26, 30},     {17, 21, 25, 28},     {16, 20, 23, 27},     {15, 19, 22, 25},
        {14, 18, 21, 24},     {14, 17, 20, 23},     {13, 16, 19, 22},     {12, 15, 18, 21},
        {12, 14, 17, 20},     {11, 14, 16, 19},     {11, 13, 15, 18},     {10, 12, 15, 17},
        {10, 12, 14, 16},     {9, 11, 13, 15},      {9, 11, 12, 14},      {8, 10, 12, 14},
        {8, 9, 11, 13},       {7, 9, 11, 12},       {7, 9, 10, 12},       {7, 8, 10, 11},
        {6, 8, 9, 11},        {6, 7, 9, 10},        {6, 7, 8, 9},         {2, 2, 2, 2},
};

// The state after a least probable bin.
constexpr uint8_t kNextLps[64] = {0,  0,  1,  2,  2,  4,  4,  5,  6,  7,  8,  9,  9,  11, 11, 12,
                                  13, 13, 15, 15, 16, 16, 18, 18, 19, 19, 21, 21, 22, 22, 23, 24,
                                  24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30, 31, 32, 32, 33,
                                  33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63};

// The most probable bin's state stops short of the terminating bin's.
constexpr uint8_t kLastAdaptedState = 62;

} // namespace

CabacContext cabac_context(int m, int n, int qp)
{
	// With m 20, n -15 and qp 26 this is (520 >> 4) - 15 = 17, which gives state 46 with most
	// probable bin 0. The clamp to 1-126 keeps the state within 0-62, clear of the terminating
	// state 63.
	int state = std::clamp(((m * std::clamp(qp, 0, 51)) >> 4) + n, 1, 126);
	if (state <= 63)
		return {uint8_t(63 - state), 0};
	return {uint8_t(state - 64), 1};
}

void CabacEncoder::decision(CabacContext &context, bool bin)
{
	// Between bins range_ is 256 to 510, so bits 6 and 7 pick its quarter: 256 gives column 0 and
	// 510 column 3.
	uint32_t lps = kRangeLps[context.state][(range_ >> 6) & 3];
	range_ -= lps;
	if (uint8_t(bin) != context.mps) {
		// The least probable bin owns the upper part of the interval, so low_ moves past the most
		// probable part.
		low_ += range_;
		range_ = lps;
		// At state 0 the two bins are about equally likely, so another miss swaps which one counts
		// as most probable.
		if (context.state == 0)
			context.mps = uint8_t(1 - context.mps);
		context.state = kNextLps[context.state];
	} else if (context.state < kLastAdaptedState) {
		context.state++;
	}
	renormalise();
}

void CabacEncoder::bypass(bool bin)
{
	// Doubling low_ stands in for halving range_, so range_ needs no renormalisation; the
	// thresholds are therefore twice those in renormalise.
	low_ <<= 1;
	if (bin)
		low_ += range_;
	if (low_ >= 1024) {
		put_bit(1);
		low_ -= 1024;
	} else if (low_ < 512) {
		put_bit(0);
	} else {
		low_ -= 512;
		outstanding_++;
	}
}

void CabacEncoder::bypass_bits(uint32_t value, int count)
{
	for (int bit = count - 1; bit >= 0; bit--)
		bypass((value >> bit) & 1);
}

void CabacEncoder::terminate(bool bin)
{
	range_ -= 2;
	if (!bin) {
		renormalise();
		return;
	}
	// The set bin takes the top two units of the interval. Renormalising from 2 to 256 shifts
	// seven times, after which bits 9 and 8 of low_ are still to be written.
	low_ += range_;
	range_ = 2;
	renormalise();
	put_bit((low_ >> 9) & 1);
	bits_.put_bits((low_ >> 8) & 1, 1);
}

void CabacEncoder::end_substream()
{
	terminate(true);
	bits_.align();
	low_ = 0;
	range_ = kInitialRange;
	outstanding_ = 0;
	first_bit_ = true;
}

void CabacEncoder::renormalise()
{
	while (range_ < 256) {
		if (low_ < 256) {
			put_bit(0);
		} else if (low_ >= 512) {
			low_ -= 512;
			put_bit(1);
		} else {
			// The interval straddles the midpoint, so the bit depends on a later carry; it is
			// counted and put_bit writes it as the opposite of the next settled bit.
			low_ -= 256;
			outstanding_++;
		}
		range_ <<= 1;
		low_ <<= 1;
	}
}

void CabacEncoder::put_bit(uint32_t bit)
{
	// The first settled bit is always 0, because low_ + range_ starts at 510, below 512. It
	// carries no information and is dropped.
	if (first_bit_)
		first_bit_ = false;
	else
		bits_.put_bits(bit, 1);
	for (; outstanding_ > 0; outstanding_--)
		bits_.put_bits(1 - bit, 1);
}

} // namespace plat::sim
