/*
 * Checks the matting tools on real folders inside a temporary layout, with a small fake program as
 * the engine. The first tests write an engines.json and look at parsing, defaults and the folders
 * searched for model files. The MattingRun tests share one manifest: run() passes a JSON request
 * to tools::matting_image, and engine_args() then reads back what the engine recorded beside
 * itself, so it speaks for the latest run that started the engine. Input built by directives()
 * makes the fake engine fail in a chosen way, and the tests compare the error text that comes out.
 */
#include "tools/matting.h"

#include <gtest/gtest.h>

#include "core/base64.h"
#include "core/clock.h"
#include "core/record.h"
#include "tools/layout.h"

namespace {

using namespace tools_test;
using tools::MattingRequest;

// The tests index the arguments by their place in this template: 1 is the input, 3 the output, 5
// the model, 7 the provider, and 8 the input twice, which shows that a placeholder is filled at
// each occurrence and not just when it is the whole argument. The model "lite" lists no files, so
// there is no path to look up for it.
constexpr std::string_view kEngine = R"({"engines":[{"id":"rmbg","name":"RMBG 抠图","command":"bin/engine",
  "args":["-i","{input}","-o","{output}","--model","{model}","--provider","{provider}","{input}{input}"],
  "models":[{"id":"rmbg-1.4","name":"RMBG 1.4","files":["rmbg-1.4.onnx"]},
            {"id":"lite","name":"Lite","files":[]}]}]})";

TEST(MattingManifest, RequiredAndDefaultedKeys) {
  struct Case {
    const char* name;
    std::string_view json;
    std::string error;  // empty: parses
  };
  // Unknown keys, absent optional lists and a null diskDir are accepted. A required key left out
  // or a value of the wrong type gives one common prefix followed by the parser's own text.
  const Case cases[] = {
      {"engines absent", R"({"other":1})", ""},
      {"models, notes and files absent", R"({"engines":[{"id":"a","name":"A","command":"a","args":[]}]})", ""},
      {"diskDir null", R"({"engines":[{"id":"a","name":"A","command":"a","args":[],
         "models":[{"id":"m","name":"M","diskDir":null}]}]})",
       ""},
      {"id missing", R"({"engines":[{"name":"A","command":"a","args":[]}]})",
       "engines.json 格式错误: missing field `id`"},
      {"args missing", R"({"engines":[{"id":"a","name":"A","command":"a"}]})",
       "engines.json 格式错误: missing field `args`"},
      {"model name missing", R"({"engines":[{"id":"a","name":"A","command":"a","args":[],"models":[{"id":"m"}]}]})",
       "engines.json 格式错误: missing field `name`"},
      {"args of numbers", R"({"engines":[{"id":"a","name":"A","command":"a","args":[1]}]})",
       "engines.json 格式错误: invalid type: integer `1`, expected a string"},
      {"engines not a list", R"({"engines":{}})", "engines.json 格式错误: invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) {
    // Made anew for each case. The path is the same each time, as name and process id do not
    // change, and the constructor and destructor empty it, so no manifest carries over.
    Layout layout("manifest");
    layout.write_manifest(c.json);
    auto manifest = tools::load_matting_manifest(layout.matting_dir());
    if (c.error.empty()) {
      // The streamed message is evaluated only when the check fails, so error() is not called on a
      // manifest that holds a value.
      EXPECT_TRUE(manifest) << c.name << ": " << manifest.error();
    } else {
      ASSERT_FALSE(manifest) << c.name;
      EXPECT_EQ(manifest.error(), c.error) << c.name;
    }
  }
}

TEST(MattingManifest, DefaultsAsAnswered) {
  Layout layout("defaults");
  layout.write_manifest(R"({"engines":[{"id":"a","name":"A","command":"x/a","args":["{input}"],
                            "models":[{"id":"m","name":"M"}],"extra":true}]})");
  // The whole text is compared, so key order counts too. The absent files become an empty list,
  // the absent diskDir an explicit null and the absent notes an empty text, while the unknown key
  // "extra" is dropped.
  EXPECT_EQ(core::write_json(tools::matting_engines(layout.env())),
            R"([{"id":"a","name":"A","command":"x/a","args":["{input}"],)"
            R"("models":[{"id":"m","name":"M","files":[],"diskDir":null}],"notes":""}])");
}

