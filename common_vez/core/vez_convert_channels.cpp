// Channel kernels and their tables: split of interleaved elements into planes, merge of planes into
// interleaved elements, and the strided channel copy of the mixing operations. They move values
// without looking at them, so one kernel serves each channel size; 8-byte values move as two
// 32-bit words, which keeps every bit of a double (NaN payloads too).
#include <cstdint>

#include "common_vez/core/convert_kernels.h"

namespace vez {

namespace {

struct Raw64 {
	uint32_t word[2];
};

// Channels go in groups, one pass over the elements each: first cn mod 4 of them (4 when cn is a
// multiple of 4), then four at a time.
template <typename F>
inline void forChannelGroups(int cn, F pass)
{
	int k = cn % 4 ? cn % 4 : 4;
	for (int c = 0; c < cn; c += k, k = 4)
		pass(c, k);
}

template <typename T>
void veztSplit_(const uchar *src_, uchar **dst, int len, int cn)
{
	const T *src = reinterpret_cast<const T *>(src_);
	forChannelGroups(cn, [&](int c, int k) {
		for (int i = 0; i < len; i++) {
			const T *element = src + (size_t)i * cn + c;
			for (int j = 0; j < k; j++)
				reinterpret_cast<T *>(dst[c + j])[i] = element[j];
		}
	});
}

template <typename T>
void veztMerge_(const uchar **src, uchar *dst_, int len, int cn)
{
	T *dst = reinterpret_cast<T *>(dst_);
	forChannelGroups(cn, [&](int c, int k) {
		for (int i = 0; i < len; i++) {
			T *element = dst + (size_t)i * cn + c;
			for (int j = 0; j < k; j++)
				element[j] = reinterpret_cast<const T *>(src[c + j])[i];
		}
	});
}

template <typename T>
void veztMixChannels_(const uchar **src, const int *sdelta, uchar **dst, const int *ddelta, int len,
                      int npairs)
{
	for (int k = 0; k < npairs; k++) {
		const T *s = reinterpret_cast<const T *>(src[k]);
		T *d = reinterpret_cast<T *>(dst[k]);
		const ptrdiff_t ds = sdelta[k], dd = ddelta[k];
		if (s) {
			for (ptrdiff_t i = 0; i < len; i++)
				d[i * dd] = s[i * ds];
		} else {
			for (ptrdiff_t i = 0; i < len; i++)
				d[i * dd] = T{};
		}
	}
}

} // namespace

const VeztSplitFunc veztSplitTable[8] = {
        veztSplit_<uint8_t>,  veztSplit_<uint8_t>,  veztSplit_<uint16_t>, veztSplit_<uint16_t>,
        veztSplit_<uint32_t>, veztSplit_<uint32_t>, veztSplit_<Raw64>,    nullptr,
};

const VeztMergeFunc veztMergeTable[8] = {
        veztMerge_<uint8_t>,  veztMerge_<uint8_t>,  veztMerge_<uint16_t>, veztMerge_<uint16_t>,
        veztMerge_<uint32_t>, veztMerge_<uint32_t>, veztMerge_<Raw64>,    nullptr,
};

const VeztMixChannelsFunc veztMixChannelsTable[8] = {
        veztMixChannels_<uint8_t>,  veztMixChannels_<uint8_t>,
        veztMixChannels_<uint16_t>, veztMixChannels_<uint16_t>,
        veztMixChannels_<uint32_t>, veztMixChannels_<uint32_t>,
        veztMixChannels_<Raw64>,    nullptr,
};

} // namespace vez
