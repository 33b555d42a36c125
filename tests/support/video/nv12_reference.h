// A plain per-pixel reference of the NV12 scaling entries, written from their rules alone: the
// window, the copy, the row duplication and the four-tap formula with its fy = 0 shortcut, each
// destination pixel computed on its own from its row's and its column's taps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum class Nv12Entry { Scalar, Vector };

struct Nv12Case {
	int srcW, srcH, dstW, dstH;
	bool crop = false;
	int top = 0, left = 0, cropW = 0, cropH = 0;
};

// The source picture: srcW x srcH luma, then srcH / 2 chroma rows.
inline size_t nv12_source_bytes(const Nv12Case &c)
{
	return (size_t)c.srcW * c.srcH + (size_t)c.srcW * (c.srcH / 2);
}

inline size_t nv12_destination_bytes(const Nv12Case &c)
{
	return (size_t)c.dstW * c.dstH + (size_t)c.dstW * (c.dstH / 2);
}

// DST holds the canary everywhere the entry leaves alone (the last byte of every chroma row when
// dstW is odd).
std::vector<uint8_t> nv12_reference(Nv12Entry entry, const std::vector<uint8_t> &src,
                                    const Nv12Case &c, uint8_t canary);