TEST(MattingManifest, UnreadableOrBrokenFilesGiveTheirTextAndEmptyLists) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string error_start;
  };
  // The byte 0xff cannot occur in UTF-8, and such a file counts as a failed read and not as a
  // format error. The 100000 nested brackets must give an error where unlimited recursion would
  // exhaust the stack. An empty file was read successfully, so it is a format error.
  const Case cases[] = {
      {"not UTF-8", "{\"engines\":[],\"x\":\"\xff\"}", "读取 engines.json 失败: "},
      {"text after the value", R"({"engines":[]} [])", "engines.json 格式错误: "},
      {"deep nesting", std::string(100000, '[') + std::string(100000, ']'), "engines.json 格式错误: "},
      {"huge array of wrong type",
       "{\"engines\":[" +
           [] {
             std::string s;
             // Joins 200000 ones with commas; the first has none before it, so the list is valid
             // JSON and fails on the element type.
             for (int i = 0; i < 200000; ++i) s += i ? ",1" : "1";
             return s;
           }() +
           "]}",
       "engines.json 格式错误: "},
      {"empty file", "", "engines.json 格式错误: "},
  };
  for (const auto& c : cases) {
    Layout layout("broken");
    layout.write_manifest(c.bytes);
    auto manifest = tools::load_matting_manifest(layout.matting_dir());
    ASSERT_FALSE(manifest) << c.name;
    EXPECT_TRUE(manifest.error().starts_with(c.error_start)) << c.name << ": " << manifest.error();
    // The two listing calls return plain lists with no place for an error, so a broken manifest
    // looks the same as one without engines.
    EXPECT_TRUE(tools::matting_engines(layout.env()).empty()) << c.name;
    EXPECT_TRUE(tools::matting_model_status(layout.env()).empty()) << c.name;
  }
  // No manifest is written here, so the matting folder itself does not exist. That is a read
  // error, unlike the empty file above.
  Layout none("none");
  EXPECT_TRUE(tools::matting_engines(none.env()).empty());
  auto missing = tools::load_matting_manifest(none.matting_dir());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "读取 engines.json 失败: No such file or directory (os error 2)");
}

TEST(MattingRuntime, AFolderNotALink) {
  Layout layout("link");
  fs::create_directories(layout.root() / "elsewhere");
  // The link leads to a real folder, so being a link is the one reason left for it to be refused.
  fs::create_directory_symlink(layout.root() / "elsewhere", layout.matting_dir());
  EXPECT_FALSE(tools::find_runtime_dir(layout.env()));
  // Removes the link itself and not the folder it points to, freeing the name for a real folder.
  fs::remove(layout.matting_dir());
  fs::create_directories(layout.matting_dir());
  EXPECT_EQ(tools::find_runtime_dir(layout.env()), layout.matting_dir());
}

TEST(MattingModelStatus, FilesInEachCandidateFolder) {
  Layout layout("status");
  const auto disk = layout.root() / "models-on-disk";
  // Braces are doubled for fmt, and the one single pair takes the disk folder. The spaces around
  // the engine id and diskDir check that both are trimmed before use, and the diskDir made of
  // spaces counts as none.
  layout.write_manifest(fmt::format(
      R"({{"engines":[{{"id":" eng ","name":"E","command":"bin/run","args":[],"models":[
        {{"id":"disk","name":"On disk","files":["d.onnx"],"diskDir":"  {}  "}},
        {{"id":"root","name":"In runtime","files":["r.onnx","missing.onnx"]}},
        {{"id":"cmd","name":"Beside command","files":["c.onnx"],"diskDir":"   "}},
        {{"id":"own","name":"Engine folder","files":["o1.onnx","o2.onnx"]}},
        {{"id":"none","name":"Nothing","files":["x.onnx","y.onnx"]}},
        {{"id":"empty","name":"No files"}}]}}]}})",
      disk.string()));
  // The lengths of these contents are the byte counts expected below: "own" has two files of 1 and
  // 2 bytes, so it reports 3.
  write_file(disk / "d.onnx", "12345");
  write_file(layout.matting_dir() / "r.onnx", "123");
  write_file(layout.matting_dir() / "bin" / "c.onnx", "1234567");
  write_file(layout.matting_dir() / "eng" / "o1.onnx", "1");
  write_file(layout.matting_dir() / "eng" / "o2.onnx", "22");
  fs::create_directories(layout.matting_dir() / "x.onnx");  // a folder is not a model file

  const auto runtime = layout.matting_dir();
  // The model "root" still reports the 3 bytes it has although another file is missing. A model
  // with none of its files present is answered with the runtime folder, and a model that lists no
  // files counts as installed with 0 bytes.
  EXPECT_EQ(
      core::write_json(tools::matting_model_status(layout.env())),
      fmt::format(
          R"([{{"id":"disk","name":"On disk","installed":true,"bytes":5,"missing":[],"dir":"{}"}},)"
          R"({{"id":"root","name":"In runtime","installed":false,"bytes":3,"missing":["missing.onnx"],"dir":"{}"}},)"
          R"({{"id":"cmd","name":"Beside command","installed":true,"bytes":7,"missing":[],"dir":"{}"}},)"
          R"({{"id":"own","name":"Engine folder","installed":true,"bytes":3,"missing":[],"dir":"{}"}},)"
          R"({{"id":"none","name":"Nothing","installed":false,"bytes":0,"missing":["x.onnx","y.onnx"],"dir":"{}"}},)"
          R"({{"id":"empty","name":"No files","installed":true,"bytes":0,"missing":[],"dir":"{}"}}])",
          disk.string(), runtime.string(), (runtime / "bin").string(), (runtime / "eng").string(), runtime.string(),
          runtime.string()));
}

