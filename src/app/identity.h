// The program's identity: the identifier names its per-user folder.
#pragma once

#include <string_view>

namespace app {

inline constexpr std::string_view kIdentifier = "com.kestrav.studio";

}  // namespace app
