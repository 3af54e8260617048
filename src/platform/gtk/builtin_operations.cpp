/*
 * Answers window, app and opener calls by finding the operation's key in one table and running the
 * function stored there. The window entries read or change the GtkWindow and answer at once. The
 * two opener entries check their argument here, post the launch to the blocking pool and return
 * nullopt; the answer then comes through answer_later. Sizes and positions are multiplied by the
 * scale factor before they are answered.
 */
#include "platform/gtk/builtin_operations.h"

#include <webkit2/webkit2.h>

#include <map>

#include <fmt/format.h>

namespace platform::gtk {
namespace {

// text_reply sends the result on as JSON, so plain text such as a window title has to be escaped
// here first.
std::string json_text(std::string_view text) {
  std::string out;
  core::json::append_escaped(out, text);
  return out;
}

// A window that is not realized has no GdkWindow; it counts as having no state flags, so the
// questions built on this answer false.
GdkWindowState state_of(const Builtin& b) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(b.window));
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
}

int scale_of(const Builtin& b) { return gtk_widget_get_scale_factor(GTK_WIDGET(b.window)); }

// nullopt: the operation answers later through answer_later.
using BuiltinOperation = std::optional<command::Reply> (*)(Builtin&);

// The state questions pass a masked flag value; the conversion to bool turns a set bit into true,
// whatever its position.
command::Reply boolean_reply(bool b) { return command::Reply::json(b ? "true" : "false"); }
command::Reply text_reply(std::string_view text) { return command::Reply::json(json_text(text)); }

command::Reply size_reply(Builtin& b) {
  int w = 0, h = 0;
  gtk_window_get_size(b.window, &w, &h);
  // GTK 3 counts in logical pixels and the answer in device pixels: 800 by 600 at scale 2 answers
  // width 1600 and height 1200. The doubled braces are fmt's way to print single ones.
  return command::Reply::json(fmt::format(R"({{"width":{},"height":{}}})", w * scale_of(b), h * scale_of(b)));
}

// The position is a round trip to the X server: read only when asked.
command::Reply position_reply(Builtin& b) {
  int x = 0, y = 0;
  gtk_window_get_position(b.window, &x, &y);
  // Scaled like the size, so the two can be used together: 100, 50 at scale 2 answers 200, 100.
  return command::Reply::json(fmt::format(R"({{"x":{},"y":{}}})", x * scale_of(b), y * scale_of(b)));
}

// Decides by the state GDK reports, not by a flag kept here, so a change the user made through the
// window manager counts too.
void toggle_maximized(Builtin& b) {
  if (state_of(b) & GDK_WINDOW_STATE_MAXIMIZED) {
    gtk_window_unmaximize(b.window);
  } else {
    gtk_window_maximize(b.window);
  }
}

std::optional<command::Reply> start_dragging(Builtin& b) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(b.window)));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return command::Reply::error("没有可用的指针设备");
  int x = 0, y = 0;
  // Gives root-window coordinates, the kind gtk_window_begin_move_drag expects. The call brings no
  // button event to take them from, so the pointer is asked where it is now; button 1 is the
  // primary one.
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(b.window, 1, x, y, GDK_CURRENT_TIME);
  return command::Reply::null();
}

// Opening a URL or the file manager may wait on the session bus: not on the main thread.
std::optional<command::Reply> open_with_desktop(Builtin& b, bool url) {
  // The flag picks the argument's name, the operation named in errors, the URL check and the
  // desktop call, so a third kind of target would need all four.
  const char* key = url ? "url" : "path";
  const std::string_view operation = url ? app::kOpenUrl : "plugin:opener|reveal_item_in_dir";
  const auto* value = b.args.find(key);
  if (!value || !value->is_string()) {
    return command::Reply::error(fmt::format("command {} missing required key {}", operation, key));
  }
  if (url) {
    // Checked before anything is posted, so a refused URL is answered at once and does not reach
    // the pool.
    if (auto allowed = app::check_open_url(b.permissions, value->text); !allowed) {
      return command::Reply::error(allowed.error());
    }
  }
  platform::Desktop* desktop = &b.runtime.services.desktop;
  // The task may run after this function has returned and the Builtin, with the references it
  // holds, is gone. It therefore takes copies of the target and the answer function, plus a bare
  // pointer to the desktop service, which has to outlive the pool's tasks.
  const bool posted = b.runtime.pools.blocking.post([desktop, url, target = value->text, answer = b.answer_later] {
    auto done = url ? desktop->open_url(target) : desktop->reveal_item(target);
    answer(done ? command::Reply::null() : command::Reply::error(done.error()));
  });
  // A task that was not posted will not call answer_later, so the error must be the direct answer.
  // Returning nullopt here would leave the page waiting.
  if (!posted) return command::Reply::error(command::shutting_down_text(operation));
  return std::nullopt;
}

// The GTK function is a template argument, not a captured value, so each instance is a plain
// function whose address fits the table's pointer type.
template <void (*Action)(GtkWindow*)>
std::optional<command::Reply> window_action(Builtin& b) {
  Action(b.window);
  return command::Reply::null();
}

