// The program with its real command table and a page that times commands through
// the real IPC path. A 1 ms GLib timer on the main loop notes the longest gap between
// its turns; the page resets it before each command and reads it after the answer.
//   QUILLARO_BENCH_PLAN=<plan.json> QUILLARO_E2E_REPORT=<report.json> bench-studio-stall
#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/assets.h"
#include "app/command_table.h"
#include "studio/run.h"

namespace {

std::atomic<gint64> last_turn_us{0};
std::atomic<gint64> longest_gap_us{0};

gboolean turn(gpointer) {
  const gint64 now = g_get_monotonic_time();
  const gint64 gap = now - last_turn_us.exchange(now);
  for (gint64 seen = longest_gap_us.load(); gap > seen && !longest_gap_us.compare_exchange_weak(seen, gap);) {
  }
  return G_SOURCE_CONTINUE;
}

command::Reply gap_reset(command::CallContext&) {
  last_turn_us = g_get_monotonic_time();
  longest_gap_us = 0;
  return command::Reply::null();
}

command::Reply gap_read(command::CallContext&) {
  return command::Reply::json(std::to_string(static_cast<double>(longest_gap_us.load()) / 1000.0));
}

std::string file_text(const char* variable) {
  const char* path = std::getenv(variable);
  std::ifstream in(path ? path : "");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

command::Reply plan(command::CallContext&) { return command::Reply::json(file_text("QUILLARO_BENCH_PLAN")); }

command::Reply report(command::CallContext& ctx) {
  QUILLARO_ARG(found, ctx.args.value("report"));
  if (const char* file = std::getenv("QUILLARO_E2E_REPORT")) std::ofstream(file) << core::json::write(found);
  return command::Reply::null();
}

}  // namespace

int main(int argc, char** argv) {
  static std::vector<command::Command> rows(app::command_table().commands().begin(),
                                            app::command_table().commands().end());
  rows.push_back({"bench_gap_reset", command::Runs::at_once, &gap_reset});
  rows.push_back({"bench_gap_read", command::Runs::at_once, &gap_read});
  rows.push_back({"bench_plan", command::Runs::at_once, &plan});
  rows.push_back({"e2e_report", command::Runs::at_once, &report});
  static const command::CommandTable table(rows);
  last_turn_us = g_get_monotonic_time();
  g_timeout_add(1, &turn, nullptr);
  return studio::run(app::embedded_assets(), table, argc, argv);
}
