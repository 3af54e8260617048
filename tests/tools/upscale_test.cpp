/*
 * Exercises tools::upscale_image, tools::cancel_upscale and the small rules around them. The
 * fixture lays out a runtime folder whose program writes down its working folder and arguments,
 * and a request's image bytes can carry directives that make it hang, fail or misplace its output.
 * A run's process handle sits in a slot of the shared AppState, through which a cancel or a second
 * run reaches it. The environment's clock can be replaced, so the time limit is tested without
 * waiting.
 */
#include "tools/upscale.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <thread>

#include "core/base64.h"
#include "core/child_process.h"
#include "core/clock.h"
#include "core/record.h"
#include "support/scoped_env.h"
#include "tools/layout.h"

namespace {

using namespace tools_test;
using tools::UpscaleRequest;
using tools::UpscaleResult;
using Handle = std::shared_ptr<core::ChildProcess>;

// Copies the shared pointer out of the slot, so a test can still ask about the process after the
// run has cleared the slot.
Handle slot_handle(command::AppState& state) {
  return state.upscale_process.with([](const Handle& h) { return h; });
}

class UpscaleRun : public ::testing::Test {
 protected:
  UpscaleRun() : layout(::testing::UnitTest::GetInstance()->current_test_info()->name()) { layout.lay_out_upscaler(); }

  fs::path program() const { return layout.upscale_dir() / "realesrgan-ncnn-vulkan"; }
  fs::path models() const { return layout.upscale_dir() / "models"; }

  static UpscaleRequest request(std::string_view json) {
    auto r = core::read_json_text<UpscaleRequest>(json);
    EXPECT_TRUE(r) << r.error();
    return r.value_or(UpscaleRequest{});
  }
  // extra lands right after the closing quote of the base64 value, so a non-empty one must start
  // with its own comma, as in ,"gpu":1.
  static std::string image_request(std::string_view base64, std::string_view extra = "") {
    return fmt::format(R"({{"mimeType":"image/png","base64":"{}"{}}})", base64, extra);
  }

  // With no other run going on, checks that the run left neither its folder nor its handle.
  std::expected<UpscaleResult, std::string> run(std::string_view json, tools::ToolsEnv* env = nullptr,
                                                bool alone = true) {
    auto result = tools::upscale_image(state, env ? *env : layout.env(), request(json));
    // The check looks at the shared temp folder and slot, so a run that overlaps another passes
    // alone = false; the other's folder or handle would fail it.
    if (alone) expect_nothing_left();
    return result;
  }
  void expect_nothing_left() {
    EXPECT_TRUE(entries_with_prefix(layout.temp_dir(), "kestrav-upscale-").empty()) << "a run's folder was left";
    EXPECT_FALSE(slot_handle(state)) << "a run left its handle in the slot";
  }

