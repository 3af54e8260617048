// The store's rows of the command table: settings, history and the history folder.
#pragma once

#include <array>

#include "command/command.h"
#include "store/history_commands.h"
#include "store/migration.h"
#include "store/settings.h"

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

namespace arg = app::arg;

// choose_history_dir and history_batch_download answer null when their dialog is cancelled.
// clang-format off
inline constexpr std::array<app::Command, 12> kCommands{{
    {"settings_load", app::Runs::at_once, &cmd::settings_load, {}, app::answers<SettingsReply>},
    {"settings_save_prefs", app::Runs::at_once, &cmd::settings_save_prefs, {arg::record<SettingsPrefs>("prefs")},
     app::answers<std::nullptr_t>},
    {"history_recent", app::Runs::task, &cmd::history_recent, {arg::integer<std::uint64_t>("limit")},
     app::answers<std::vector<HistoryEntry>>},
    {"history_load", app::Runs::at_once, &cmd::history_load, {arg::text("feature")},
     app::answers<std::vector<HistoryEntry>>},
    {"history_read_image", app::Runs::task, &cmd::history_read_image, {arg::text("feature"), arg::text("fileName")},
     app::answers<HistoryImage>},
    {"history_save", app::Runs::at_once, &cmd::history_save, {arg::record<SaveHistoryRequest>("request")},
     app::answers<std::nullptr_t>},
    {"history_delete", app::Runs::at_once, &cmd::history_delete,
     {arg::text("feature"), arg::record<DeleteHistoryRequest>("request")}, app::answers<std::nullptr_t>},
    {"history_update_image", app::Runs::at_once, &cmd::history_update_image,
     {arg::text("feature"), arg::record<UpdateHistoryImageRequest>("request")}, app::answers<std::nullptr_t>},
    {"history_move", app::Runs::at_once, &cmd::history_move, {arg::record<MoveHistoryRequest>("request")},
     app::answers<std::nullptr_t>},
    {"history_batch_download", app::Runs::at_once, &cmd::history_batch_download,
     {arg::record<std::vector<BatchItem>>("items")}, app::answers<std::optional<std::string>>},
    {"choose_history_dir", app::Runs::at_once, &cmd::choose_history_dir, {},
     app::answers<std::optional<HistoryDirChange>>},
    {"reset_history_dir", app::Runs::at_once, &cmd::reset_history_dir, {}, app::answers<HistoryDirChange>},
}};
// clang-format on

}  // namespace store
