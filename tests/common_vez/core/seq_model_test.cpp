// Sequences against std::deque: random pushes (one by one and through a writer), pops at both ends
// (one by one and many at once), indexing, readers in both directions, reader positions and
// slices, with temporary sequences in saved-and-restored storage positions and in child storages
// in between. Under AddressSanitizer a block list that goes wrong shows as a bad access even
// where the values happen to agree.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "vez/datastructs_c.h"

namespace {

struct Elem {
	int32_t a, b, c;
	bool operator==(const Elem &) const = default;
};

Elem elemOf(int32_t v)
{
	return Elem{v, ~v, v * 7};
}

Elem load(const signed char *p)
{
	Elem e;
	std::memcpy(&e, p, sizeof e);
	return e;
}

struct ModelCase {
	int block_size; // storage block size
	int ops;
};

class SeqModelTest : public testing::TestWithParam<ModelCase> {
protected:
	void SetUp() override
	{
		storage = vezCreateMemStorage(GetParam().block_size);
		seq = vezCreateSeq(0, (int)sizeof(VezSeq), (int)sizeof(Elem), storage);
	}
	void TearDown() override { vezReleaseMemStorage(&storage); }

	int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

	void pushOne()
	{
		const Elem e = elemOf(next++);
		EXPECT_EQ(load(vezSeqPush(seq, &e)), e);
		model.push_back(e);
	}

	void writeBurst()
	{
		VezSeqWriter writer;
		vezStartAppendToSeq(seq, &writer);
		for (int n = pick(300); n > 0; n--) {
			const Elem e = elemOf(next++);
			if (writer.ptr >= writer.block_max)
				vezCreateSeqBlock(&writer);
			ASSERT_LE(writer.ptr + sizeof e, writer.block_max);
			std::memcpy(writer.ptr, &e, sizeof e);
			writer.ptr += sizeof e;
			model.push_back(e);
		}
		EXPECT_EQ(vezEndWriteSeq(&writer), seq);
	}

	void popMulti(bool front)
	{
		const int n = pick(200);
		std::vector<Elem> out((size_t)n + 1, elemOf(-1));
		vezSeqPopMulti(seq, out.data(), n, front);
		const int removed = std::min(n, (int)model.size());
		for (int i = 0; i < removed; i++) {
			const size_t at =
			        front ? (size_t)i : model.size() - (size_t)removed + (size_t)i;
			ASSERT_EQ(out[(size_t)i], model[at]) << i;
		}
		EXPECT_EQ(out[(size_t)removed], elemOf(-1)) << "nothing written past the removed";
		if (front)
			model.erase(model.begin(), model.begin() + removed);
		else
			model.erase(model.end() - removed, model.end());
	}

	void popOne()
	{
		if (model.empty())
			return;
		Elem out;
		vezSeqPop(seq, &out);
		EXPECT_EQ(out, model.back());
		model.pop_back();
	}

	void checkIndexing()
	{
		const int total = (int)model.size();
		for (int k = 0; k < 4 && total > 0; k++) {
			const int i = pick(total);
			ASSERT_EQ(load(vezGetSeqElem(seq, i)), model[(size_t)i]);
			ASSERT_EQ(load(vezGetSeqElem(seq, i - total)), model[(size_t)i]);
		}
		EXPECT_EQ(vezGetSeqElem(seq, total), total ? vezGetSeqElem(seq, 0) : nullptr);
	}

	void readAll(bool reverse)
	{
		VezSeqReader reader;
		vezStartReadSeq(seq, &reader, reverse);
		for (size_t k = 0; k < model.size(); k++) {
			const size_t i = reverse ? model.size() - 1 - k : k;
			ASSERT_EQ(load(reader.ptr), model[i]) << i;
			if (reverse) {
				reader.ptr -= sizeof(Elem);
				if (reader.ptr < reader.block_start)
					vezChangeSeqBlock(&reader, 0);
			} else {
				reader.ptr += sizeof(Elem);
				if (reader.ptr >= reader.block_max)
					vezChangeSeqBlock(&reader, 1);
			}
		}
	}

