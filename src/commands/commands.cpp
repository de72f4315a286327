/*
 * Connects the page's named commands to the engines that do the work. Most handlers give
 * run_command two things: an answer to use if the task fails, and a decoder that reads the
 * arguments. The decoder returns either a finished Answer, which ends the command early, or a Body
 * that owns its decoded values and calls the engine later. Engine results become wire answers
 * through answer(), and the shared templates cover commands that differ only in the function they
 * call. The table at the end pairs each name with its handler and is what the rest of the program
 * sees.
 */
#include "commands/commands.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "addon_icons/addon_icons.hpp"
#include "addon_scanner/addon_scanner.hpp"
#include "addon_scanner/enabled_addons.hpp"
#include "addon_scanner/fingerprint/fingerprint.hpp"
#include "avatar_storage/avatar_storage.hpp"
#include "backup_engine/backup_engine.hpp"
#include "character_clone/character_clone.hpp"
#include "commands/decode.hpp"
#include "commands/encode.hpp"
#include "commands/handler.hpp"
#include "commands/runtime.hpp"
#include "commands/signin.hpp"
#include "curseforge/curseforge.hpp"
#include "discord_webhook/discord_webhook.hpp"
#include "export_engine/export_engine.hpp"
#include "import_engine/import_engine.hpp"
#include "package_download/package_download.hpp"
#include "package_upload/package_upload.hpp"
#include "path_rules/installation.hpp"
#include "path_rules/storage.hpp"
#include "profile_pictures/profile_pictures.hpp"
#include "support/text/text.hpp"
#include "wow_detection/wow_detection.hpp"
#include "wtf_scanner/wtf_scanner.hpp"

