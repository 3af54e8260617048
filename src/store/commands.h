// The store's rows of the command table: settings, history and the history folder.
#pragma once

#include <array>

#include "command/command.h"

namespace store {

namespace cmd {
app::Reply settings_load(app::CallContext& ctx);
app::Reply settings_save_prefs(app::CallContext& ctx);
app::Reply history_recent(app::CallContext& ctx);
app::Reply history_load(app::CallContext& ctx);
app::Reply history_read_image(app::CallContext& ctx);
app::Reply history_save(app::CallContext& ctx);
app::Reply history_delete(app::CallContext& ctx);
app::Reply history_update_image(app::CallContext& ctx);
app::Reply history_move(app::CallContext& ctx);
app::Reply history_batch_download(app::CallContext& ctx);
app::Reply choose_history_dir(app::CallContext& ctx);
app::Reply reset_history_dir(app::CallContext& ctx);
}  // namespace cmd

inline constexpr std::array<app::Command, 12> kCommands{{
    {"settings_load", app::Runs::at_once, &cmd::settings_load},
    {"settings_save_prefs", app::Runs::at_once, &cmd::settings_save_prefs},
    {"history_recent", app::Runs::task, &cmd::history_recent},
    {"history_load", app::Runs::at_once, &cmd::history_load},
    {"history_read_image", app::Runs::task, &cmd::history_read_image},
    {"history_save", app::Runs::at_once, &cmd::history_save},
    {"history_delete", app::Runs::at_once, &cmd::history_delete},
    {"history_update_image", app::Runs::at_once, &cmd::history_update_image},
    {"history_move", app::Runs::at_once, &cmd::history_move},
    {"history_batch_download", app::Runs::at_once, &cmd::history_batch_download},
    {"choose_history_dir", app::Runs::at_once, &cmd::choose_history_dir},
    {"reset_history_dir", app::Runs::at_once, &cmd::reset_history_dir},
}};

}  // namespace store
