// The answers the web interface is written against. Each case below is one
// answer record as a command writes it; golden/<name>.json holds that text
// byte for byte, and the web interface's contract test checks its shape
// guards against the same files (web/app/commands/contract.test.ts). A change
// to a record then fails here or there until both sides agree again.
//
// ONDRI_UPDATE_GOLDEN=1 writes the files from the cases instead of comparing
// (see golden/README.md).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <sstream>

#include "commands/commands.hpp"
#include "commands/decode.hpp"
#include "commands/encode.hpp"
#include "commands/runtime.hpp"
#include "commands/test_host.hpp"
#include "testing/locations.hpp"

namespace ondri::commands {
namespace {

namespace ex = export_engine;
namespace bk = backup_engine;
namespace ws = wtf_scanner;
namespace as = addon_scanner;
namespace cl = character_clone;
namespace pp = profile_pictures;
namespace im = import_engine;
namespace up = package_upload;
namespace dl = package_download;

// Built from the source root and not the working directory, so an update run rewrites the files
// kept beside this source wherever the test is started.
const std::filesystem::path kGoldenDir =
    ondri::testing::source_root() / "src" / "commands" / "golden";
// 18446744073709551615. A double holds whole numbers exactly only up to 2^53, so a writer that
// went through one would change the last digits and fail the comparison.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// A case in its finished form: the answer is encoded when the case is made, and the tests later
// only compare or write its text.
struct Golden {
  std::string name;  // the file's name without .json: the record, then a dot and the case
  Answer answer;
};

// Encodes at once through the ok() overload for T. goldens() relies on this, because it goes on
// changing the same job object after a case has been made from it.
template <typename T>
Golden record(std::string name, const T& value) {
  return {std::move(name), ok(value)};
}

// One backup used in several records, so a change here alters the files for BackupEntry,
// ImportResult, CharacterCloneResult and the completed import, backup and clone jobs. The Windows
// path makes the writer double its backslashes, and the size is the largest that fits.
BackupEntry backup_entry() {
  return {"C:\\Games\\World of Warcraft\\_retail_\\Backups\\ondri-backup-1700000000-full.zip",
          "ondri-backup-1700000000-full.zip",
          "1700000000",
          kMax,
          {"Interface", "WTF"}};
}

// Shared by the completed export job and by the import analyses and results, so a change here
// alters those files together. The members are assigned by name, and those not named keep their
// defaults.
ex::ExportProfileMetadata metadata() {
  ex::ExportProfileMetadata m;
  m.includes = {"Interface/AddOns", "WTF"};
  m.addonDirectories = 12;
  m.savedVariablesFiles = 30;
  m.savedVariablesBytes = 1048576;
  m.wtfFiles = 41;
  m.wtfDirectories = 9;
  m.settingsAddonCount = 0;
  m.validation = {{"Interface", "WTF"}, true};
  return m;
}

// Builds the cases from top to bottom. Several objects are reused and changed between cases, so
// moving a block or adding an assignment can alter the records that follow. A new case needs a
// name of its own and a file, which an update run writes.
std::vector<Golden> goldens() {
  std::vector<Golden> out;

  // Game installations.
  out.push_back(record("WowInstallation", WowInstallation{"/home/ana/Games/World of Warcraft/"
                                                          "_classic_era_",
                                                          "1.15.7.60000", WowFlavor::classicEra}));

  // AddOns.
  as::InstalledAddon bare;
  // Only the name, the folder and the toc path are set, so the file shows how the members left at
  // their defaults are written.
  bare.name = "Details";
  bare.directoryName = "Details";
  bare.tocPath = "/g/Interface/AddOns/Details/Details.toc";
  out.push_back(record("InstalledAddon.bare", bare));
  // Initialised by position, so the values must follow the member order of the struct. The name
  // mixes colour codes with quotes, of which only the quotes need escaping.
  out.push_back(record("InstalledAddon.full",
                       as::InstalledAddon{"|cff1784d1Weak|rAuras \"2\"",
                                          "5.19.9",
                                          "Buds, Stanzilla",
                                          {"LibStub", "Ace3"},
                                          "WeakAuras",
                                          "/g/Interface/AddOns/WeakAuras/WeakAuras_Mainline.toc",
                                          "VBNBxKx5",
                                          kMax}));
  // One entry is on and one is off, so both boolean values appear, along with a recorded time.
  out.push_back(
      record("EnabledAddonList",
             as::EnabledAddonList{{{"Details", true}, {"!BugGrabber", false}}, "1700000003"}));
  // No entries and no time: the list must still be written as a list, next to an absent value.
  out.push_back(record("EnabledAddonList.unrecorded", as::EnabledAddonList{{}, std::nullopt}));
  // 4294967295 is the largest unsigned 32-bit value, which a signed 32-bit member would turn into
  // -1. The name combines a two-byte letter, quotes and a tab.
  out.push_back(
      record("AddonFingerprint", as::AddonFingerprint{"\xC3\x84rger \"Tools\"\t", 4294967295u}));
  out.push_back(record("FingerprintProgress", as::FingerprintProgress{0, kMax, "DBM-Core"}));
  // The address comes from the same helper the module offers, so the file also pins what
  // icon_page_address returns.
  out.push_back(
      record("AddonIcon.cached",
             addon_icons::AddonIcon{"https://media.forgecdn.net/avatars/1/2/icon.png?size=64",
                                    addon_icons::icon_page_address("ef09e0f4895a251d.png")}));
  // Three bytes outside ASCII go through icon_data_uri, so the file pins how raw image bytes
  // become text that JSON can carry.
  out.push_back(
      record("AddonIcon.inline",
             addon_icons::AddonIcon{"https://media.forgecdn.net/avatars/1/2/icon.JPEG",
                                    addon_icons::icon_data_uri("\xff\xd8\xff", "image/jpeg")}));

  // The WTF scan: every record of the tree, with and without its optional members.
  ws::WtfScanResult scan;
  scan.wtfPath = "/g/WTF";
  // A file outside an account has neither account, realm nor character, and here no time or owner
  // name either, so five optional members are absent in one entry.
  scan.savedVariables.globalFiles = {
      {{std::nullopt, std::nullopt, std::nullopt, "Blizzard_Console.lua",
        "/g/WTF/Account/SavedVariables/Blizzard_Console.lua", 0, std::nullopt},
       {ws::SavedVariablesOwnerKind::game, std::nullopt},
       false}};
  // The account is known but realm and character are not. Unlike the game's own file above, a
  // missing addon still has an owner name.
  scan.savedVariables.accountFiles = {
      {{"ANA#1", std::nullopt, std::nullopt, "Old.lua.bak",
        "/g/WTF/Account/ANA#1/SavedVariables/Old.lua.bak", 11, 1700000002},
       {ws::SavedVariablesOwnerKind::notInstalled, "Old"},
       true}};
  // The location is complete here. The letters outside ASCII stand directly in the source, so the
  // expected bytes depend on this file being stored and compiled as UTF-8.
  scan.savedVariables.characterFiles = {
      {{"ANA#1", "Silvermoon", "Ælfwyn", "Details.lua",
        "/g/WTF/Account/ANA#1/Silvermoon/Ælfwyn/SavedVariables/Details.lua", 4096, 1700000004},
       ws::SavedVariablesOwner{ws::SavedVariablesOwnerKind::installed, "Details"},
       false}};
  // The totals are set by hand and must be kept in step with the lists: three files of 0, 11 and
  // 4096 bytes make 4107.
  scan.savedVariables.totalFileCount = 3;
  scan.savedVariables.totalSizeBytes = 4107;
  // The second character has no SavedVariables folder and a count of 0, so the optional path
  // appears both present and absent within one realm.
  scan.characterProfiles.accounts = {
      {"ANA#1",
       {{"Silvermoon",
         {{"Ælfwyn", "/g/WTF/Account/ANA#1/Silvermoon/Ælfwyn",
           "/g/WTF/Account/ANA#1/Silvermoon/Ælfwyn/SavedVariables", 2},
          {"Bare", "/g/WTF/Account/ANA#1/Silvermoon/Bare", std::nullopt, 0}}}}}};
  scan.characterProfiles.totalCharacterCount = 2;
  // The first file has no location and does have a time; the character file below is the reverse.
  // Their sizes of 5 and 9 make the total of 14.
  scan.layoutData.rootFiles = {
      {std::nullopt, std::nullopt, std::nullopt, "Config.wtf", "/g/WTF/Config.wtf", 5, 7}};
  scan.layoutData.characterFiles = {{"ANA#1", "Silvermoon", "Ælfwyn", "layout-local.txt",
                                     "/g/WTF/Account/ANA#1/Silvermoon/Ælfwyn/layout-local.txt", 9,
                                     std::nullopt}};
  scan.layoutData.totalFileCount = 2;
  scan.layoutData.totalSizeBytes = 14;
  out.push_back(record("WtfScanResult", scan));

  // Profile package export.
  ex::ExportJob running;
  running.jobId = "export-1700000000-0";
  running.gamePath = "/g";
  running.progressPercent = 0;
  running.startedAtUnix = "1700000000";
  running.cancelRequested = true;
  out.push_back(record("ExportJob.running", running));
  // Copied from the running job, so id, path and start time carry over. The cancel flag has to be
  // cleared because the copy brings it along as true.
  ex::ExportJob done = running;
  done.state = JobState::completed;
  done.progressPercent = 100;
  done.finishedAtUnix = "1700000009";
  done.cancelRequested = false;
  done.result = ex::ExportFileInfo{
      "/g/Exports/My UI.ondri", "My UI.ondri", "1700000009", 4096, "11.1.5", metadata()};
  out.push_back(record("ExportJob.completed", done));
  // Copied from the running job and not from the completed one, so it has no result and its cancel
  // flag is still set. The line break in the message must come out as \n.
  ex::ExportJob failed = running;
  failed.state = JobState::failed;
  failed.finishedAtUnix = "1700000001";
  failed.errorMessage = "Export failed: disk full\n(28)";
  out.push_back(record("ExportJob.failed", failed));
  // Five different numbers, so two members written in the wrong order would show.
  out.push_back(record("ExportSizeEstimate", ex::ExportSizeEstimate{kMax, 0, 1, 2, 3}));
  // Path, name and size are what is known of a package that cannot be read; the remaining members
  // show their defaults.
  ex::ExportEntry unreadable;
  unreadable.exportPath = "/g/Exports/broken.ondri";
  unreadable.fileName = "broken.ondri";
  unreadable.sizeBytes = 9;
  out.push_back(record("ExportEntry.unreadable", unreadable));
  // The counterpart with each member filled in, in declaration order. The slash in the description
  // must stay unescaped.
  out.push_back(record("ExportEntry.full", ex::ExportEntry{"/g/Exports/My UI.ondri",
                                                           "My UI.ondri",
                                                           "1700000009",
                                                           4096,
                                                           "My UI",
                                                           "Bars on the left / frames centred",
                                                           "3f0c9f52-1b7e-4c54-a1c3-0d1c2f9d6a11",
                                                           "1.2.0",
                                                           "Healer layout",
                                                           {"healer", "mythic+"},
                                                           "- moved the raid frames",
                                                           3,
                                                           "11.1.5",
                                                           12,
                                                           30,
                                                           true,
                                                           "ANA#1/Silvermoon/Ælfwyn"}));
  out.push_back(record("DeletedExport", ex::DeletedExport{"/g/Exports/old.ondri", "old.ondri"}));
  out.push_back(record("BackupsFolder", BackupsFolder{"/g/Backups"}));

  // Profile package import: the analysis.
  im::ImportAnalysis bare_analysis;
  bare_analysis.packagePath = "/home/ana/Downloads/My UI.ondri";
  bare_analysis.validation = {true, 1, "ondri-profile", "0", "_retail_", 3, 0, 3, 0, 0, metadata()};
  out.push_back(record("ImportAnalysis.bare", bare_analysis));
  im::ImportAnalysis analysis;
  // Backslashes and quotes in one path, both of which need escaping. ImportResult.full copies this
  // path, so its file changes along with this one.
  analysis.packagePath = "C:\\Users\\Ana\\Downloads\\Heal \"Raid\".ondri";
  analysis.validation = {true, 1,    "ondri-profile", "1700000000", "_classic_era_", 60, 57,
                         3,    kMax, 1048576,         metadata()};
  // One conflict of each kind. The last member is the largest number in the first and absent in
  // the second, so the file holds both forms.
  analysis.conflicts = {{"WTF/Account/ANA#1/SavedVariables/Details.lua",
                         im::ImportConflictKind::fileContent, 4096, kMax},
                        {"WTF/Account/ANA#1/Silvermoon/Ælfwyn",
                         im::ImportConflictKind::typeMismatch, 0, std::nullopt}};
  analysis.identicalFiles = 0;
  analysis.newFiles = kMax;
  // An installed addon with both versions beside a missing one with neither.
  analysis.addons = {{"Details", "Interface/AddOns/Details", im::ImportAddonStatus::installed,
                      "Details! 10.2.7", "v11.1.5.13420"},
                     {"WeakAuras", "Interface/AddOns/WeakAuras", im::ImportAddonStatus::missing,
                      std::nullopt, std::nullopt}};
  // The underscore in new_ is there because new is a C++ keyword; the file pins the name that
  // travels. The empty file shows that a size of 0 is written as a number.
  analysis.savedVariables = {{"Details.lua", "WTF/Account/ANA#1/SavedVariables/Details.lua", 4096,
                              im::ImportFileStatus::conflict},
                             {"Plater.lua",
                              "WTF/Account/ANA#1/Silvermoon/Ælfwyn/SavedVariables/"
                              "Plater.lua",
                              0, im::ImportFileStatus::new_}};
  // The three depths a source profile can have: account alone, account and realm, and a full
  // character. The members drop out from the right.
  analysis.sourceProfiles = {{"ANA#1", std::nullopt, std::nullopt},
                             {"ANA#1", "Silvermoon", std::nullopt},
                             {"ANA#1", "Silvermoon", "Ælfwyn"}};
  analysis.profileMapping =
      im::ImportProfileMapping{{"ANA#1", "Silvermoon", "Ælfwyn"}, {"BOB#2", "Draenor", "Tank"}};
  // Adjacent literals join without a separator, so the space at the end of each piece is part of
  // the expected text.
  analysis.addonCompatibility = {
      {"ElvUI", im::IdentityStatus::adapted,
       "Assigned 2 profile binding(s) to Tank - Draenor. Overwrite replaces the complete "
       "account-wide file; the automatic backup remains available."},
      {"WeakAuras", im::IdentityStatus::passThrough,
       "WeakAuras stores displays globally; data is copied without identity rewriting."}};
  // An empty text and an absent one are different answers: the first addon has an empty string
  // before its installed version, the second has no installed version and must show null there.
  // The tab in the folder name has to be escaped.
  analysis.requiredAddons = {{"Plater", "Plater Nameplates", "curseforge",
                              "https://www.curseforge.com/wow/addons/plater-nameplates", "",
                              "Plater-v600", im::RequiredAddonStatus::installed},
                             {"Sub\tFolder", "Sub\tFolder", "wago", "", "1.0", std::nullopt,
                              im::RequiredAddonStatus::missing}};
  analysis.requiresTargetCharacter = true;
  analysis.availableCategories = {SettingsCategory::keybindings, SettingsCategory::layout};
  analysis.shareProfileKey = "Ælfwyn - Silvermoon";
  out.push_back(record("ImportAnalysis.full", analysis));

  // Profile package import: the import and its jobs.
  im::ImportResult bare_result;
  bare_result.packagePath = "/home/ana/Downloads/My UI.ondri";
  bare_result.startedAtUnix = "0";
  bare_result.completedAtUnix = "0";
  bare_result.conflictResolution = im::ImportConflictResolution::skip;
  bare_result.validation = bare_analysis.validation;
  bare_result.backup = backup_entry();
  out.push_back(record("ImportResult.bare", bare_result));
  im::ImportResult result;
  // Path, validation, conflicts, mapping and compatibility come from the full analysis, so a
  // change there alters this result and the completed job as well.
  result.packagePath = analysis.packagePath;
  result.startedAtUnix = "1700000000";
  // Times are texts in this record, so even the largest 64-bit value keeps its digits for a reader
  // that stores numbers as doubles. importedBytes below holds the same value as a plain number.
  result.completedAtUnix = "18446744073709551615";
  result.conflictResolution = im::ImportConflictResolution::overwrite;
  result.validation = analysis.validation;
  result.conflicts = analysis.conflicts;
  result.backup = backup_entry();
  result.importedFiles = 57;
  result.skippedFiles = 0;
  result.unchangedFiles = 2;
  result.importedBytes = kMax;
  result.profileMapping = analysis.profileMapping;
  result.addonCompatibility = analysis.addonCompatibility;
  // Quotes, a tab and a letter outside ASCII in one optional text.
  result.editModeLayout = "Heal \"Raid\"\tÆ";
  out.push_back(record("ImportResult.full", result));

  // A single object is taken through three states, each recorded before the next change. What a
  // step does not assign stays as it was, so the activity list set here appears in all three
  // files.
  im::ImportJob import_job;
  import_job.jobId = "import-1700000000-1";
  import_job.gamePath = "C:\\Games\\World of Warcraft\\_retail_";
  import_job.state = JobState::running;
  import_job.phase = im::ImportPhase::backup;
  import_job.progressPercent = 42;
  import_job.startedAtUnix = "1700000000";
  import_job.activity = {
      {"1700000000", im::ImportActivityKind::active, "Validating profile package"},
      {"1700000001", im::ImportActivityKind::success, "Package staged securely"},
      {"1700000001", im::ImportActivityKind::info, "Cancellation requested"}};
  import_job.cancelRequested = true;
  out.push_back(record("ImportJob.running", import_job));
  // The finish time, the result and the cleared cancel flag are what set this apart from the
  // running job. The result is the full one built above.
  import_job.state = JobState::completed;
  import_job.phase = im::ImportPhase::finalizing;
  import_job.progressPercent = 100;
  import_job.finishedAtUnix = "1700000002";
  import_job.result = result;
  import_job.cancelRequested = false;
  out.push_back(record("ImportJob.completed", import_job));
  import_job.state = JobState::failed;
  import_job.phase = im::ImportPhase::applying;
  import_job.progressPercent = 0;
  // The result of the completed step has to be removed, or the failed job would be written with
  // both a result and an error. The finish time is kept from that step.
  import_job.result = std::nullopt;
  import_job.errorMessage = "Import failed: /g/WTF/Config.wtf: Input/output error";
  out.push_back(record("ImportJob.failed", import_job));

  // Backups and restore points.
  out.push_back(record("BackupEntry", backup_entry()));
  // State, progress and total are left unset, so the running file shows their defaults;
  // processedBytes alone is given.
  bk::BackupJob job;
  job.jobId = "backup-1700000000-0";
  job.gamePath = "/g/_retail_";
  job.scope = "Full";
  job.startedAtUnix = "1700000000";
  job.processedBytes = 1024;
  out.push_back(record("BackupJob.running", job));
  job.state = JobState::completed;
  job.finishedAtUnix = "1700000009";
  // The completed job carries the shared backup, so its file changes whenever backup_entry() does.
  job.result = backup_entry();
  job.progressPercent = 100;
  job.totalBytes = 1024;
  job.outputSizeBytes = kMax;
  out.push_back(record("BackupJob.completed", job));
  // The file name includes a folder, r/b.zip, which must reach the reader with its slash
  // unescaped.
  out.push_back(record("BackupSummary.full", bk::BackupSummary{"/g/Backups/r/b.zip",
                                                               "r/b.zip",
                                                               "1700000000",
                                                               7,
                                                               {"WTF", "Interface"},
                                                               3,
                                                               "Before import",
                                                               {"Details"},
                                                               2,
                                                               1,
                                                               true}));
  // An absent time, an absent note and two empty lists: nulls and empty arrays must stay distinct.
  out.push_back(record(
      "BackupSummary.bare",
      bk::BackupSummary{
          "/g/Backups/x.zip", "x.zip", std::nullopt, 0, {}, 0, std::nullopt, {}, 0, 0, false}));
  out.push_back(record("RestoreResult", bk::RestoreResult{"/g/Backups/b.zip",
                                                          "1700000012",
                                                          {"Interface", "WTF"},
                                                          4,
                                                          1,
                                                          {"Interface/AddOns/Mine"}}));
  out.push_back(record("BackupDeletion", bk::BackupDeletion{"/g/Backups/b.zip", "1700000013"}));

  // Cloud transfers.
  up::PackageUploadJob upload;
  upload.jobId = "package-upload-1700000000-1";
  upload.gamePath = "C:\\Games\\World of Warcraft\\_retail_";
  // A file name with quotes, an apostrophe and a tab: the apostrophe stays as it is, the other two
  // are escaped.
  upload.packagePath = "/g/Exports/r/\"Ælfwyn's\"\tUI.ondri";
  upload.fileName = "\"Ælfwyn's\"\tUI.ondri";
  upload.startedAtUnix = "1700000000";
  upload.totalBytes = "209715200";
  out.push_back(record("PackageUploadJob.running", upload));
  upload.state = JobState::completed;
  upload.phase = up::UploadPhase::done;
  upload.progressPercent = 100;
  upload.processedBytes = "209715200";
  upload.finishedAtUnix = "1700000031";
  // Parentheses matter in std::string(64, 'e'): they give 64 letters, while braces would make a
  // text of two characters.
  upload.result = up::PackageUploadResult{"user-1/profile-1/1700000000000.ondri", "209715200",
                                          std::string(64, 'e')};
  out.push_back(record("PackageUploadJob.completed", upload));
  // Follows on from the completed job, so phase and finish time keep those values in the file. The
  // result is taken away before the error is added.
  upload.state = JobState::cancelled;
  upload.progressPercent = 37;
  upload.processedBytes = "0";
  upload.result.reset();
  upload.errorMessage = "The upload was cancelled.";
  out.push_back(record("PackageUploadJob.cancelled", upload));

  // Goes through running, completed and failed in one object, as the upload does. The running case
  // leaves both byte counts at their defaults.
  dl::PackageDownloadJob download;
  download.jobId = "package-download-1700000000-1";
  download.gamePath = "/g/_retail_";
  download.fileName = "My-Cool-UI-1.2.0.ondri";
  download.startedAtUnix = "1700000000";
  out.push_back(record("PackageDownloadJob.running", download));
  download.state = JobState::completed;
  download.progressPercent = 100;
  // The largest 64-bit value as text, here and in the result, so its 20 digits must appear
  // unchanged and in quotes.
  download.processedBytes = "18446744073709551615";
  download.totalBytes = "18446744073709551615";
  download.finishedAtUnix = "1700000002";
  download.result =
      dl::PackageDownloadResult{"/g/Exports/r/My-Cool-UI-1.2.0.ondri", "My-Cool-UI-1.2.0.ondri",
                                "18446744073709551615", std::string(64, 'd')};
  out.push_back(record("PackageDownloadJob.completed", download));
  // The byte counts and the finish time of the completed step remain; only state, progress, result
  // and message change.
  download.state = JobState::failed;
  download.progressPercent = 0;
  download.result.reset();
  download.errorMessage =
      "404 Not Found: the package could not be fetched. The link may have expired.";
  out.push_back(record("PackageDownloadJob.failed", download));

  // Character clone: the plan, the result of a clone run within the call, and
  // clone jobs running and finished.
  out.push_back(record("CharacterClonePlan",
                       cl::CharacterClonePlan{{SettingsCategory::layout, SettingsCategory::chat},
                                              12,
                                              kMax,
                                              0,
                                              0,
                                              true,
                                              3,
                                              2,
                                              true,
                                              1}));
  // Used alone and again inside the completed job, so both files show the same result.
  const cl::CharacterCloneResult clone_result{14, 1048576, 3, backup_entry()};
  out.push_back(record("CharacterCloneResult", clone_result));
  // Starts with a job whose cancellation was requested while it was copying: the flag is true but
  // the state is still the default one.
  cl::CharacterCloneJob clone_job;
  clone_job.jobId = "clone-1700000000-1";
  clone_job.gamePath = "/g/_retail_";
  clone_job.source = {"ANA#1", "Silvermoon", "Ælfwyn"};
  clone_job.target = {"BOB#2", "Argent Dawn", "Twink \"2\""};
  clone_job.phase = cl::ClonePhase::copying;
  clone_job.progressPercent = 81;
  clone_job.processedBytes = 4096;
  clone_job.totalBytes = kMax;
  clone_job.startedAtUnix = "1700000000";
  clone_job.cancelRequested = true;
  out.push_back(record("CharacterCloneJob.running", clone_job));
  clone_job.state = JobState::completed;
  clone_job.phase = cl::ClonePhase::done;
  clone_job.progressPercent = 100;
  clone_job.finishedAtUnix = "1700000004";
  clone_job.result = clone_result;
  // Cleared by hand because the running step above had set it; the failed case below inherits the
  // cleared flag.
  clone_job.cancelRequested = false;
  out.push_back(record("CharacterCloneJob.completed", clone_job));
  clone_job.state = JobState::failed;
  clone_job.phase = cl::ClonePhase::backingUp;
  clone_job.progressPercent = 12;
  // An optional left from the completed step would be written in full, so it is emptied before the
  // failed case is recorded.
  clone_job.result = std::nullopt;
  clone_job.errorMessage = "Could not copy WTF/Account/BOB#2/bindings-cache.wtf: busy";
  out.push_back(record("CharacterCloneJob.failed", clone_job));

  // The three error shapes with a member list; plain-text errors are JSON strings.
  out.push_back(
      {"ErrorRecord", error(bk::BackupEngineError{bk::BackupEngineErrorCode::restoreFailed,
                                                  "Restoring backup failed: \"b.zip\"\t"
                                                  "is not a restore point"})});
  out.push_back({"CharacterCloneError", error(cl::CharacterCloneError{
                                            cl::CharacterCloneErrorKind::cancelled, "a\"b\nc"})});
  out.push_back({"ProfilePictureError",
                 error(pp::ProfilePictureError{pp::ProfilePictureErrorKind::network,
                                               "Downloading https://x/1.png failed: 404"})});
  return out;
}

// E{} is only a value of the right type, there to select the wire_names overload; which enumerator
// it is plays no part.
template <typename E>
void add_names(Json& out, const char* enumeration) {
  // Starts as an explicit array, so the kind of the value does not depend on a first name being
  // added.
  Json names = Json::array();
  for (auto name : wire_names(E{})) names.push_back(std::string(name));
  out[enumeration] = std::move(names);
}

// The names of the enumerations that travel in answers and arguments, each in
// declaration order.
std::string wire_enums() {
  // An enumeration is covered only if it has a line here. After adding one, or a new enumerator to
  // one of these, the file has to be written again.
  Json out = Json::object();
  add_names<JobState>(out, "JobState");
  add_names<WowFlavor>(out, "WowFlavor");
  add_names<SettingsCategory>(out, "SettingsCategory");
  add_names<PackageTarget>(out, "PackageTarget");
  add_names<ws::SavedVariablesOwnerKind>(out, "SavedVariablesOwnerKind");
  add_names<import_engine::ImportPhase>(out, "ImportPhase");
  add_names<import_engine::ImportAddonStatus>(out, "ImportAddonStatus");
  add_names<import_engine::RequiredAddonStatus>(out, "RequiredAddonStatus");
  add_names<import_engine::ImportFileStatus>(out, "ImportFileStatus");
  add_names<import_engine::ImportConflictKind>(out, "ImportConflictKind");
  add_names<import_engine::IdentityStatus>(out, "IdentityStatus");
  add_names<import_engine::ImportActivityKind>(out, "ImportActivityKind");
  add_names<import_engine::ImportConflictResolution>(out, "ImportConflictResolution");
  add_names<cl::ClonePhase>(out, "ClonePhase");
  add_names<package_upload::UploadPhase>(out, "UploadPhase");
  return json::compact(out);
}

// The command names in the dispatcher's order, as the web interface lists them.
std::string command_names() {
  // An array keeps the order of the table, so moving a command fails the comparison just as
  // renaming it does.
  Json names = Json::array();
  for (const auto& command : command_table()) names.push_back(std::string(command.name));
  return json::compact(names);
}

// Turns a list of keys and types into one object. A key that occurred twice would appear once,
// with the type given last.
Json shape_object(const std::vector<json::MemberShape>& members) {
  Json out = Json::object();
  for (const auto& m : members) out[m.key] = m.type;
  return out;
}

// What each command reads, key by key in the order it reads them, and every
// record those keys are read as, member by member: the arguments the web
// interface's wrappers must send (web/app/commands/arguments.test.ts).
Json command_arguments() {
  // The sign-in window's commands reach the host as they read.
  FakeHost fake;
  // The runtime has to be running before the loop asks the handlers for their keys. The
  // expectation marks a failed start as the cause, since the records built afterwards could differ
  // because of it.
  EXPECT_TRUE(start_command_runtime(fake));
  Json commands = Json::object();
  for (const auto& command : command_table()) {
    commands[std::string(command.name)] = shape_object(record_argument_keys(command));
  }
  // Stopped before the function returns, because the host it was started with is a local variable.
  stop_command_runtime();
  Json records = Json::object();
  // The records are kept apart from the commands, so the test can go through the two sections by
  // name.
  for (const auto& record : argument_records()) records[record.name] = shape_object(record.members);
  Json out = Json::object();
  out["commands"] = std::move(commands);
  out["records"] = std::move(records);
  return out;
}

// The extension is appended as text because the names contain dots: replace_extension would turn
// ExportJob.running into ExportJob.json and let three cases share a file.
std::filesystem::path golden_file(const std::string& name) { return kGoldenDir / (name + ".json"); }

// Binary mode keeps line ends as they are stored, which a byte for byte comparison needs. A file
// that cannot be opened reads as an empty text.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Only the exact value 1 turns updating on; an unset variable, an empty one or "true" leaves the
// tests comparing.
bool updating() {
  const char* flag = std::getenv("ONDRI_UPDATE_GOLDEN");
  return flag != nullptr && std::string_view(flag) == "1";
}

// One answer per file, followed by one line break.
void check(const std::string& name, const std::string& text) {
  // In an update run this writes and returns before the comparison, so such a run says nothing
  // about whether the old files matched. The changes have to be looked at in the files themselves.
  const auto path = golden_file(name);
  if (updating()) {
    // Truncating matters when the new text is shorter, as the old ending would otherwise remain.
    // The unnamed stream closes at the end of the statement.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text << '\n';
    return;
  }
  // A failed ASSERT leaves only this function, so the loop over the cases goes on and reports each
  // missing file in one run.
  ASSERT_TRUE(std::filesystem::exists(path))
      << path << " is missing: run the test with ONDRI_UPDATE_GOLDEN=1 to write it";
  // The line break belongs to the file and not to the answer, so it is added here. A checkout that
  // turned it into a carriage return and line feed would fail.
  EXPECT_EQ(read_text(path), text + '\n') << name;
}

TEST(Golden, EveryAnswerRecordIsWrittenExactlyAsItsFile) {
  // The cases are independent here: a mismatch in one is reported under its name and the next is
  // still checked.
  for (const auto& g : goldens()) check(g.name, g.answer.json);
}

TEST(Golden, CommandNamesAreTheDispatchersInItsOrder) { check("command-names", command_names()); }

TEST(Golden, WireNamesAreTheEnumerationsInTheirOrder) { check("wire-enums", wire_enums()); }

TEST(Golden, CommandArgumentsAreTheKeysEachHandlerReads) {
  const Json contract = command_arguments();
  // Skipped in an update run, where the file may be missing or still hold the old contract until
  // check() writes it.
  if (!updating()) {
    // Each command and record on its own first, so that a failure names it.
    const std::string file = read_text(golden_file("command-arguments"));
    for (const char* section : {"commands", "records"}) {
      for (const auto& [name, members] : contract[section].items()) {
        // Rebuilds the entry as it stands in the compact file, the quoted name, a colon and the
        // members without spaces, so that a plain text search can find it.
        const std::string entry = json::quote(name) + ":" + json::compact(members);
        // The search covers the whole file and ignores the section and order of an entry. It is
        // there to name what changed; the comparison at the end is the one that decides.
        EXPECT_NE(file.find(entry), std::string::npos)
            << name << " reads " << json::compact(members) << ", which the file does not say";
      }
    }
  }
  // Also catches what the search cannot, such as an entry that is in the file but no longer in the
  // contract.
  check("command-arguments", json::compact(contract));
}

TEST(Golden, EveryFileBelongsToACase) {
  // These three files are checked by tests of their own and do not come from goldens(). A further
  // test that calls check() with a new name must add that name here.
  std::set<std::string> known{"command-names", "wire-enums", "command-arguments"};
  for (const auto& g : goldens()) {
    // Two cases of one name would share a file: an update would keep the later text, and the
    // earlier case would then fail.
    EXPECT_TRUE(known.insert(g.name).second) << "two cases are named " << g.name;
  }
  for (const auto& entry : std::filesystem::directory_iterator(kGoldenDir)) {
    // Other files in the folder, such as its README.md, are not answers.
    if (entry.path().extension() != ".json") continue;
    // stem() removes only the last extension, so ExportJob.running.json gives ExportJob.running,
    // the name of its case. A file left behind by a removed or renamed case is reported here.
    EXPECT_TRUE(known.contains(entry.path().stem().string()))
        << entry.path() << " has no case in golden_test.cpp";
  }
}

}  // namespace
}  // namespace ondri::commands
