#include "src/vov/video/alcodec/lib_common_enc/lambda_file.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

#include "src/vov/video/alcodec/lib_scheduler_enc/lambdas.h"

namespace {

constexpr int kNumLines = 52;
// One read takes at most this many characters; the rest of a longer line is skipped.
constexpr int kMaxLineRead = 256;

uint8_t hex_digit(char c)
{
	if (c >= '0' && c <= '9')
		return uint8_t(c - '0');
	if (c >= 'a' && c <= 'f')
		return uint8_t(c - 'a' + 10);
	if (c >= 'A' && c <= 'F')
		return uint8_t(c - 'A' + 10);
	return 0;
}

struct FileCloser {
	void operator()(std::FILE *file) const { std::fclose(file); }
};

// The next line's first characters into LINE (NUL-terminated, without its end); false at the end
// of the file.
bool read_line(std::FILE *file, std::array<char, kMaxLineRead + 1> &line)
{
	if (!std::fgets(line.data(), int(line.size()), file))
		return false;
	char *end = std::strchr(line.data(), '\n');
	if (end) {
		*end = '\0';
		return true;
	}
	for (int c = std::fgetc(file); c != EOF && c != '\n'; c = std::fgetc(file)) {
	}
	return true;
}

} // namespace

extern "C" {

uint8_t HexPairToByte(char cHigh, char cLow)
{
	return uint8_t(hex_digit(cHigh) << 4 | hex_digit(cLow));
}

bool LoadLambdaFile(const char *pPath, TBufferEP *pEP)
{
	if (!pEP->tMD.pVirtualAddr || pEP->tMD.uSize < AL_LAMBDA_TABLE_SIZE)
		return false;
	std::unique_ptr<std::FILE, FileCloser> file(std::fopen(pPath, "r"));
	if (!file)
		return false;
	std::array<uint8_t, AL_LAMBDA_TABLE_SIZE> lambdas;
	std::array<char, kMaxLineRead + 1> line;
	for (int i = 0; i < kNumLines; i++) {
		if (!read_line(file.get(), line))
			return false;
		// A short line counts its missing digits as 0.
		char digits[8];
		size_t uLength = std::strlen(line.data());
		for (size_t k = 0; k < 8; k++)
			digits[k] = k < uLength ? line[k] : '0';
		for (size_t b = 0; b < 4; b++)
			lambdas[4 * size_t(i) + b] =
			        HexPairToByte(digits[6 - 2 * b], digits[7 - 2 * b]);
	}
	std::memcpy(pEP->tMD.pVirtualAddr, lambdas.data(), lambdas.size());
	pEP->uFlags |= AL_EP1_LAMBDAS_LOADED;
	return true;
}

void CopyDefaultLambdas(TBufferEP *pEP)
{
	std::memcpy(pEP->tMD.pVirtualAddr, AL_HEVC_DEFAULT_LAMBDAS, AL_LAMBDA_TABLE_SIZE);
}
}
