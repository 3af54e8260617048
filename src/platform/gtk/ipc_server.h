// The page's two schemes in the web view: app://localhost answers the embedded assets,
// ipc://localhost/<name> the page's calls, to the command table or to the shell's
// built-in operations. WebKit calls the handlers on the main thread and every answer
// is sent from there; the commands themselves run where their rows say.
#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "app/config.h"
#include "command/dispatch.h"
#include "platform/gtk/arrival_order.h"
#include "platform/gtk/call_parts.h"
#include "platform/gtk/main_window.h"

namespace platform::gtk {

class IpcServer {
 public:
  IpcServer(const app::AppContext& context, const command::CommandTable& table, command::Runtime runtime,
            MainWindow& window);
  IpcServer(const IpcServer&) = delete;
  IpcServer& operator=(const IpcServer&) = delete;

  // Main thread: registers both schemes in the default web context, before the window
  // loads the page.
  void serve();

 private:
  struct Request;
  static void on_page_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_ipc_request(WebKitURISchemeRequest* request, gpointer self);
  void run_builtin(std::shared_ptr<Request> request, const std::string& name, const command::Payload& payload);

  const app::AppContext& context_;
  const command::CommandTable& table_;
  command::Runtime runtime_;
  MainWindow& window_;
  std::shared_ptr<const command::ChannelSink> channels_;
  ArrivalOrder at_once_order_;
  CallParts parts_;
};

// The bytes of an answer handed to GLib without a copy; GLib frees them with the text.
GBytes* bytes_taking(std::string text);

// The stream WebKit reads an answer from, owning the text. A large answer gives back to
// the system each whole page of it that has been read: WebKit copies what it reads into
// messages to the web process, which may all wait at once, and the answer held whole
// beside them would count twice.
GInputStream* answer_stream(std::string text);

// Reads a request body to its end without holding the main loop: a short body at
// once, a long one on in pieces from the main loop. Takes `stream` (transfer full)
// and releases it on the main thread before `done` runs; `done` may run before this
// returns.
void read_body(GInputStream* stream, std::function<void(std::expected<Pieces, std::string>)> done);

}  // namespace platform::gtk
