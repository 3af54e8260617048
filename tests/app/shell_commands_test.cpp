/*
 * Runs the window commands against a recording shell and compares the exact list of operations
 * they cause. The first tests call the functions directly with a scripted window and, where it
 * matters, a real folder that may hold a window-state file. The last ones send JSON arguments
 * through the command table and wait for the reply, which also covers argument checking.
 */
#include "app/shell_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/command_table.h"
#include "core/task_pool.h"
#include "platform/fake.h"

namespace app {
namespace {

using platform::FakeShell;
using platform::WindowPosition;
using Ops = std::vector<std::string>;

// Owns a temporary folder named after the seed and the running test. Two objects alive in the same
// test would share the folder and wipe each other, so the loops create one per case.
class ConfigDir {
 public:
  explicit ConfigDir(bool with_state) {
    path = std::filesystem::temp_directory_path() /
           ("shell-commands-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A state file left by an aborted run would turn a first-run case into an ordinary start.
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    // The temporary stream closes at the end of the statement, so the file exists on disk before
    // the command looks for it. The position under test comes from the shell, not from this
    // content.
    if (with_state) std::ofstream(path / kWindowStateFile) << "{}";
  }
  ~ConfigDir() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

TEST(ShowMainWindow, CentresOnlyOnFirstRunOrWhenNeverPlaced) {
  struct Case {
    const char* name;
    bool state_file;
    bool known_folder;
    std::expected<WindowPosition, std::string> position;
    Ops expected;
  };
  // Centring needs a missing state file in a known folder, a position of 0, 0, or two negative
  // coordinates. One negative coordinate, as in -800, 120, is a legitimate place on a left-hand
  // screen. An unreadable position is left alone.
  const std::vector<Case> cases = {
      {"first run: no window-state file", false, true, WindowPosition{300, 200}, {"center", "show", "focus"}},
      {"saved position on screen", true, true, WindowPosition{300, 200}, {"show", "focus"}},
      {"saved at the origin", true, true, WindowPosition{0, 0}, {"center", "show", "focus"}},
      {"both coordinates negative (minimised)",
       true,
       true,
       WindowPosition{-32000, -32000},
       {"center", "show", "focus"}},
      {"screen left of the primary one", true, true, WindowPosition{-800, 120}, {"show", "focus"}},
      {"position unreadable", true, true, std::unexpected(std::string("no position")), {"show", "focus"}},
      {"folder unknown: the file test is false", false, false, WindowPosition{300, 200}, {"show", "focus"}},
  };
  for (const auto& c : cases) {
    ConfigDir dir(c.state_file);
    FakeShell shell;
    shell.position = c.position;
    // An empty path means the folder is unknown. No file can be found there either, yet this must
    // not count as a first run.
    show_main_window(shell, c.known_folder ? dir.path : std::filesystem::path{});
    EXPECT_EQ(shell.ops(), c.expected) << c.name;
  }
}

TEST(ShowMainWindow, FailedStepsDoNotStopTheNextAndNoWindowIsQuiet) {
  ConfigDir dir(false);
  FakeShell failing;
  failing.fail_ops = "window gone";
  show_main_window(failing, dir.path);
  EXPECT_EQ(failing.ops(), (Ops{"center", "show", "focus"}));

  // The folder still says first run, which would centre an existing window; without a window not
  // even that is tried.
  FakeShell none;
  none.window = false;
  show_main_window(none, dir.path);
  EXPECT_TRUE(none.ops().empty());
}

TEST(Watchdog, ShowsOnlyAHiddenWindowWithoutCentringOrFocus) {
  struct Case {
    const char* name;
    bool window;
    std::expected<bool, std::string> visible;
    Ops expected;
  };
  // Only a window known to be hidden is shown. When visibility cannot be read, nothing is done,
  // just as for a visible window.
  const std::vector<Case> cases = {
      {"hidden", true, false, {"show"}},
      {"already shown by the page", true, true, {}},
      {"visibility unknown", true, std::unexpected(std::string("gone")), {}},
      {"no window", false, false, {}},
  };
  for (const auto& c : cases) {
    FakeShell shell;
    shell.window = c.window;
    shell.visible = c.visible;
    // With a delay of zero the operations can be compared as soon as the call returns.
    show_main_window_watchdog(shell, std::chrono::milliseconds(0));
    EXPECT_EQ(shell.ops(), c.expected) << c.name;
  }
}

TEST(SecondInstance, RestoresShowsAndFocusesInOrder) {
  FakeShell shell;
  shell.fail_ops = "ignored";
  on_second_instance(shell, {"quillaro-studio", "--anything"}, "/tmp");
  EXPECT_EQ(shell.ops(), (Ops{"unminimize", "show", "focus"}));
}

// Holds what one command call needs. services is built from dialogs and desktop, so they must stay
// declared before it. pools comes last and is therefore destroyed first, while the state and the
// shell still exist.
struct Harness {
  FakeShell shell;
  command::AppState state;
  platform::FakeDialogs dialogs;
  platform::FakeDesktop desktop;
  platform::Services services{dialogs, desktop, {}};
  core::TaskPools pools;

  // Dispatches one command and blocks until it answers. The callback refers to the local promise,
  // which works because the function waits for the reply. The arguments must be valid JSON, as the
  // parse result is used unchecked; a command that never answers hangs the test.
  command::Reply call(std::string name, std::string_view args, std::string window = "main") {
    std::promise<command::Reply> answered;
    auto parsed = core::json::parse(args);
    command::Call c{std::move(name), *parsed, std::move(window), nullptr,
                    [&](command::Reply r) { answered.set_value(std::move(r)); }};
    const command::Runtime runtime{state, services, pools, &shell};
    EXPECT_TRUE(command_table().dispatch(runtime, std::move(c)));
    return answered.get_future().get();
  }
};

TEST(WindowCommands, ThroughTheTable) {
  struct Case {
    const char* name;
    const char* command;
    const char* args;
    command::Reply::Kind kind;
    std::string body;
  };
  // Error bodies are JSON strings, hence the escaped quotes inside them. In the last row the null
  // darkMaterial passes the argument check, and the refusal comes from the fake's build number 0,
  // which is below 22000.
  const std::vector<Case> cases = {
      {"unknown members are ignored", "show_main_window", R"({"x":1})", command::Reply::Kind::json, "null"},
      {"enable as a text", "apply_window_glass", R"({"enable":"true","dark":false})", command::Reply::Kind::error,
       R"("invalid args `enable` for command `apply_window_glass`: invalid type: string \"true\", expected a boolean")"},
      {"dark missing", "apply_window_glass", R"({"enable":true})", command::Reply::Kind::error,
       R"("command apply_window_glass missing required key dark")"},
      {"darkMaterial null runs as absent", "apply_window_glass", R"({"enable":true,"dark":false,"darkMaterial":null})",
       command::Reply::Kind::json,
       R"j({"applied":false,"build":0,"transparency":null,"tint":"","reason":"needs Windows 11 (build >= 22000), this is 0"})j"},
  };
  for (const auto& c : cases) {
    Harness h;
    const command::Reply r = h.call(c.command, c.args);
    EXPECT_EQ(r.kind, c.kind) << c.name;
    EXPECT_EQ(r.body, c.body) << c.name;
  }
}

TEST(WindowCommands, GlassNeedsACallingWindow) {
  Harness h;
  // The arguments are valid; the call fails because FakeShell knows only the main window and not
  // "other".
  const command::Reply r = h.call("apply_window_glass", R"({"enable":true,"dark":true})", "other");
  EXPECT_EQ(r.kind, command::Reply::Kind::error);
  EXPECT_EQ(r.body, "\"" + std::string(kNoCallingWindow) + "\"");
}

}  // namespace
}  // namespace app
