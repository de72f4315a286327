// Wine's registry files as the prefix reader parses them: every line that
// cannot be read is skipped, and every key read can be found by its path.
#include "fuzz.hpp"
#include "platform/wine_registry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using ondri::platform::RegistryFile;
  const auto file = RegistryFile::parse(ondri::fuzz::text(data, size));
  (void)file.arch();
  for (const char* key :
       {"Software\\Wow6432Node\\Blizzard Entertainment\\World of Warcraft",
        "Software\\Blizzard Entertainment\\World of Warcraft", "Software\\Wine\\Drives",
        "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"}) {
    if (const auto* found = file.find(key)) {
      for (const char* name : {"InstallPath", "GamePath", "", "c:", "AppData"})
        (void)found->value(name);
    }
  }
  return 0;
}
