// The plain-function entries: erosion, dilation and compounds on plain headers with plain
// elements, and point sequences over point matrices with their exits.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "tests/common_vez/imgproc/reference.h"
#include "vez/imgproc.hpp"
#include "vez/imgproc_c.h"
#include "vez/mat_c.h"

namespace {

using imgproc_test::firstDifference;
using imgproc_test::randomImage;
using vez::Mat;
using vez::Point;

// The tests wrap Mat pixels or plain arrays in VezMat headers, call the plain functions on them,
// and compare with the vez:: functions or with known addresses and flags. headerOf shares the
// Mat's data, so what a call writes through the header appears in the Mat, which must outlive the
// header and keep its buffer. It passes no row step, so it suits only matrices whose rows follow
// each other without gaps. Failing calls run in death tests, whose child process ends in place of
// the test.
VezMat headerOf(Mat &m)
{
	return vezMat(m.rows, m.cols, m.type(), m.data);
}

// A NULL element is the 3 x 3 rectangle with replicated borders.
TEST(ImgprocCTest, ErodeDilateAndCompoundsOnPlainHeaders)
{
	std::mt19937 rng(112);
	const Mat src = randomImage(9, 21, VEZ_8UC1, rng);
	Mat want, got(9, 21, VEZ_8UC1);
	Mat input = src;
	// Both headers serve every call below, so got must keep its buffer; want needs no header and
	// may be reallocated.
	VezMat s = headerOf(input), d = headerOf(got);
	vez::erode(src, want, Mat(), Point(-1, -1), 2, vez::BORDER_REPLICATE);
	vezErode(&s, &d, nullptr, 2);
	EXPECT_EQ(firstDifference(got, want), "");

	// The anchor (3,1) is the last column and last row of the 4 x 2 element. It is stored in the
	// element here, while the vez:: calls take it as a separate argument.
	IftConvKernel *element = vezCreateStructuringElementEx(4, 2, 3, 1, VEZ_SHAPE_RECT, nullptr);
	vez::dilate(src, want, vez::getStructuringElement(vez::MORPH_RECT, vez::Size(4, 2)),
	            Point(3, 1), 1, vez::BORDER_REPLICATE);
	vezDilate(&s, &d, element, 1);
	EXPECT_EQ(firstDifference(got, want), "");

	// Each operation runs with the default element once and with the 4 x 2 element for two
	// iterations.
	for (int op = 0; op <= 6; op++) {
		vez::morphologyEx(src, want, op, Mat(), Point(-1, -1), 1, vez::BORDER_REPLICATE);
		vezMorphologyEx(&s, &d, nullptr, nullptr, op, 1);
		EXPECT_EQ(firstDifference(got, want), "") << op;
		vez::morphologyEx(src, want, op,
		                  vez::getStructuringElement(vez::MORPH_RECT, vez::Size(4, 2)),
		                  Point(3, 1), 2, vez::BORDER_REPLICATE);
		vezMorphologyEx(&s, &d, nullptr, element, op, 2);
		EXPECT_EQ(firstDifference(got, want), "") << op;
	}
	vezReleaseStructuringElement(&element);
}

TEST(ImgprocCDeathTest, HeadersOfOneSizeAndType)
{
	Mat a(3, 4, VEZ_8UC1), b(3, 5, VEZ_8UC1), f(3, 4, VEZ_32FC1);
	VezMat ha = headerOf(a), hb = headerOf(b), hf = headerOf(f);
	// The parentheses are escaped because the text is matched as a regular expression. Putting the
	// function's name in front shows that the entry itself refuses the headers, not something it
	// calls.
	const char *check = "Assertion `src.size\\(\\) == dst.size\\(\\) && src.type\\(\\) == "
	                    "dst.type\\(\\)'";
	EXPECT_DEATH(vezErode(&ha, &hb, nullptr, 1), std::string("void vezErode.*") + check);
	EXPECT_DEATH(vezDilate(&ha, &hf, nullptr, 1), std::string("void vezDilate.*") + check);
	EXPECT_DEATH(vezMorphologyEx(&ha, &hb, nullptr, nullptr, 2, 1),
	             std::string("void vezMorphologyEx.*") + check);
}

TEST(PointSeqTest, SequenceOverThePoints)
{
	int points[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
	VezContour header;
	VezSeqBlock block;
	VezMat row = vezMat(1, 5, VEZ_32SC2, points);
	// Of the flag bits passed in, 0x5000 is expected back beside the element type, and 0x8000 is
	// not.
	VezSeq *seq = vezMatToPointSeq(0x5000 | 0x8000, &row, &header, &block);
	ASSERT_EQ(seq, &header.seq);
	EXPECT_EQ(seq->total, 5);
	EXPECT_EQ(seq->elem_size, 8);
	EXPECT_EQ(seq->header_size, (int)sizeof(VezContour));
	EXPECT_EQ(seq->flags & 0xFFFF, VEZ_32SC2 | 0x5000);
	EXPECT_EQ((int *)vezGetSeqElem(seq, 3), points + 6) << "no data copied";

	// With one channel and two columns each row is a point, so element 4 starts at the ninth
	// integer. The same header and block are filled again, which replaces the previous sequence.
	VezMat pairs = vezMat(5, 2, VEZ_32SC1, points);
	seq = vezMatToPointSeq(0, &pairs, &header, &block);
	EXPECT_EQ(seq->total, 5);
	EXPECT_EQ((int *)vezGetSeqElem(seq, 4), points + 8);

	float fpoints[6] = {0.5f, 1, 2, 3, 4, 5};
	VezMat column = vezMat(3, 1, VEZ_32FC2, fpoints);
	seq = vezMatToPointSeq(0, &column, &header, &block);
	EXPECT_EQ(seq->total, 3);
	EXPECT_EQ(seq->flags & 0xFFF, VEZ_32FC2);
}

void printingToStderr(const std::function<void()> &call)
{
	// Exit tests match only what the child writes to stderr, so stdout is redirected there first.
	// The change stays in the child process.
	dup2(STDERR_FILENO, STDOUT_FILENO);
	call();
}

TEST(PointSeqDeathTest, ExitsOnMatricesThatAreNotPointLines)
{
	// Twenty integers cover the largest case, 2 x 5 points of two coordinates.
	int points[20] = {};
	VezContour header;
	VezSeqBlock block;
	struct Case {
		const char *name;
		VezMat mat;
		bool passHeader;
		const char *text;
	};
	VezMat noData = vezMat(1, 5, VEZ_32SC2, nullptr);
	VezMat strided = vezMat(1, 5, VEZ_32SC2, points);
	// The data is still one unbroken row; only the flag is cleared, so the flag alone must cause
	// the exit.
	strided.type &= ~VEZ_MAT_CONT_FLAG;
	// clang-format off
	const Case cases[] = {
	        {"not a header", vezMat(1, 5, VEZ_32SC2, points), false, "Input array is not a valid matrix"},
	        {"no data", noData, true, "Input array is not a valid matrix"},
	        {"bytes", vezMat(1, 5, VEZ_8UC2, points), true, "The matrix can not be converted to point sequence because of inappropriate " "element type"},
	        {"three columns", vezMat(4, 3, VEZ_32SC1, points), true,
	         "The matrix can not be converted to point sequence because of inappropriate "
	         "element type"},
	        {"2 x 5", vezMat(2, 5, VEZ_32SC2, points), true, "The matrix converted to point sequence must be 1-dimensional and continuous"},
	        {"not continuous", strided, true, "The matrix converted to point sequence must be 1-dimensional and continuous"},
	};
	// clang-format on
	for (const Case &c : cases) {
		VezMat m = c.mat;
		EXPECT_EXIT(printingToStderr([&] {
			            vezMatToPointSeq(0, c.passHeader ? &m : nullptr, &header,
			                             &block);
		            }),
		            testing::ExitedWithCode(255),
		            std::string("point_seq.cpp:[0-9]+ ") + c.text + "\n")
		        << c.name;
	}
}

} // namespace
