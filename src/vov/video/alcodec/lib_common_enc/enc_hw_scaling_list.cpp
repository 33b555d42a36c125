/*
 * Lays out the scaling-list table as one sequential stream of 32-bit words. The build functions
 * check that the EP1 buffer has room, derive the quantisation matrices, have the AVC or HEVC
 * writer fill the table, and raise the presence flag last. The writers pass one cursor through the
 * word helpers, so the order of the calls is the layout itself. Position tables computed at
 * compile time say which coefficient comes next. A closing assertion compares the bytes written
 * with the expected word count.
 */
#include "src/vov/video/alcodec/lib_common_enc/enc_hw_scaling_list.h"

#include <array>
#include <cstddef>

#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"

namespace {

using Order64 = std::array<uint8_t, 64>;
using Order16 = std::array<uint8_t, 16>;

// Pairs of lines, each pair as its halves: the first line's first four positions, the second
// line's, then both lines' last four. AVC pairs rows; HEVC pairs columns (the transpose).
constexpr Order64 line_pair_order(bool bColumns)
{
	// By rows the sequence starts 0-3, 8-11, 4-7, 12-15, then goes on with rows 2 and 3. By
	// columns it starts 0, 8, 16, 24, then 1, 9, 17, 25.
	Order64 order{};
	size_t k = 0;
	for (int pair = 0; pair < 4; pair++)
		for (int half = 0; half < 2; half++)
			for (int line = 2 * pair; line < 2 * pair + 2; line++)
				for (int i = 4 * half; i < 4 * half + 4; i++)
					order[k++] =
					        uint8_t(bColumns ? i * 8 + line : line * 8 + i);
	return order;
}

template <size_t N, int Side>
constexpr std::array<uint8_t, N> column_major_order()
{
	// Walks down each column of a row-major matrix: with Side 8, k = 1 gives position 8 and k = 8
	// gives position 1.
	std::array<uint8_t, N> order{};
	for (int k = 0; k < int(N); k++)
		order[size_t(k)] = uint8_t((k % Side) * Side + k / Side);
	return order;
}

constexpr Order16 raster_order_4x4()
{
	Order16 order{};
	for (size_t k = 0; k < order.size(); k++)
		order[k] = uint8_t(k);
	return order;
}

constexpr Order64 kAvcOrder8x8 = line_pair_order(false);
constexpr Order16 kAvcOrder4x4 = raster_order_4x4();
constexpr Order64 kHevcOrder8x8 = line_pair_order(true);
constexpr Order64 kHevcOrderLarge = column_major_order<64, 8>();
constexpr Order16 kHevcOrder4x4 = column_major_order<16, 4>();

constexpr int kIntraY = 0;
constexpr int kInterY = 3;

// Storing byte by byte keeps the table little-endian whatever the host's byte order and needs no
// alignment. The caller's cursor moves on by 4, which is how successive writes follow each other.
void put_word(uint8_t **ppCursor, uint32_t uWord)
{
	for (int i = 0; i < 4; i++)
		(*ppCursor)[i] = uint8_t(uWord >> (8 * i));
	*ppCursor += 4;
}

void put_zero_words(uint8_t **ppCursor, int iCount)
{
	for (int i = 0; i < iCount; i++)
		put_word(ppCursor, 0);
}

void write_lists_of_size(const TScalingLists *pLists, int size, const uint8_t *pOrder, int iCount,
                         uint8_t **ppCursor)
{
	for (int matrix = 0; matrix < 6; matrix++)
		WriteListWords(pLists->Lists[size][matrix], pOrder, iCount, ppCursor);
}

// The QP remainder is the outer loop: all six matrices for remainder 0 come first, then all six
// for remainder 1. Swapping the loops would keep the size, so the final assertion would not
// notice.
void write_values_of_size(const TQuantMatrices *pQuant, int size, const uint8_t *pOrder,
                          int iGroups, uint8_t **ppCursor)
{
	for (int m = 0; m < 6; m++)
		for (int matrix = 0; matrix < 6; matrix++)
			WriteQuantWords(ppCursor, pQuant->Values[size][matrix][m], iGroups, pOrder);
}

// The table starts 256 bytes into the buffer, so AVC needs 256 + 4 * 1400 = 5856 bytes and HEVC
// 256 + 4 * 6312 = 25504.
void check_room(const TBufferEP *pEP, int iWords)
{
	AL_Assert(pEP->tMD.uSize >= uint32_t(AL_EP1_SCALING_LIST_OFFSET + 4 * iWords));
}

uint8_t *table_start(TBufferEP *pEP)
{
	return reinterpret_cast<uint8_t *>(pEP->tMD.pVirtualAddr) + AL_EP1_SCALING_LIST_OFFSET;
}

} // namespace