TEST(MattingModelStatus, CandidateOrderWithDuplicatesRemoved) {
  const fs::path runtime = "/opt/app/matting-runtime";
  struct Case {
    const char* name;
    std::string command;
    std::string engine_id;
    std::optional<std::string> disk_dir;
    std::vector<fs::path> expected;
  };
  // The order is diskDir, the runtime, the command's folder, then the folder named after the
  // engine id. A command of plain "run" lies in the runtime itself, so that folder is not listed
  // again, and a blank id or diskDir adds nothing. A diskDir equal to the runtime leaves a single
  // entry for both.
  const Case cases[] = {
      {"all four", "tools/run", "eng", "/data/m", {"/data/m", runtime, runtime / "tools", runtime / "eng"}},
      {"command at the top, blank id", "run", "  ", std::nullopt, {runtime}},
      {"blank diskDir", "run", "eng", " \t", {runtime, runtime / "eng"}},
      {"diskDir equal to the runtime", "run", "eng", runtime.string(), {runtime, runtime / "eng"}},
  };
  for (const auto& c : cases) {
    tools::MattingEngine engine{c.engine_id, "E", c.command, {}, {}, ""};
    tools::MattingModel model{"m", "M", {}, c.disk_dir};
    EXPECT_EQ(tools::model_dir_candidates(runtime, engine, model), c.expected) << c.name;
  }
}

// Gives each test its own layout, named after the running test, with kEngine as the manifest and
// the fake tool in the place its command names.
class MattingRun : public ::testing::Test {
 protected:
  MattingRun() : layout(::testing::UnitTest::GetInstance()->current_test_info()->name()) {
    layout.write_manifest(kEngine);
    Layout::place_fake_tool(engine_program());
  }
  // Has to match the "command" value in kEngine, which is relative to the matting folder.
  fs::path engine_program() const { return layout.matting_dir() / "bin" / "engine"; }

  // Runs one request, which must be valid JSON for MattingRequest because it is dereferenced even
  // after a failed check. Whether the run succeeds or fails, it must leave nothing with its prefix
  // in the temporary folder, so each test that calls this also checks the cleanup.
  std::expected<tools::MattingResult, std::string> run(std::string_view request_json) {
    auto request = core::read_json_text<MattingRequest>(request_json);
    EXPECT_TRUE(request) << request.error();
    auto result = tools::matting_image(layout.env(), *request);
    EXPECT_TRUE(entries_with_prefix(layout.temp_dir(), "kestrav-matting-").empty())
        << "a temporary file of the run was left behind";
    return result;
  }
  // The engine's arguments as it received them.
  std::vector<std::string> engine_args() const {
    // The first recorded line is the working folder and is dropped. At least one line must be
    // there, so call this after a run that started the engine.
    auto lines = Layout::last_call(engine_program());
    return {lines.begin() + 1, lines.end()};
  }

  Layout layout;
};

