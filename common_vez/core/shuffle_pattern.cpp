#include "vez/shuffle_pattern.hpp"

#include <cstdio>

namespace vez {

namespace {

// Type 0: byte 0 of each 32-bit word of the pair, then byte 1.
uint8_t wordBytes(int i)
{
	return 4 * (i % 8) + i / 8;
}

// Type 1: bytes 0 and 2 of each 64-bit word, then bytes 1 and 3.
uint8_t doubleWordBytes(int i)
{
	return 8 * ((i % 8) / 2) + 2 * (i % 2) + i / 8;
}

// Type 3: one source with bytes 1 and 2 of every 4-byte group exchanged.
uint8_t middleBytesExchanged(int i, int base)
{
	static const uint8_t kGroup[4] = {0, 2, 1, 3};
	return base + (i & ~3) + kGroup[i & 3];
}

// Types 4..7 with s = type - 3: LOW takes the last s even indices then the odd ones; HIGH the even
// indices from 2s on, then the first s odd ones.
uint8_t evenOddRotation(int i, int s, bool high)
{
	if (high)
		return i < 16 - s ? 2 * s + 2 * i : 2 * (i - (16 - s)) + 1;
	return i < s ? 32 - 2 * s + 2 * i : 2 * (i - s) + 1;
}

} // namespace

void buildShufflePattern(uint8_t *pattern, uint8_t operatorType, uint8_t save_type)
{
	if (operatorType >= 2 && save_type != LOW && save_type != HIGH) {
		std::puts("undefined operator:save_type is neither LOW nor HIGH");
		return;
	}
	if (operatorType > 7) {
		std::puts(save_type == LOW ? "undefined operator type" : "undefined operator");
		return;
	}
	const bool high = save_type == HIGH;
	for (int i = 0; i < 16; i++) {
		switch (operatorType) {
		case 0:
			pattern[i] = wordBytes(i);
			break;
		case 1:
			pattern[i] = doubleWordBytes(i);
			break;
		case 2:
			pattern[i] = (high ? 0 : 16) + i;
			break;
		case 3:
			pattern[i] = middleBytesExchanged(i, high ? 0 : 16);
			break;
		default:
			pattern[i] = evenOddRotation(i, operatorType - 3, high);
			break;
		}
	}
}

} // namespace vez
