/*
 * Turns the hardware's scaling-list bytes back into text lines in raster order. One reader walks
 * the table with a cursor, and a position function per list kind says which raster place each
 * successive byte belongs to. The calls must follow the table's own order, since each list starts
 * where the previous one ended.
 */
#include "tests/vov/video/alcodec/lib_encode/hw_scaling_table_reader.h"

#include <array>
#include <functional>
#include <sstream>

namespace alcodec::test {

namespace {

using Position = std::function<int(int)>;

// Pairs of rows (AVC) or columns (HEVC) of an 8x8 list, each pair as its halves: the first
// line's first four positions, the second line's, then both lines' last four.
int line_pair(int k, bool bColumns)
{
	int pair = k / 16, half = k / 8 % 2, line = 2 * pair + k / 4 % 2, i = 4 * half + k % 4;
	return bColumns ? i * 8 + line : line * 8 + i;
}

class Reader {
public:
	explicit Reader(const uint8_t *pTable) : pCursor(pTable) {}

	void list(int iSize, int iMatrix, int iCount, const Position &position)
	{
		std::array<int, 64> raster{};
		for (int k = 0; k < iCount; k++)
			raster[size_t(position(k))] = *pCursor++;
		out << "list " << iSize << ' ' << iMatrix;
		for (int i = 0; i < iCount; i++)
			out << ' ' << raster[size_t(i)];
		out << '\n';
	}
	// Reads relative to the cursor without moving it, so the caller must skip the DC words itself.
	void dc(int iSize, int iMatrix, int iByte)
	{
		out << "dc " << iSize << ' ' << iMatrix << ' ' << int(pCursor[iByte]) << '\n';
	}
	void skip_words(int iWords) { pCursor += 4 * iWords; }

	std::ostringstream out;

private:
	const uint8_t *pCursor;
};

} // namespace

std::string read_hw_scaling_lists(const uint8_t *pTable, bool bHevc)
{
	Reader r(pTable);
	if (!bHevc) {
		auto rows = [](int k) { return line_pair(k, false); };
		r.list(1, 0, 64, rows);
		r.list(1, 3, 64, rows);
		for (int m = 0; m < 6; m++)
			r.list(0, m, 16, [](int k) { return k; });
		return r.out.str();
	}
	auto large = [](int k) { return k % 8 * 8 + k / 8; };
	r.list(3, 0, 64, large);
	r.list(3, 3, 64, large);
	for (int m = 0; m < 6; m++)
		r.list(2, m, 64, large);
	for (int m = 0; m < 6; m++)
		r.list(1, m, 64, [](int k) { return line_pair(k, true); });
	for (int m = 0; m < 6; m++)
		r.list(0, m, 16, [](int k) { return k % 4 * 4 + k / 4; });
	// Three DC bytes are used in each word: matrix 4 is read from byte 5, and byte 3 is passed
	// over.
	for (int m = 0; m < 6; m++)
		r.dc(2, m, m / 3 * 4 + m % 3);
	r.skip_words(8);
	r.dc(3, 0, 0);
	r.dc(3, 3, 1);
	return r.out.str();
}

} // namespace alcodec::test