TEST_F(MattingRun, FillsTheTemplateAndAnswersThePng) {
  const auto image = layout.root() / "photo.jpg";
  write_file(image, "not really a jpeg");
  auto result = run(fmt::format(R"({{"input":"{}","engineId":"rmbg"}})", image.string()));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->mime_type, "image/png");
  EXPECT_TRUE(core::decode_base64(result->base64).value().starts_with(png_bytes()));
  EXPECT_EQ(result->engine, "RMBG 抠图");
  EXPECT_EQ(result->model, "rmbg-1.4") << "the first model when none is asked for";

  const auto lines = Layout::last_call(engine_program());
  // canonical() resolves links on the way to the temporary folder, so the comparison also holds
  // when that folder is reached through one.
  EXPECT_EQ(lines.front(), fs::canonical(engine_program().parent_path()).string()) << "runs in its own folder";
  const auto args = engine_args();
  // Stops the test before the fixed indexes below could read past the end.
  ASSERT_EQ(args.size(), 9u);
  EXPECT_EQ(args[1], image.string());
  EXPECT_TRUE(fs::path(args[3]).filename().string().starts_with("kestrav-matting-")) << args[3];
  // The output lies two levels down, as temp folder, run folder, file, and both the run folder and
  // the file carry the prefix.
  EXPECT_EQ(fs::path(args[3]).parent_path().parent_path(), layout.temp_dir()) << "in the run's own folder";
  EXPECT_TRUE(fs::path(args[3]).parent_path().filename().string().starts_with("kestrav-matting-")) << args[3];
  EXPECT_EQ(args[5], "rmbg-1.4") << "no model file found: the id itself";
  EXPECT_EQ(args[7], "cpu");
  EXPECT_EQ(args[8], image.string() + image.string());
}

TEST_F(MattingRun, FilledValuesAreNotFilledAgain) {
  // A user's file or model named with braces must reach the engine unchanged.
  const auto image = layout.root() / "logo{output}{model}{provider}.png";
  write_file(image, "x");
  // The doubled braces reach the request as a literal {input} and {provider}. The path is a value
  // given to fmt, so its own braces are left alone.
  auto result =
      run(fmt::format(R"({{"input":"{}","engineId":"rmbg","model":"m{{input}}{{provider}}.onnx"}})", image.string()));
  ASSERT_TRUE(result) << result.error();
  const auto args = engine_args();
  ASSERT_EQ(args.size(), 9u);
  EXPECT_EQ(args[1], image.string());
  EXPECT_EQ(args[5], "m{input}{provider}.onnx");
  EXPECT_EQ(args[8], image.string() + image.string());
}

TEST_F(MattingRun, ModelArgument) {
  // The folder is named after the engine id, which is one of the candidate folders for model
  // files.
  write_file(layout.matting_dir() / "rmbg" / "rmbg-1.4.onnx", "weights");
  struct Case {
    const char* name;
    std::string model_json;
    std::string argument;
    std::string answered;
  };
  // The argument and the answered model differ when a file is found: the engine gets the full
  // path, the caller the id. The .onnx ending is matched in either case and passed on without a
  // file of that name existing. An empty text counts as a model that was asked for, whereas null
  // selects the first one. The JSON column holds its own quotes so that null can be written.
  const Case cases[] = {
      {"id with a file found", R"("rmbg-1.4")", (layout.matting_dir() / "rmbg" / "rmbg-1.4.onnx").string(), "rmbg-1.4"},
      {".ONNX passed as given", R"("custom.ONNX")", "custom.ONNX", "custom.ONNX"},
      {"unknown id", R"("other")", "other", "other"},
      {"model without files", R"("lite")", "lite", "lite"},
      {"empty text kept", R"("")", "", ""},
      {"absent: the first model", "null", (layout.matting_dir() / "rmbg" / "rmbg-1.4.onnx").string(), "rmbg-1.4"},
  };
  const auto image = layout.root() / "in.png";
  write_file(image, "x");
  for (const auto& c : cases) {
    auto result = run(fmt::format(R"({{"input":"{}","engineId":"rmbg","model":{}}})", image.string(), c.model_json));
    ASSERT_TRUE(result) << c.name << ": " << result.error();
    EXPECT_EQ(result->model, c.answered) << c.name;
    EXPECT_EQ(engine_args()[5], c.argument) << c.name;
  }
}

TEST_F(MattingRun, ProviderRule) {
  // Three exact lower-case spellings select "dml". Other values, among them "GPU" in capitals and
  // null, fall back to "cpu".
  const std::pair<const char*, const char*> cases[] = {
      {R"("directml")", "dml"}, {R"("gpu")", "dml"},  {R"("dml")", "dml"},
      {R"("GPU")", "cpu"},      {R"("cuda")", "cpu"}, {"null", "cpu"},
  };
  const auto image = layout.root() / "in.png";
  write_file(image, "x");
  for (const auto& [provider, expected] : cases) {
    ASSERT_TRUE(run(fmt::format(R"({{"input":"{}","engineId":"rmbg","provider":{}}})", image.string(), provider)));
    EXPECT_EQ(engine_args()[7], expected) << provider;
  }
}

