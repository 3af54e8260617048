// Turns a name from the page into a plain file name that cannot leave its folder.
#pragma once

#include <string>
#include <string_view>

namespace files {

// Replaces < > : " / \ | ? * and every character below U+0020 with `_`, trims
// Unicode white space from both ends, drops trailing dots; empty gives "image".
std::string sanitize_file_name(std::string_view name);

}  // namespace files
