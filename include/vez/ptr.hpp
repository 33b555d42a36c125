// vez::Ptr: the library's reference-counted owner of one object, {object, counter}. The counter is
// a 4-byte block from fastMalloc shared by all copies; the last release destroys the object.
#pragma once

#include "vez/alloc.hpp"
#include "vez/datastructs_c.h"
#include "vez/mat_c.h"
#include "vez/refcount.hpp"

namespace vez {

namespace detail {
// A new counter holding 1 (a failed allocation stops the program).
int *newRefcount();
} // namespace detail

template <typename T>
class Ptr {
public:
	Ptr() : obj(nullptr), refcount(nullptr) {}
	// Explicit: a raw pointer that silently became a second owner would be deleted twice.
	explicit Ptr(T *object) : obj(object), refcount(object ? detail::newRefcount() : nullptr) {}
	Ptr(const Ptr &p) : obj(p.obj), refcount(p.refcount) { addref(); }
	~Ptr() { release(); }

	Ptr &operator=(const Ptr &p)
	{
		if (this != &p) {
			p.addref();
			release();
			obj = p.obj;
			refcount = p.refcount;
		}
		return *this;
	}

	void addref() const
	{
		if (refcount)
			atomicAdd(refcount, 1);
	}

	// Drops this reference; the last one destroys the object and frees the counter.
	void release()
	{
		if (refcount && atomicAdd(refcount, -1) == 1) {
			destroyObject();
			fastFree(refcount);
		}
		obj = nullptr;
		refcount = nullptr;
	}

	// How the object is destroyed; plain C types held by a Ptr specialise it with their own
	// release.
	void destroyObject() { delete obj; }

	bool empty() const { return obj == nullptr; }
	T *get() const { return obj; }
	T *operator->() const { return obj; }
	T &operator*() const { return *obj; }
	operator T *() const { return obj; }

	T *obj;
	int *refcount;
};

// A plain header goes with its reference to the data.
template <>
inline void Ptr<VezMat>::destroyObject()
{
	vezReleaseMat(&obj);
}

// A storage goes with its blocks, sequences and records.
template <>
inline void Ptr<VezMemStorage>::destroyObject()
{
	vezReleaseMemStorage(&obj);
}

} // namespace vez
