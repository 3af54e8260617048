// Saving the page's canvas document as a new file that the user names.
#pragma once

#include <string>
#include <string_view>

#include "command/command.h"

namespace canvas_document {

inline constexpr std::string_view kExtension = "kestravcanvas";

// The file stem proposed for a suggested name: unsafe characters dropped, at most
// 70 characters (fewer when the name with its extension would pass 255 bytes),
// white space trimmed; "画布" when nothing is left.
std::string canvas_stem(std::string_view suggested_name);

// `canvas_save_document`: check, ask for a new file name, check again, create the
// file exclusively. Runs as a task.
command::Reply canvas_save_document_command(command::CallContext& ctx);

}  // namespace canvas_document
