// Shared pieces of the store's tests: a temporary folder tree, file helpers and
// calls through the program's real command table.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <string>

#include <fmt/format.h>

#include "app/command_table.h"
#include "command/app_state.h"
#include "command/dispatch.h"
#include "core/files.h"
#include "core/json.h"
#include "core/task_pool.h"
#include "platform/fake.h"
#include "store/history.h"
#include "store/settings.h"

namespace store_test {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& p) { return core::read_whole_file(p).value_or(""); }

inline void write_file(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Every file under `dir` with its content, for before-and-after comparisons.
inline std::map<fs::path, std::string> snapshot(const fs::path& dir) {
  std::map<fs::path, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) files[fs::relative(e.path(), dir)] = read_file(e.path());
  }
  return files;
}

// Makes every write beyond `bytes` fail with EFBIG while alive: a full disk, as root too.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit{bytes, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
};

inline constexpr std::string_view kFullDiskText = "File too large (os error 27)";

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "store-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A per-user folder whose settings name `root` as the history root.
struct StoreFixture : ::testing::Test {
  TempDir tmp;
  fs::path config = tmp.path() / "config";
  fs::path root = tmp.path() / "root";
  fs::path exe_dir = tmp.path() / "bin";
  std::mutex history_lock;

  void SetUp() override {
    store::SettingsPrefs prefs;
    prefs.history_dir = root.string();
    ASSERT_TRUE(store::write_settings_file(config, prefs));
  }
  store::StoreDirs dirs() const { return {config, exe_dir}; }
  fs::path feature(std::string_view name) const { return root / name; }
  fs::path image(std::string_view feature_folder, std::string_view file) const {
    return root / feature_folder / "images" / file;
  }
};

// A reply as the page sees it: the JSON text, or the error value's text.
struct Answer {
  bool ok = false;
  std::string json;   // success body
  std::string error;  // error text
};

// Calls through app::command_table() with a scripted dialog and the fixture's folders.
struct CommandFixture : StoreFixture {
  command::AppState state;
  platform::FakeDialogs dialogs;
  platform::FakeDesktop desktop;
  platform::Services services{dialogs, desktop, {}};
  core::TaskPools pools;

  void SetUp() override {
    StoreFixture::SetUp();
    services.config_dir = config;
  }

  Answer call(std::string_view command, std::string_view args = "{}") {
    command::Runtime runtime{state, services, pools};
    command::Call c;
    c.command = std::string(command);
    auto payload = core::json::parse(args);
    EXPECT_TRUE(payload) << args;
    c.payload = payload ? *payload : core::json::Value::make_object();
    std::promise<command::Reply> promise;
    auto future = promise.get_future();
    c.respond = [&promise](command::Reply r) { promise.set_value(std::move(r)); };
    if (!app::command_table().dispatch(runtime, std::move(c))) return {false, "", "not found"};
    command::Reply reply = future.get();
    if (reply.ok()) return {true, reply.body, ""};
    auto text = core::json::parse(reply.body);
    return {false, "", text && text->is_string() ? text->text : reply.body};
  }
};

}  // namespace store_test