  // Starts a run on another thread and waits until its upscaler is running.
  std::future<std::expected<UpscaleResult, std::string>> start_hanging_run() {
    // A record left by an earlier run would satisfy half of the wait below before this upscaler
    // has started.
    fs::remove(layout.upscale_dir() / "last-call.txt");
    // The future's destructor blocks until the run ends, so a caller has to cancel or replace this
    // hanging run before dropping the future.
    auto answer =
        std::async(std::launch::async, [this] { return run(image_request(directives("hang\n")), nullptr, false); });
    // Both are needed: the record shows that the program is executing, and the handle shows that a
    // cancel has something to act on.
    while (!fs::exists(layout.upscale_dir() / "last-call.txt") || !slot_handle(state)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return answer;
  }

  // The upscaler's working folder and arguments from its last run.
  std::vector<std::string> last_call() const { return Layout::last_call(program()); }

  Layout layout;
  command::AppState state;
};

TEST_F(UpscaleRun, CommandLines) {
  struct Case {
    const char* name;
    std::string extra;
    std::vector<std::string> middle;  // between the output path and "-m"
  };
  // The plain call has twelve arguments: four for input and output, four in the middle, four for
  // models and format. gpu and tile add two each, giving sixteen. outScale leaves -s at 4, even
  // for 3 and 8.
  const Case cases[] = {
      {"twelve arguments", "", {"-n", "realesrgan-x4plus", "-s", "4"}},
      {"sixteen arguments",
       R"(,"gpu":0,"tile":256,"outScale":3)",
       {"-g", "0", "-n", "realesrgan-x4plus", "-s", "4", "-t", "256"}},
      {"gpu alone", R"(,"gpu":1)", {"-g", "1", "-n", "realesrgan-x4plus", "-s", "4"}},
      {"anime with blanks",
       R"(,"model":" realesrgan-x4plus-anime ","outScale":8)",
       {"-n", "realesrgan-x4plus-anime", "-s", "4"}},
  };
  for (const auto& c : cases) {
    auto result = run(image_request(core::encode_base64("pixels"), c.extra));
    // There are two layers of failure: an error here means the command could not do its work,
    // while ok = false inside an answer reports an upscaler that failed or was cancelled.
    ASSERT_TRUE(result) << c.name << ": " << result.error();
    EXPECT_TRUE(result->ok) << c.name << ": " << result->error.value_or("");
    const auto call = last_call();
    EXPECT_EQ(call.front(), fs::canonical(layout.upscale_dir()).string()) << c.name << ": runs in the runtime folder";
    const std::vector<std::string> args(call.begin() + 1, call.end());
    ASSERT_GE(args.size(), 4u) << c.name;
    const fs::path input = args[1];
    EXPECT_EQ(input.parent_path().parent_path(), layout.temp_dir()) << c.name;
    EXPECT_TRUE(input.parent_path().filename().string().starts_with("kestrav-upscale-")) << c.name;
    std::vector<std::string> expected = {"-i", input.string(), "-o", (input.parent_path() / "output.png").string()};
    expected.insert(expected.end(), c.middle.begin(), c.middle.end());
    expected.insert(expected.end(), {"-m", models().string(), "-f", "png"});
    EXPECT_EQ(args, expected) << c.name;
  }
}

TEST(UpscaleRules, ModelChoice) {
  // Surrounding blanks are trimmed, the ideographic space U+3000 included; after that the anime
  // name must match exactly, case too, and other values fall back to the photo model.
  const std::pair<std::optional<std::string>, std::string_view> cases[] = {
      {" realesrgan-x4plus-anime\u3000", "realesrgan-x4plus-anime"},
      {"realesrgan-x4plus-anime", "realesrgan-x4plus-anime"},
      {"Realesrgan-X4plus-Anime", "realesrgan-x4plus"},
      {"realesrgan-x4plus-anime2", "realesrgan-x4plus"},
      {"realesrgan-x4plus", "realesrgan-x4plus"},
      {"", "realesrgan-x4plus"},
      {std::nullopt, "realesrgan-x4plus"},
  };
  for (const auto& [requested, model] : cases)
    EXPECT_EQ(tools::upscale_model(requested), model) << requested.value_or("absent");
}

TEST(UpscaleRules, InputExtension) {
  // Matching is case-sensitive, and png wins over webp when a type holds both; unmatched types,
  // the empty one included, get jpg.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"image/png", "png"},      {"image/webp", "webp"}, {"image/jpeg", "jpg"},
      {"image/gif", "jpg"},      {"IMAGE/PNG", "jpg"},   {"", "jpg"},
      {"image/webp+png", "png"},
  };
  for (const auto& [mime, extension] : cases) EXPECT_EQ(tools::upscale_input_extension(mime), extension) << mime;
}

TEST(UpscaleRules, ExitStatusText) {
  EXPECT_EQ(tools::exit_status_text(1), "exit code: 1");
  EXPECT_EQ(tools::exit_status_text(0), "exit code: 0");
  // As a signed 32-bit number this status is negative (-1073741819), and it is shown as the hex of
  // its bits; 0 and 1 stay decimal.
  EXPECT_EQ(tools::exit_status_text(static_cast<std::int32_t>(0xC0000005u)), "exit code: 0xc0000005");
}

TEST_F(UpscaleRun, AnswersThePngAndTheInputAsSent) {
  auto result = run(R"({"mimeType":"image/webp","base64":")" + core::encode_base64("raw bytes") + R"(","extra":1})");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(fs::path(last_call()[2]).filename(), "input.webp");
  const std::string json = core::write_json(*result);
  EXPECT_TRUE(json.starts_with(R"({"ok":true,"cancelled":false,"mimeType":"image/png","base64":")")) << json;
  EXPECT_TRUE(json.ends_with(R"(,"error":null})")) << json;
  EXPECT_TRUE(core::decode_base64(result->base64).value().starts_with(png_bytes()));
}

TEST_F(UpscaleRun, FailureMessages) {
  std::error_code ec;
  const std::string cwd = fs::current_path(ec).string();
  struct Case {
    const char* name;
    std::string directives;
    std::string extra;
    std::string status;
    std::string net_scale;
    std::string tail;
  };
  std::string repeated;
  // The log tail is limited by characters, not bytes: 400 repeats of three characters are the last
  // 1200 characters, which take 2000 bytes in UTF-8.
  for (int i = 0; i < 400; ++i) repeated += "界xy";
  // A signal is reported as 0x80000000 plus its number, so 11 gives 0x8000000b. Exit 0 without an
  // output file is a failure too, and a log that is not UTF-8 leaves the tail empty.
  const Case cases[] = {
      {"exit 1 with a complaint", "exit=1\nstderr=  显存不足 \n", "", "exit code: 1", "2", "显存不足"},
      {"exit 0 without output", "no-output\n", R"(,"outScale":3)", "exit code: 0", "3", ""},
      {"ended by a signal", "signal=11\n", "", "exit code: 0x8000000b", "2", ""},
      {"log of 5000 characters", "exit=2\nstderr=head\nstderr-repeat=1666:界xy\n", "", "exit code: 2", "2", repeated},
      {"log that is not UTF-8", "exit=4\nstderr-invalid\n", "", "exit code: 4", "2", ""},
  };
  for (const auto& c : cases) {
    auto result = run(image_request(directives(c.directives), c.extra));
    ASSERT_TRUE(result) << c.name << ": " << result.error();
    EXPECT_FALSE(result->ok) << c.name;
    EXPECT_FALSE(result->cancelled) << c.name;
    EXPECT_EQ(result->base64, "") << c.name;
    const std::string input = last_call()[2];
    EXPECT_EQ(result->error.value_or(""),
              fmt::format("超分失败（exit={}）。[诊断] dir={} | exe=true param=true bin=true | model=realesrgan-x4plus "
                          "netScale=x{} | cwd={} | input={}\n{}",
                          c.status, layout.upscale_dir().string(), c.net_scale, cwd, input, c.tail))
        << c.name;
  }
}

TEST_F(UpscaleRun, CommandErrors) {
  // Twenty bytes reach through the colon (7 + 12 + 1), so the decoder's own detail is not
  // compared.
  EXPECT_EQ(run(image_request("@@@@")).error().substr(0, 20), std::string("base64 解码失败: ").substr(0, 20));

  // One missing file of the pair is enough to refuse the model, and the other model's files stay,
  // so the photo run below can pass.
  fs::remove(models() / "realesrgan-x4plus-anime.bin");
  EXPECT_EQ(run(image_request("AAAA", R"(,"model":"realesrgan-x4plus-anime")")).error(),
            fmt::format("缺少超分模型文件（{} / {}）：若使用的是动漫模型，请确认已随本版本安装；也可切换回「写实 / "
                        "照片」模型重试",
                        (models() / "realesrgan-x4plus-anime.param").string(),
                        (models() / "realesrgan-x4plus-anime.bin").string()));
  auto photo = run(image_request("AAAA"));
  ASSERT_TRUE(photo) << photo.error();
  EXPECT_TRUE(photo->ok) << "the photo model still runs";

  fs::remove(program());
  EXPECT_EQ(run(image_request("AAAA")).error(), "未找到超分运行组件（upscale-runtime），请重装本版本");
}

TEST_F(UpscaleRun, FailuresAroundTheUpscaler) {
  EXPECT_EQ(run(image_request(directives("output-folder\n"))).error(),
            "读取超分结果失败: Is a directory (os error 21)");

  // With the execute bits gone the file still exists, so the run gets past the missing-program
  // check and fails when starting the process.
  fs::permissions(program(), fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::remove);
  EXPECT_EQ(run(image_request("AAAA")).error(), "启动超分进程失败: Permission denied (os error 13)");

  write_file(layout.root() / "a-file", "x");
  layout.env().temp_dir = layout.root() / "a-file";
  // The program still cannot be executed, so this error also shows that the folder is made before
  // the process is started.
  EXPECT_EQ(tools::upscale_image(state, layout.env(), request(image_request("AAAA"))).error(),
            "创建临时目录失败: Not a directory (os error 20)");
}

// Another local user may create the folders a run would use next, with links in
// them, before the run: the run uses a fresh folder of its own and writes through
// no link.
TEST_F(UpscaleRun, PlantedFoldersAndLinksAreNeverUsed) {
  const fs::path victim = layout.root() / "notes.txt";
  write_file(victim, "my notes");
  const auto now = core::unix_time_ms();
  // Takes the names for the next 3000 milliseconds, so a folder named from the clock alone would
  // already exist.
  for (auto ms = now; ms < now + 3000; ++ms) {
    const fs::path planted = layout.temp_dir() / fmt::format("kestrav-upscale-{}", ms);
    fs::create_directory(planted);
    fs::create_symlink(victim, planted / "input.png");
  }
  // Called directly because run() would count the planted folders as leftovers.
  auto result = tools::upscale_image(state, layout.env(), request(image_request(core::encode_base64("pixels"))));
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->ok) << result->error.value_or("");
  EXPECT_EQ(read_file(victim), "my notes");
  const fs::path folder = fs::path(last_call()[2]).parent_path();
  EXPECT_TRUE(folder.filename().string().starts_with("kestrav-upscale-")) << folder;
  EXPECT_FALSE(fs::exists(folder)) << "the run's own folder is removed";
}

// While the upscaler runs, its folder is the current user's alone and the input
// file is a plain file of its own.
TEST_F(UpscaleRun, RunFolderIsPrivate) {
  auto answer = start_hanging_run();
  // The upscaler may still be writing down its call: its folder and twelve arguments.
  std::vector<std::string> call = last_call();
  // Thirteen entries are the folder plus twelve arguments; the wait gives up after 500 rounds of
  // 10 ms, about five seconds.
  for (int wait = 0; call.size() < 13 && wait < 500; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    call = last_call();
  }
  if (call.size() < 3) {
    // The hanging run must end first, or leaving the test would block in the future's destructor.
    tools::cancel_upscale(state);
    (void)answer.get();
    FAIL() << "the upscaler wrote down no input path";
  }
  const fs::path input = call[2];
  struct stat folder {
  }, file{};
  // lstat does not follow links, so a link in place of the input file would fail S_ISREG below.
  ASSERT_EQ(::lstat(input.parent_path().c_str(), &folder), 0);
  ASSERT_EQ(::lstat(input.c_str(), &file), 0);
  EXPECT_TRUE(S_ISDIR(folder.st_mode));
  EXPECT_EQ(folder.st_mode & 07777, 0700u);
  EXPECT_EQ(folder.st_uid, ::getuid());
  EXPECT_TRUE(S_ISREG(file.st_mode));
  EXPECT_EQ(file.st_mode & 07777, 0600u);
  tools::cancel_upscale(state);
  ASSERT_TRUE(answer.get());
  expect_nothing_left();
}

// The engines get full paths, also when TMPDIR is relative to the working folder.
TEST(ToolsEnv, RelativeTmpdirIsMadeAbsolute) {
  test_support::TempDir dir;
  fs::create_directory(dir / "reltmp");
  const fs::path cwd = fs::current_path();
  test_support::ScopedEnv env;
  env.set("TMPDIR", "reltmp");
  fs::current_path(dir.path());
  const fs::path temp_dir = tools::ToolsEnv::system().temp_dir;
  // Restored before the comparison, which therefore shows that the path was made absolute inside
  // system().
  fs::current_path(cwd);
  EXPECT_TRUE(temp_dir.is_absolute()) << temp_dir;
  EXPECT_EQ(temp_dir, dir / "reltmp");
}

TEST_F(UpscaleRun, CancelDuringARun) {
  auto answer = start_hanging_run();
  // Taken before the cancel, since the run empties the slot when it ends.
  const Handle child = slot_handle(state);
  tools::cancel_upscale(state);
  EXPECT_TRUE(child->try_wait().value().has_value()) << "cancel answers once the process has ended";
  auto result = answer.get();
  expect_nothing_left();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(
      core::write_json(
          UpscaleResult{result->ok, result->cancelled, result->mime_type, result->base64, 0, result->error}),
      R"({"ok":false,"cancelled":true,"mimeType":"image/png","base64":"","elapsedMs":0,"error":"已取消本地超分"})");
}

TEST_F(UpscaleRun, CancelWithNoRunOrBeforeTheProcessStarts) {
  tools::cancel_upscale(state);
  EXPECT_FALSE(slot_handle(state));

  // The clock is first read while the run is still preparing.
  tools::ToolsEnv env = layout.env();
  bool first = true;
  env.now = [&] {
    // exchange makes this cancel happen on the first reading alone, before a process exists; it
    // must not carry over to the process started afterwards.
    if (std::exchange(first, false)) tools::cancel_upscale(state);
    return std::chrono::steady_clock::now();
  };
  auto result = run(image_request(core::encode_base64("x")), &env);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->ok);
}

