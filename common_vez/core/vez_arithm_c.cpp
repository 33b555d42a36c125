// The plain-function entries of the element-wise operations: headers over the caller's arrays,
// proxies around them, then the vez:: operation, which makes every check and prints every message.
#include "vez/arithm_c.h"

#include "common_vez/core/vez_internal.h"
#include "vez/arithm.hpp"

namespace {

using vez::Mat;
using vez::vezarrToMat;

// Carries the four components over in order, from the plain C struct to the class the vez::
// operations take.
vez::Scalar toScalar(VezScalar s)
{
	return vez::Scalar(s.val[0], s.val[1], s.val[2], s.val[3]);
}

// A NULL or unknown destination would make the operation compute into a matrix of its own that
// the caller never sees: it is refused instead.
void requireDestination(const Mat &dst, const char *signature)
{
	// vezarrToMat answers both a null pointer and an unrecognised header with an empty Mat, so
	// this one test covers both. The signature comes from the caller so that a failure names the
	// entry that was called, not this helper.
	VEZ_ASSERT(!dst.empty(), "!dst.empty()", signature);
}

// Builds the headers, checks the destination, then runs op. The result reaches the caller only
// while op writes through d's existing data pointer: d is a local header and nothing copies it
// back, so storage newly given to d would be gone on return.
template <typename Op>
void twoSources(const VezArr *src1, const VezArr *src2, VezArr *dst, const char *signature, Op op)
{
	// Sources are not checked here: a null one reaches op as an empty Mat, and op has to judge it.
	const Mat a = vezarrToMat(src1), b = vezarrToMat(src2);
	Mat d = vezarrToMat(dst);
	requireDestination(d, signature);
	op(a, b, d);
}

// As twoSources, with the mask passed as op's last argument, after the destination.
template <typename Op>
void twoSourcesMasked(const VezArr *src1, const VezArr *src2, VezArr *dst, const VezArr *mask,
                      const char *signature, Op op)
{
	const Mat a = vezarrToMat(src1), b = vezarrToMat(src2);
	Mat d = vezarrToMat(dst);
	// A null mask becomes an empty Mat, and so does an unrecognised one after its printed message,
	// so op cannot tell the two apart.
	const Mat m = vezarrToMat(mask);
	requireDestination(d, signature);
	op(a, b, d, m);
}

// The single-array form. It has no parameter for a scalar or a comparison code: the entries
// capture those in the lambda they pass as op.
template <typename Op>
void oneSource(const VezArr *src, VezArr *dst, const char *signature, Op op)
{
	const Mat a = vezarrToMat(src);
	Mat d = vezarrToMat(dst);
	requireDestination(d, signature);
	op(a, d);
}

// Joins the single source of oneSource with the mask handling of twoSourcesMasked; the order given
// to op is source, destination, mask.
template <typename Op>
void oneSourceMasked(const VezArr *src, VezArr *dst, const VezArr *mask, const char *signature,
                     Op op)
{
	const Mat a = vezarrToMat(src);
	Mat d = vezarrToMat(dst);
	const Mat m = vezarrToMat(mask);
	// This must come before op, which could otherwise allocate d itself and hide the missing
	// destination.
	requireDestination(d, signature);
	op(a, d, m);
}

} // namespace

