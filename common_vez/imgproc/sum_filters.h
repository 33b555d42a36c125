// The running-sum row and column filters of the box filter. Each output costs a constant number of
// additions whatever the window: the row filter slides its window by adding the entering pixel and
// subtracting the leaving one, and the column filter keeps one running sum per element of a row.
// The supported type pairs are the explicit instantiations in sum_filters.cpp.
#pragma once

#include <vector>

#include "vez/filter_engine.hpp"

namespace vez {

// ST is the sum type: int or double.
template <typename T, typename ST>
struct RowSum : public BaseRowFilter {
	RowSum(int ksize_, int anchor_)
	{
		ksize = ksize_;
		anchor = anchor_;
	}
	void operator()(const uchar *src, uchar *dst, int width, int cn) override;
};

template <typename ST, typename T>
struct ColumnSum : public BaseColumnFilter {
	ColumnSum(int ksize_, int anchor_, double scale_) : scale(scale_), sumCount(0)
	{
		ksize = ksize_;
		anchor = anchor_;
	}
	void operator()(const uchar **src, uchar *dst, int dststep, int count, int width) override;
	void reset() override { sumCount = 0; }

	double scale;
	int sumCount;
	std::vector<ST> sum;
	// The 8-bit element of each scaled integer sum below its size, for tableScale: the
	// conversion costs a load instead of a multiply and a rounding per pixel.
	std::vector<uchar> table;
	double tableScale = 0;
};

extern template struct RowSum<uchar, int>;
extern template struct RowSum<uchar, double>;
extern template struct RowSum<ushort, int>;
extern template struct RowSum<ushort, double>;
extern template struct RowSum<short, int>;
extern template struct RowSum<short, double>;
extern template struct RowSum<int, int>;
extern template struct RowSum<float, double>;
extern template struct RowSum<double, double>;

extern template struct ColumnSum<int, uchar>;
extern template struct ColumnSum<double, uchar>;
extern template struct ColumnSum<int, ushort>;
extern template struct ColumnSum<double, ushort>;
extern template struct ColumnSum<int, short>;
extern template struct ColumnSum<double, short>;
extern template struct ColumnSum<int, int>;
extern template struct ColumnSum<int, float>;
extern template struct ColumnSum<double, float>;
extern template struct ColumnSum<int, double>;
extern template struct ColumnSum<double, double>;

} // namespace vez
