// Writes one bit-writer fixture to standard output for bitstring_read_test.py, which reads it
// with python3-bitstring: an access-unit delimiter, then u(n), ue and se fields of every length
// class with alignments between them, then a user-data-unregistered SEI RBSP.
#include <cstdio>
#include <vector>

#include "src/vov/video/alcodec/lib_bitstream/bit_stream_lite.h"
#include "src/vov/video/alcodec/lib_bitstream/rbsp_encoding.h"

int main()
{
	std::vector<uint8_t> buf(256);
	TBitStreamLite bs;
	AL_BitStreamLite_Init(&bs, buf.data(), int32_t(buf.size()));
	AL_RbspEncoding_WriteAUD(&bs, 1);
	AL_BitStreamLite_PutU(&bs, 3, 5);
	AL_BitStreamLite_PutU(&bs, 17, 0x1ABCD);
	AL_BitStreamLite_PutU(&bs, 32, 0xDEADBEEF);
	for (uint32_t value : {0u, 1u, 2u, 7u, 254u, 65535u, 0x7FFFFFFFu, 0xFFFFFFFEu})
		AL_BitStreamLite_PutUE(&bs, value);
	AL_BitStreamLite_AlignWithBits(&bs, 1);
	for (int32_t value : {0, 1, -1, 100, -100, INT32_MAX, INT32_MIN + 1})
		AL_BitStreamLite_PutSE(&bs, value);
	AL_BitStreamLite_AlignWithBits(&bs, 0);
	const uint8_t uuid[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
	AL_RbspEncoding_WriteUserDataUnregistered(&bs, uuid, 0x2A);
	if (bs.isOverflow)
		return 1;
	size_t bytes = size_t(AL_BitStreamLite_GetBitsCount(&bs) / 8);
	return std::fwrite(buf.data(), 1, bytes, stdout) == bytes ? 0 : 1;
}
