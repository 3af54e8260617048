// The store's rows of the command table: settings, history and the history folder.
#pragma once

#include <array>

#include "command/command.h"
#include "store/history_commands.h"
#include "store/migration.h"
#include "store/settings.h"

namespace store {

// Each handler here has the signature Reply(CallContext&), so its address can stand in a row of
// kCommands. A row ties a command name to how it runs, its handler, its arguments and the type it
// answers, so a change to a handler's arguments or answer has to be made in its row too.
command::Reply settings_load_command(command::CallContext& ctx);
command::Reply settings_save_prefs_command(command::CallContext& ctx);
// Its row is marked Runs::task, as is the one of history_read_image; the other ten are at_once. A
// limit of 0 counts as 1 and one above 48 as 48.
command::Reply history_recent_command(command::CallContext& ctx);
command::Reply history_load_command(command::CallContext& ctx);
command::Reply history_read_image_command(command::CallContext& ctx);
command::Reply history_save_command(command::CallContext& ctx);
// The feature is an argument of its own here and in history_update_image, because their request
// records have no such field; history_save carries it inside the record.
command::Reply history_delete_command(command::CallContext& ctx);
command::Reply history_update_image_command(command::CallContext& ctx);
command::Reply history_move_command(command::CallContext& ctx);
// An item that leaves out its feature gets "replace", the default BatchItem gives that field.
command::Reply history_batch_download_command(command::CallContext& ctx);
command::Reply choose_history_dir_command(command::CallContext& ctx);
// Its row answers a plain HistoryDirChange, where choose_history_dir needs an optional one for a
// cancelled dialog.
command::Reply reset_history_dir_command(command::CallContext& ctx);

namespace arg = command::arg;

// choose_history_dir and history_batch_download answer null when their dialog is cancelled.
// clang-format off
inline constexpr std::array<command::Command, 12> kCommands{{
    {"settings_load", command::Runs::at_once, &settings_load_command, {}, command::answers<SettingsReply>},
    {"settings_save_prefs", command::Runs::at_once, &settings_save_prefs_command, {arg::record<SettingsPrefs>("prefs")},
     command::answers<std::nullptr_t>},
    {"history_recent", command::Runs::task, &history_recent_command, {arg::integer<std::uint64_t>("limit")},
     command::answers<std::vector<HistoryEntry>>},
    {"history_load", command::Runs::at_once, &history_load_command, {arg::text("feature")},
     command::answers<std::vector<HistoryEntry>>},
    {"history_read_image", command::Runs::task, &history_read_image_command, {arg::text("feature"), arg::text("fileName")},
     command::answers<HistoryImage>},
    {"history_save", command::Runs::at_once, &history_save_command, {arg::record<SaveHistoryRequest>("request")},
     command::answers<std::nullptr_t>},
    {"history_delete", command::Runs::at_once, &history_delete_command,
     {arg::text("feature"), arg::record<DeleteHistoryRequest>("request")}, command::answers<std::nullptr_t>},
    {"history_update_image", command::Runs::at_once, &history_update_image_command,
     {arg::text("feature"), arg::record<UpdateHistoryImageRequest>("request")}, command::answers<std::nullptr_t>},
    {"history_move", command::Runs::at_once, &history_move_command, {arg::record<MoveHistoryRequest>("request")},
     command::answers<std::nullptr_t>},
    {"history_batch_download", command::Runs::at_once, &history_batch_download_command,
     {arg::record<std::vector<BatchItem>>("items")}, command::answers<std::optional<std::string>>},
    {"choose_history_dir", command::Runs::at_once, &choose_history_dir_command, {},
     command::answers<std::optional<HistoryDirChange>>},
    {"reset_history_dir", command::Runs::at_once, &reset_history_dir_command, {}, command::answers<HistoryDirChange>},
}};
// clang-format on

}  // namespace store
