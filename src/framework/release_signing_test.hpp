// Keys and signed release files for the updater's tests, made with minisign
// itself (as a release is signed), and the feed document that announces one.
#pragma once

#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testing/temp_dir.hpp"

namespace ondri::framework::testing {

inline bool have_minisign() { return std::system("command -v minisign >/dev/null 2>&1") == 0; }

inline std::string base64(const std::string& s) {
  std::string out(sodium_base64_ENCODED_LEN(s.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(s.data()),
                    s.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// Writes `folder`/NAME.pub and NAME.key; answers the public key as the
// program's setting holds it (base64 of the key file).
inline std::string make_signing_key(const std::filesystem::path& folder, const std::string& name) {
  const auto cmd = "minisign -G -W -f -p '" + (folder / (name + ".pub")).string() + "' -s '" +
                   (folder / (name + ".key")).string() + "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return {};
  return base64(ondri::testing::read_all(folder / (name + ".pub")));
}

// Signs `file` with the key NAME of `folder` and the trusted comment given;
// answers the signature file's text ("" when minisign failed).
inline std::string sign_release(const std::filesystem::path& folder, const std::string& name,
                                const std::filesystem::path& file, const std::string& comment) {
  const auto cmd = "minisign -S -s '" + (folder / (name + ".key")).string() + "' -m '" +
                   file.string() + "' -t '" + comment + "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return {};
  return ondri::testing::read_all(file.string() + ".minisig");
}

// The feed: one release for one platform.
inline std::string feed_document(const std::string& version, const std::string& platform,
                                 const std::string& url, const std::string& signature) {
  return "{\"version\":\"" + version + "\",\"notes\":\"Fixes\",\"pub_date\":\"2026-01-02\"," +
         "\"platforms\":{\"" + platform + "\":{\"url\":\"" + url + "\",\"signature\":\"" +
         base64(signature) + "\"}}}";
}

}  // namespace ondri::framework::testing
