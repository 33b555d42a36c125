// The SDK version that start-up logs and VOV_System_GetVersionString reports: one value for both.
#pragma once

namespace vov {

inline constexpr const char *kSdkVersion = "1.1.1";

} // namespace vov
