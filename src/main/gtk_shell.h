// The desktop shell on GTK 3 + WebKitGTK: the window `main` and its web view, the
// page's origin app://localhost served from the embedded assets, native calls over
// ipc://localhost, the built-in window and opener operations, and the kept geometry.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/backdrop.h"
#include "app/config.h"
#include "app/shell.h"
#include "app/window_state.h"
#include "command/dispatch.h"

namespace studio {

class GtkShell : public app::Shell {
 public:
  GtkShell(const app::AppContext& context, const app::CommandTable& table, app::Runtime runtime,
           std::filesystem::path window_state_file);
  ~GtkShell() override;

  // Main thread: creates the configured windows (hidden) and loads the page.
  void create_windows();
  // Main thread: writes the kept geometry, then leaves the event loop.
  void quit();
  GtkWidget* toplevel(std::string_view label) const;

  bool has_window(std::string_view label) override;
  std::expected<app::WindowPosition, std::string> outer_position(std::string_view label) override;
  std::expected<bool, std::string> is_visible(std::string_view label) override;
  std::expected<void, std::string> center(std::string_view label) override;
  std::expected<void, std::string> show(std::string_view label) override;
  std::expected<void, std::string> unminimize(std::string_view label) override;
  std::expected<void, std::string> set_focus(std::string_view label) override;
  app::WindowSystem& window_system() override { return window_system_; }

 private:
  struct Request;
  static void on_page_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_ipc_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);

  void handle_call(std::shared_ptr<Request> request, std::string name, std::string body);
  std::optional<app::Reply> run_builtin(std::string_view key, const core::json::Value& args,
                                        std::shared_ptr<Request> request);
  void restore_geometry();
  void remember_geometry();

  const app::AppContext& context_;
  const app::CommandTable& table_;
  app::Runtime runtime_;
  std::filesystem::path window_state_file_;
  app::WindowStates states_;
  app::LinuxWindowSystem window_system_;
  std::shared_ptr<const app::ChannelSink> channels_;
  WebKitWebContext* web_context_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool quitting_ = false;
};

}  // namespace studio
