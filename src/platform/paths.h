// The folders the system gives the program.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace platform {

// $XDG_CONFIG_HOME (else $HOME/.config, else the password database's home folder
// for the current user, then .config) joined with the application identifier. When
// there is no home folder at all, the error describes why: the program then has no
// per-user folder rather than a shared one.
std::expected<std::filesystem::path, std::string> user_config_dir(const std::string& identifier);

// The folder of the running executable; empty when it cannot be read.
std::filesystem::path executable_dir();

}  // namespace platform
