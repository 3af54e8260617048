#include "platform/gtk/main_window.h"

#include <string>
#include <vector>

#include "app/permissions.h"
#include "platform/gtk/main_thread.h"

namespace platform::gtk {
namespace {

// Takes over link clicks that belong to the system's default program: a target of
// "_blank", or Ctrl/Shift held, on http, https, mailto and tel links.
constexpr const char* kOpenerScript = R"js((() => {
  const schemes = new Set(['http:', 'https:', 'mailto:', 'tel:']);
  document.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find((n) => n instanceof HTMLAnchorElement && n.href);
    if (!link) return;
    let url;
    try { url = new URL(link.href, location.href); } catch { return; }
    if (!schemes.has(url.protocol)) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    event.preventDefault();
    fetch('ipc://localhost/plugin:opener|open_url', {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ url: url.href }),
    }).catch(() => {});
  });
})();)js";

std::vector<app::ScreenArea> monitor_areas(GdkDisplay* display) {
  std::vector<app::ScreenArea> areas;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkRectangle r{};
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &r);
    areas.push_back({r.x, r.y, r.width, r.height});
  }
  return areas;
}

// Centres the window in the work area of its monitor (the primary one before it is
// realised).
bool move_to_centre(GtkWidget* w) {
  GdkDisplay* display = gtk_widget_get_display(w);
  GdkMonitor* monitor = gtk_widget_get_window(w) ? gdk_display_get_monitor_at_window(display, gtk_widget_get_window(w))
                                                 : gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return false;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(w), &width, &height);
  gtk_window_move(GTK_WINDOW(w), area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
  return true;
}

}  // namespace

MainWindow::MainWindow(const app::AppContext& context, std::filesystem::path window_state_file)
    : context_(context),
      window_state_file_(std::move(window_state_file)),
      window_system_(
          [](void* self, std::string_view label) -> std::expected<app::NativeHandle, std::string> {
            auto* window = static_cast<MainWindow*>(self);
            return on_main_thread([&]() -> std::expected<app::NativeHandle, std::string> {
              GtkWidget* w = window->toplevel(label);
              if (!w || !gtk_widget_get_window(w)) return std::unexpected(std::string("window is not realised"));
              return reinterpret_cast<app::NativeHandle>(gtk_widget_get_window(w));
            });
          },
          this) {}

MainWindow::~MainWindow() {
  if (window_) gtk_widget_destroy(window_);
}

GtkWidget* MainWindow::toplevel(std::string_view label) const { return label == app::kMainWindow ? window_ : nullptr; }

void MainWindow::create(WebKitWebContext* web_context) {
  const app::WindowSpec& spec = context_.config.windows.front();
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, spec.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(spec.width), static_cast<int>(spec.height));
  GdkGeometry hints{};
  hints.min_width = static_cast<int>(spec.min_width);
  hints.min_height = static_cast<int>(spec.min_height);
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_decorated(window, spec.decorations);
  gtk_window_set_resizable(window, spec.resizable);
  gtk_window_set_accept_focus(window, spec.focus);
  // Transparent where the page does not paint: an RGBA visual and no GTK background.
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_)); rgba && spec.transparent) {
    gtk_widget_set_visual(window_, rgba);
  }
  gtk_widget_set_app_paintable(window_, spec.transparent);
  GdkPixbuf* icon = gdk_pixbuf_new_from_data(context_.icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, app::kIconSize,
                                             app::kIconSize, app::kIconSize * 4, nullptr, nullptr);
  gtk_window_set_icon(window, icon);
  g_object_unref(icon);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* opener = webkit_user_script_new(kOpenerScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, opener);
  webkit_user_script_unref(opener);
  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_javascript(settings, TRUE);
#ifndef NDEBUG
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
#endif
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view_, &clear);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&on_decide_policy), this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));

  g_signal_connect(window_, "configure-event", G_CALLBACK(&on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(&on_window_state), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(&on_delete), this);

  restore_geometry();
  // The window exists hidden from the start, so that it has a native handle.
  gtk_widget_realize(window_);
  webkit_web_view_load_uri(view_, (std::string(app::kPageOrigin) + "/").c_str());
}

