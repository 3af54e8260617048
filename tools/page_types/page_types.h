// The page's record types (types.ts) and command wrappers (commands.ts), written from
// the rows of a command table: each row's keys, answer and error, and the records
// they name, field by field.
#pragma once

#include <expected>
#include <span>
#include <string>

#include "command/command.h"

namespace page_types {

struct Files {
  std::string types;     // web/src/native/types.ts
  std::string commands;  // web/src/native/commands.ts
};

// Fails when two different records share a name.
std::expected<Files, std::string> generate(std::span<const command::Command> rows);

}  // namespace page_types