extern "C" {

void WriteListWords(const uint8_t *pList, const uint8_t *pOrder, int iCount, uint8_t **ppCursor)
{
	// The count must be a multiple of 4, because each pass reads four entries of the order. With
	// the AVC 8x8 order the second word packs list positions 8 to 11.
	for (int k = 0; k < iCount; k += 4)
		put_word(ppCursor, uint32_t(pList[pOrder[k]]) |
		                           uint32_t(pList[pOrder[k + 1]]) << 8 |
		                           uint32_t(pList[pOrder[k + 2]]) << 16 |
		                           uint32_t(pList[pOrder[k + 3]]) << 24);
}

void WriteQuantWords(uint8_t **ppCursor, const uint32_t *pValues, int iGroups,
                     const uint8_t *pOrder)
{
	for (int k = 0; k < 4 * iGroups; k++)
		put_word(ppCursor, pValues[pOrder[k]]);
}

void AL_AVC_WriteEncHwScalingList(const TScalingLists *pLists, const TQuantMatrices *pQuant,
                                  uint8_t *pBuf)
{
	AL_Assert((1 & (size_t)pBuf) == 0);
	uint8_t *pCursor = pBuf;
	// The lists take 2 * 16 words for 8x8 and 6 * 4 for 4x4, 56 in all. Only matrices 0 and 3 of
	// the 8x8 size are written.
	WriteListWords(pLists->Lists[1][kIntraY], kAvcOrder8x8.data(), 64, &pCursor);
	WriteListWords(pLists->Lists[1][kInterY], kAvcOrder8x8.data(), 64, &pCursor);
	write_lists_of_size(pLists, 0, kAvcOrder4x4.data(), 16, &pCursor);
	// Intra and inter alternate within each QP remainder: 6 * 2 * 64 = 768 words. The 4x4 values
	// add 6 * 6 * 16 = 576, which brings the table to 1400.
	for (int m = 0; m < 6; m++) {
		WriteQuantWords(&pCursor, pQuant->Values[1][kIntraY][m], 16, kAvcOrder8x8.data());
		WriteQuantWords(&pCursor, pQuant->Values[1][kInterY][m], 16, kAvcOrder8x8.data());
	}
	write_values_of_size(pQuant, 0, kAvcOrder4x4.data(), 4, &pCursor);
	AL_Assert(pCursor - pBuf == 4 * AL_AVC_HW_SCALING_LIST_WORDS);
}

void AL_HEVC_WriteEncHwScalingList(const TScalingLists *pLists, const uint8_t pDcCoeff[8],
                                   const TQuantMatrices *pQuant, uint8_t *pBuf)
{
	uint8_t *pCursor = pBuf;
	// Sizes run from the largest index down to 0, and size 3 has only matrices 0 and 3. The lists
	// fill 32 + 96 + 96 + 24 = 248 words.
	WriteListWords(pLists->Lists[3][kIntraY], kHevcOrderLarge.data(), 64, &pCursor);
	WriteListWords(pLists->Lists[3][kInterY], kHevcOrderLarge.data(), 64, &pCursor);
	write_lists_of_size(pLists, 2, kHevcOrderLarge.data(), 64, &pCursor);
	write_lists_of_size(pLists, 1, kHevcOrder8x8.data(), 64, &pCursor);
	write_lists_of_size(pLists, 0, kHevcOrder4x4.data(), 16, &pCursor);

	// The DC block is padded with zeros to 16 words (2 + 6 + 1 + 7), so the quantisation values
	// start at word 264.
	put_word(&pCursor, pDcCoeff[0] | pDcCoeff[1] << 8 | pDcCoeff[2] << 16);
	put_word(&pCursor, pDcCoeff[3] | pDcCoeff[4] << 8 | pDcCoeff[5] << 16);
	put_zero_words(&pCursor, 6);
	put_word(&pCursor, pDcCoeff[6] | pDcCoeff[7] << 8);
	put_zero_words(&pCursor, 7);

	for (int m = 0; m < 6; m++) {
		WriteQuantWords(&pCursor, pQuant->Values[3][kIntraY][m], 16,
		                kHevcOrderLarge.data());
		WriteQuantWords(&pCursor, pQuant->Values[3][kInterY][m], 16,
		                kHevcOrderLarge.data());
	}
	// Each remainder takes six words here, two DC values and four zeros. The size 2 DC values
	// below take ten, six values and four zeros. Dropping the padding would shift everything after
	// it.
	for (int m = 0; m < 6; m++) {
		put_word(&pCursor, pQuant->DcValues[1][kIntraY][m]);
		put_word(&pCursor, pQuant->DcValues[1][kInterY][m]);
		put_zero_words(&pCursor, 4);
	}
	write_values_of_size(pQuant, 2, kHevcOrderLarge.data(), 16, &pCursor);
	for (int m = 0; m < 6; m++) {
		for (int matrix = 0; matrix < 6; matrix++)
			put_word(&pCursor, pQuant->DcValues[0][matrix][m]);
		put_zero_words(&pCursor, 4);
	}
	write_values_of_size(pQuant, 1, kHevcOrder8x8.data(), 16, &pCursor);
	write_values_of_size(pQuant, 0, kHevcOrder4x4.data(), 4, &pCursor);
	AL_Assert(pCursor - pBuf == 4 * AL_HEVC_HW_SCALING_LIST_WORDS);
}

void AVC_BuildHwScalingList(const TScalingLists *pLists, TBufferEP *pEP)
{
	check_room(pEP, AL_AVC_HW_SCALING_LIST_WORDS);
	// The hardware quantises with the lists a decoder derives, so both go into the table.
	TScalingLists derived;
	TQuantMatrices quant;
	// The writer gets the derived lists and not the caller's, so that the lists and the values in
	// the table agree.
	AL_AVC_GetQuantMatrices(pLists, &derived, &quant);
	AL_AVC_WriteEncHwScalingList(&derived, &quant, table_start(pEP));
	pEP->uFlags |= AL_EP1_TABLES_PRESENT;
}

void HEVC_BuildHwScalingList(const TScalingLists *pLists, const uint8_t pDcCoeff[8], TBufferEP *pEP)
{
	check_room(pEP, AL_HEVC_HW_SCALING_LIST_WORDS);
	TQuantMatrices quant;
	AL_HEVC_GetQuantMatrices(pLists, pDcCoeff, &quant);
	AL_HEVC_WriteEncHwScalingList(pLists, pDcCoeff, &quant, table_start(pEP));
	// Raised only after the whole table is in place; the OR keeps the buffer's other flags.
	pEP->uFlags |= AL_EP1_TABLES_PRESENT;
}
}