extern "C" {

void vezAdd(const VezArr *src1, const VezArr *src2, VezArr *dst, const VezArr *mask)
{
	twoSourcesMasked(
	        src1, src2, dst, mask,
	        "void vezAdd(const VezArr*, const VezArr*, VezArr*, const VezArr*)",
	        [](const Mat &a, const Mat &b, Mat &d, const Mat &m) { vez::add(a, b, d, m); });
}

// The one entry that accepts a missing destination: the operation then creates its own, which
// is released on return, so the caller receives nothing.
void vezAddS(const VezArr *src, VezScalar value, VezArr *dst, const VezArr *mask)
{
	// The steps are spelled out here because oneSourceMasked would stop at its destination check
	// when dst is null.
	const Mat a = vezarrToMat(src);
	Mat d = vezarrToMat(dst);
	const Mat m = vezarrToMat(mask);
	vez::adds(a, toScalar(value), d, m);
}

void vezSub(const VezArr *src1, const VezArr *src2, VezArr *dst, const VezArr *mask)
{
	twoSourcesMasked(src1, src2, dst, mask,
	                 "void vezSub(const VezArr*, const VezArr*, VezArr*, const VezArr*)",
	                 [](const Mat &a, const Mat &b, Mat &d, const Mat &m) {
		                 vez::subtract(a, b, d, m);
	                 });
}

void vezSubS(const VezArr *src, VezScalar value, VezArr *dst, const VezArr *mask)
{
	// The lambda holds value by reference, which is enough because op runs before oneSourceMasked
	// returns and is not stored.
	oneSourceMasked(
	        src, dst, mask, "void vezSubS(const VezArr*, VezScalar, VezArr*, const VezArr*)",
	        [&](const Mat &a, Mat &d, const Mat &m) { vez::subs(a, toScalar(value), d, m); });
}

void vezSubRS(const VezArr *src, VezScalar value, VezArr *dst, const VezArr *mask)
{
	// The arguments go in the same order as in vezSubS; only the operation called sets the two
	// entries apart.
	oneSourceMasked(
	        src, dst, mask, "void vezSubRS(const VezArr*, VezScalar, VezArr*, const VezArr*)",
	        [&](const Mat &a, Mat &d, const Mat &m) { vez::subrs(a, toScalar(value), d, m); });
}

void vezMax(const VezArr *src1, const VezArr *src2, VezArr *dst)
{
	twoSources(src1, src2, dst, "void vezMax(const VezArr*, const VezArr*, VezArr*)",
	           [](const Mat &a, const Mat &b, Mat &d) { vez::max_(a, b, d); });
}

void vezMaxS(const VezArr *src, double value, VezArr *dst)
{
	// The value is one double rather than a VezScalar, so it is passed on without toScalar.
	oneSource(src, dst, "void vezMaxS(const VezArr*, double, VezArr*)",
	          [&](const Mat &a, Mat &d) { vez::maxs(a, value, d); });
}

void vezMin(const VezArr *src1, const VezArr *src2, VezArr *dst)
{
	twoSources(src1, src2, dst, "void vezMin(const VezArr*, const VezArr*, VezArr*)",
	           [](const Mat &a, const Mat &b, Mat &d) { vez::min_(a, b, d); });
}

void vezMinS(const VezArr *src, double value, VezArr *dst)
{
	oneSource(src, dst, "void vezMinS(const VezArr*, double, VezArr*)",
	          [&](const Mat &a, Mat &d) { vez::mins(a, value, d); });
}

void vezAbsDiff(const VezArr *src1, const VezArr *src2, VezArr *dst)
{
	twoSources(src1, src2, dst, "void vezAbsDiff(const VezArr*, const VezArr*, VezArr*)",
	           [](const Mat &a, const Mat &b, Mat &d) { vez::absdiff(a, b, d); });
}

void vezAbsDiffS(const VezArr *src, VezScalar value, VezArr *dst)
{
	// Unlike vezMaxS and vezMinS, this entry takes a full VezScalar, so it needs the conversion.
	oneSource(src, dst, "void vezAbsDiffS(const VezArr*, VezScalar, VezArr*)",
	          [&](const Mat &a, Mat &d) { vez::absdiffs(a, toScalar(value), d); });
}

void vezAnd(const VezArr *src1, const VezArr *src2, VezArr *dst, const VezArr *mask)
{
	twoSourcesMasked(src1, src2, dst, mask,
	                 "void vezAnd(const VezArr*, const VezArr*, VezArr*, const VezArr*)",
	                 [](const Mat &a, const Mat &b, Mat &d, const Mat &m) {
		                 vez::bitwise_and(a, b, d, m);
	                 });
}

void vezAndS(const VezArr *src, VezScalar value, VezArr *dst, const VezArr *mask)
{
	oneSourceMasked(src, dst, mask,
	                "void vezAndS(const VezArr*, VezScalar, VezArr*, const VezArr*)",
	                [&](const Mat &a, Mat &d, const Mat &m) {
		                // The scalar is converted inside the lambda, so this happens only once the
		                // destination has been accepted.
		                vez::bitwise_ands(a, toScalar(value), d, m);
	                });
}

void vezOr(const VezArr *src1, const VezArr *src2, VezArr *dst, const VezArr *mask)
{
	twoSourcesMasked(src1, src2, dst, mask,
	                 "void vezOr(const VezArr*, const VezArr*, VezArr*, const VezArr*)",
	                 [](const Mat &a, const Mat &b, Mat &d, const Mat &m) {
		                 vez::bitwise_or(a, b, d, m);
	                 });
}

// The operation takes its destination as an input proxy; the result still lands in dst.
void vezOrS(const VezArr *src, VezScalar value, VezArr *dst, const VezArr *mask)
{
	oneSourceMasked(src, dst, mask,
	                "void vezOrS(const VezArr*, VezScalar, VezArr*, const VezArr*)",
	                [&](const Mat &a, const Mat &d, const Mat &m) {
		                // Taking d as const lets it convert to the input proxy. The const covers
		                // the header only, not the elements its data pointer leads to.
		                vez::bitwise_ors(a, toScalar(value), d, m);
	                });
}

void vezXor(const VezArr *src1, const VezArr *src2, VezArr *dst, const VezArr *mask)
{
	twoSourcesMasked(src1, src2, dst, mask,
	                 "void vezXor(const VezArr*, const VezArr*, VezArr*, const VezArr*)",
	                 [](const Mat &a, const Mat &b, Mat &d, const Mat &m) {
		                 vez::bitwise_xor(a, b, d, m);
	                 });
}

void vezXorS(const VezArr *src, VezScalar value, VezArr *dst, const VezArr *mask)
{
	oneSourceMasked(src, dst, mask,
	                "void vezXorS(const VezArr*, VezScalar, VezArr*, const VezArr*)",
	                [&](const Mat &a, Mat &d, const Mat &m) {
		                vez::bitwise_xors(a, toScalar(value), d, m);
	                });
}

void vezNot(const VezArr *src, VezArr *dst)
{
	// There is no second operand and no mask, so the lambda captures nothing.
	oneSource(src, dst, "void vezNot(const VezArr*, VezArr*)",
	          [](const Mat &a, Mat &d) { vez::bitwise_not(a, d); });
}

void vezCmp(const VezArr *src1, const VezArr *src2, VezArr *dst, int cmp_op)
{
	// cmp_op is handed on untouched, so a code out of range is for vez::compare to reject.
	twoSources(src1, src2, dst, "void vezCmp(const VezArr*, const VezArr*, VezArr*, int)",
	           [&](const Mat &a, const Mat &b, Mat &d) { vez::compare(a, b, d, cmp_op); });
}

void vezCmpS(const VezArr *src, double value, VezArr *dst, int cmp_op)
{
	// Both the value and cmp_op are captured, since oneSource passes only the two matrices.
	oneSource(src, dst, "void vezCmpS(const VezArr*, double, VezArr*, int)",
	          [&](const Mat &a, Mat &d) { vez::compares(a, value, d, cmp_op); });
}

} // extern "C"
