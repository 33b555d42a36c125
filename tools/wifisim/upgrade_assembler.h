// Rebuilds a firmware image from the upgrade frames the chip receives: "cmd_upg||start_upg||",
// data frames "cmd_upg||" + bytes + "||" (taken by length, NUL bytes and bars included), and
// "cmd_upg||end_upg||".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace wifisim {

struct UpgradeReport {
	size_t frames = 0;  // data frames
	size_t bytes = 0;   // image bytes
	std::string sha256; // of the image, hex
	size_t protocol_errors = 0;
};

struct UpgradeStep {
	std::optional<UpgradeReport> finished; // set by the end frame
	std::optional<std::string> error;      // a frame that breaks the protocol
};

class UpgradeAssembler {
public:
	static bool is_upgrade_frame(std::string_view datagram);
	UpgradeStep feed(std::string_view datagram);
	// The image of the upgrade in progress or of the last one finished.
	const std::string &image() const { return image_; }

private:
	UpgradeStep data_frame(std::string_view datagram);
	UpgradeStep error(std::string what);

	bool active_ = false;
	bool short_piece_seen_ = false;
	std::string image_;
	size_t frames_ = 0;
	size_t errors_ = 0;
};

} // namespace wifisim
