#include "package_upload/storage.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "support/text/text.hpp"

namespace ondri::package_upload {

std::string_view bucket_of(PackageTarget target) {
  return target == PackageTarget::backup ? kBackupBucket : kPackageBucket;
}

std::string_view kind_word(PackageTarget target) {
  return target == PackageTarget::backup ? "restore point" : "package";
}

namespace {
// Below U+0020, and U+007F to U+009F (C1 in UTF-8 is 0xC2 0x80 to 0xC2 0x9F).
bool has_control_character(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7f) return true;
    if (c == 0xc2 && i + 1 < s.size()) {
      const auto n = static_cast<unsigned char>(s[i + 1]);
      if (n >= 0x80 && n <= 0x9f) return true;
    }
  }
  return false;
}

// Characters, as the backend counts them (a byte that continues a UTF-8
// sequence is no character of its own).
std::size_t characters(std::string_view s) {
  return static_cast<std::size_t>(std::count_if(
      s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}
}  // namespace

bool is_valid_storage_object_path(std::string_view path) {
  // A control character anywhere, blanks around included, would reach the
  // address as it is.
  if (has_control_character(path)) return false;
  path = text::trim(path);
  if (path.empty() || path.front() == '/' || path.back() == '/') return false;
  if (characters(path) > kMaxObjectPathChars) return false;
  if (path.find('\\') != std::string_view::npos) return false;
  if (path.find("//") != std::string_view::npos) return false;
  // A query or a fragment would address something else than the object.
  if (path.find_first_of("?#") != std::string_view::npos) return false;
  // The storage service decodes the address before it finds the object: a
  // percent-escape ("%2e%2e", "%2f", "%5c") would be a dot segment, a '/' or
  // a '\' only once decoded, past every check made here. No object name of
  // the program's holds one, and the backend refuses them alike.
  if (path.find('%') != std::string_view::npos) return false;
  const auto segments = text::split(path, '/');
  for (const auto seg : segments)
    if (seg.empty() || seg == "." || seg == "..") return false;
  return segments.size() >= 2;
}

std::string storage_base(std::string_view supabase_url) {
  std::string_view base = text::trim(supabase_url);
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base);
}

namespace {
std::string_view without_leading_slashes(std::string_view p) {
  while (!p.empty() && p.front() == '/') p.remove_prefix(1);
  return p;
}
}  // namespace

std::string storage_object_url(std::string_view supabase_url, std::string_view bucket,
                               std::string_view object_path) {
  return fmt::format("{}/storage/v1/object/{}/{}", storage_base(supabase_url), bucket,
                     without_leading_slashes(object_path));
}

std::string storage_public_url(std::string_view supabase_url, std::string_view bucket,
                               std::string_view object_path) {
  return fmt::format("{}/storage/v1/object/public/{}/{}", storage_base(supabase_url), bucket,
                     without_leading_slashes(object_path));
}

bool is_allowed_storage_base(std::string_view supabase_url) {
  auto url = http::parse_url(storage_base(supabase_url));
  return url && !url->has_user_info && http::is_secure_or_loopback(*url);
}

std::vector<http::Header> storage_headers(std::string_view anon_key,
                                          std::string_view access_token) {
  return {{"apikey", std::string(anon_key)},
          {"Authorization", "Bearer " + std::string(access_token)}};
}

std::string without_credentials(std::string text, std::string_view anon_key,
                                std::string_view access_token) {
  for (std::string_view secret : {access_token, anon_key}) {
    if (secret.size() < 4) continue;
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at)) {
      text.replace(at, secret.size(), "[redacted]");
      at += 10;
    }
  }
  return text;
}

std::string storage_upload_error_message(PackageTarget target, int status, std::string_view body) {
  const std::string_view kind = kind_word(target);
  if (status == 413 || body.find("EntityTooLarge") != std::string_view::npos ||
      body.find("\"413\"") != std::string_view::npos)
    return fmt::format(
        "Your account did not accept this {}: it is over the upload limit. That limit belongs to "
        "the Supabase project, not to this app, and a free project cannot accept more than 50 MB.",
        kind);
  if (status == 401 || status == 403)
    return fmt::format(
        "Your account did not accept this {}: the sign-in was refused. Sign out and back in, then "
        "try again.",
        kind);
  return fmt::format("Sending the {} failed. The server answered {}: {}", kind,
                     http::status_text(status), quoted_body(body));
}

std::string quoted_body(std::string_view body_text) {
  std::string out;
  std::size_t chars = 0;
  bool blank = false;  // white space or a control character since the last character kept
  for (std::size_t i = 0; i < body_text.size();) {
    const auto c = static_cast<unsigned char>(body_text[i]);
    const std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    const std::string_view ch = body_text.substr(i, n);
    i += n;
    const bool c1 = c == 0xC2 && ch.size() == 2 && static_cast<unsigned char>(ch[1]) <= 0x9F;
    if (c <= 0x20 || c == 0x7F || c1) {
      blank = chars > 0;
      continue;
    }
    if (chars + (blank ? 2 : 1) > kQuotedBodyChars) return out + "…";
    if (blank) {
      out.push_back(' ');
      ++chars;
      blank = false;
    }
    out.append(ch);
    ++chars;
  }
  return out;
}

http::Sink StorageAnswer::sink() {
  http::Sink sink;
  sink.on_head = [this](const http::Head& h) -> std::expected<void, std::string> {
    seen = h;
    if (!h.success()) return {};
    read_enough = true;
    return std::unexpected("the answer's body is not read");
  };
  sink.on_data = [this](std::string_view piece) -> std::expected<void, std::string> {
    body.append(piece.substr(0, kMaxAnswerBodyBytes - body.size()));
    if (body.size() < kMaxAnswerBodyBytes) return {};
    read_enough = true;
    return std::unexpected("the rest of the answer's body is not read");
  };
  return sink;
}

}  // namespace ondri::package_upload
