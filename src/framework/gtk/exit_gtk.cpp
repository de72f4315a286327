// The exit sequence of the GTK backend: the close guard's question, a
// window going away, and the end of the loop once the pages' storage has
// reached the disk.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "framework/app.hpp"
#include "framework/gtk/app_impl.hpp"

namespace ondri::framework {

bool App::Impl::window_closing(GtkAppWindow& win) {
  if (&win == main_window && !quitting && main_leaving) main_leaving(win);
  if (&win != main_window || win.closing_ || quitting || !close_guard) return false;
  if (asking_to_close) return true;
  auto question = close_guard();
  if (!question || !dialogs) return false;
  asking_to_close = true;
  dialogs->confirm(std::move(question->question), std::move(question->confirm_label),
                   [this](bool yes) {
                     asking_to_close = false;
                     // Looked up again: the window may have gone while the question was open.
                     if (yes && !quitting)
                       if (auto* main = find("main")) (void)main->close();
                   });
  return true;
}

void App::Impl::window_destroyed(GtkAppWindow& win) {
  g_clear_object(&win.view_);
  g_clear_object(&win.ucm_);
  win.window_ = nullptr;
  const bool was_main = &win == main_window;
  if (was_main) main_window = nullptr;
  // Keep the object until the loop is idle: a signal handler may still be on
  // the stack that holds it.
  win.closing_ = true;
  for (auto it = windows.begin(); it != windows.end(); ++it) {
    if (it->get() != &win) continue;
    auto owned = std::shared_ptr<GtkAppWindow>(std::move(*it));
    windows.erase(it);
    queue.post([owned] {});
    break;
  }
  // Closing the main window ends the program, whatever other window is open
  // (a hidden window beside it must not keep an invisible process alive).
  if (was_main) begin_exit();
}

void App::Impl::begin_exit() {
  if (quitting) return;
  quitting = true;
  owned_threads.request_stop();
  if (main_window && main_window->window_ && main_leaving) main_leaving(*main_window);
  if (exit_started) exit_started();
  std::vector<GtkWindow*> open;
  for (auto& w : windows)
    if (w->window_) open.push_back(w->window_);
  for (GtkWindow* w : open) gtk_widget_destroy(GTK_WIDGET(w));
  // With the views gone, WebKit's helper processes write out what the pages
  // stored; give them a moment before the loop (and the process) ends.
  g_timeout_add(
      400,
      [](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

void App::exit() { impl_->begin_exit(); }
void App::restart() {
  impl_->restart_requested = true;
  impl_->begin_exit();
}

}  // namespace ondri::framework