// The granted operations that mean something here; the rest answer a clear error.
const std::map<std::string_view, BuiltinOperation>& builtin_operations() {
  using B = Builtin;
  // Built at the first call and kept. The keys are views of string literals, which live as long as
  // the program; a key made at run time would dangle. The lambdas capture nothing, which lets them
  // convert to function pointers.
  static const std::map<std::string_view, BuiltinOperation> operations = {
      {"plugin:window|close",
       [](B& b) -> std::optional<command::Reply> {
         b.quit();
         return command::Reply::null();
       }},
      {"plugin:window|minimize", &window_action<gtk_window_iconify>},
      {"plugin:window|maximize", &window_action<gtk_window_maximize>},
      {"plugin:window|unmaximize", &window_action<gtk_window_unmaximize>},
      {"plugin:window|toggle_maximize",
       [](B& b) -> std::optional<command::Reply> {
         toggle_maximized(b);
         return command::Reply::null();
       }},
      {"plugin:window|internal_toggle_maximize",
       [](B& b) -> std::optional<command::Reply> {
         toggle_maximized(b);
         return command::Reply::null();
       }},
      {"plugin:window|start_dragging", &start_dragging},
      {"plugin:window|is_focused",
       [](B& b) -> std::optional<command::Reply> { return boolean_reply(gtk_window_is_active(b.window)); }},
      {"plugin:window|is_maximized",
       [](B& b) -> std::optional<command::Reply> { return boolean_reply(state_of(b) & GDK_WINDOW_STATE_MAXIMIZED); }},
      {"plugin:window|is_minimized",
       [](B& b) -> std::optional<command::Reply> { return boolean_reply(state_of(b) & GDK_WINDOW_STATE_ICONIFIED); }},
      {"plugin:window|is_fullscreen",
       [](B& b) -> std::optional<command::Reply> { return boolean_reply(state_of(b) & GDK_WINDOW_STATE_FULLSCREEN); }},
      {"plugin:window|is_visible",
       [](B& b) -> std::optional<command::Reply> {
         return boolean_reply(gtk_widget_get_visible(GTK_WIDGET(b.window)));
       }},
      {"plugin:window|is_decorated",
       [](B& b) -> std::optional<command::Reply> { return boolean_reply(gtk_window_get_decorated(b.window)); }},
      {"plugin:window|is_resizable",
       [](B& b) -> std::optional<command::Reply> { return boolean_reply(gtk_window_get_resizable(b.window)); }},
      {"plugin:window|is_enabled",
       [](B& b) -> std::optional<command::Reply> {
         return boolean_reply(gtk_widget_get_sensitive(GTK_WIDGET(b.window)));
       }},
      {"plugin:window|is_maximizable",
       [](B& b) -> std::optional<command::Reply> { return boolean_reply(b.spec().maximizable); }},
      {"plugin:window|is_minimizable",
       [](B& b) -> std::optional<command::Reply> { return boolean_reply(b.spec().minimizable); }},
      {"plugin:window|is_closable",
       [](B& b) -> std::optional<command::Reply> { return boolean_reply(b.spec().closable); }},
      {"plugin:window|is_always_on_top", [](B&) -> std::optional<command::Reply> { return boolean_reply(false); }},
      {"plugin:window|inner_size", [](B& b) -> std::optional<command::Reply> { return size_reply(b); }},
      {"plugin:window|outer_size", [](B& b) -> std::optional<command::Reply> { return size_reply(b); }},
      {"plugin:webview|webview_size", [](B& b) -> std::optional<command::Reply> { return size_reply(b); }},
      {"plugin:window|inner_position", [](B& b) -> std::optional<command::Reply> { return position_reply(b); }},
      {"plugin:window|outer_position", [](B& b) -> std::optional<command::Reply> { return position_reply(b); }},
      {"plugin:webview|webview_position",
       [](B&) -> std::optional<command::Reply> { return command::Reply::json(R"({"x":0,"y":0})"); }},
      {"plugin:window|scale_factor",
       [](B& b) -> std::optional<command::Reply> { return command::Reply::json(fmt::format("{}", scale_of(b))); }},
      {"plugin:window|title",
       [](B& b) -> std::optional<command::Reply> { return text_reply(gtk_window_get_title(b.window)); }},
      {"plugin:window|get_all_windows",
       [](B&) -> std::optional<command::Reply> { return command::Reply::json(R"(["main"])"); }},
      {"plugin:window|theme",
       [](B&) -> std::optional<command::Reply> {
         // g_object_get writes a gboolean, which is an int, so a C++ bool here would be overrun.
         // The value is the preference set for this application, not a look at the theme's
         // colours.
         gboolean dark = FALSE;
         g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
         return text_reply(dark ? "dark" : "light");
       }},
      {"plugin:app|name", [](B& b) -> std::optional<command::Reply> { return text_reply(b.config.product_name); }},
      {"plugin:app|version", [](B& b) -> std::optional<command::Reply> { return text_reply(b.config.version); }},
      {"plugin:app|identifier", [](B& b) -> std::optional<command::Reply> { return text_reply(b.config.identifier); }},
      {"plugin:app|shell_version",
       [](B&) -> std::optional<command::Reply> {
         // These functions report the library loaded at run time, which can be newer than the
         // headers used for the build.
         return text_reply(fmt::format("webkitgtk {}.{}.{}", webkit_get_major_version(), webkit_get_minor_version(),
                                       webkit_get_micro_version()));
       }},
      {"plugin:opener|open_url", [](B& b) { return open_with_desktop(b, true); }},
      {"plugin:opener|reveal_item_in_dir", [](B& b) { return open_with_desktop(b, false); }},
  };
  return operations;
}

}  // namespace

std::optional<command::Reply> run_builtin_operation(std::string_view key, Builtin& builtin) {
  const auto& operations = builtin_operations();
  auto it = operations.find(key);
  if (it == operations.end()) return command::Reply::error(fmt::format("{} 在本系统上没有对应的功能", key));
  // A nullopt passes through unchanged and tells the caller to leave the request open.
  return it->second(builtin);
}

}  // namespace platform::gtk
