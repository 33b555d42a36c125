// The transforms, the sort and the correlation the watermark is measured with.
#include "src/vov/video/alcodec/lib_common_enc/watermark.h"

#include <array>
#include <cmath>
#include <utility>

namespace {

constexpr int kBlockSide = 8;
constexpr int kBlockArea = kBlockSide * kBlockSide;

using Block = std::array<float, kBlockArea>;

// Row k, column n of the orthonormal 8-point DCT-II: c(k) cos((2n + 1) k pi / 16).
const Block &dct_matrix()
{
	static const Block matrix = [] {
		Block m{};
		for (int k = 0; k < kBlockSide; k++) {
			double scale =
			        k == 0 ? std::sqrt(1.0 / kBlockSide) : std::sqrt(2.0 / kBlockSide);
			for (int n = 0; n < kBlockSide; n++)
				m[k * kBlockSide + n] =
				        float(scale *
				              std::cos((2 * n + 1) * k * M_PI / (2 * kBlockSide)));
		}
		return m;
	}();
	return matrix;
}

// out = A x B, where A and B are read through index functions (a transpose is a swapped index).
template <class IndexA, class IndexB>
void multiply(const float *a, IndexA ia, const float *b, IndexB ib, float *out)
{
	for (int r = 0; r < kBlockSide; r++)
		for (int c = 0; c < kBlockSide; c++) {
			float sum = 0.0f;
			for (int i = 0; i < kBlockSide; i++)
				sum += a[ia(r, i)] * b[ib(i, c)];
			out[r * kBlockSide + c] = sum;
		}
}

constexpr auto kPlain = [](int r, int c) { return r * kBlockSide + c; };
constexpr auto kTransposed = [](int r, int c) { return c * kBlockSide + r; };

} // namespace

extern "C" void DctForward(float *pBlock)
{
	const float *m = dct_matrix().data();
	Block rows{};
	multiply(m, kPlain, pBlock, kPlain, rows.data());
	multiply(rows.data(), kPlain, m, kTransposed, pBlock);
}

extern "C" void DctInverse(float *pBlock)
{
	const float *m = dct_matrix().data();
	Block rows{};
	multiply(m, kTransposed, pBlock, kPlain, rows.data());
	multiply(rows.data(), kPlain, m, kPlain, pBlock);
}

extern "C" void SortDescending(float *pValues, int iFirst, int iLast)
{
	// Recursion goes to the smaller side only, so its depth stays logarithmic whatever the
	// order.
	while (iFirst < iLast) {
		float pivot = pValues[iFirst];
		int store = iFirst;
		for (int i = iFirst + 1; i <= iLast; i++)
			if (pValues[i] > pivot)
				std::swap(pValues[++store], pValues[i]);
		std::swap(pValues[iFirst], pValues[store]);
		if (store - iFirst < iLast - store) {
			SortDescending(pValues, iFirst, store - 1);
			iFirst = store + 1;
		} else {
			SortDescending(pValues, store + 1, iLast);
			iLast = store - 1;
		}
	}
}

extern "C" float PatternSimilarity(const float *pPattern, const float *pValues, int iCount)
{
	if (iCount <= 0)
		return 0.0f;
	float mean = 0.0f;
	for (int i = 0; i < iCount; i++)
		mean += pPattern[i];
	mean /= float(iCount);
	float cross = 0.0f;
	float pattern = 0.0f;
	float values = 0.0f;
	for (int i = 0; i < iCount; i++) {
		float p = pPattern[i] - mean;
		float v = pValues[i] - mean;
		cross += p * v;
		pattern += p * p;
		values += v * v;
	}
	double denominator = std::sqrt(double(pattern)) * std::sqrt(double(values));
	if (denominator == 0.0)
		return 0.0f;
	return float(std::fabs(double(cross)) / denominator);
}
