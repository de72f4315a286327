// The one writer of an installation's game folder at a time. An import, a
// clone and a restore each change files the others read or change (a clone
// rebinds profile keys an import also writes, a restore replaces what either
// just wrote), so whoever starts second is refused with a sentence naming
// what runs. Checked and registered in one hold of one lock, keyed by the
// game folder's device and inode, so no spelling, link or bind mount of one
// folder makes it two installations.
//
// Across processes (two sessions, two users sharing a game folder, two runs
// of a tool) the game folder itself is held too: an advisory lock (flock) on
// the folder, opened without following links, that this process takes with
// its first writer of the installation and lets go with its last. The system
// lets it go when the process ends, however it ends. A second process is
// refused with the sentence of the writer that holds it, which the holder
// leaves as a note in the notes folder while it runs; without one (another
// user's program, or a note not written yet) a sentence that says another
// program is writing.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "support/fs/fs.hpp"

namespace ondri::writers {

struct Writer {
  enum class Kind : std::uint8_t { import, clone, restore };
  Kind kind = Kind::import;
  // A clone: its source and target characters and the target account. Two
  // clones onto different accounts may run side by side; they touch nothing
  // of each other's.
  std::string targetAccount;
  std::string sourceCharacter;
  std::string targetCharacter;
  // A restore: the archive's file name.
  std::string archiveName;

  static Writer import() { return {}; }
  static Writer clone(std::string target_account, std::string source_character,
                      std::string target_character) {
    return {Kind::clone,
            std::move(target_account),
            std::move(source_character),
            std::move(target_character),
            {}};
  }
  static Writer restore(std::string archive_name) {
    return {Kind::restore, {}, {}, {}, std::move(archive_name)};
  }
  // What the page shows a second writer: "An import is already running for
  // this installation." and the like.
  std::string running_sentence() const;
};

// Holds the installation for one writer until it goes (moved, never copied).
class Hold {
 public:
  Hold() = default;
  Hold(Hold&& other) noexcept;
  Hold& operator=(Hold&& other) noexcept;
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  ~Hold();
  bool held() const { return id_ != 0; }
  void release();

 private:
  friend std::expected<Hold, std::string> claim(const fs::Path& game_path, Writer who);
  explicit Hold(std::uint64_t id) : id_(id) {}
  std::uint64_t id_ = 0;
};

// The installation for `who`, or the sentence of the writer that holds it.
std::expected<Hold, std::string> claim(const fs::Path& game_path, Writer who);

// What a second process hears when the holder left no note.
inline constexpr std::string_view kOtherProgramSentence =
    "Another Ondri window is changing this installation. Wait for it to finish.";

// Where the processes of one user leave the notes that say which writer holds
// an installation: "<device>-<inode>.<pid>", holding the sentence. Asked at
// every first claim of an installation; nothing (the default) leaves no notes.
void set_notes_folder(std::function<std::optional<fs::Path>()> folder);
// At the program's start: the notes of processes that have ended (killed
// while they wrote) removed; a live process's notes and any other name stay.
void remove_notes_of_ended_processes();

// The key of an installation: its folder's device and inode (its absolute
// path when it cannot be looked at).
std::string installation_key(const fs::Path& game_path);

}  // namespace ondri::writers
