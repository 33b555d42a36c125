// Failed checks of storages and sequences: each prints its "<source>:<line> <text>" line and ends
// the process with status -1 (255).
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "vez/datastructs_c.h"

namespace {

// One row of the table below: the call runs in the child process of a death test, and the text is
// joined to a regular expression, which is why literal parentheses in it are escaped. Blanks count
// too: some rows expect one space after the line number and others two, which tells apart checks
// that print the same words.
struct ExitCase {
	const char *name;
	std::function<void()> call;
	// What follows "<source>:<line>" on the printed line.
	const char *text;
};

// The line goes to standard output; the death test reads standard error.
void runPrintingToStderr(const std::function<void()> &call)
{
	// This has to come before the call, since the line is printed just before the process ends.
	// Only the child's descriptor 1 is redirected; the test runner keeps its own standard output.
	dup2(STDERR_FILENO, STDOUT_FILENO);
	// The call is expected not to return. If it did, the death test would fail because its
	// statement ran to the end without exiting.
	call();
}

// The storages of a case stay reachable through a plain array (exit runs no destructor of it),
// so the leak check at the exit does not count them.
VezMemStorage *storage(int block_size = 0)
{
	// There is room for two storages in one process and no bounds check, so a case may call this
	// at most twice. The parent process does not run the calls itself, so each child starts
	// counting from 0.
	static VezMemStorage *kept[2];
	static int count;
	// The default of 0 leaves the block size to the library; the cases that write 65408 count on
	// that being the size they get.
	return kept[count++] = vezCreateMemStorage(block_size);
}

// Gives an empty sequence of int on a storage of its own. The flags of 0 name no element type, so
// the element size is not held against one.
VezSeq *intSeq()
{
	return vezCreateSeq(0, (int)sizeof(VezSeq), (int)sizeof(int), storage());
}

// A size whose low 32 bits alone would pass; the 32-bit build has none, so takes its largest.
constexpr size_t kPast32Bits = sizeof(size_t) > 4 ? static_cast<size_t>(uint64_t{1} << 33 | 8)
                                                  : SIZE_MAX;

// Each row gets its own EXPECT_EXIT and so its own child process, which lets the loop go on to the
// next row after a call has ended its process.
TEST(DatastructsExitTest, EveryFailedCheckPrintsItsLineAndExits)
{
	// clang-format off
	const ExitCase cases[] = {
	        {"child of no parent", [] { vezCreateChildMemStorage(nullptr); }, ", VEZ_StsNullPtr"},
	        {"release of no pointer", [] { vezReleaseMemStorage(nullptr); }, "  VEZ_StsNullPtr\n"},
	        {"save without position", [] { vezSaveMemStoragePos(storage(), nullptr); }, "\n"},
	        {"restore beyond the block", [] { VezMemStoragePos pos{nullptr, 65408 + 8}; vezRestoreMemStoragePos(storage(), &pos); }, "\n"},
	        {"next block of no storage", [] { ivezGoNextMemBlock(nullptr); }, "\n"},
	        {"alloc from no storage", [] { vezMemStorageAlloc(nullptr, 8); }, " NULL storage pointer\n"},
	        {"alloc with the top bit set", [] { vezMemStorageAlloc(storage(), (size_t)INT_MAX + 1); }, " Too large memory block is requested\n"},
	        {"alloc past 32 bits", [] { vezMemStorageAlloc(storage(), kPast32Bits); }, " Too large memory block is requested\n"},
	        {"alloc of more than a block",
	         [] { vezMemStorageAlloc(storage(), 65408 - sizeof(VezMemBlock) + 1); },
	         " requested size is negative or too big\n"},
	        {"sequence without storage", [] { vezCreateSeq(0, (int)sizeof(VezSeq), 4, nullptr); }, " \n"},
	        {"sequence header too small", [] { vezCreateSeq(0, (int)sizeof(VezSeq) - 1, 4, storage()); }, " \n"},
	        {"sequence of 0-byte elements", [] { vezCreateSeq(0, (int)sizeof(VezSeq), 0, storage()); }, " \n"},
	        {"sequence of negative element size", [] { vezCreateSeq(0, (int)sizeof(VezSeq), -4, storage()); }, " \n"},
	        {"sequence element size against its type",
	         [] { vezCreateSeq(4 /* 32SC1 */, (int)sizeof(VezSeq), 8, storage()); },
	         " Specified element size doesn't match to the size of the specified element "
	         "type \\(try to use 0 for element type\\)\n"},
	        {"array header with negative total",
	         [] {
		         VezSeq seq;
		         // Null elements and a null block are accepted with a total of 0, as the push case
		         // below relies on, so the total of -1 is what gets refused here.
		         vezMakeSeqHeaderForArray(0, (int)sizeof(VezSeq), 4, nullptr, -1, &seq,
		                                  nullptr);
	         },
	         " \n"},
	        {"array header without block",
	         [] {
		         VezSeq seq;
		         int elements[2];
		         // The elements are real and the total is positive, so the missing block is the
		         // one thing wrong.
		         vezMakeSeqHeaderForArray(0, (int)sizeof(VezSeq), 4, elements, 2, &seq,
		                                  nullptr);
	         },
	         " \n"},
	        {"array header beyond the int range",
	         [] {
		         VezSeq seq;
		         VezSeqBlock block;
		         int elements[2];
		         // Count and element size each fit an int, but 65536 x 65536 is 2^32, whose low 32
		         // bits are 0, so a check on a 32-bit product would miss it. The small array is
		         // enough because the call must exit.
		         vezMakeSeqHeaderForArray(0, (int)sizeof(VezSeq), 1 << 16, elements,
		                                  1 << 16, &seq, &block);
	         },
	         " \n"},
	        {"array header element size against its type",
	         [] {
		         VezSeq seq;
		         vezMakeSeqHeaderForArray(7, (int)sizeof(VezSeq), 8, nullptr, 0, &seq,
		                                  nullptr);
	         },
	         " Element size doesn't match to the size of predefined element type  \\(try "
	         "to use 0 for sequence element type\\)\n"},
	        {"block size of no sequence", [] { vezSetSeqBlockSize(nullptr, 1); }, " \n"},
	        {"negative block size", [] { vezSetSeqBlockSize(intSeq(), -1); }, " \n"},
	        {"elements larger than a block",
	         [] { vezCreateSeq(0, (int)sizeof(VezSeq), 200, storage(200)); },
	         " Storage block size is too small to fit the sequence elements\n"},
	        {"grow no sequence", [] { ivezGrowSeq(nullptr, 0); }, " VEZ_StsNullPtr\n"},
	        {"push onto an array header",
	         [] {
		         VezSeq seq;
		         // With no elements this succeeds and leaves a header that has no storage behind
		         // it.
		         vezMakeSeqHeaderForArray(0, (int)sizeof(VezSeq), 4, nullptr, 0, &seq,
		                                  nullptr);
		         // The push has to grow the sequence and finds no storage. The null element is not
		         // the cause: the position cases below push the same way and carry on.
		         vezSeqPush(&seq, nullptr);
	         },
	         " VEZ_StsNullPtr The sequence has NULL storage pointer\n"},
	        {"append without writer", [] { vezStartAppendToSeq(intSeq(), nullptr); }, " VEZ_StsNullPtr\n"},
	        {"write without storage", [] { VezSeqWriter writer; vezStartWriteSeq(0, (int)sizeof(VezSeq), 4, nullptr, &writer); }, " VEZ_StsNullPtr,\n"},
	        {"block of a writer without sequence", [] { VezSeqWriter writer{}; vezCreateSeqBlock(&writer); }, " VEZ_StsNullPtr\n"},
	        {"flush no writer", [] { vezFlushSeqWriter(nullptr); }, " VEZ_StsNullPtr\n"},
	        {"end no writer", [] { vezEndWriteSeq(nullptr); }, ", VEZ_StsNullPtr"},
	        {"read no sequence", [] { VezSeqReader reader; vezStartReadSeq(nullptr, &reader, 0); }, ", VEZ_StsNullPtr"},
	        {"change block of no reader", [] { vezChangeSeqBlock(nullptr, 1); }, ", VEZ_StsNullPtr"},
	        {"position of no reader", [] { vezSetSeqReaderPos(nullptr, 0, 0); }, " VEZ_StsNullPtr\n"},
	        {"position below -total",
	         [] {
		         VezSeq *seq = intSeq();
		         // Pushing null still adds an element, so the total becomes 1 and the lowest
		         // position accepted is -1.
		         vezSeqPush(seq, nullptr);
		         VezSeqReader reader;
		         vezStartReadSeq(seq, &reader, 0);
		         // -2 is one step below -total.
		         vezSetSeqReaderPos(&reader, -2, 0);
	         },
	         " StsOutOfRange\n"},
	        {"position at 2 x total",
	         [] {
		         VezSeq *seq = intSeq();
		         vezSeqPush(seq, nullptr);
		         VezSeqReader reader;
		         vezStartReadSeq(seq, &reader, 0);
		         // With a total of 1, position 2 is exactly 2 x total, the first one refused at
		         // the upper end.
		         vezSetSeqReaderPos(&reader, 2, 0);
	         },
	         "  StsOutOfRange\n"},
	        {"absolute position in an empty sequence",
	         [] {
		         VezSeqReader reader;
		         vezStartReadSeq(intSeq(), &reader, 0);
		         // With a total of 0, position 0 already equals 2 x total, so the upper check
		         // refuses it with the same text as the case above.
		         vezSetSeqReaderPos(&reader, 0, 0);
	         },
	         "  StsOutOfRange\n"},
	        {"position of a reader of an empty sequence",
	         [] {
		         VezSeqReader reader;
		         vezStartReadSeq(intSeq(), &reader, 0);
		         // Starting to read an empty sequence is accepted; it is asking for the position
		         // afterwards that fails, and as a null pointer, not as a range error.
		         vezGetSeqReaderPos(&reader);
	         },
	         " VEZ_StsNullPtr\n"},
	        {"push onto no sequence", [] { vezSeqPush(nullptr, nullptr); }, " VEZ_StsNullPtr\n"},
	        {"pop from no sequence", [] { vezSeqPop(nullptr, nullptr); }, " VEZ_StsNullPtr\n"},
	        {"pop from an empty sequence", [] { vezSeqPop(intSeq(), nullptr); }, " VEZ_StsBadSize\n"},
	        {"pop-multi from no sequence", [] { vezSeqPopMulti(nullptr, nullptr, 1, 0); }, " NULL sequence pointer\n"},
	        {"pop-multi of a negative count", [] { vezSeqPopMulti(intSeq(), nullptr, -1, 1); }, " number of removed elements is negative\n"},
	        {"clear no sequence", [] { vezClearSeq(nullptr); }, " \n"},
	        {"array of no sequence", [] { int out; vezSeqToArray(nullptr, &out, VezSlice{0, 1}); }, " VEZ_StsNullPtr\n"},
	};
	// clang-format on
	for (const ExitCase &c : cases) {
		// All rows share one EXPECT_EXIT, so without the name a failure would not tell which row
		// it came from.
		SCOPED_TRACE(c.name);
		// An exit status keeps only its low 8 bits, so -1 arrives as 255. The pattern is searched
		// for within the output and leaves the line number open, so edits to the library source
		// don't break it. A text of just a line break demands that nothing follows the number,
		// while one without a line break leaves the rest of the line unchecked.
		EXPECT_EXIT(runPrintingToStderr(c.call), testing::ExitedWithCode(255),
		            std::string("common_vez/core/vez_datastructs\\.cpp:[0-9]+") + c.text);
	}
}

} // namespace
