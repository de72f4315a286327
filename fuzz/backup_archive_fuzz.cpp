// A restore point's archive as a restore checks it and plans its writes over
// an installation, before anything is written.
#include "backup_engine/restore.hpp"
#include "fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace be = ondri::backup_engine;
  const auto file = ondri::fuzz::scratch_dir() / "backup.zip";
  const auto game = ondri::fuzz::scratch_dir() / "game" / "_retail_";
  static const bool made = [&] {
    ondri::fuzz::write_file(game / "WTF" / "Config.wtf", "SET a \"1\"\n");
    ondri::fuzz::write_file(game / "Interface" / "AddOns" / "A" / "A.toc", "## Title: A\n");
    return true;
  }();
  (void)made;
  ondri::fuzz::write_file(file, ondri::fuzz::text(data, size));
  auto reader = ondri::zip::Reader::open(file);
  if (!reader) return 0;
  auto checked = be::restore::check_archive(*reader, game);
  if (checked) {
    // Both plans: a rollback removes what the import created as well.
    (void)be::restore::plan_restore(*checked, game, be::restore::Mode::restore);
    (void)be::restore::plan_restore(*checked, game, be::restore::Mode::rollback);
  }
  return 0;
}
