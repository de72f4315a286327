// The profiles a package carries (accounts, realms, characters of its WTF
// tree) and the mapping of one of them onto a profile of the installation.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "import_engine/errors.hpp"
#include "import_engine/records.hpp"
#include "support/fs/fs.hpp"

namespace ondri::import_engine {

// Every account, realm of an account and character of a realm found among
// the entries, each once, in `source_profile_order`.
std::vector<ImportProfileScope> collect_source_profiles(std::span<const PackageEntry> entries);
// Accounts without ASCII case, then realms and characters by bytes (absent first).
bool source_profile_order(const ImportProfileScope& a, const ImportProfileScope& b);
// `label` is "source" or "target"; its messages are "Import failed: "
// followed by "A {} character requires a realm." or "Invalid {} {}: {}".
ImportResultOr<void> validate_profile_scope(const ImportProfileScope& scope,
                                            std::string_view label);
// The entries with their destination paths under the mapping (a copy when
// there is none): the source profile's entries moved under the target, the
// other accounts, realms and characters at the mapping's depth left out.
ImportResultOr<std::vector<PackageEntry>> apply_profile_mapping(
    const fs::Path& game, std::span<const PackageEntry> entries,
    const std::optional<ImportProfileMapping>& mapping,
    std::span<const ImportProfileScope> source_profiles);

}  // namespace ondri::import_engine