namespace ondri::commands {
namespace {

namespace ex = export_engine;
namespace im = import_engine;
namespace bk = backup_engine;
namespace cl = character_clone;
namespace up = package_upload;
namespace dl = package_download;

// Failed-task answers, one per module family.
FailedTask detection_failed() {
  // The result is a callable: code and lead-in are fixed now, and the failure text arrives as its
  // argument when a task fails. clone_failed below shows that shape written out.
  return failed_record(wow_detection::WowDetectionErrorCode::detectionTaskFailed,
                       "WoW installation detection task failed: ");
}
FailedTask export_failed() {
  return failed_record(ex::ExportEngineErrorCode::exportFailed, "Export task failed: ");
}
FailedTask import_failed() {
  return failed_record(im::ImportEngineErrorCode::importFailed, "Import task failed: ");
}
// Every backup command answers restoreFailed for a failed task.
FailedTask backup_failed() {
  return failed_record(bk::BackupEngineErrorCode::restoreFailed, "Backup task failed: ");
}
FailedTask clone_failed() {
  // Clone errors carry a kind plus a message rather than a code, so the record is built by hand.
  // The failure text becomes the whole message, with no lead-in.
  return [](const std::string& failure) {
    return error(cl::CharacterCloneError{cl::CharacterCloneErrorKind::cloneFailed, failure});
  };
}
// The lead-in is empty here and in the download, CurseForge and Discord answers, where detection,
// export, import and backup name the task that failed.
FailedTask upload_failed() { return failed_record(up::PackageUploadErrorCode::uploadFailed, ""); }
FailedTask download_failed() {
  return failed_record(dl::PackageDownloadErrorCode::downloadFailed, "");
}
FailedTask curseforge_failed() {
  return failed_record(curseforge::CurseForgeApiErrorCode::requestFailed, "");
}
FailedTask discord_failed() {
  return failed_record(discord_webhook::DiscordWebhookErrorCode::requestFailed, "");
}
FailedTask picture_failed(profile_pictures::ProfilePictureErrorKind kind) {
  // The kind is captured by value because the callable outlives this call. Downloads pass network
  // and package extraction passes storage, so one helper serves both.
  return [kind](const std::string& failure) {
    return error(profile_pictures::ProfilePictureError{kind, failure});
  };
}

// Paths returned by the file and folder pickers go to the page through this conversion. It is
// lossy, so a name that cannot be expressed in UTF-8 may not come back as the same path.
std::string path_text(const std::filesystem::path& p) { return text::lossy_utf8(p.native()); }

using path_rules::InstallationPath;

// The installation a command names: its game path checked once, as the body
// begins on the blocking pool, and handed to the engine as it is. A path
// that names none is answered with the engine's own error, made by
// `invalid` from the check's message.
template <typename Invalid, typename Run>
Answer on_installation(const std::string& game_path, Invalid invalid, Run run) {
  // The check yields either an InstallationPath or a message. Engines that take an
  // InstallationPath therefore receive one that has passed here, not raw text from the page.
  auto installation = InstallationPath::check(game_path);
  if (!installation) return error(invalid(std::move(installation.error())));
  // Runs before this function returns, so callers may capture their own locals by reference in
  // `run`. It must return an Answer, as the error branch above does.
  return run(*installation);
}

// A command whose one argument is the game path.
template <typename Invalid, typename Run>
void by_installation(Invocation inv, FailedTask failed, Invalid invalid, Run run) {
  // `invalid` and `run` are copied into the decoder and again into the body, so neither refers to
  // this stack frame once the command has been handed over. `failed` is moved because it is used
  // once.
  run_command(std::move(inv), std::move(failed),
              [invalid, run](Args& a) -> std::variant<Body, Answer> {
                // The argument is read while the body is being built, not when it runs, so a
                // missing or mistyped gamePath is reported before any work starts.
                return Body([game = a.text("gamePath"), invalid, run] {
                  // `run` returns the engine's own result type and answer() turns it into the wire
                  // form. This is why callers pass a lambda returning a result, not an Answer.
                  return on_installation(
                      game, invalid, [&](const InstallationPath& at) { return answer(run(at)); });
                });
              });
}

// A command of the game path and one more path (`path_key`).
template <typename Invalid, typename Run>
void by_installation_and_path(Invocation inv, FailedTask failed, Invalid invalid,
                              std::string_view path_key, Run run) {
  // path_key is a view captured by the decoder, so its characters must still exist when the
  // arguments are read. Callers here pass string literals, which last for the whole program; a
  // temporary string would not do.
  run_command(std::move(inv), std::move(failed),
              [invalid, run, path_key](Args& a) -> std::variant<Body, Answer> {
                // Separate statements fix the order in which arguments are read, so when both are
                // bad the game path is the one reported. Reading them inside the capture list
                // would leave that order unspecified. The same pattern is used by the other
                // decoders with several arguments.
                std::string game = a.text("gamePath");
                std::string path = a.text(path_key);
                return Body([game = std::move(game), path = std::move(path), invalid, run] {
                  // game and path belong to the body, and the inner lambda only borrows them for
                  // the length of this call.
                  return on_installation(game, invalid, [&](const InstallationPath& at) {
                    return answer(run(at, path));
                  });
                });
              });
}

// --- game installations and interface data ---

void detect_wow_installations(Invocation inv) {
  // Detection takes no arguments, so the decoder ignores its parameter and there is no argument
  // error to report.
  run_command(std::move(inv), detection_failed(), [](Args&) -> std::variant<Body, Answer> {
    return Body([] { return answer(wow_detection::detect_wow_installations()); });
  });
}

void detect_wow_installations_in_path(Invocation inv) {
  run_command(std::move(inv), detection_failed(), [](Args& a) -> std::variant<Body, Answer> {
    // The path is searched, not treated as an installation, so it does not go through
    // InstallationPath::check.
    return Body([path = a.text("path")] {
      return answer(wow_detection::detect_wow_installations_in_path(path));
    });
  });
}

void pick_wow_installation_directory(Invocation inv) {
  run_command(std::move(inv), detection_failed(), [](Args&) -> std::variant<Body, Answer> {
    return Body([] {
      // Closing the dialog without a choice is not a failure: an empty result is answered with
      // null, and the page has to tell that apart from a path string.
      auto folder = host().pick_folder("Select World of Warcraft folder");
      return folder ? ok(path_text(*folder)) : ok_null();
    });
  });
}

void list_running_wow_clients(Invocation inv) {
  // A failed task is given an empty JSON list as its answer instead of an error record, so a
  // caller that reads the list sees no clients running.
  run_command(std::move(inv), failed_success("[]"), [](Args&) -> std::variant<Body, Answer> {
    return Body([] { return ok(wow_detection::list_running_wow_clients()); });
  });
}

void launch_world_of_warcraft(Invocation inv) {
  run_command(std::move(inv), failed_plain("World of Warcraft launch task failed: "),
              [](Args& a) -> std::variant<Body, Answer> {
                return Body([game = a.text("gamePath")] {
                  // This module reports failure as plain text, so the error goes out through
                  // error_text and not as a record with a code. The failed-task answer above is
                  // plain text too, which keeps both failures in one shape.
                  auto r = wow_detection::launch_world_of_warcraft(game);
                  return r ? ok(*r) : error_text(r.error());
                });
              });
}

// A scan of the installation a game path names, checked by the scanner's own
// converter (its invalid-path error).
template <auto Check, auto Scan>
void scan_installation(Invocation inv, FailedTask failed) {
  // Check and Scan are template arguments, so the lambdas need no captures for them and each pair
  // gets its own instance. Check must return something that converts to bool, gives the
  // installation through * and the scanner's error through error().
  run_command(std::move(inv), std::move(failed), [](Args& a) -> std::variant<Body, Answer> {
    return Body([game = a.text("gamePath")] {
      // The scan runs only on a path that passed the check. A failure leaves with the scanner's
      // own error record, which is why this does not go through on_installation and its `invalid`
      // adapter.
      auto at = Check(game);
      if (!at) return error(at.error());
      return answer(Scan(*at));
    });
  });
}

void scan_wow_addons(Invocation inv) {
  scan_installation<addon_scanner::check_installation, addon_scanner::scan_wow_addons>(
      std::move(inv),
      failed_record(addon_scanner::AddonScanErrorCode::scanFailed, "AddOn scan failed: "));
}

void scan_wow_wtf(Invocation inv) {
  scan_installation<wtf_scanner::check_installation, wtf_scanner::scan_wow_wtf>(
      std::move(inv),
      failed_record(wtf_scanner::WtfScanErrorCode::scanFailed, "WTF scan failed: "));
}

void read_enabled_addons(Invocation inv) {
  run_command(std::move(inv),
              failed_record(addon_scanner::EnabledAddonsErrorCode::readFailed,
                            "Reading the AddOn list failed: "),
              [](Args& a) -> std::variant<Body, Answer> {
                // All four values are required text, and the three names together pick one
                // character. The game path goes on as text, unlike in the scans above, which
                // convert it first.
                std::string game = a.text("gamePath");
                CharacterTarget who;
                who.accountName = a.text("accountName");
                who.realmName = a.text("realmName");
                who.characterName = a.text("characterName");
                return Body([game = std::move(game), who = std::move(who)] {
                  return answer(addon_scanner::read_enabled_addons(game, who));
                });
              });
}

// --- AddOn catalog and notifications ---

void fingerprint_wow_addons(Invocation inv) {
  run_command(std::move(inv),
              failed_record(addon_scanner::AddonScanErrorCode::scanFailed, "AddOn scan failed: "),
              [](Args& a) -> std::variant<Body, Answer> {
                std::string game = a.text("gamePath");
                auto names = a.texts("directoryNames");
                std::string key = a.text("jobKey");
                std::string channel = a.channel("onProgress");
                // The flag is registered after the last argument has been read, so a bad argument
                // leaves no key behind. It is registered while decoding and not in the body, so a
                // cancel that arrives while the task still waits for its turn finds the key.
                auto flag = addon_scanner::register_fingerprint_cancel_flag(key);
                // The key leaves the map when the task lets go of its arguments:
                // after the body, whatever the outcome, and before the answer; also
                // when the run time drops the task unrun.
                std::shared_ptr<const std::string> registered(
                    new std::string(key), [](const std::string* k) {
                      // Runs once, when the last copy of the body is gone. The key must be removed
                      // before the string is deleted, because the call reads the string.
                      addon_scanner::remove_fingerprint_cancel_flag(*k);
                      delete k;
                    });
                // `registered` is never named inside the body. It is captured for its lifetime
                // alone, and dropping it as unused would remove the key at once, after which a
                // cancel could no longer find the running job.
                return Body([game = std::move(game), names = std::move(names),
                             registered = std::move(registered), channel = std::move(channel),
                             flag = std::move(flag)] {
                  // Called by the fingerprinting code for each progress step. Exceptions stop
                  // inside the lambda, so a failed send cannot unwind through the work and end it
                  // early.
                  auto progress = [channel](const addon_scanner::FingerprintProgress& p) {
                    try {
                      host().send_channel(channel, json::compact(to_json(p)));
                    } catch (...) {
                      // A page that is gone costs only its progress messages.
                    }
                  };
                  // A path that fails the check still releases the key, since the body and its
                  // captures are destroyed on this route as well.
                  auto at = addon_scanner::check_installation(game);
                  if (!at) return error(at.error());
                  return answer(addon_scanner::fingerprint_wow_addons(*at, names, flag, progress));
                });
              });
}

void cancel_addon_fingerprint(Invocation inv) {
  // This handler does not use run_command, so it reads its own arguments, turns an argument error
  // into text itself and has to send the response. The table marks it synchronous.
  Args args(inv);
  Answer answer;
  try {
    std::string key = args.text("jobKey");
    addon_scanner::cancel_addon_fingerprint(key);
    // Null means the request was passed on, not that a job stopped. The key is not looked up here,
    // so this layer does not tell the page whether it matched a job.
    answer = ok_null();
  } catch (const ArgError& e) {
    // The message needs inv.name, so nothing may be moved out of the invocation before this point.
    answer = error_text(invalid_args_text(e, inv.name));
  }
  // Both the success and the argument-error path end here, so the page gets one response from
  // either.
  inv.respond(std::move(answer));
}

void load_addon_icons(Invocation inv) {
  run_command(std::move(inv), failed_record(addon_icons::AddonIconErrorCode::cacheUnavailable, ""),
              [](Args& a) -> std::variant<Body, Answer> {
                auto urls = a.texts("iconUrls");
                // The directory is resolved while decoding. If that fails, the decoder returns an
                // Answer in place of a Body and the icon loader is never called.
                auto dir = path_rules::program_dir();
                if (!dir) {
                  return error(addon_icons::AddonIconError{
                      addon_icons::AddonIconErrorCode::cacheUnavailable,
                      "Could not resolve the Ondri program directory."});
                }
                // The body takes a finished cache path by value, so it does not need to resolve
                // the program directory again when it runs.
                return Body([cache = *dir / "addon-icons", urls = std::move(urls)] {
                  return answer(addon_icons::load_addon_icons(cache, urls));
                });
              });
}

void match_curseforge_fingerprints(Invocation inv) {
  run_command(std::move(inv), curseforge_failed(), [](Args& a) -> std::variant<Body, Answer> {
    std::string key = a.text("apiKey");
    // The list is read as unsigned 32-bit numbers before any request is made, so a malformed list
    // is an argument error and not a CurseForge one.
    auto prints = a.u32s("fingerprints");
    return Body([key = std::move(key), prints = std::move(prints)] {
      return answer(curseforge::match_curseforge_fingerprints(key, prints));
    });
  });
}

void fetch_curseforge_mods(Invocation inv) {
  run_command(std::move(inv), curseforge_failed(), [](Args& a) -> std::variant<Body, Answer> {
    std::string key = a.text("apiKey");
    auto ids = a.u32s("modIds");
    return Body([key = std::move(key), ids = std::move(ids)] {
      return answer(curseforge::fetch_curseforge_mods(key, ids));
    });
  });
}

void search_curseforge_mods(Invocation inv) {
  run_command(std::move(inv), curseforge_failed(), [](Args& a) -> std::variant<Body, Answer> {
    std::string key = a.text("apiKey");
    // Both search terms are optional and stay empty optionals when absent. They are passed on as
    // they are, so a search with neither is left for the CurseForge module to handle.
    auto slug = a.opt_text("slug");
    auto filter = a.opt_text("searchFilter");
    return Body([key = std::move(key), slug = std::move(slug), filter = std::move(filter)] {
      return answer(curseforge::search_curseforge_mods(key, slug, filter));
    });
  });
}

void send_discord_release(Invocation inv) {
  run_command(std::move(inv), discord_failed(), [](Args& a) -> std::variant<Body, Answer> {
    std::string url = a.text("webhookUrl");
    // The nested record is decoded before the body exists, so a malformed release is answered
    // without contacting Discord.
    auto release = a.record("release", decode_discord_release);
    return Body([url = std::move(url), release = std::move(release)] {
      return answer(discord_webhook::send_discord_release(url, release));
    });
  });
}

void send_discord_test(Invocation inv) {
  run_command(std::move(inv), discord_failed(), [](Args& a) -> std::variant<Body, Answer> {
    return Body(
        [url = a.text("webhookUrl")] { return answer(discord_webhook::send_discord_test(url)); });
  });
}

// --- profile package export ---

ex::ExportEngineError invalid_export_installation(std::string message) {
  // Matches the `invalid` parameter of on_installation: it takes over the check's message and adds
  // the export engine's code, so the page sees the same error type as for other export failures.
  return {ex::ExportEngineErrorCode::invalidInstallationPath, std::move(message)};
}

void estimate_wow_export_size(Invocation inv) {
  run_command(std::move(inv), export_failed(), [](Args& a) -> std::variant<Body, Answer> {
    std::string game = a.text("gamePath");
    // The selection is required for an estimate, whereas starting an export below accepts a
    // missing one and falls back to the default.
    auto selection = a.record("selection", decode_export_selection);
    return Body([game = std::move(game), selection = std::move(selection)] {
      return on_installation(game, invalid_export_installation, [&](const InstallationPath& at) {
        return answer(ex::estimate_wow_export_size(at, selection));
      });
    });
  });
}

void start_wow_export_profile(Invocation inv) {
  run_command(std::move(inv), export_failed(), [](Args& a) -> std::variant<Body, Answer> {
    std::string game = a.text("gamePath");
    auto selection = a.opt_record("selection", decode_export_selection);
    return Body([game = std::move(game), selection = std::move(selection)] {
      return on_installation(game, invalid_export_installation, [&](const InstallationPath& at) {
        // A selection sent by the page is used as given, without merging in defaults.
        if (selection) return answer(ex::start_wow_export_profile(at, *selection));
        // The default is worked out in the body and not while decoding because it needs the
        // checked installation. If it cannot be built, its error is the answer and no export
        // starts.
        auto whole = ex::default_export_selection(at);
        if (!whole) return error(whole.error());
        return answer(ex::start_wow_export_profile(at, *whole));
      });
    });
  });
}

void export_wow_profile(Invocation inv) {
  // The lambda names its return type because its two returns differ: one is an std::unexpected and
  // the other a full result. Without it the types could not be deduced.
  by_installation(std::move(inv), export_failed(), invalid_export_installation,
                  [](const InstallationPath& at) -> ex::ExportResult<ex::ExportFileInfo> {
                    auto whole = ex::default_export_selection(at);
                    if (!whole) return std::unexpected(whole.error());
                    return ex::export_wow_profile(at, *whole);
                  });
}

// The jobs of the installation a game path names. Every job starts on a
// checked installation, so a path that names no folder is answered with an
// empty list, not an error: the page polls it while a folder may vanish.
template <auto Fn>
void by_listed_installation(Invocation inv, FailedTask failed) {
  run_command(std::move(inv), std::move(failed), [](Args& a) -> std::variant<Body, Answer> {
    return Body([game = a.text("gamePath")] {
      auto installation = InstallationPath::check(game);
      // The check's message is dropped on purpose of the rule above, and the payload is ready-made
      // JSON. A caller therefore cannot tell a vanished folder from an installation without jobs.
      if (!installation) return Answer{true, "[]"};
      return answer(Fn(*installation));
    });
  });
}

// Only the job id is read. No installation is checked at this level, so the page does not have to
// send a game path to cancel a job.
template <auto Fn>
void by_job_id(Invocation inv, FailedTask failed) {
  run_command(std::move(inv), std::move(failed), [](Args& a) -> std::variant<Body, Answer> {
    return Body([id = a.text("jobId")] { return answer(Fn(id)); });
  });
}

// An export command of the installation and one package path.
template <auto Fn>
void by_installation_and_export(Invocation inv) {
  // Wraps Fn in a lambda without captures, which fits the `run` parameter of the general helper.
  // Only the engine function varies between the commands that use this.
  by_installation_and_path(
      std::move(inv), export_failed(), invalid_export_installation, "exportPath",
      [](const InstallationPath& at, const std::string& path) { return Fn(at, path); });
}

void list_wow_export_jobs(Invocation inv) {
  // A path that names no installation is answered with an error here, while the clone, upload and
  // download job lists answer it with an empty list. Import and backup job lists behave like this
  // one.
  by_installation(std::move(inv), export_failed(), invalid_export_installation,
                  [](const InstallationPath& at) { return ex::list_wow_export_jobs(at); });
}
void cancel_wow_export_job(Invocation inv) {
  by_job_id<ex::cancel_wow_export_job>(std::move(inv), export_failed());
}
void list_wow_exports(Invocation inv) {
  by_installation(std::move(inv), export_failed(), invalid_export_installation,
                  [](const InstallationPath& at) { return ex::list_wow_exports(at); });
}
void delete_wow_export(Invocation inv) {
  by_installation_and_export<ex::delete_wow_export>(std::move(inv));
}

void open_wow_exports_folder(Invocation inv) {
  run_command(std::move(inv), export_failed(), [](Args& a) -> std::variant<Body, Answer> {
    std::string game = a.text("gamePath");
    // Without an exportPath the engine receives an empty optional and not an empty string, so it
    // can tell "no package named" from a named one.
    auto path = a.opt_text("exportPath");
    return Body([game = std::move(game), path = std::move(path)] {
      return on_installation(game, invalid_export_installation, [&](const InstallationPath& at) {
        return answer(ex::open_wow_exports_folder(at, path));
      });
    });
  });
}

void read_wow_export_thumbnail(Invocation inv) {
  by_installation_and_export<ex::read_wow_export_thumbnail>(std::move(inv));
}
void read_wow_export_banner(Invocation inv) {
  by_installation_and_export<ex::read_wow_export_banner>(std::move(inv));
}
void read_wow_export_screenshots(Invocation inv) {
  by_installation_and_export<ex::read_wow_export_screenshots>(std::move(inv));
}

void read_profile_screenshot_preview(Invocation inv) {
  run_command(std::move(inv), export_failed(), [](Args& a) -> std::variant<Body, Answer> {
    return Body([path = a.text("picturePath")] {
      return answer(ex::read_profile_screenshot_preview(path));
    });
  });
}

void pick_profile_screenshots(Invocation inv) {
  run_command(std::move(inv), export_failed(), [](Args&) -> std::variant<Body, Answer> {
    return Body([] {
      // The extensions are given without a leading dot. The dialog may return several files, and
      // they stay in the order it gave them.
      auto chosen = host().pick_files("Select screenshots for this profile",
                                      {FileFilter{"Pictures", {"png", "jpg", "jpeg", "webp"}}});
      std::vector<std::string> paths;
      for (const auto& p : chosen) paths.push_back(path_text(p));
      // Choosing nothing yields an empty list, not null as the single-file pickers answer.
      return ok(paths);
    });
  });
}

// --- profile package import ---

void pick_ondri_profile_file(Invocation inv) {
  run_command(std::move(inv), import_failed(), [](Args&) -> std::variant<Body, Answer> {
    return Body([] {
      // Packages built here are kept in the exports folder; one brought from another
      // machine is usually nearby.
      const auto program = path_rules::program_dir();
      // An unknown program directory does not stop the command: the dialog is opened with an empty
      // starting path. Nothing here checks that the exports folder exists.
      const std::filesystem::path exports =
          program ? *program / "Exports" : std::filesystem::path();
      auto file = host().pick_file_in("Select Ondri profile",
                                      {FileFilter{"Ondri profile", {"ondri"}}}, exports);
      return file ? ok(path_text(*file)) : ok_null();
    });
  });
}

void analyze_ondri_import(Invocation inv) {
  run_command(std::move(inv), import_failed(), [](Args& a) -> std::variant<Body, Answer> {
    std::string game = a.text("gamePath");
    std::string package = a.text("packagePath");
    // Mapping, target character and selection may each be absent, so a package can be analyzed
    // before the user has decided anything. The import commands below require their selection and
    // conflict resolution.
    auto mapping = a.opt_record("profileMapping", decode_import_profile_mapping);
    auto target = a.opt_record("targetCharacter", decode_character_target);
    auto selection = a.opt_record("selection", decode_import_selection);
    // Everything is copied into the body, so the reference captures further in point at the body's
    // own copies and not at the decoder's locals.
    return Body([=] {
      return on_installation(game, im::invalid_installation_error, [&](const auto& at) {
        return answer(im::analyze_ondri_import(at, package, mapping, target, selection));
      });
    });
  });
}

template <auto Fn>
void import_with_selection(Invocation inv) {
  // The direct import and the job-starting one take the same arguments, so a change to either's
  // input has to suit both. Fn must accept the installation, package, resolution and selection in
  // this order.
  run_command(std::move(inv), import_failed(), [](Args& a) -> std::variant<Body, Answer> {
    std::string game = a.text("gamePath");
    std::string package = a.text("packagePath");
    auto resolution = a.record("conflictResolution", decode_conflict_resolution);
    auto selection = a.record("selection", decode_import_selection);
    return Body([=] {
      return on_installation(game, im::invalid_installation_error, [&](const auto& at) {
        return answer(Fn(at, package, resolution, selection));
      });
    });
  });
}

void import_ondri_profile(Invocation inv) {
  import_with_selection<im::import_ondri_profile>(std::move(inv));
}
void start_ondri_import(Invocation inv) {
  import_with_selection<im::start_ondri_import>(std::move(inv));
}
void list_ondri_import_jobs(Invocation inv) {
  by_installation(std::move(inv), import_failed(), im::invalid_installation_error,
                  [](const InstallationPath& at) { return im::list_ondri_import_jobs(at); });
}
void cancel_ondri_import_job(Invocation inv) {
  by_job_id<im::cancel_ondri_import_job>(std::move(inv), import_failed());
}

// --- backups and restore points ---

bk::BackupEngineError invalid_backup_installation(std::string message) {
  // Gives the backup engine's code to the check's message. A bad game path is thus told apart from
  // a failed task, which is reported as restoreFailed.
  return {bk::BackupEngineErrorCode::invalidInstallationPath, std::move(message)};
}

void create_wow_backup(Invocation inv) {
  by_installation(std::move(inv), backup_failed(), invalid_backup_installation,
                  [](const InstallationPath& at) {
                    bk::BackupRequest full;  // no names, no reason, with Interface, scope full
                    return bk::create_wow_backup(at, full, nullptr, nullptr);
                  });
}

void start_wow_backup(Invocation inv) {
  run_command(std::move(inv), backup_failed(), [](Args& a) -> std::variant<Body, Answer> {
    std::string game = a.text("gamePath");
    auto scope_text = a.opt_text("scope");
    bk::BackupRequest request;
    // The three names are optional and go to the engine as sent. Whether they fit the chosen
    // scope, such as a realm scope without a realm name, is not checked here.
    request.accountName = a.opt_text("accountName");
    request.realmName = a.opt_text("realmName");
    request.characterName = a.opt_text("characterName");
    // Only an absent flag becomes true; an explicit false is kept.
    request.includeInterface = a.opt_flag("includeInterface").value_or(true);
    std::string word = "full";
    // A missing or blank scope keeps "full". Otherwise spaces and letter case do not matter: "
    // Realm " is trimmed to "Realm", lowered to "realm" and then looked up.
    if (scope_text && !text::is_blank(*scope_text)) {
      word = text::ascii_lower(text::trim(*scope_text));
    }
    // `files` names the program's own file-level restore points; no caller asks for it.
    auto scope = from_wire<bk::BackupScope>(word);
    // The test for an empty result has to come first, since the second half reads the value. An
    // unknown word and "files" get the same answer.
    if (!scope || *scope == bk::BackupScope::files) {
      // Returned while decoding, so a bad scope is reported even when the game path is bad too.
      // The lead-in is written out because this answer does not pass through backup_failed.
      return error(bk::BackupEngineError{
          bk::BackupEngineErrorCode::restoreFailed,
          "Backup task failed: Invalid backup scope. Expected full, wtf, account, realm, or "
          "character."});
    }
    request.scope = *scope;
    return Body([game = std::move(game), request = std::move(request)] {
      return on_installation(game, invalid_backup_installation, [&](const InstallationPath& at) {
        return answer(bk::start_wow_backup(at, request));
      });
    });
  });
}

void list_wow_backups(Invocation inv) {
  by_installation(std::move(inv), backup_failed(), invalid_backup_installation,
                  [](const InstallationPath& at) { return bk::list_wow_backups(at); });
}
void restore_wow_backup(Invocation inv) {
  // Restore and delete both name the backup by path, and the engine receives the checked
  // installation along with it.
  by_installation_and_path(std::move(inv), backup_failed(), invalid_backup_installation,
                           "backupPath", [](const InstallationPath& at, const std::string& path) {
                             return bk::restore_wow_backup(at, path);
                           });
}
void delete_wow_backup(Invocation inv) {
  by_installation_and_path(std::move(inv), backup_failed(), invalid_backup_installation,
                           "backupPath", [](const InstallationPath& at, const std::string& path) {
                             return bk::delete_wow_backup(at, path);
                           });
}
void list_wow_backup_jobs(Invocation inv) {
  by_installation(std::move(inv), backup_failed(), invalid_backup_installation,
                  [](const InstallationPath& at) { return bk::list_wow_backup_jobs(at); });
}
void cancel_wow_backup_job(Invocation inv) {
  by_job_id<bk::cancel_wow_backup_job>(std::move(inv), backup_failed());
}
void open_wow_backups_folder(Invocation inv) {
  by_installation(std::move(inv), backup_failed(), invalid_backup_installation,
                  [](const InstallationPath& at) { return bk::open_wow_backups_folder(at); });
}

// --- character clone ---

template <auto Fn>
void clone_with_request(Invocation inv) {
  run_command(std::move(inv), clone_failed(), [](Args& a) -> std::variant<Body, Answer> {
    std::string game = a.text("gamePath");
    auto request = a.record("request", decode_clone_request);
    return Body([game = std::move(game), request = std::move(request)] {
      // The clone module checks the game path and the request together and reports in its own
      // error type, so this replaces on_installation. Planning, cloning and starting a job share
      // this check, and Fn receives the checked value.
      auto at = cl::check_clone_start(game, request);
      if (!at) return error(at.error());
      return answer(Fn(*at, request));
    });
  });
}

void plan_character_clone(Invocation inv) {
  clone_with_request<cl::plan_character_clone>(std::move(inv));
}
void clone_character_ui(Invocation inv) {
  clone_with_request<cl::clone_character_ui>(std::move(inv));
}
void start_character_clone(Invocation inv) {
  clone_with_request<cl::start_character_clone>(std::move(inv));
}
void list_character_clone_jobs(Invocation inv) {
  // Answers an empty list when the folder is gone, so polling does not turn into an error.
  by_listed_installation<cl::list_character_clone_jobs>(std::move(inv), clone_failed());
}
void cancel_character_clone_job(Invocation inv) {
  by_job_id<cl::cancel_character_clone_job>(std::move(inv), clone_failed());
}

// --- cloud transfers and pictures ---

void start_package_upload(Invocation inv) {
  run_command(std::move(inv), upload_failed(), [](Args& a) -> std::variant<Body, Answer> {
    std::string game = a.text("gamePath");
    std::string package = a.text("packagePath");
    auto request = a.record("request", decode_upload_request);
    return Body([=] {
      // The check covers the game path and the request but not the package path, which is first
      // handed over in the start call below.
      auto at = up::check_upload_start(game, request);
      if (!at) return error(at.error());
      return answer(up::start_package_upload(*at, package, request));
    });
  });
}
void list_package_upload_jobs(Invocation inv) {
  by_listed_installation<up::list_package_upload_jobs>(std::move(inv), upload_failed());
}
void cancel_package_upload_job(Invocation inv) {
  by_job_id<up::cancel_package_upload_job>(std::move(inv), upload_failed());
}
void delete_package_object(Invocation inv) {
  run_command(std::move(inv), upload_failed(), [](Args& a) -> std::variant<Body, Answer> {
    // Reads the same record as an upload, so a change to decode_upload_request affects deletion
    // too. No game path is needed.
    return Body([request = a.record("request", decode_upload_request)] {
      return answer(up::delete_package_object(request));
    });
  });
}

void start_package_download(Invocation inv) {
  run_command(std::move(inv), download_failed(), [](Args& a) -> std::variant<Body, Answer> {
    std::string game = a.text("gamePath");
    auto request = a.record("request", decode_download_request);
    return Body([=] {
      // A refused check ends the command here, so no download job is started. The request alone
      // describes the package; there is no separate path argument as for uploads.
      auto at = dl::check_download_start(game, request);
      if (!at) return error(at.error());
      return answer(dl::start_package_download(*at, request));
    });
  });
}
void list_package_download_jobs(Invocation inv) {
  by_listed_installation<dl::list_package_download_jobs>(std::move(inv), download_failed());
}
void cancel_package_download_job(Invocation inv) {
  by_job_id<dl::cancel_package_download_job>(std::move(inv), download_failed());
}

void upload_user_avatar(Invocation inv) {
  // Avatar commands answer failures as sentences and not as records, so the failed-task answer is
  // plain text as well.
  run_command(std::move(inv), failed_plain(""), [](Args& a) -> std::variant<Body, Answer> {
    return Body([request = a.record("request", decode_avatar_upload)] {
      auto r = avatar_storage::upload_user_avatar(request);
      if (r) return ok(*r);
      // This one kind gets a fixed sentence and the module's own message is left out. Other kinds
      // append it, so a message "timeout" gives "Avatar upload failed: timeout".
      if (r.error().kind == avatar_storage::AvatarUploadError::Kind::payloadUndecodable) {
        return error_text("Avatar upload failed because the file payload could not be decoded.");
      }
      return error_text("Avatar upload failed: " + r.error().message);
    });
  });
}

void delete_user_avatar(Invocation inv) {
  run_command(std::move(inv), failed_plain(""), [](Args& a) -> std::variant<Body, Answer> {
    return Body([request = a.record("request", decode_avatar_delete)] {
      auto r = avatar_storage::delete_user_avatar(request);
      // The error is itself a string here, with no kind to branch on. Success carries no value,
      // hence null.
      return r ? ok_null() : error_text("Avatar cleanup failed: " + r.error());
    });
  });
}

void download_profile_pictures(Invocation inv) {
  run_command(std::move(inv), picture_failed(profile_pictures::ProfilePictureErrorKind::network),
              [](Args& a) -> std::variant<Body, Answer> {
                std::string game = a.text("gamePath");
                std::string profile = a.text("profileId");
                auto urls = a.texts("urls");
                return Body([=] {
                  // The game path goes on as text, so an unusable one is reported by the picture
                  // module in its own error type.
                  return answer(profile_pictures::download_profile_pictures(game, profile, urls));
                });
              });
}

void extract_package_pictures(Invocation inv) {
  // The same module as above, but the pictures come out of a local package, so a failed task
  // counts as a storage error and not a network one.
  run_command(std::move(inv), picture_failed(profile_pictures::ProfilePictureErrorKind::storage),
              [](Args& a) -> std::variant<Body, Answer> {
                std::string game = a.text("gamePath");
                std::string profile = a.text("profileId");
                std::string package = a.text("exportPath");
                return Body([=] {
                  return answer(profile_pictures::extract_package_pictures(game, profile, package));
                });
              });
}

// --- the sign-in window ---

Answer window_answer(const std::expected<void, std::string>& r) {
  // Window calls yield nothing on success and a plain message on failure. The three sign-in
  // commands share this mapping.
  return r ? ok_null() : error_text(r.error());
}

void open_blizzard_signin(Invocation inv) {
  // run_inline takes a function that returns the Answer directly: there is no separate body and no
  // failed-task answer to supply.
  run_inline(std::move(inv), [](Args& a) {
    // The page supplies the address, while the OAuth host comes from the program's settings and is
    // not an argument the page can send.
    return window_answer(
        host().open_window(signin_window(a.text("url"), command_settings().battlenet_oauth_host)));
  });
}
void show_blizzard_signin(Invocation inv) {
  run_inline(std::move(inv),
             [](Args&) { return window_answer(host().show_window(std::string(kSigninLabel))); });
}
void close_blizzard_signin(Invocation inv) {
  run_inline(std::move(inv),
             [](Args&) { return window_answer(host().close_window(std::string(kSigninLabel))); });
}

// The name sent by the page is the function's own identifier turned into text, so renaming a
// handler also renames its command and breaks callers that use the old name. The dispatch field is
// left at its default.
#define COMMAND(name) \
  Command { #name, &name }

// A handler is reachable by name only if it is listed here. cancel_addon_fingerprint is written
// out in full because it needs a dispatch value other than the default, which the macro has no
// place for.
constexpr Command kCommands[] = {
    COMMAND(open_blizzard_signin),
    COMMAND(show_blizzard_signin),
    COMMAND(close_blizzard_signin),
    COMMAND(detect_wow_installations),
    COMMAND(detect_wow_installations_in_path),
    COMMAND(pick_wow_installation_directory),
    COMMAND(list_running_wow_clients),
    COMMAND(launch_world_of_warcraft),
    COMMAND(scan_wow_addons),
    COMMAND(scan_wow_wtf),
    COMMAND(read_enabled_addons),
    COMMAND(estimate_wow_export_size),
    COMMAND(start_wow_export_profile),
    COMMAND(export_wow_profile),
    COMMAND(list_wow_export_jobs),
    COMMAND(cancel_wow_export_job),
    COMMAND(list_wow_exports),
    COMMAND(delete_wow_export),
    COMMAND(open_wow_exports_folder),
    COMMAND(read_wow_export_thumbnail),
    COMMAND(read_wow_export_banner),
    COMMAND(read_wow_export_screenshots),
    COMMAND(read_profile_screenshot_preview),
    COMMAND(pick_profile_screenshots),
    COMMAND(pick_ondri_profile_file),
    COMMAND(analyze_ondri_import),
    COMMAND(import_ondri_profile),
    COMMAND(start_ondri_import),
    COMMAND(list_ondri_import_jobs),
    COMMAND(cancel_ondri_import_job),
    COMMAND(create_wow_backup),
    COMMAND(start_wow_backup),
    COMMAND(list_wow_backups),
    COMMAND(restore_wow_backup),
    COMMAND(delete_wow_backup),
    COMMAND(list_wow_backup_jobs),
    COMMAND(cancel_wow_backup_job),
    COMMAND(open_wow_backups_folder),
    COMMAND(plan_character_clone),
    COMMAND(clone_character_ui),
    COMMAND(start_character_clone),
    COMMAND(list_character_clone_jobs),
    COMMAND(cancel_character_clone_job),
    COMMAND(start_package_upload),
    COMMAND(list_package_upload_jobs),
    COMMAND(cancel_package_upload_job),
    COMMAND(delete_package_object),
    COMMAND(start_package_download),
    COMMAND(list_package_download_jobs),
    COMMAND(cancel_package_download_job),
    COMMAND(upload_user_avatar),
    COMMAND(delete_user_avatar),
    COMMAND(download_profile_pictures),
    COMMAND(extract_package_pictures),
    COMMAND(fingerprint_wow_addons),
    Command{"cancel_addon_fingerprint", &cancel_addon_fingerprint, Dispatch::synchronous},
    COMMAND(load_addon_icons),
    COMMAND(match_curseforge_fingerprints),
    COMMAND(fetch_curseforge_mods),
    COMMAND(search_curseforge_mods),
    COMMAND(send_discord_release),
    COMMAND(send_discord_test),
};

// Checked at compile time, with both limits included: a name one character longer than
// kLongestCommandName stops the build, while one of exactly that length passes.
static_assert(std::ranges::all_of(kCommands,
                                  [](const Command& c) {
                                    return c.name.size() >= kShortestCommandName &&
                                           c.name.size() <= kLongestCommandName;
                                  }),
              "a command name outside the lengths the dispatcher groups by");

}  // namespace

// The span refers to a constant array that lives as long as the program, so callers may keep it.
// The handlers have internal linkage, and other source files reach them through these entries.
std::span<const Command> command_table() { return kCommands; }

}  // namespace ondri::commands
