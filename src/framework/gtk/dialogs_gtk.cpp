// Native file and folder pickers and questions, modal to the main window.
#include <filesystem>
#include <system_error>

#include "framework/gtk/app_impl.hpp"
#include "support/fs/fs.hpp"

namespace ondri::framework {
namespace {

// Shows each dialog without blocking and hands the result to a callback once the user responds.
// The two pickers share a path: make() builds a chooser and run() shows it, collects the chosen
// paths and releases it, while confirm() builds a message dialog of its own. A callback waits on
// the heap until the response signal arrives from the GTK main loop, so callers must not expect an
// answer before these methods return. GTK calls belong on the main thread, and the callbacks run
// there too.
class GtkDialogs final : public Dialogs {
 public:
  explicit GtkDialogs(App::Impl& app) : app_(app) {}

  void pick_folder(std::string title, std::filesystem::path start_in,
                   std::function<void(std::optional<std::filesystem::path>)> done) override {
    GtkFileChooserNative* chooser =
        make(title, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, false, {}, start_in);
    // A cancelled chooser arrives as an empty list and becomes nullopt; otherwise the list has one
    // entry, as multiple selection is off.
    run(chooser, [done = std::move(done)](std::vector<std::filesystem::path> paths) {
      done(paths.empty() ? std::nullopt : std::optional(paths.front()));
    });
  }

  void pick_files(std::string title, std::vector<FileFilter> filters, bool multiple,
                  std::filesystem::path start_in,
                  std::function<void(std::vector<std::filesystem::path>)> done) override {
    run(make(title, GTK_FILE_CHOOSER_ACTION_OPEN, multiple, filters, start_in), std::move(done));
  }

  void confirm(std::string question, std::string confirm_label,
               std::function<void(bool)> done) override {
    GtkWindow* parent = nullptr;
    if (auto* m = app_.find("main")) parent = m->window_;
    const auto flags =
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);
    // The question goes in as an argument of "%s", so a percent sign in it, as in "100% done", is
    // shown as it is.
    GtkWidget* dialog = gtk_message_dialog_new(parent, flags, GTK_MESSAGE_QUESTION,
                                               GTK_BUTTONS_NONE, "%s", question.c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Cancel", GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), confirm_label.c_str(), GTK_RESPONSE_ACCEPT);
    // Enter alone picks Cancel, so agreeing takes a deliberate choice.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    using Answer = std::function<void(bool)>;
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer p) {
          // Anything but the confirm button counts as no, including Escape and closing the dialog.
          const bool yes = response == GTK_RESPONSE_ACCEPT;
          // Destroying the dialog drops this handler and the heap copy it owns, so the function is
          // moved out first and called last, with the dialog already gone.
          Answer answer = std::move(*static_cast<Answer*>(p));
          gtk_widget_destroy(GTK_WIDGET(d));
          answer(yes);
        }),
        new Answer(std::move(done)), [](gpointer p, GClosure*) { delete static_cast<Answer*>(p); },
        GConnectFlags(0));
    gtk_widget_show(dialog);
  }

 private:
  GtkFileChooserNative* make(const std::string& title, GtkFileChooserAction action, bool multiple,
                             const std::vector<FileFilter>& filters,
                             const std::filesystem::path& start_in) {
    GtkWindow* parent = nullptr;
    // Without a window labelled "main" the parent stays null and the chooser opens on its own.
    if (auto* m = app_.find("main")) parent = m->window_;
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(title.c_str(), parent, action, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multiple);
    // Without a folder the chooser opens on its list of recent files, empty on a
    // new machine, where a typed folder leads nowhere; a folder of its own makes
    // the location typed at the top (Ctrl+L, or a leading '/' or '~') work too.
    const auto st = start_in.empty() ? fs::Result<fs::Status>(fs::Status{})
                                     : fs::status(start_in, fs::Follow::yes);
    // A start folder that cannot be read or is not a directory gives way to the home folder; a
    // link to a directory is followed and accepted.
    const std::filesystem::path folder =
        st && st->is_directory() ? start_in : std::filesystem::path(g_get_home_dir());
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.c_str());
    for (const auto& f : filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const auto& ext : f.extensions) {
        // Game and package files come in any letter case.
        std::string pattern = "*.";
        // Each letter becomes a pair of both cases and other characters are copied unchanged: "7z"
        // gives "*.7[zZ]". Extensions are therefore expected without their leading dot.
        for (char c : ext) {
          if (g_ascii_isalpha(c)) {
            pattern += '[';
            pattern += g_ascii_tolower(c);
            pattern += g_ascii_toupper(c);
            pattern += ']';
          } else {
            pattern += c;
          }
        }
        gtk_file_filter_add_pattern(filter, pattern.c_str());
      }
      // The chooser takes over the filter's floating reference, so no unref follows.
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
    }
    // The caller owns this reference; run() gives it up after the response.
    return chooser;
  }

  using Done = std::function<void(std::vector<std::filesystem::path>)>;

  // Takes over the chooser and answers once: the response handler frees both the callback's holder
  // and the chooser.
  static void run(GtkFileChooserNative* chooser, Done done) {
    auto* holder = new Done(std::move(done));
    g_signal_connect(chooser, "response",
                     G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer p) {
                       std::unique_ptr<Done> answer(static_cast<Done*>(p));
                       std::vector<std::filesystem::path> out;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         // The list and every name in it belong to the caller, so each string is
                         // freed once copied, then the list.
                         GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                         for (GSList* f = files; f; f = f->next) {
                           out.emplace_back(static_cast<char*>(f->data));
                           g_free(f->data);
                         }
                         g_slist_free(files);
                       }
                       // The paths are already copied out, so nothing below needs the chooser.
                       g_object_unref(d);
                       (*answer)(std::move(out));
                     }),
                     holder);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  }

  App::Impl& app_;
};

}  // namespace

// The result keeps a plain reference to app, so it must not open dialogs after app is destroyed.
std::shared_ptr<Dialogs> make_gtk_dialogs(App::Impl& app) {
  return std::make_shared<GtkDialogs>(app);
}

}  // namespace ondri::framework