TEST_F(MattingRun, Base64InputWhenThePathIsBlank) {
  struct Case {
    const char* mime;
    const char* extension;
  };
  // The type is matched exactly: an unlisted image/gif and an upper-case IMAGE/JPEG both end up as
  // .png.
  const Case cases[] = {{"image/jpeg", ".jpg"},
                        {"image/webp", ".webp"},
                        {"image/bmp", ".bmp"},
                        {"image/gif", ".png"},
                        {"IMAGE/JPEG", ".png"}};
  for (const auto& c : cases) {
    // The two spaces given as the input path count as no path, which is what lets inputBase64 be
    // used.
    auto result = run(fmt::format(R"({{"input":"  ","inputBase64":"{}","inputMime":"{}","engineId":"rmbg"}})",
                                  core::encode_base64("pixels"), c.mime));
    ASSERT_TRUE(result) << c.mime << ": " << result.error();
    const fs::path input = engine_args()[1];
    EXPECT_EQ(input.parent_path().parent_path(), layout.temp_dir()) << c.mime;
    EXPECT_EQ(input.parent_path(), fs::path(engine_args()[3]).parent_path()) << "beside the output";
    EXPECT_TRUE(input.filename().string().starts_with("kestrav-matting-in-")) << input;
    EXPECT_EQ(input.extension(), c.extension) << c.mime;
  }
}

// Another local user may put links in the shared temporary folder under the names a
// run would use next: the run writes through none of them, and is not stopped by them.
TEST_F(MattingRun, PlantedLinksAreNeverWrittenThrough) {
  const fs::path victim = layout.root() / "notes.txt";
  const fs::path image = layout.root() / "photo.png";
  write_file(image, "x");
  const auto now = core::unix_time_ms();
  // Plants two names for each millisecond of the next three seconds, 6000 links in all. The runs
  // below have to begin within that time for the planted names to be current.
  for (auto ms = now; ms < now + 3000; ++ms) {
    for (auto name : {fmt::format("kestrav-matting-in-{}.png", ms), fmt::format("kestrav-matting-{}.png", ms)}) {
      fs::create_symlink(victim, layout.temp_dir() / name);
    }
  }
  const std::pair<const char*, std::string> cases[] = {
      {"image sent as base64", fmt::format(R"({{"engineId":"rmbg","inputBase64":"{}"}})", core::encode_base64("x"))},
      {"image named by its path", fmt::format(R"({{"engineId":"rmbg","input":"{}"}})", image.string())},
  };
  for (const auto& [what, request] : cases) {
    // Written again for each case, so a change made by one run cannot affect the check of the
    // next. Until the first write the links point at nothing.
    write_file(victim, "my notes");
    // Called directly because run() expects no entry with the run's prefix, and the planted links
    // carry that prefix.
    auto result = tools::matting_image(layout.env(), core::read_json_text<MattingRequest>(request).value());
    ASSERT_TRUE(result) << what << ": " << result.error();
    EXPECT_EQ(read_file(victim), "my notes") << what;
  }
}

