// The window `main` and its web view: created hidden from the configuration, kept on
// the embedded page, its geometry restored at start and written at exit, and the
// window operations that the presentation commands call from any thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <string_view>

#include "app/config.h"
#include "app/window_state.h"
#include "platform/gtk/window_system.h"
#include "platform/shell.h"

namespace platform::gtk {

class MainWindow : public Shell {
 public:
  MainWindow(const app::AppContext& context, std::filesystem::path window_state_file);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Main thread: creates the window, hidden, with its web view in the default web
  // context (where IpcServer::serve registered the page's schemes), and loads the page.
  void create();
  // Main thread: writes the kept geometry, then leaves the event loop.
  void quit();
  // Main thread: SIGTERM and SIGINT quit as closing the window does.
  void quit_on_signals();
  // Main thread: the toplevel of that label, or nullptr.
  GtkWidget* toplevel(std::string_view label) const;
  // Main thread: the page's web view (nullptr before create).
  WebKitWebView* view() const { return view_; }

  bool has_window(std::string_view label) override;
  std::expected<WindowPosition, std::string> outer_position(std::string_view label) override;
  std::expected<bool, std::string> is_visible(std::string_view label) override;
  std::expected<void, std::string> center(std::string_view label) override;
  std::expected<void, std::string> show(std::string_view label) override;
  std::expected<void, std::string> unminimize(std::string_view label) override;
  std::expected<void, std::string> set_focus(std::string_view label) override;
  WindowSystem& window_system() override { return window_system_; }

 private:
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  template <class Act>
  auto on_window(std::string_view label, Act&& act);
  void restore_geometry();
  void remember_geometry();

  const app::AppContext& context_;
  std::filesystem::path window_state_file_;
  app::WindowStates states_;
  LinuxWindowSystem window_system_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool quitting_ = false;
};

}  // namespace platform::gtk