TEST_F(UpscaleRun, ASecondRunEndsTheFirstRunsProcess) {
  auto first = start_hanging_run();
  const Handle first_child = slot_handle(state);
  // The first run may still be tidying up, so leftovers are checked after first.get() instead of
  // here.
  auto second = run(image_request(core::encode_base64("x")), nullptr, false);
  ASSERT_TRUE(second) << second.error();
  EXPECT_TRUE(second->ok) << second->error.value_or("");
  EXPECT_TRUE(first_child->try_wait().value().has_value());
  auto answer = first.get();
  expect_nothing_left();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->cancelled);
  EXPECT_EQ(answer->error, "已取消本地超分");
}

TEST_F(UpscaleRun, TimeLimit) {
  tools::ToolsEnv env = layout.env();
  const auto start = std::chrono::steady_clock::now();
  int readings = 0;
  Handle child;
  // The first reading is the start and later ones lie 1 ms past the limit, so the run times out at
  // once with 900000 + 1 ms elapsed. The handle is caught during these readings, as the slot is
  // empty afterwards.
  env.now = [&] {
    if (readings++ == 0) return start;
    if (!child) child = slot_handle(state);
    return start + tools::kUpscaleTimeLimit + std::chrono::milliseconds(1);
  };
  auto result = run(image_request(directives("hang\n")), &env);
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->ok);
  EXPECT_TRUE(result->cancelled);
  EXPECT_EQ(result->error, "已取消本地超分");
  EXPECT_EQ(result->elapsed_ms, 900001u);
  ASSERT_TRUE(child);
  EXPECT_TRUE(child->try_wait().value().has_value()) << "the timed-out process was ended";
}

TEST_F(UpscaleRun, JustUnderTheLimitKeepsWatching) {
  tools::ToolsEnv env = layout.env();
  const auto start = std::chrono::steady_clock::now();
  int readings = 0;
  // Elapsed time equals the limit exactly here; a run is ended when it exceeds the limit.
  env.now = [&] { return readings++ == 0 ? start : start + tools::kUpscaleTimeLimit; };
  auto result = run(image_request(core::encode_base64("x")), &env);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->ok) << "exactly 900 s is not more than 900 s";
}

}  // namespace
