/*
 * Rebuilds an upgrade image from its datagrams: a start frame clears the state, data frames append
 * their pieces, and the end frame yields a report with size, hash and error count. The caller is
 * expected to pass frames that is_upgrade_frame accepts, as feed does not test the prefix again.
 */
#include "tools/wifisim/upgrade_assembler.h"

#include "tools/wifisim/sha256.h"

namespace wifisim {

namespace {

constexpr std::string_view kPrefix = "cmd_upg||";
constexpr std::string_view kStart = "cmd_upg||start_upg||";
constexpr std::string_view kEnd = "cmd_upg||end_upg||";
constexpr std::string_view kFieldEnd = "||";
// Every piece but the last fills a whole read of the image.
constexpr size_t kFullPiece = 200;

} // namespace

bool UpgradeAssembler::is_upgrade_frame(std::string_view datagram)
{
	return datagram.starts_with(kPrefix);
}

UpgradeStep UpgradeAssembler::error(std::string what)
{
	errors_++;
	return {std::nullopt, std::move(what)};
}

UpgradeStep UpgradeAssembler::feed(std::string_view datagram)
{
	// Start and end frames also have the form of a data frame, so they must be matched first.
	if (datagram == kStart) {
		active_ = true;
		short_piece_seen_ = false;
		image_.clear();
		frames_ = 0;
		errors_ = 0;
		return {};
	}
	if (datagram == kEnd) {
		if (!active_)
			return error("end_upg without start_upg");
		active_ = false;
		return {UpgradeReport{frames_, image_.size(), sha256_hex(image_), errors_},
		        std::nullopt};
	}
	return data_frame(datagram);
}

UpgradeStep UpgradeAssembler::data_frame(std::string_view datagram)
{
	if (!active_)
		return error("upgrade data without start_upg");
	// Without the size test, "cmd_upg||" would pass with its prefix's own bars as the trailer, and
	// the length below would wrap around.
	if (datagram.size() < kPrefix.size() + kFieldEnd.size() || !datagram.ends_with(kFieldEnd))
		return error("upgrade frame without trailing ||");
	const std::string_view piece = datagram.substr(
	        kPrefix.size(), datagram.size() - kPrefix.size() - kFieldEnd.size());
	image_.append(piece);
	frames_++;
	// The piece is already in the image, so a wrong order is reported but loses no bytes.
	if (short_piece_seen_)
		return error("short upgrade piece before the last");
	short_piece_seen_ = piece.size() < kFullPiece;
	return {};
}

} // namespace wifisim