TEST_F(MattingRun, ErrorTexts) {
  struct Case {
    const char* name;
    std::string request;
    std::string error;
  };
  // Ends inside an open JSON string; each row that uses it appends the base64 text and then the
  // closing quote and brace.
  const std::string fake = R"("engineId":"rmbg","inputBase64":")";
  // Engine ids are compared with case, so RMBG does not find rmbg. The signal=9 row expects
  // -2147483639, which is -2147483648 + 9. Bytes that are not UTF-8 appear in the message as the
  // replacement character U+FFFD, and an engine that ends normally without writing a picture has a
  // text of its own.
  const Case cases[] = {
      {"unknown engine", R"({"engineId":"RMBG","inputBase64":"AAAA"})", "没有名为 RMBG 的抠图引擎"},
      {"no input", R"({"engineId":"rmbg","input":" "})", "没有输入图片"},
      {"exit code with a trimmed complaint", "{" + fake + directives("exit=3\nstderr=  模型坏了 \n") + "\"}",
       "抠图引擎返回失败（3）：模型坏了"},
      {"negative exit code", "{" + fake + directives("exit=0\nsignal=9\n") + "\"}",
       "抠图引擎返回失败（-2147483639）："},
      {"invalid UTF-8 complaint", "{" + fake + directives("exit=1\nstderr-invalid\n") + "\"}",
       "抠图引擎返回失败（1）：bad \xEF\xBF\xBD\xEF\xBF\xBD bytes"},
      {"last 600 characters", "{" + fake + directives("exit=2\nstderr-repeat=400:甲乙丙\n") + "\"}",
       "抠图引擎返回失败（2）：" +
           [] {
             // The engine writes 400 times 3 characters, 1200 in all, and the last 600 are kept,
             // which is 200 repeats. They are counted as characters: in UTF-8 each takes 3 bytes,
             // so 600 bytes would hold fewer than 67 repeats.
             std::string s;
             for (int i = 0; i < 200; ++i) s += "甲乙丙";
             return s;
           }()},
      {"no output", "{" + fake + directives("no-output\n") + "\"}",
       "抠图引擎没有输出图片（检查引擎参数里的 {output} 是否被正确使用）"},
  };
  for (const auto& c : cases) {
    auto result = run(c.request);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
}

TEST_F(MattingRun, BadBase64AndAMissingProgram) {
  auto bad = run(R"({"engineId":"rmbg","inputBase64":"@@@"})");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("base64 解码失败: ")) << bad.error();

  // The manifest still names the program, so the engine is found by its id and the error is about
  // the file, given with its full path.
  fs::remove(engine_program());
  auto missing = run(fmt::format(R"({{"engineId":"rmbg","inputBase64":"{}"}})", core::encode_base64("x")));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "找不到引擎程序：" + engine_program().string());
}

TEST_F(MattingRun, FailuresAroundTheEngine) {
  const std::string image = core::encode_base64("x");
  // The engine ends without an error but leaves a folder where the picture should be, so it is the
  // reading of the result that fails.
  auto unreadable = run(fmt::format(R"({{"engineId":"rmbg","inputBase64":"{}"}})", directives("output-folder\n")));
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error(), "读取抠图结果失败: Is a directory (os error 21)");

  // All three execute bits are removed because the superuser may still run a file that keeps one
  // of them. The file stays in place, so the failure comes from starting it and not from looking
  // for it.
  fs::permissions(engine_program(), fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::remove);
  auto not_started = run(fmt::format(R"({{"engineId":"rmbg","inputBase64":"{}"}})", image));
  ASSERT_FALSE(not_started);
  EXPECT_EQ(not_started.error(), "启动抠图引擎失败: Permission denied (os error 13)");

  // Done last, because the changed folder stays in the environment and would make later runs in
  // this test fail as well.
  layout.env().temp_dir = layout.root() / "no-such-folder";
  // Called directly, since run() looks for leftovers in the layout's usual temporary folder and
  // not in the one just set.
  auto not_written = tools::matting_image(
      layout.env(),
      core::read_json_text<MattingRequest>(fmt::format(R"({{"engineId":"rmbg","inputBase64":"{}"}})", image)).value());
  ASSERT_FALSE(not_written);
  EXPECT_EQ(not_written.error(), "写入临时图片失败: No such file or directory (os error 2)");
}

TEST(MattingRunErrors, RuntimeAndManifest) {
  Layout layout("run-errors");
  const auto request = core::read_json_text<MattingRequest>(R"({"engineId":"x","inputBase64":"AAAA"})").value();
  // The same request is sent three times while one more piece is put in place each time: no
  // runtime folder, then a folder without a manifest, then a manifest with an incomplete engine.
  // Each step must report the first thing that stops it.
  auto no_runtime = tools::matting_image(layout.env(), request);
  ASSERT_FALSE(no_runtime);
  EXPECT_EQ(no_runtime.error(), "未找到抠图运行组件（matting-runtime），请按 docs/本地抠图-引擎说明.md 放置");

  fs::create_directories(layout.matting_dir());
  EXPECT_EQ(tools::matting_image(layout.env(), request).error(),
            "读取 engines.json 失败: No such file or directory (os error 2)");
  layout.write_manifest(R"({"engines":[{"id":"x"}]})");
  // Unlike the listing calls, a run passes the manifest's error text on to the caller.
  EXPECT_EQ(tools::matting_image(layout.env(), request).error(), "engines.json 格式错误: missing field `name`");
}

}  // namespace
