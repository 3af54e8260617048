// The program with its real page and commands, plus a reader for the test script:
// each line written to the FIFO named by QUILLARO_E2E_DRIVE is the body of an async
// JavaScript function run in the page; its result, as one line of JSON (or
// "error: <message>"), is appended to the file named by QUILLARO_E2E_ANSWER. The
// script uses it to find where things are on screen and to read the page's state;
// the clicks and keys themselves come from X.
// With QUILLARO_E2E_MATERIAL=system the window material is answered as a Windows 11
// window system would, so that the page presents the system material (fx-dwm) here.
#include <fcntl.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/assets.h"
#include "app/backdrop.h"
#include "app/command_table.h"
#include "platform/fake.h"
#include "studio/run.h"

namespace {

WebKitWebView* view = nullptr;
std::string pending;

void answer(const std::string& line) {
  if (const char* file = std::getenv("QUILLARO_E2E_ANSWER")) std::ofstream(file, std::ios::app) << line << '\n';
}

void finished(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    answer(std::string("error: ") + (error ? error->message : "no value"));
    if (error) g_error_free(error);
    return;
  }
  char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
  answer(json ? json : "null");
  g_free(json);
  g_object_unref(value);
}

gboolean readable(GIOChannel* channel, GIOCondition, gpointer) {
  char buffer[4096];
  gsize n = 0;
  while (g_io_channel_read_chars(channel, buffer, sizeof buffer, &n, nullptr) == G_IO_STATUS_NORMAL && n > 0) {
    pending.append(buffer, n);
  }
  for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
    const std::string body = pending.substr(0, end);
    pending.erase(0, end + 1);
    webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr, finished,
                                                   nullptr);
  }
  return G_SOURCE_CONTINUE;
}

WebKitWebView* find_view(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  WebKitWebView* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* c = children; c && !found; c = c->next) found = find_view(GTK_WIDGET(c->data));
  g_list_free(children);
  return found;
}

gboolean attach(gpointer) {
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w && !view; w = w->next) view = find_view(GTK_WIDGET(w->data));
  g_list_free(windows);
  if (!view) return G_SOURCE_CONTINUE;
  const char* fifo = std::getenv("QUILLARO_E2E_DRIVE");
  if (!fifo) return G_SOURCE_REMOVE;
  // Read and write, so the FIFO never reports end of file between the script's writes.
  const int fd = open(fifo, O_RDWR | O_NONBLOCK);
  if (fd < 0) return G_SOURCE_REMOVE;
  GIOChannel* channel = g_io_channel_unix_new(fd);
  g_io_channel_set_encoding(channel, nullptr, nullptr);
  g_io_channel_set_flags(channel, G_IO_FLAG_NONBLOCK, nullptr);
  g_io_add_watch(channel, G_IO_IN, readable, nullptr);
  answer("\"attached\"");
  return G_SOURCE_REMOVE;
}

// A window system whose system backdrop is accepted.
struct SystemMaterial : platform::FakeWindowSystem {
  SystemMaterial() {
    build = app::kSystemBackdropBuild;
    transparency = true;
  }
};

// Reads the keys of the real row, in its order.
command::Reply system_material(command::CallContext& ctx) {
  static SystemMaterial system;
  QUILLARO_ARG(enable, ctx.args.boolean("enable"));
  QUILLARO_ARG(dark, ctx.args.boolean("dark"));
  QUILLARO_ARG(dark_material, ctx.args.optional_boolean("darkMaterial"));
  QUILLARO_ARG(backdrop, ctx.args.optional_integer("backdrop"));
  QUILLARO_ARG(skip_accent, ctx.args.optional_boolean("skipAccent"));
  const app::GlassRequest request{enable, dark, dark_material, backdrop, skip_accent.value_or(false)};
  return command::Reply::value(app::apply_window_glass(system, ctx.window_label, request));
}

const command::CommandTable& commands() {
  const char* material = std::getenv("QUILLARO_E2E_MATERIAL");
  if (!material || std::string_view(material) != "system") return app::command_table();
  static const std::vector<command::Command> rows = [] {
    std::vector<command::Command> out(app::command_table().commands().begin(), app::command_table().commands().end());
    for (auto& row : out) {
      if (row.name == "apply_window_glass") row.handler = &system_material;
    }
    return out;
  }();
  static const command::CommandTable table(rows);
  return table;
}

}  // namespace

int main(int argc, char** argv) {
  g_timeout_add(50, attach, nullptr);
  return studio::run(app::embedded_assets(), commands(), argc, argv);
}
