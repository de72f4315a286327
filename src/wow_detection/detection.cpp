/*
 * Turns candidate paths into a sorted list of game installations. Each candidate is reduced to
 * possible game roots, each new root is searched for the product folders in WOW_PRODUCTS, and a
 * folder holding one of its product's executables is reported with the version read from the root.
 * Two sets of folder keys, shared across one scan, keep a game reached by several routes from
 * being listed twice. The full scan takes its candidates from the platform's Windows systems; the
 * other entry point takes one path from the caller and treats finding nothing as an error.
 */
#include <algorithm>

#include "path_rules/components.hpp"
#include "platform/platform.hpp"
#include "support/fs/fs.hpp"
#include "support/log/log.hpp"
#include "support/text/text.hpp"
#include "wow_detection/build_info/build_info.hpp"
#include "wow_detection/windows/candidates.hpp"
#include "wow_detection/wow_detection.hpp"

namespace ondri::wow_detection {
namespace {

namespace stdfs = std::filesystem;

const auto& detection_logger() {
  static const auto l = log::module("wow_detection");
  return l;
}

// One of a product's executables is enough to count its folder as installed.
constexpr std::array<std::string_view, 1> kRetailExes{"Wow.exe"};
constexpr std::array<std::string_view, 2> kClassicExes{"WowClassic.exe", "Wow.exe"};
constexpr std::array<std::string_view, 2> kPtrExes{"WowT.exe", "Wow.exe"};
constexpr std::array<std::string_view, 1> kRetailCodes{"wow"};
constexpr std::array<std::string_view, 1> kClassicCodes{"wow_classic"};
constexpr std::array<std::string_view, 1> kClassicEraCodes{"wow_classic_era"};
constexpr std::array<std::string_view, 1> kAnniversaryCodes{"wow_anniversary"};
constexpr std::array<std::string_view, 1> kPtrCodes{"wowt"};

constexpr std::string_view kInvalidFolder =
    "The selected folder is not a valid World of Warcraft installation: {}. Select the World of "
    "Warcraft root folder or a product folder such as _retail_, _classic_era_, _anniversary_, or "
    "_ptr_.";

bool is_directory(const stdfs::path& p) {
  auto s = fs::status(p, fs::Follow::yes);
  return s && s->is_directory();
}

bool is_file(const stdfs::path& p) {
  auto s = fs::status(p, fs::Follow::yes);
  return s && s->is_file();
}

// A path without the separators and "." pieces at its end ("/a/b/" and
// "/a/b/." are "/a/b"), so its last component is the folder's name.
stdfs::path without_trailing_separators(const stdfs::path& p) {
  std::string s = p.native();
  // Loops because the two endings can alternate: "/a/./" becomes "/a/." and then "/a". The size
  // checks leave "/" itself alone.
  for (;;) {
    if (s.size() > 1 && s.back() == '/') {
      s.pop_back();
    } else if (s.size() > 2 && s.ends_with("/.")) {
      s.resize(s.size() - 2);
    } else {
      break;
    }
  }
  return stdfs::path(s);
}

std::string path_text(const stdfs::path& p) { return text::lossy_utf8(p.native()); }

// Both sets must live as long as the whole scan, since they carry what earlier candidates already
// covered.
void scan_candidate(const stdfs::path& candidate, std::set<std::string>& seen_roots,
                    std::set<std::string>& seen_products, std::vector<WowInstallation>& found) {
  for (const auto& root : installation_roots(candidate)) {
    if (seen_roots.insert(installation_key(root)).second) {
      detect_product_installations(root, seen_products, found);
    }
  }
}

void sort_installations(std::vector<WowInstallation>& list) {
  std::stable_sort(list.begin(), list.end(), compare_installations);
}

}  // namespace

const std::array<WowProduct, 5> WOW_PRODUCTS{{
    {"_retail_", kRetailExes, kRetailCodes, WowFlavor::retail},
    {"_classic_", kClassicExes, kClassicCodes, WowFlavor::classic},
    {"_classic_era_", kClassicExes, kClassicEraCodes, WowFlavor::classicEra},
    {"_anniversary_", kClassicExes, kAnniversaryCodes, WowFlavor::anniversary},
    {"_ptr_", kPtrExes, kPtrCodes, WowFlavor::ptr},
}};

std::string_view flavor_log_name(WowFlavor flavor) {
  // Indexed by the enum's value, so the entries must stay in the order WowFlavor declares.
  constexpr auto kNames = per_value<WowFlavor, std::string_view>(
      {"Retail", "Classic", "ClassicEra", "Anniversary", "Ptr"});
  return kNames[static_cast<int>(flavor)];
}

int flavor_priority(WowFlavor flavor) {
  // Listing order is retail, anniversary, classic, classicEra, ptr, which differs from the enum's
  // order.
  constexpr auto kPriority = per_value<WowFlavor, int>({0, 2, 3, 1, 4});
  return kPriority[static_cast<int>(flavor)];
}

bool compare_installations(const WowInstallation& a, const WowInstallation& b) {
  const int pa = flavor_priority(a.type), pb = flavor_priority(b.type);
  if (pa != pb) return pa < pb;
  return a.gamePath < b.gamePath;  // bytes, as unsigned char
}

// The key is for comparing folders, not for opening them: ASCII case and separator style are
// folded, so C:/Games/WoW/ and c:\games\wow share one.
std::string installation_key(const stdfs::path& path) {
  std::string s = path_text(path);
  while (!s.empty() && (s.back() == '/' || s.back() == '\\')) s.pop_back();
  for (char& c : s) c = c == '/' ? '\\' : text::ascii_lower(c);
  return s;
}

// For /g/World of Warcraft/_retail_/Wow.exe the file gives way to its folder, the name _retail_
// marks a product folder, and the root is /g/World of Warcraft. An empty candidate, which stands
// for a path that could not be translated, yields no roots.
std::vector<stdfs::path> installation_roots(const stdfs::path& candidate_in) {
  std::vector<stdfs::path> roots;
  if (candidate_in.empty()) return roots;
  stdfs::path candidate = without_trailing_separators(candidate_in);
  // A registry value may name the executable itself.
  if (is_file(candidate) && candidate.has_parent_path() && candidate.parent_path() != candidate) {
    candidate = candidate.parent_path();
  }
  const std::string last = candidate.filename().native();
  bool product_folder = false;
  // A name that is not valid UTF-8 matches no product and is treated as a root.
  if (text::is_valid_utf8(last)) {
    for (const auto& product : WOW_PRODUCTS) {
      product_folder = product_folder || text::iequals(last, product.folder);
    }
  }
  if (!product_folder) {
    roots.push_back(candidate);
  } else if (candidate.has_parent_path() && candidate.parent_path() != candidate) {
    roots.push_back(candidate.parent_path());
  }
  // Covers a candidate that is the parent of the game folder. The lookup is in the candidate
  // itself, even when that is a product folder.
  if (auto inner = fs::find_child(candidate, "World of Warcraft", true)) {
    roots.push_back(std::move(*inner));
  }
  return roots;
}

void detect_product_installations(const stdfs::path& root, std::set<std::string>& seen_products,
                                  std::vector<WowInstallation>& found) {
  for (const auto& product : WOW_PRODUCTS) {
    const auto folder = fs::find_child(root, product.folder, true);
    if (!folder) continue;
    bool has_executable = false;
    for (auto exe : product.executables) {
      if (fs::find_child(*folder, exe, false)) {
        has_executable = true;
        break;
      }
    }
    if (!has_executable) continue;
    // Recorded after the executable check, so a folder without one leaves no mark in the set.
    if (!seen_products.insert(installation_key(*folder)).second) continue;
    // The build info sits in the root and can cover several products, so the product codes go
    // along to pick the version.
    std::string version =
        build_info::read_build_info_version(root, product.buildInfoProducts).value_or("unknown");
    // Logged before the push below, which moves the version away.
    detection_logger()->info("Detected {} installation {} ({})", flavor_log_name(product.flavor),
                             folder->string(), version);
    found.push_back({path_text(*folder), std::move(version), product.flavor});
  }
}

Result<std::vector<WowInstallation>, WowDetectionError> detect_wow_installations(
    platform::Platform& platform) {
  const auto candidates = windows::installation_candidate_paths(platform);
  detection_logger()->info("Scanning {} candidate paths for WoW installations", candidates.size());
  std::set<std::string> seen_roots, seen_products;
  std::vector<WowInstallation> found;
  for (const auto& candidate : candidates) {
    scan_candidate(candidate, seen_roots, seen_products, found);
  }
  sort_installations(found);
  detection_logger()->info("Detected {} WoW installations", found.size());
  return found;
}

Result<std::vector<WowInstallation>, WowDetectionError> detect_wow_installations() {
  return detect_wow_installations(platform::current());
}

Result<std::vector<WowInstallation>, WowDetectionError> detect_wow_installations_in_path(
    const std::string& path) {
  auto invalid = [&] {
    return std::unexpected(WowDetectionError{WowDetectionErrorCode::invalidInstallationPath,
                                             fmt::format(fmt::runtime(kInvalidFolder), path)});
  };
  // The directory check also refuses a path to the executable itself, which the full scan accepts
  // from the registry.
  if (path.empty() || path_rules::path_text_has_nul(path) || !is_directory(path)) return invalid();
  std::set<std::string> seen_roots, seen_products;
  std::vector<WowInstallation> found;
  scan_candidate(stdfs::path(path), seen_roots, seen_products, found);
  sort_installations(found);
  // A readable folder without a game gets the same error as a bad path.
  if (found.empty()) return invalid();
  return found;
}

}  // namespace ondri::wow_detection