void MainWindow::restore_geometry() {
  const app::WindowSpec& spec = context_.config.windows.front();
  states_ = app::read_window_states(window_state_file_);
  GtkWindow* window = GTK_WINDOW(window_);
  auto it = states_.find(spec.label);
  if (it == states_.end()) {
    states_[spec.label] = {static_cast<std::int32_t>(spec.width),
                           static_cast<std::int32_t>(spec.height),
                           0,
                           0,
                           spec.maximized,
                           spec.decorations,
                           spec.fullscreen};
    return;
  }
  const app::WindowState& s = it->second;
  const int scale = gtk_widget_get_scale_factor(window_);
  if (s.width > 0 && s.height > 0) gtk_window_resize(window, s.width, s.height);
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  const app::ScreenArea area{s.x / scale, s.y / scale, width, height};
  // A position kept from a screen that is gone would put the window out of reach.
  if (app::title_bar_on_a_monitor(area, monitor_areas(gtk_widget_get_display(window_)))) {
    gtk_window_move(window, area.x, area.y);
  } else {
    move_to_centre(window_);
  }
  gtk_window_set_decorated(window, s.decorated);
  if (s.maximized) gtk_window_maximize(window);
  if (s.fullscreen) gtk_window_fullscreen(window);
}

// Size and position are kept only while the window is in its normal state, so
// that un-maximising after a restart returns to the size the user chose.
void MainWindow::remember_geometry() {
  if (!window_ || !gtk_widget_get_visible(window_)) return;
  auto& s = states_[std::string(app::kMainWindow)];
  GtkWindow* window = GTK_WINDOW(window_);
  const GdkWindowState state =
      gtk_widget_get_window(window_) ? gdk_window_get_state(gtk_widget_get_window(window_)) : GdkWindowState{};
  s.maximized = state & GDK_WINDOW_STATE_MAXIMIZED;
  s.fullscreen = state & GDK_WINDOW_STATE_FULLSCREEN;
  s.decorated = gtk_window_get_decorated(window);
  if (s.maximized || s.fullscreen || (state & GDK_WINDOW_STATE_ICONIFIED)) return;
  const int scale = gtk_widget_get_scale_factor(window_);
  int w = 0, h = 0, x = 0, y = 0;
  gtk_window_get_size(window, &w, &h);
  gtk_window_get_position(window, &x, &y);
  s.width = w;
  s.height = h;
  s.x = x * scale;
  s.y = y * scale;
}

gboolean MainWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer self) {
  static_cast<MainWindow*>(self)->remember_geometry();
  return FALSE;
}

gboolean MainWindow::on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self) {
  static_cast<MainWindow*>(self)->remember_geometry();
  return FALSE;
}

gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<MainWindow*>(self)->quit();
  return TRUE;
}

void MainWindow::quit() {
  if (quitting_) return;
  quitting_ = true;
  remember_geometry();
  if (auto written = app::write_window_states(window_state_file_, states_); !written) {
    g_warning("window state not saved: %s", written.error().c_str());
  }
  gtk_main_quit();
}

gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // The web view never leaves the embedded page (dropped files and links included).
  if (uri && app::is_page_uri(uri)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

bool MainWindow::has_window(std::string_view label) {
  return on_main_thread([&] { return toplevel(label) != nullptr; });
}

std::expected<app::WindowPosition, std::string> MainWindow::outer_position(std::string_view label) {
  return on_main_thread([&]() -> std::expected<app::WindowPosition, std::string> {
    GtkWidget* w = toplevel(label);
    if (!w) return std::unexpected(std::string("no such window"));
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(w), &x, &y);
    const int scale = gtk_widget_get_scale_factor(w);
    return app::WindowPosition{x * scale, y * scale};
  });
}

std::expected<bool, std::string> MainWindow::is_visible(std::string_view label) {
  return on_main_thread([&]() -> std::expected<bool, std::string> {
    GtkWidget* w = toplevel(label);
    if (!w) return std::unexpected(std::string("no such window"));
    return static_cast<bool>(gtk_widget_get_visible(w));
  });
}

std::expected<void, std::string> MainWindow::center(std::string_view label) {
  return on_main_thread([&]() -> std::expected<void, std::string> {
    GtkWidget* w = toplevel(label);
    if (!w) return std::unexpected(std::string("no such window"));
    if (!move_to_centre(w)) return std::unexpected(std::string("no monitor"));
    return {};
  });
}

std::expected<void, std::string> MainWindow::show(std::string_view label) {
  return on_main_thread([&]() -> std::expected<void, std::string> {
    GtkWidget* w = toplevel(label);
    if (!w) return std::unexpected(std::string("no such window"));
    gtk_widget_show(w);
    return {};
  });
}

std::expected<void, std::string> MainWindow::unminimize(std::string_view label) {
  return on_main_thread([&]() -> std::expected<void, std::string> {
    GtkWidget* w = toplevel(label);
    if (!w) return std::unexpected(std::string("no such window"));
    gtk_window_deiconify(GTK_WINDOW(w));
    return {};
  });
}

std::expected<void, std::string> MainWindow::set_focus(std::string_view label) {
  return on_main_thread([&]() -> std::expected<void, std::string> {
    GtkWidget* w = toplevel(label);
    if (!w) return std::unexpected(std::string("no such window"));
    gtk_window_present(GTK_WINDOW(w));
    return {};
  });
}

}  // namespace platform::gtk
