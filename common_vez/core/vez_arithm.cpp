// The element-wise operations of vez/arithm.hpp: each checks its operands, picks the masked or the
// unmasked variant and the block or the per-element path, and runs a row kernel of
// elementwise_kernels.h over every row.
#include "vez/arithm.hpp"

#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "common_vez/core/elementwise_kernels.h"
#include "common_vez/core/saturate.h"
#include "common_vez/core/vez_internal.h"
#include "vez/simd_switch.hpp"

namespace vez {

namespace {

using namespace elementwise;

// Turns image arithmetic, logic and comparison calls into walks over rows of channel values. A
// public function takes matrix headers from its proxies, returns quietly if the first source is
// empty, and settles the destination and the checks before any element is written. The row helpers
// then read the SIMD switch once per call, so one image is not split between two paths. An
// unsupported depth prints a message and returns instead of asserting, by which time an empty
// destination may already have been created.
constexpr const char *kTypeMismatch = "error:type != VEZ_8U";

// Bytes per row: every channel of every element.
ptrdiff_t rowBytes(const Mat &m)
{
	// The cast comes before the multiplication so the product is formed in ptrdiff_t. It counts
	// channel values, which equal bytes only for 8-bit data: 100 columns of 3 channels give 300.
	return (ptrdiff_t)m.cols * m.channels();
}

// The 8-bit operand of the scalar forms: the value truncated to an int by the library's guarded
// conversion, then its low 8 bits, so out-of-range values wrap (300.7 acts as 44, -1 as 255).
uint8_t scalarOperand(double value)
{
	return (uint8_t)truncateToInt(value);
}

// Gives an empty destination src1's size and the type given, and takes its header again.
void createIfEmpty(OutputArray dst, Mat &d, const Mat &src1, int type)
{
	// A destination that already has data is left as it is, so its type and size still have to be
	// checked by the caller.
	if (!d.empty())
		return;
	dst.create(src1.size(), type);
	// create acts through the proxy, while d still describes the empty matrix until its header is
	// taken again.
	d = dst.getMat();
}

// The other operands against src1: src2 and dst of its size, and a mask (when present) of 8-bit
// bytes, one per byte of src1's rows. Nothing is read or written beyond an operand this way.
void requireSizes(const Mat &src1, const Mat *src2, const Mat &dst, const Mat *mask,
                  const char *signature)
{
	// The scalar forms have no second image and pass null here.
	if (src2)
		VEZ_ASSERT(src2->size() == src1.size(), "src2.size() == src1.size()", signature);
	VEZ_ASSERT(dst.size() == src1.size(), "dst.size() == src1.size()", signature);
	// Widths are compared in bytes, not columns, so a 10-column 3-channel image accepts either a
	// 10-column 3-channel mask or a 30-column single-channel one. A mask without data counts as
	// absent.
	if (mask && mask->data)
		VEZ_ASSERT(mask->depth() == VEZ_8U && mask->rows == src1.rows &&
		                   rowBytes(*mask) == rowBytes(src1),
		           "mask.depth() == VEZ_8U && mask.rows == src1.rows && "
		           "mask.cols*mask.channels() == src1.cols*src1.channels()",
		           signature);
}

// The rows an operation walks over operands of one size: when every operand with data is
// continuous, one row holding all of them, so a frame of short rows pays a row's set-up (the
// stages, the tail) once rather than per row.
struct RowWalk {
	// Is 1 when the whole image has been joined into a single row.
	int rows;
	ptrdiff_t elements; // per row
};

// rowElements is in the caller's unit, and elements comes back in the same one. A continuous 640 x
// 480 image of 3 channels becomes one row of 921600. Every operand that will be walked must be
// listed in others, since a padded one left out would be read or written through its padding.
RowWalk walkOf(const Mat &a, ptrdiff_t rowElements, std::initializer_list<const Mat *> others)
{
	bool continuous = a.isContinuous();
	// An operand without data, such as an absent mask, must not prevent the joining.
	for (const Mat *m : others)
		continuous = continuous && (!m->data || m->isContinuous());
	// Formed in 64 bits because ptrdiff_t may have 32: 50000 x 50000 is 2500000000, above the
	// 32-bit limit, and the walk then falls back to separate rows.
	const int64_t all = (int64_t)rowElements * a.rows;
	if (continuous && all <= PTRDIFF_MAX)
		return {1, (ptrdiff_t)all};
	return {a.rows, rowElements};
}

// Expects operands already checked by requireSizes, as the length of every row is taken from a
// alone. An absent mask reaches the kernel as a null pointer.
template <typename Op, typename Staging>
void twoSourceRows(const Mat &a, const Mat &b, const Mat &mask, Mat &d)
{
	const bool simd = isSimdEnabled() != 0;
	const RowWalk walk = walkOf(a, rowBytes(a), {&b, &mask, &d});
	for (int y = 0; y < walk.rows; y++)
		runRow<Op, Staging>(a.ptr(y), RowOperand{b.ptr(y)},
		                    mask.data ? mask.ptr(y) : nullptr, d.ptr(y), walk.elements,
		                    simd);
}

template <typename Op, typename Staging>
void scalarRows(const Mat &a, uint8_t s, const Mat &mask, Mat &d)
{
	const bool simd = isSimdEnabled() != 0;
	const RowWalk walk = walkOf(a, rowBytes(a), {&mask, &d});
	// Built once outside the loop, since the same operand serves every row.
	const ScalarOperand operand(s);
	for (int y = 0; y < walk.rows; y++)
		runRow<Op, Staging>(a.ptr(y), operand, mask.data ? mask.ptr(y) : nullptr, d.ptr(y),
		                    walk.elements, simd);
}

// The mask is tested once per call, so the choice of stages is fixed at compile time inside the
// row loop. Only the unmasked stages are the caller's to choose.
template <typename Op, typename UnmaskedStaging>
void maskableTwoSource(const Mat &a, const Mat &b, const Mat &mask, Mat &d)
{
	if (mask.data)
		twoSourceRows<Op, MaskedStages>(a, b, mask, d);
	else
		twoSourceRows<Op, UnmaskedStaging>(a, b, mask, d);
}

template <typename Op>
void maskableScalar(const Mat &a, uint8_t s, const Mat &mask, Mat &d)
{
	if (mask.data)
		scalarRows<Op, MaskedStages>(a, s, mask, d);
	else
		scalarRows<Op, ScalarStages>(a, s, mask, d);
}

// The family of image-with-image operations that share one frame: headers, an empty dst
// created, the type assertion, the sizes, the 8U test, then the rows.
template <typename Op>
void twoSourceOperation(InputArray src1, InputArray src2, OutputArray dst, InputArray mask,
                        const char *signature)
{
	const Mat a = src1.getMat(), b = src2.getMat(), m = mask.getMat();
	Mat d = dst.getMat();
	// Comes before the type check, so an empty src1 returns without an assertion even if src2 has
	// another type.
	if (a.empty())
		return;
	// Has to precede the assertion, which compares dst's type: an empty dst takes src1's type here
	// and then passes.
	createIfEmpty(dst, d, a, a.type());
	VEZ_ASSERT((a.type() == b.type()) && (a.type() == d.type()),
	           "(src1.type()==src2.type())&&(src1.type()==dst.type())", signature);
	requireSizes(a, &b, d, &m, signature);
	// The kernels below work on bytes, so other depths must stop here.
	if (a.depth() != VEZ_8U) {
		std::puts(kTypeMismatch);
		return;
	}
	maskableTwoSource<Op, TwoSourceStages>(a, b, m, d);
}

// The family of image-with-scalar operations that share one frame.
template <typename Op>
void scalarOperation(InputArray src1, double value, OutputArray dst, const Mat *mask,
                     const char *typeCheck, const char *signature)
{
	const Mat a = src1.getMat();
	Mat d = dst.getMat();
	if (a.empty())
		return;
	createIfEmpty(dst, d, a, a.type());
	// typeCheck is only the text handed to the assertion; the condition is the same for every
	// caller.
	VEZ_ASSERT(a.type() == d.type(), typeCheck, signature);
	requireSizes(a, nullptr, d, mask, signature);
	if (a.depth() != VEZ_8U) {
		std::puts(kTypeMismatch);
		return;
	}
	// A header without data stands in for a null mask pointer and leads maskableScalar to its
	// unmasked branch.
	const Mat none;
	maskableScalar<Op>(a, scalarOperand(value), mask ? *mask : none, d);
}

// Only the scalar's first component is used, and it applies to every channel. The mask header is a
// local whose address is passed down, which is fine because the rows are finished before this
// returns.
template <typename Op>
void maskedScalarOperation(InputArray src1, const Scalar &scalar, OutputArray dst, InputArray mask,
                           const char *signature)
{
	const Mat m = mask.getMat();
	scalarOperation<Op>(src1, scalar[0], dst, &m, "(src1.type()==dst.type())", signature);
}

// Runs f with the comparison type of a code 0..5 (checked before).
template <typename F>
void withComparison(int cmp_op, F f)
{
	// Each case passes an object of a different type, so a generic f is compiled once per
	// comparison and the row loop does not test the code again. The default serves the one code
	// left, not-equal, and would also take an out-of-range code, which is why
	// requireComparisonCode must run first.
	switch (cmp_op) {
	case VEZ_CMP_EQ:
		return f(CmpEq());
	case VEZ_CMP_GT:
		return f(CmpGt());
	case VEZ_CMP_GE:
		return f(CmpGe());
	case VEZ_CMP_LT:
		return f(CmpLt());
	case VEZ_CMP_LE:
		return f(CmpLe());
	default:
		return f(CmpNe());
	}
}

void requireComparisonCode(int cmp_op, const char *signature)
{
	VEZ_ASSERT((cmp_op >= 0) && (cmp_op <= 5), "(cmp_op>=0)&&(cmp_op<=5)", signature);
}

// dst = src op value in plain loops over every channel of every element, whatever the switch.
template <typename T, typename F>
void floatRows(const Mat &a, Mat &d, F op)
{
	// Used here as a count of T values, not bytes: 10 pixels of 3 channels make 30 floats. Taking
	// ptr(y) for each row steps over any padding between rows.
	const ptrdiff_t n = rowBytes(a);
	for (int y = 0; y < a.rows; y++) {
		const T *src = reinterpret_cast<const T *>(a.ptr(y));
		T *out = reinterpret_cast<T *>(d.ptr(y));
		for (ptrdiff_t j = 0; j < n; j++)
			out[j] = op(src[j]);
	}
}

} // namespace

void add(InputArray src1, InputArray src2, OutputArray dst, InputArray mask)
{
	constexpr const char *kSignature = "void vez::add(vez::InputArray, vez::InputArray, "
	                                   "vez::OutputArray, vez::InputArray)";
	const Mat a = src1.getMat(), b = src2.getMat(), m = mask.getMat();
	Mat d = dst.getMat();
	if (a.empty())
		return;
	// Checked before createIfEmpty, unlike in twoSourceOperation, so src2's type is judged before
	// dst is touched.
	VEZ_ASSERT(a.type() == b.type(), "(src1.type()==src2.type())", kSignature);
	createIfEmpty(dst, d, a, a.type());
	// Tested before dst's type, so a non-8-bit image prints and returns even when dst has a
	// different type.
	if (a.depth() != VEZ_8U) {
		std::printf(m.data ? "!NULL==mask.data" : "NULL==mask.data\n");
		std::puts(kTypeMismatch);
		return;
	}
	VEZ_ASSERT(a.type() == d.type(), "(src1.type()==dst.type())", kSignature);
	requireSizes(a, &b, d, &m, kSignature);
	maskableTwoSource<Add, TwoSourceStages>(a, b, m, d);
}

void adds(InputArray src1, const Scalar &scalar, OutputArray dst, InputArray mask)
{
	constexpr const char *kSignature =
	        "void vez::adds(vez::InputArray, const Scalar&, vez::OutputArray, vez::InputArray)";
	const Mat a = src1.getMat(), m = mask.getMat();
	Mat d = dst.getMat();
	if (a.empty())
		return;
	createIfEmpty(dst, d, a, a.type());
	VEZ_ASSERT(a.type() == d.type(), "(src1.type()==dst.type())", kSignature);
	requireSizes(a, nullptr, d, &m, kSignature);
	// floatRows takes no mask, so a masked call on another depth is turned away here rather than
	// writing every element.
	if (m.data && a.depth() != VEZ_8U) {
		std::puts(kTypeMismatch);
		return;
	}
	// All paths use the first scalar component alone. The 8-bit one wraps it to a byte, while the
	// float and double ones add it as a number.
	switch (a.depth()) {
	case VEZ_8U:
		return maskableScalar<Add>(a, scalarOperand(scalar[0]), m, d);
	case VEZ_32F: {
		// Narrowed once before the loop, so the additions are done in float rather than double.
		const float v = (float)scalar[0];
		return floatRows<float>(a, d, [v](float x) { return x + v; });
	}
	case VEZ_64F: {
		const double v = scalar[0];
		return floatRows<double>(a, d, [v](double x) { return x + v; });
	}
	default:
		std::printf("NULL==mask.data");
		std::puts("error:type != VEZ_8U/64F");
	}
}

void subtract(InputArray src1, InputArray src2, OutputArray dst, InputArray mask)
{
	twoSourceOperation<Sub>(src1, src2, dst, mask,
	                        "void vez::subtract(vez::InputArray, vez::InputArray, "
	                        "vez::OutputArray, vez::InputArray)");
}

void subs(InputArray src1, const Scalar &scalar, OutputArray dst, InputArray mask)
{
	constexpr const char *kSignature =
	        "void vez::subs(vez::InputArray, const Scalar&, vez::OutputArray, vez::InputArray)";
	const Mat a = src1.getMat(), m = mask.getMat();
	// Only unmasked 32-bit float images take this path; 64-bit float does not, unlike in adds. The
	// empty test keeps dst from being created for an empty source.
	if (!m.data && a.depth() == VEZ_32F && !a.empty()) {
		Mat d = dst.getMat();
		createIfEmpty(dst, d, a, a.type());
		VEZ_ASSERT(a.type() == d.type(), "(src1.type()==dst.type())", kSignature);
		requireSizes(a, nullptr, d, &m, kSignature);
		const float v = (float)scalar[0];
		return floatRows<float>(a, d, [v](float x) { return x - v; });
	}
	// Takes 8-bit images, masked or not, and also the cases it merely turns away: an empty source
	// returns, and other depths print the type message.
	scalarOperation<Sub>(src1, scalar[0], dst, &m, "(src1.type()==dst.type())", kSignature);
}

// Has no float path, unlike adds and subs, so only 8-bit images are computed.
void subrs(InputArray src1, const Scalar &scalar, OutputArray dst, InputArray mask)
{
	maskedScalarOperation<SubReversed>(src1, scalar, dst, mask,
	                                   "void vez::subrs(vez::InputArray, const Scalar&, "
	                                   "vez::OutputArray, vez::InputArray)");
}

// There is no mask parameter, so an empty proxy is passed where the shared frame expects one.
void max_(InputArray src1, InputArray src2, OutputArray dst)
{
	twoSourceOperation<Max>(
	        src1, src2, dst, emptyOutputArray(),
	        "void vez::max_(vez::InputArray, vez::InputArray, vez::OutputArray)");
}

// The value is wrapped to a byte, not clamped, before the comparison: 300 acts as 44, not as 255.
void maxs(InputArray src1, double value, OutputArray dst)
{
	scalarOperation<Max>(src1, value, dst, nullptr, "src1.type()==dst.type()",
	                     "void vez::maxs(vez::InputArray, double, vez::OutputArray)");
}

void min_(InputArray src1, InputArray src2, OutputArray dst)
{
	twoSourceOperation<Min>(
	        src1, src2, dst, emptyOutputArray(),
	        "void vez::min_(vez::InputArray, vez::InputArray, vez::OutputArray)");
}

// As in maxs the value wraps, so -1 acts as 255 and not as 0.
void mins(InputArray src1, double value, OutputArray dst)
{
	scalarOperation<Min>(src1, value, dst, nullptr, "src1.type()==dst.type()",
	                     "void vez::mins(vez::InputArray, double, vez::OutputArray)");
}

void absdiff(InputArray src1, InputArray src2, OutputArray dst)
{
	constexpr const char *kSignature =
	        "void vez::absdiff(vez::InputArray, vez::InputArray, vez::OutputArray)";
	const Mat a = src1.getMat(), b = src2.getMat();
	Mat d = dst.getMat();
	if (a.empty())
		return;
	VEZ_ASSERT(a.type() == b.type(), "(src1.type()==src2.type())", kSignature);
	// The destination is single-channel 8-bit whatever the sources, so they must be
	// single-channel too.
	VEZ_ASSERT(a.channels() == 1, "src1.channels() == 1", kSignature);
	// The type is fixed instead of copied from src1, because 16-bit sources also produce 8-bit
	// output.
	createIfEmpty(dst, d, a, VEZ_8UC1);
	VEZ_ASSERT(d.type() == 0, "(dst.type()==0)", kSignature);
	requireSizes(a, &b, d, nullptr, kSignature);
	if (a.depth() == VEZ_8U) {
		twoSourceRows<AbsDiff, TwoSourceStages>(a, b, Mat(), d);
	} else if (a.depth() == VEZ_16U) {
		const bool simd = isSimdEnabled() != 0;
		// The count is in elements, not bytes: one 16-bit value is read from each source for each
		// output byte. Columns are enough as the sources have a single channel.
		const RowWalk walk = walkOf(a, a.cols, {&b, &d});
		for (int y = 0; y < walk.rows; y++)
			absDiff16Row(reinterpret_cast<const uint16_t *>(a.ptr(y)),
			             reinterpret_cast<const uint16_t *>(b.ptr(y)), d.ptr(y),
			             walk.elements, simd);
	} else {
		std::puts("error:type != VEZ_8U VEZ16U");
	}
}

// The scalar wraps to a byte first, so 260 gives the difference from 4.
void absdiffs(InputArray src1, const Scalar &scalar, OutputArray dst)
{
	scalarOperation<AbsDiff>(
	        src1, scalar[0], dst, nullptr, "src1.type()==dst.type()",
	        "void vez::absdiffs(vez::InputArray, const Scalar&, vez::OutputArray)");
}

void bitwise_and(InputArray src1, InputArray src2, OutputArray dst, InputArray mask)
{
	twoSourceOperation<And>(src1, src2, dst, mask,
	                        "void vez::bitwise_and(vez::InputArray, vez::InputArray, "
	                        "vez::OutputArray, vez::InputArray)");
}

// Calls scalarOperation directly because its assertion text differs from the one
// maskedScalarOperation supplies.
void bitwise_ands(InputArray src1, const Scalar &scalar, OutputArray dst, InputArray mask)
{
	const Mat m = mask.getMat();
	scalarOperation<And>(src1, scalar[0], dst, &m, "src1.type()==dst.type()",
	                     "void vez::bitwise_ands(vez::InputArray, const Scalar&, "
	                     "vez::OutputArray, vez::InputArray)");
}

void bitwise_or(InputArray src1, InputArray src2, OutputArray dst, InputArray mask)
{
	twoSourceOperation<Or>(src1, src2, dst, mask,
	                       "void vez::bitwise_or(vez::InputArray, vez::InputArray, "
	                       "vez::OutputArray, vez::InputArray)");
}

void bitwise_ors(InputArray src1, const Scalar &scalar, InputArray dst, InputArray mask)
{
	constexpr const char *kSignature = "void vez::bitwise_ors(vez::InputArray, const Scalar&, "
	                                   "vez::InputArray, vez::InputArray)";
	const Mat a = src1.getMat(), m = mask.getMat();
	Mat d = dst.getMat();
	if (a.empty())
		return;
	// An input proxy cannot create its matrix: the caller allocates it.
	VEZ_ASSERT(!d.empty() && d.size() == a.size(), "!dst.empty() && dst.size() == src1.size()",
	           kSignature);
	VEZ_ASSERT(a.type() == d.type(), "src1.type()==dst.type()", kSignature);
	// The size of dst has been checked already; this call adds the check of the mask.
	requireSizes(a, nullptr, d, &m, kSignature);
	if (a.depth() != VEZ_8U) {
		std::puts(kTypeMismatch);
		return;
	}
	maskableScalar<Or>(a, scalarOperand(scalar[0]), m, d);
}

void bitwise_xor(InputArray src1, InputArray src2, OutputArray dst, InputArray mask)
{
	twoSourceOperation<Xor>(src1, src2, dst, mask,
	                        "void vez::bitwise_xor(vez::InputArray, vez::InputArray, "
	                        "vez::OutputArray, vez::InputArray)");
}

void bitwise_xors(InputArray src1, const Scalar &scalar, OutputArray dst, InputArray mask)
{
	const Mat m = mask.getMat();
	scalarOperation<Xor>(src1, scalar[0], dst, &m, "src1.type()==dst.type()",
	                     "void vez::bitwise_xors(vez::InputArray, const Scalar&, "
	                     "vez::OutputArray, vez::InputArray)");
}

// Works in place of a scalar operation with one source: dst must match src1's type and size, and
// there is no mask parameter.
void bitwise_not(InputArray src1, OutputArray dst)
{
	constexpr const char *kSignature =
	        "void vez::bitwise_not(vez::InputArray, vez::OutputArray)";
	const Mat a = src1.getMat();
	Mat d = dst.getMat();
	if (a.empty())
		return;
	createIfEmpty(dst, d, a, a.type());
	VEZ_ASSERT(a.type() == d.type(), "src1.type()==dst.type()", kSignature);
	requireSizes(a, nullptr, d, nullptr, kSignature);
	if (a.depth() != VEZ_8U) {
		std::puts(kTypeMismatch);
		return;
	}
	// Borrows the scalar walk for a one-source operation, with 0 filling the operand slot and an
	// empty Mat meaning no mask. NotStages replaces the usual ScalarStages.
	scalarRows<Not, NotStages>(a, 0, Mat(), d);
}

void compare(InputArray src1, InputArray src2, OutputArray dst, int cmp_op)
{
	constexpr const char *kSignature =
	        "void vez::compare(vez::InputArray, vez::InputArray, vez::OutputArray, int)";
	const Mat a = src1.getMat(), b = src2.getMat();
	Mat d = dst.getMat();
	if (a.empty())
		return;
	createIfEmpty(dst, d, a, a.type());
	VEZ_ASSERT((a.type() == b.type()) && (a.type() == d.type()),
	           "(src1.type()==src2.type())&&(src1.type()==dst.type())", kSignature);
	// Must come before withComparison, which would treat any unknown code as not-equal.
	requireComparisonCode(cmp_op, kSignature);
	requireSizes(a, &b, d, nullptr, kSignature);
	if (a.depth() != VEZ_8U) {
		std::puts(kTypeMismatch);
		return;
	}
	// Only the type of op matters: decltype turns it into the template argument, so each
	// comparison gets its own row loop.
	withComparison(cmp_op, [&](auto op) {
		twoSourceRows<decltype(op), TwoSourceStages>(a, b, Mat(), d);
	});
}

void compares(InputArray src, double value, OutputArray dst, int cmp_op)
{
	constexpr const char *kSignature =
	        "void vez::compares(vez::InputArray, double, vez::OutputArray, int)";
	const Mat a = src.getMat();
	Mat d = dst.getMat();
	if (a.empty())
		return;
	createIfEmpty(dst, d, a, a.type());
	VEZ_ASSERT(a.type() == d.type(), "src.type()==dst.type()", kSignature);
	requireComparisonCode(cmp_op, kSignature);
	requireSizes(a, nullptr, d, nullptr, kSignature);
	if (a.depth() != VEZ_8U) {
		std::puts(kTypeMismatch);
		return;
	}
	// Converted once for all rows. The value wraps, so comparing with 256 compares with 0, and
	// fractions are cut off: 99.9 compares as 99.
	const uint8_t s = scalarOperand(value);
	withComparison(cmp_op,
	               [&](auto op) { scalarRows<decltype(op), ScalarStages>(a, s, Mat(), d); });
}

} // namespace vez