	void movePositions()
	{
		const int total = (int)model.size();
		if (total == 0)
			return;
		VezSeqReader reader;
		vezStartReadSeq(seq, &reader, pick(2));
		int pos = pick(total);
		vezSetSeqReaderPos(&reader, pos - (pick(2) ? total : 0), 0);
		for (int k = 0; k < 6; k++) {
			ASSERT_EQ(vezGetSeqReaderPos(&reader), pos);
			ASSERT_EQ(load(reader.ptr), model[(size_t)pos]);
			const int move = pick(2 * total + 1) - total;
			vezSetSeqReaderPos(&reader, move, 1);
			pos = ((pos + move) % total + total) % total;
		}
	}

	void copySlice()
	{
		const int total = (int)model.size();
		const VezSlice slice{pick(2 * total + 1) - total, pick(2 * total + 1) - total};
		const int length = vezSliceLength(slice, seq);
		std::vector<Elem> out((size_t)length + 1, elemOf(-1));
		void *result = vezSeqToArray(seq, out.data(), slice);
		EXPECT_EQ(result, length ? out.data() : nullptr);
		const int start = total ? ((slice.start_index % total) + total) % total : 0;
		for (int i = 0; i < length; i++)
			ASSERT_EQ(out[(size_t)i], model[(size_t)((start + i) % total)]) << i;
		EXPECT_EQ(out[(size_t)length], elemOf(-1));
	}

	// A sequence the model forgets: its records are given back by restoring a saved position.
	void temporaryInSavedPosition()
	{
		VezMemStoragePos pos;
		vezSaveMemStoragePos(storage, &pos);
		fillAndCheckTemporary(storage);
		vezRestoreMemStoragePos(storage, &pos);
	}

	// A sequence in a child storage, whose blocks go back to the main storage on release.
	void temporaryInChild()
	{
		VezMemStorage *child = vezCreateChildMemStorage(storage);
		fillAndCheckTemporary(child);
		vezReleaseMemStorage(&child);
	}

	void fillAndCheckTemporary(VezMemStorage *where)
	{
		VezSeq *tmp = vezCreateSeq(0, (int)sizeof(VezSeq), (int)sizeof(int64_t), where);
		const int n = pick(600);
		for (int64_t v = 0; v < n; v++)
			vezSeqPush(tmp, &v);
		for (int k = 0; k < 3 && n > 0; k++) {
			const int i = pick(n);
			int64_t v;
			std::memcpy(&v, vezGetSeqElem(tmp, i), sizeof v);
			ASSERT_EQ(v, i);
		}
	}

	VezMemStorage *storage = nullptr;
	VezSeq *seq = nullptr;
	std::deque<Elem> model;
	std::mt19937 rng{20261212};
	int32_t next = 0;
};

TEST_P(SeqModelTest, AgreesWithADeque)
{
	for (int op = 0; op < GetParam().ops; op++) {
		const int kind = pick(100);
		if (kind < 35)
			pushOne();
		else if (kind < 42)
			writeBurst();
		else if (kind < 60)
			popOne();
		else if (kind < 66)
			popMulti(false);
		else if (kind < 72)
			popMulti(true);
		else if (kind < 82)
			checkIndexing();
		else if (kind < 85)
			readAll(pick(2));
		else if (kind < 91)
			movePositions();
		else if (kind < 95)
			copySlice();
		else if (kind < 98)
			temporaryInSavedPosition();
		else
			temporaryInChild();
		if (HasFatalFailure())
			return;
		ASSERT_EQ(seq->total, (int)model.size()) << "after operation " << op;
	}
}

// Small blocks put the block boundaries everywhere; the default block size keeps growth and the
// in-place extension in play.
INSTANTIATE_TEST_SUITE_P(BlockSizes, SeqModelTest,
                         testing::Values(ModelCase{512, 60000}, ModelCase{0, 40000}));

} // namespace
