// Array proxies: each kind's matrix, size and type, and creation through output proxies.
#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/capture.h"
#include "vez/core.hpp"

namespace {

using vez::_InputArray;
using vez::_OutputArray;
using vez::Mat;
using vez::Size;
using zercam::test::printed_by;

// A header without a count, whether empty or over memory it only borrows, reads as 0, so 0 alone
// does not tell the two apart.
int counter(const Mat &m)
{
	return m.refcount ? vez::atomicLoad(m.refcount) : 0;
}

// The top two flag bits mean a fixed type (0x80000000) and a fixed size (0x40000000), the kind
// sits below them and the element type in the low bits. A const matrix fixes both, a const vector
// of matrices only its size.
TEST(ArrayProxyTest, ConstructorsSetKindAndFlags)
{
	Mat m;
	std::vector<Mat> mats;
	const double value = 2.5;
	std::vector<float> floats;
	std::vector<std::vector<vez::Point>> contours;
	// Output proxies are stored here as _InputArray too, which keeps the two fields the loop
	// compares. The objects are named locals because obj holds their address.
	const struct {
		_InputArray proxy;
		unsigned flags;
		const void *obj;
	} cases[] = {
	        {_InputArray(), 0, nullptr},
	        {_InputArray(m), 0x10000, &m},
	        {_InputArray(mats), 0x50000, &mats},
	        {_InputArray(value), 0xC0020006, &value},
	        {_InputArray(floats), 0x30000 | VEZ_32FC1, &floats},
	        {_InputArray(contours), 0x40000 | VEZ_32SC2, &contours},
	        {_OutputArray(), 0, nullptr},
	        {_OutputArray(m), 0x10000, &m},
	        {_OutputArray(mats), 0x50000, &mats},
	        {_OutputArray((const Mat &)m), 0xC0010000, &m},
	        {_OutputArray((const std::vector<Mat> &)mats), 0x40050000, &mats},
	};
	for (const auto &c : cases) {
		EXPECT_EQ((unsigned)c.proxy.flags, c.flags);
		EXPECT_EQ(c.proxy.obj, c.obj);
		// The mask drops the two fixed bits and the element type: 0xC0020006 for the double leaves
		// 0x20000.
		EXPECT_EQ(c.proxy.kind(), (int)(c.flags & 0x3FFF0000));
	}
	EXPECT_EQ(_InputArray(value).sz, Size(1, 1));
}

TEST(ArrayProxyTest, MatrixKind)
{
	const Mat m(480, 640, VEZ_8UC1);
	const _InputArray in(m);
	EXPECT_EQ(in.type(), VEZ_8UC1);
	EXPECT_EQ(in.depth(), 0);
	EXPECT_EQ(in.channels(), 1);
	// Size takes the width first, so 480 rows by 640 columns read as Size(640, 480).
	EXPECT_EQ(in.size(), Size(640, 480));
	EXPECT_EQ(in.total(), 480u * 640u);
	EXPECT_FALSE(in.empty());
	const Mat whole = in.getMat();
	EXPECT_EQ(whole.data, m.data);
	// The header from getMat shares the block and holds a reference: one for m and one for whole.
	EXPECT_EQ(counter(m), 2);
	const Mat row = in.getMat(5);
	EXPECT_EQ(row.rows, 1);
	EXPECT_EQ(row.cols, 640);
	// Elements are one byte and the rows are unpadded, so row 5 starts 5 * 640 bytes into the
	// block.
	EXPECT_EQ(row.data, m.data + 5 * 640);
	EXPECT_TRUE(row.isSubmatrix());
	// A matrix proxy has no elements to index, so size and total accept only a negative index.
	EXPECT_DEATH(in.size(0), "virtual vez::Size vez::_InputArray::size\\(int\\) const: "
	                         "Assertion `i < 0' failed");
	EXPECT_DEATH(
	        in.total(0),
	        "virtual size_t vez::_InputArray::total\\(int\\) const: Assertion `i < 0' failed");

	std::vector<Mat> rows;
	in.getMatVector(rows);
	ASSERT_EQ(rows.size(), 480u);
	EXPECT_EQ(rows[2].data, m.data + 2 * 640);
	EXPECT_TRUE(rows[2].isContinuous());
	EXPECT_EQ(rows[2].refcount, nullptr);
	// The three references are m, whole and row, which all live to the end of the test. The 480
	// split headers add none, so they must not outlive the block.
	EXPECT_EQ(counter(m), 3) << "row headers hold no reference";
}

TEST(ArrayProxyTest, FixedMatrixKindOverADouble)
{
	const double value = 2.5;
	const _InputArray in(value);
	EXPECT_EQ(in.type(), VEZ_64FC1);
	const Mat m = in.getMat();
	EXPECT_EQ(m.rows, 1);
	EXPECT_EQ(m.cols, 1);
	EXPECT_EQ(m.type(), VEZ_64FC1);
	EXPECT_TRUE(m.isContinuous());
	// The 1x1 matrix is a view of the double itself, so the variable has to outlive both the proxy
	// and this header.
	EXPECT_EQ(m.refcount, nullptr);
	EXPECT_EQ(m.at<double>(0, 0), 2.5);
	EXPECT_TRUE((in.flags & _InputArray::FIXED_TYPE) && (in.flags & _InputArray::FIXED_SIZE));
	Size size;
	// size() does not handle this kind: it prints its diagnostic and returns 0x0, although the
	// proxy's sz field holds 1x1.
	EXPECT_EQ(printed_by([&] { size = in.size(); }),
	          "inputarray::size error: unknown kind type\nadd code in Size "
	          "_InputArray::size(int i)\n");
	EXPECT_EQ(size, Size(0, 0));
	EXPECT_DEATH(in.getMat(0), "virtual vez::Mat vez::_InputArray::getMat\\(int\\) const: "
	                           "Assertion `i < 0' failed");
}

TEST(ArrayProxyTest, VectorKinds)
{
	std::vector<float> floats = {1, 2, 3};
	const _InputArray in(floats);
	// A vector is seen as a single row: three floats give width 3 and height 1.
	EXPECT_EQ(in.size(), Size(3, 1));
	const Mat m = in.getMat();
	EXPECT_EQ(m.cols, 3);
	// The header points straight at the vector's storage, so a reallocation of the vector would
	// leave it dangling.
	EXPECT_EQ(m.data, reinterpret_cast<vez::uchar *>(floats.data()));
	std::vector<Mat> elements;
	in.getMatVector(elements);
	ASSERT_EQ(elements.size(), 3u);
	EXPECT_EQ(elements[1].at<float>(0, 0), 2.0f);
	// The temporary vector lives until the end of the full expression, which is long enough for
	// the proxy to read it.
	EXPECT_TRUE(_InputArray(std::vector<float>()).getMat().empty());

	std::vector<std::vector<vez::Point>> contours = {{{1, 2}, {3, 4}}, {}};
	const _InputArray nested(contours);
	EXPECT_EQ(nested.type(), VEZ_32SC2);
	// The empty inner vector gives an empty matrix without a message, while the one with two
	// points goes through the size query and prints its diagnostic.
	EXPECT_TRUE(printed_by([&] { EXPECT_TRUE(nested.getMat(1).empty()); }).empty());
	std::string printed = printed_by([&] { EXPECT_EQ(nested.getMat(0).rows, 0); });
	EXPECT_EQ(printed, "inputarray::size error: unknown kind type\nadd code in Size "
	                   "_InputArray::size(int i)\n");
	EXPECT_DEATH(nested.getMat(2), "Assertion `0 <= i && i < \\(int\\)vv.size\\(\\)' failed");

	std::vector<Mat> mats = {Mat(2, 2, VEZ_8UC1), Mat(3, 3, VEZ_8UC1)};
	const _InputArray of_mats(mats);
	EXPECT_EQ(of_mats.getMat(1).data, mats[1].data);
	// The temporary returned by getMat(1) has already dropped its reference, which leaves just the
	// vector's own element.
	EXPECT_EQ(counter(mats[1]), 1);
	EXPECT_DEATH(of_mats.getMat(-1), "Assertion `0 <= i && i < \\(int\\)v.size\\(\\)' failed");
	std::vector<Mat> copies;
	of_mats.getMatVector(copies);
	// Unlike the row headers split from a single matrix, these copies are counted: one reference
	// in mats and one in copies.
	EXPECT_EQ(counter(mats[0]), 2);
	printed = printed_by([&] { EXPECT_EQ(of_mats.type(), 0); });
	EXPECT_EQ(printed, "inputarray::type error: unknown kind type\nadd code in int "
	                   "_InputArray::type(int i)\n");
}

TEST(ArrayProxyTest, KindsWithoutSupport)
{
	const _OutputArray &none = vez::emptyOutputArray();
	EXPECT_EQ(none.kind(), 0);
	EXPECT_FALSE(none.isAllocationNeeded());
	EXPECT_TRUE(none.getMat().empty());
	// Starts as true so that the check for false proves the call returned a value.
	bool empty = true;
	EXPECT_EQ(printed_by([&] { empty = none.empty(); }),
	          "inputarray::empty error: unknown kind type\nadd code in int "
	          "_InputArray::empty()\n");
	EXPECT_FALSE(empty);
	EXPECT_EQ(printed_by([&] { EXPECT_EQ(none.type(), 0); }),
	          "inputarray::type error: unknown kind type\nadd code in int "
	          "_InputArray::type(int i)\n");
	EXPECT_EQ(printed_by([&] { EXPECT_EQ(none.total(), 0u); }),
	          "inputarray::total error: unknown kind type\nadd code in _InputArray::total(int "
	          "i)\n");
	// All three create overloads end in the same two lines for a proxy of no kind.
	const std::string create_lines = "outputarray create error: unknown kind type\nadd code in "
	                                 "void _OutputArray::create\n";
	const int sizes[] = {2, 2};
	EXPECT_EQ(printed_by([&] { none.create(Size(2, 2), VEZ_8UC1); }), create_lines);
	EXPECT_EQ(printed_by([&] { none.create(2, 2, VEZ_8UC1); }), create_lines);
	EXPECT_EQ(printed_by([&] { none.create(2, sizes, VEZ_8UC1); }), create_lines);

	// The kind is set by hand and obj stays null, so these calls have to decide on the flags
	// before they touch the object.
	_InputArray expr;
	expr.flags = _InputArray::MAT_EXPR;
	EXPECT_EQ(printed_by([&] { EXPECT_TRUE(expr.getMat().empty()); }),
	          "inputarray::getmat error: not support MatExpr\nadd code in Mat "
	          "_InputArray::getMat(int i)");
	// Two elements to begin with, so that a call which cleared or resized the vector would show.
	std::vector<Mat> unchanged(2);
	EXPECT_EQ(printed_by([&] { expr.getMatVector(unchanged); }),
	          "inputarray::getmatvector error: not support MatExpr\nadd code in Mat void "
	          "_InputArray::getMatVector(vector<Mat>& mv)");
	EXPECT_EQ(unchanged.size(), 2u);
	// This kind has no branch of its own and ends at the final assertion, which expects a vector
	// of matrices.
	_InputArray device;
	device.flags = _InputArray::OCL_MAT;
	EXPECT_DEATH(device.getMat(),
	             "virtual vez::Mat vez::_InputArray::getMat\\(int\\) const: Assertion `k == "
	             "STD_VECTOR_MAT' failed");
	EXPECT_DEATH(device.getMatVector(unchanged),
	             "virtual void vez::_InputArray::getMatVector\\(std::vector<vez::Mat>&\\) "
	             "const: Assertion `k == STD_VECTOR_MAT' failed");
}

TEST(ArrayProxyTest, CreateOnAMatrix)
{
	Mat m;
	const _OutputArray out(m);
	out.create(Size(640, 480), VEZ_8UC1);
	EXPECT_EQ(m.rows, 480);
	EXPECT_EQ(m.cols, 640);
	vez::uchar *const block = m.data;
	// The same shape as above, given as rows and columns instead of width and height.
	out.create(480, 640, VEZ_8UC1);
	EXPECT_EQ(m.data, block) << "a matching create keeps the block";
	EXPECT_EQ(&out.getMatRef(), &m);

	// Binding a const matrix sets both fixed flags: create then passes only for the shape and type
	// the matrix already has.
	const Mat fixed(2, 3, VEZ_8UC1);
	const _OutputArray fixed_out(fixed);
	fixed_out.create(Size(3, 2), VEZ_8UC1);
	// Death statements run in a child process, so the matrix here is still 2x3 for the checks that
	// follow.
	EXPECT_DEATH(fixed_out.create(Size(4, 2), VEZ_8UC1),
	             "virtual void vez::_OutputArray::create\\(vez::Size, int, int, bool, int\\) "
	             "const: Assertion "
	             "`!fixedSize\\(\\) \\|\\| \\(\\(Mat\\*\\)obj\\)->size.operator\\(\\)\\(\\) == "
	             "_sz' failed");
	EXPECT_DEATH(fixed_out.create(2, 4, VEZ_8UC1),
	             "`!fixedSize\\(\\) \\|\\| \\(\\(Mat\\*\\)obj\\)->size.operator\\(\\)\\(\\) "
	             "== Size\\(cols, rows\\)' failed");
	EXPECT_DEATH(fixed_out.create(2, 3, VEZ_16UC1),
	             "Assertion `!fixedType\\(\\) \\|\\| \\(\\(Mat\\*\\)obj\\)->type\\(\\) == "
	             "mtype' failed");
	EXPECT_DEATH(fixed_out.release(), "virtual void vez::_OutputArray::release\\(\\) const: "
	                                  "Assertion `!fixedSize\\(\\)'");
	EXPECT_DEATH(out.getMatRef(0), "Assertion `k == STD_VECTOR_MAT' failed");

	// The n-dimensional form with a fixed type and a depth mask may keep the target's type.
	const int sizes[] = {2, 3};
	// The mask has one bit per depth. VEZ_8U is depth 0, so mask 1 admits the 8-bit target
	// although 16-bit was asked for; without the mask the same request dies.
	fixed_out.create(2, sizes, VEZ_16UC1, -1, false, 1);
	EXPECT_EQ(fixed.type(), VEZ_8UC1);
	EXPECT_DEATH(fixed_out.create(2, sizes, VEZ_16UC1),
	             "`\\(\\(mtype\\) & \\(\\(1 << 3\\)\\*512 - 1\\)\\) == m.type\\(\\)'");
	const int other[] = {3, 3};
	EXPECT_DEATH(fixed_out.create(2, other, VEZ_8UC1),
	             "Assertion `m.size\\[j\\] == sizes\\[j\\]' failed");

	m.release();
	out.create(Size(2, 3), VEZ_32FC1);
	out.clear();
	EXPECT_EQ(m.rows, 0);
	EXPECT_NE(m.data, nullptr) << "clear keeps the block";
	// usedEnd goes back to the start of the data, matching the zero rows.
	EXPECT_EQ(m.usedEnd, m.data);
	out.release();
	EXPECT_EQ(m.data, nullptr);
}

TEST(ArrayProxyTest, CreateAcceptingTheTransposedShape)
{
	Mat m(3, 2, VEZ_8UC1);
	vez::uchar *const block = m.data;
	const _OutputArray out(m);
	const int transposed[] = {2, 3};
	// The fifth argument allows the transposed shape: 2x3 is requested, and the 3x2 matrix stays
	// as it is.
	out.create(2, transposed, VEZ_8UC1, -1, true);
	EXPECT_EQ(m.rows, 3) << "the transposed shape is accepted unchanged";
	EXPECT_EQ(m.data, block);
	const int same[] = {3, 2};
	out.create(2, same, VEZ_8UC1, -1, true);
	EXPECT_EQ(m.data, block);

	Mat parent(4, 4, VEZ_8UC1);
	// Two of the parent's four columns: each row uses 2 bytes of a 4-byte step, so the view is not
	// continuous even though its 3x2 shape matches the request.
	Mat view(parent, vez::Rect(0, 0, 2, 3));
	const _OutputArray view_out(view);
	view_out.create(2, same, VEZ_8UC1, -1, true);
	EXPECT_NE(view.data, parent.data) << "a non-continuous target is released and created anew";
	EXPECT_TRUE(view.isContinuous());
}

TEST(ArrayProxyTest, CreateOnAVectorOfMatrices)
{
	std::vector<Mat> mats;
	const _OutputArray out(mats);
	const int five[] = {1, 5};
	// Without an index, create sizes the vector itself. The shape must be a row or a column and
	// its length is the element count, here 1 * 5; new elements stay empty.
	out.create(2, five, VEZ_8UC1);
	ASSERT_EQ(mats.size(), 5u);
	EXPECT_TRUE(mats[4].empty());
	// With an index, only that element is allocated: Size(4, 3) gives mats[2] 3 rows and 4
	// columns.
	out.create(Size(4, 3), VEZ_16SC1, 2);
	EXPECT_EQ(mats[2].rows, 3);
	EXPECT_EQ(mats[2].type(), VEZ_16SC1);
	EXPECT_EQ(&out.getMatRef(2), &mats[2]);
	// A zero in either dimension is accepted as length 0 and empties the vector, whatever the
	// other one is.
	const int none[] = {0, 7};
	out.create(2, none, VEZ_8UC1);
	EXPECT_TRUE(mats.empty());
	const int rect[] = {2, 3};
	EXPECT_DEATH(out.create(2, rect, VEZ_8UC1),
	             "Assertion `dims == 2 && \\(sizes\\[0\\] == 1 \\|\\| sizes\\[1\\] == 1 "
	             "\\|\\| sizes\\[0\\]\\*sizes\\[1\\] == 0\\)' failed");
	EXPECT_DEATH(out.create(Size(1, 1), VEZ_8UC1, 3),
	             "Assertion `i < \\(int\\)v.size\\(\\)' failed");

	const std::vector<Mat> fixed(2);
	const _OutputArray fixed_out(fixed);
	// Length 2 equals the fixed length and passes; the five elements asked for next do not.
	fixed_out.create(2, std::array<int, 2>{2, 1}.data(), VEZ_8UC1);
	EXPECT_DEATH(fixed_out.create(2, five, VEZ_8UC1),
	             "Assertion `!fixedSize\\(\\) \\|\\| len == len0' failed");

	// A fixed type gives every new element the proxy's type.
	_OutputArray typed(mats);
	// The constructor for a non-const vector sets neither fixed flag, so the flag and the element
	// type are added by hand.
	typed.flags |= _InputArray::FIXED_TYPE | VEZ_32FC1;
	typed.create(2, std::array<int, 2>{3, 1}.data(), VEZ_32FC1);
	ASSERT_EQ(mats.size(), 3u);
	EXPECT_EQ(mats[1].type(), VEZ_32FC1);
}

TEST(ArrayProxyTest, CreateOnVectorsOfElements)
{
	std::vector<float> floats;
	const _OutputArray out(floats);
	out.create(Size(4, 1), VEZ_32FC1);
	EXPECT_EQ(floats.size(), 4u);
	const int none[] = {0, 1};
	out.create(2, none, VEZ_32FC1);
	EXPECT_TRUE(floats.empty());
	// The element type comes from the vector's own template type, so another type is refused
	// unless the depth mask lets it through.
	EXPECT_DEATH(out.create(Size(4, 1), VEZ_8UC1),
	             "Assertion `mtype == type0 \\|\\| .*fixedDepthMask\\) != 0\\)' failed");
	// The mask names the vector's own depth, not the requested one: doubles are asked for and the
	// vector becomes two floats.
	out.create(Size(2, 1), VEZ_64FC1, -1, false, 1 << VEZ_32FC1);
	EXPECT_EQ(floats.size(), 2u) << "a depth the mask allows resizes in the proxy's own type";

	std::vector<std::vector<vez::Point>> contours;
	const _OutputArray nested(contours);
	nested.create(Size(3, 1), VEZ_32SC2);
	ASSERT_EQ(contours.size(), 3u);
	// The index selects an inner vector, and a column of six counts the same as a row of six.
	nested.create(Size(1, 6), VEZ_32SC2, 1);
	EXPECT_EQ(contours[1].size(), 6u);
	EXPECT_DEATH(nested.create(Size(1, 6), VEZ_32SC2, 3),
	             "Assertion `i < \\(int\\)vv.size\\(\\)' failed");
	// Release has no branch for nested vectors and prints its diagnostic instead.
	EXPECT_EQ(printed_by([&] { nested.release(); }),
	          "outputarray release error: unknown kind type\nadd code in void "
	          "_OutputArray::release()\n");
}

} // namespace
