// Character identity adaptation: when a character's interface moves onto
// another character, AddOns that keep their settings account-wide choose a
// profile per character in `profileKeys`; the target's key is bound to the
// profile the source's key was bound to. Also the merge of a package's Edit
// Mode layouts into the installation's account-wide layout cache.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "import_engine/errors.hpp"
#include "import_engine/records.hpp"
#include "support/fs/fs.hpp"

namespace ondri::import_engine {

// The AddOn a SavedVariables file belongs to, by its stem; ElvUI, Plater,
// Details and WeakAuras have fixed display names.
std::string identity_addon_name(std::string_view stem);

// One notice per AddOn for a character mapping (nothing for other mappings,
// without opening the package); fails only when the package or an entry to
// adapt cannot be read.
ImportResultOr<std::vector<IdentityNotice>> adapt_character_identity(
    const std::string& package_path, std::span<const PackageEntry> entries,
    const std::optional<ImportProfileMapping>& mapping);

// The content to write for one file: rewritten for an account-wide
// SavedVariables file under a character mapping, else unchanged. Never fails.
IdentityOutcome adapt_saved_variables_file(std::string_view relative_path, std::string_view content,
                                           const ImportProfileMapping& mapping);
IdentityOutcome rewrite_profile_bindings(std::string_view content,
                                         const ImportProfileMapping& mapping);
// The content unchanged with `message` and manualReview.
IdentityOutcome identity_unchanged(std::string_view content, std::string_view message);

// The installation's edit-mode-cache-account.txt with the package's layouts
// of new names appended; nothing when there is nothing to add or a file
// cannot be read or parsed. `preferred_name` names the layout when the
// package brings exactly one new layout.
std::optional<EditModeAccountMerge> merge_edit_mode_account_cache(
    const fs::Path& package_file, const fs::Path& installation_file,
    const std::optional<std::string>& preferred_name);

}  // namespace ondri::import_engine
