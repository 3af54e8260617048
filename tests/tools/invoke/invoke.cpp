// Runs one command of the real command table headless:
//   invoke <command> '<json args>' [--out FILE] [--dialog PATH|cancel]... [--config-dir DIR]
//   invoke <command> --bytes FILE     sends the file as a raw-bytes payload
// Prints the JSON reply (or writes raw bytes to --out), or prints the error value
// and exits 1. Channel events are printed to standard error, one per line.
#include <cstdio>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "app/app_state_builder.h"
#include "app/command_table.h"
#include "app/identity.h"
#include "core/files.h"
#include "platform/fake.h"

namespace {

// Status 2 means the call could not be made: bad usage, an unreadable --bytes file or arguments
// that are not JSON. Status 1 is kept for a command that is unknown or answers with an error.
int usage() {
  std::cerr << "usage: invoke <command> '<json args>' [--out FILE] [--dialog PATH|cancel]... [--config-dir DIR]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  std::string out_file;
  std::string config_dir;
  std::string bytes_file;
  platform::FakeDialogs dialogs;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the following argument and moves the loop's own index past it, so a value is not seen
    // again as a positional. At the end of the line it gives an empty text, which leaves --out,
    // --bytes and --config-dir as if they had not been given.
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--out") {
      out_file = next();
    } else if (a == "--dialog") {
      std::string d = next();
      if (d == "cancel") {
        dialogs.cancel_next();
      } else {
        dialogs.answer(d);
      }
    } else if (a == "--bytes") {
      bytes_file = next();
    } else if (a == "--config-dir") {
      config_dir = next();
    } else {
      // An unknown option also lands here: `invoke c --x` treats --x as the JSON arguments and
      // ends with status 2 when it does not parse.
      positional.push_back(a);
    }
  }
  if (positional.empty() || positional.size() > 2) return usage();

  auto state = app::build_app_state();
  platform::FakeDesktop desktop;
  // Without --config-dir the command works on the current user's own configuration folder for this
  // program, or on an empty path when there is none.
  platform::Services services{
      dialogs, desktop,
      config_dir.empty() ? platform::user_config_dir(std::string(app::kIdentifier)).value_or(std::filesystem::path())
                         : std::filesystem::path(config_dir)};
  core::TaskPools pools;
  command::Runtime runtime{*state, services, pools};

  command::Call call;
  call.command = positional[0];
  // A --bytes file takes the place of the JSON payload; a second positional is then accepted but
  // not read.
  if (!bytes_file.empty()) {
    auto bytes = core::read_whole_file(bytes_file);
    if (!bytes) {
      std::cerr << "invoke: " << bytes_file << ": " << bytes.error() << "\n";
      return 2;
    }
    call.payload = command::RawBytes{std::move(*bytes)};
  } else {
    const std::string args_text = positional.size() > 1 ? positional[1] : "{}";
    auto args = core::json::parse(args_text);
    if (!args) {
      std::cerr << "invoke: arguments are not JSON: " << args.error().describe() << "\n";
      return 2;
    }
    call.payload = std::move(*args);
  }
  // Keeps each event on a line of its own when events arrive from several threads.
  std::mutex print_mutex;
  call.channels = std::make_shared<const command::ChannelSink>([&](std::uint32_t id, std::string event) {
    std::lock_guard lock(print_mutex);
    std::cerr << "channel " << id << ": " << event << "\n";
  });
  std::promise<command::Reply> answered;
  auto reply_future = answered.get_future();
  call.respond = [&answered](command::Reply r) { answered.set_value(std::move(r)); };
  // Copied because the call is moved into dispatch, and the not-found text still needs the name.
  const std::string name = call.command;
  if (!app::command_table().dispatch(runtime, std::move(call))) {
    std::string text;
    core::json::append_escaped(text, command::not_found_text(name));
    std::cout << text << "\n";
    return 1;
  }
  command::Reply reply = reply_future.get();
  // The channel sink and the responder refer to locals of main, so the pools are shut down before
  // any return below, while those locals still exist.
  pools.workers.shutdown();
  pools.blocking.shutdown();
  switch (reply.kind) {
    case command::Reply::Kind::json: std::cout << reply.body << "\n"; return 0;
    case command::Reply::Kind::bytes:
      // The raw bytes are not printed to standard output; without --out just their count is shown.
      if (!out_file.empty()) {
        std::ofstream(out_file, std::ios::binary) << reply.body;
        std::cout << reply.body.size() << " bytes written to " << out_file << "\n";
      } else {
        std::cout << reply.body.size() << " bytes (use --out FILE to keep them)\n";
      }
      return 0;
    case command::Reply::Kind::error:
    case command::Reply::Kind::deferred:  // never sent: the Responder answers in its place
      std::cout << reply.body << "\n";
      return 1;
  }
  // Each case above returns, so this is reached only by a kind outside the listed ones.
  return 1;
}
