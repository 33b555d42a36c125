// The relay stand-in's image hash against published and independently computed digests.
#include <gtest/gtest.h>

#include <string>

#include "tools/wifisim/sha256.h"

namespace {

struct DigestCase {
	std::string input;
	const char *digest;
};

// Empty and short texts from the standard's examples; runs of 'a' around the block and padding
// boundaries (55/56 and 119/120 bytes move the length into the next block).
// clang-format off
const DigestCase kCases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        {std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};
// clang-format on

TEST(Sha256, KnownDigests)
{
	for (const auto &c : kCases)
		EXPECT_EQ(wifisim::sha256_hex(c.input), c.digest) << c.input.size() << " bytes";
}

TEST(Sha256, PiecesHashLikeTheWhole)
{
	const std::string whole(1000, 'q');
	wifisim::Sha256 hash;
	for (size_t offset = 0; offset < whole.size(); offset += 77)
		hash.update(std::string_view(whole).substr(offset, 77));
	EXPECT_EQ(hash.hex_digest(), wifisim::sha256_hex(whole));
	// The object starts over after a digest.
	EXPECT_EQ(hash.hex_digest(), kCases[0].digest);
}

} // namespace
