/*
 * Checks shared ownership through vez::Ptr: copies share one counter, and the last one to let go
 * destroys the object or releases the storage.
 */
#include <type_traits>

#include <gtest/gtest.h>

#include "vez/core.hpp"

namespace {

// Counts destructions in an int owned by the test, which can still be read once the object is
// gone.
struct Tracked {
	explicit Tracked(int *destroyed_) : destroyed(destroyed_) {}
	virtual ~Tracked() { ++*destroyed; }
	int *destroyed;
};

struct Derived : Tracked {
	using Tracked::Tracked;
};

// A raw pointer never becomes an owner unasked: `Ptr<int> p = raw;` next to another owner of raw
// would delete it twice.
static_assert(!std::is_convertible_v<int *, vez::Ptr<int>>);
static_assert(std::is_constructible_v<vez::Ptr<int>, int *>);

TEST(PtrTest, LastReleaseDestroysTheObjectOnce)
{
	int destroyed = 0;
	{
		vez::Ptr<Tracked> a(new Derived(&destroyed));
		ASSERT_NE(a.refcount, nullptr);
		EXPECT_EQ(*a.refcount, 1);
		vez::Ptr<Tracked> b = a;
		EXPECT_EQ(*a.refcount, 2);
		vez::Ptr<Tracked> c;
		c = b;
		vez::Ptr<Tracked> &same = c;
		// Self-assignment must not drop the reference; a, b and c still make 3.
		c = same;
		EXPECT_EQ(*a.refcount, 3);
		b.release();
		EXPECT_TRUE(b.empty());
		EXPECT_EQ(b.refcount, nullptr);
		EXPECT_EQ(destroyed, 0);
		EXPECT_EQ(c->destroyed, &destroyed);
		// Only a is left now, and it destroys the object at the closing brace.
		c = vez::Ptr<Tracked>();
		EXPECT_EQ(destroyed, 0);
	}
	EXPECT_EQ(destroyed, 1);
}

TEST(PtrTest, EmptyPointerHasNoCounter)
{
	const vez::Ptr<int> empty;
	EXPECT_TRUE(empty.empty());
	EXPECT_EQ(empty.refcount, nullptr);
	const vez::Ptr<int> from_null(nullptr);
	EXPECT_EQ(from_null.refcount, nullptr);
	vez::Ptr<int> value(new int(5));
	EXPECT_EQ(*value, 5);
}

TEST(PtrTest, StorageIsReleasedWithTheLastReference)
{
	VezMemStorage *parent = vezCreateMemStorage(0);
	{
		vez::Ptr<VezMemStorage> child(vezCreateChildMemStorage(parent));
		// Makes the child take a block, whose return to the parent shows when the child is really
		// released. Until then, copy keeps it alive.
		vezMemStorageAlloc(child, 8);
		vez::Ptr<VezMemStorage> copy = child;
		child.release();
		EXPECT_EQ(parent->bottom, nullptr) << "the child still holds the block";
	}
	EXPECT_NE(parent->bottom, nullptr) << "the child's block went back to the parent";
	vezReleaseMemStorage(&parent);
}

} // namespace
