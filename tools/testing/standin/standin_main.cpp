// ondri-standin FOLDER [--no-hash] [--max-object-bytes N]
// Runs the loopback https stand-in of the storage service until standard
// input ends. Prints one JSON line with its address and CA file, then one
// JSON line per finished request (headers in the order they were sent).
// Lines on standard input: "release" lets held requests go on; "serve PATH
// FILE" answers every GET of PATH with FILE's bytes; "script METHOD PATH
// STATUS [FILE]" answers the next request of METHOD and PATH (no query) with
// STATUS and FILE's bytes as application/json (an API or a webhook);
// "objects" prints the stored objects; "quit" ends.
#include <cstdio>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

#include "standin/storage_standin.hpp"

namespace {

std::string quote(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "\"";
}

std::mutex out_mutex;

void print_line(const std::string& line) {
  std::lock_guard lock(out_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: ondri-standin FOLDER [--no-hash] [--max-object-bytes N]\n");
    return 64;
  }
  ondri::testing::StorageStandin::Options options;
  options.folder = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--no-hash")
      options.hash_bodies = false;
    else if (a == "--max-object-bytes" && i + 1 < argc)
      options.max_object_bytes = std::stoull(argv[++i]);
  }
  ondri::testing::StorageStandin standin(options);
  standin.on_request([](const ondri::testing::RecordedRequest& r) {
    std::string line =
        "{\"method\":" + quote(r.method) + ",\"target\":" + quote(r.target) + ",\"headers\":[";
    for (std::size_t i = 0; i < r.headers.size(); ++i) {
      if (i) line += ",";
      line += "[" + quote(r.headers[i].first) + "," + quote(r.headers[i].second) + "]";
    }
    line += "],\"bodyBytes\":" + std::to_string(r.body_bytes) +
            ",\"bodySha256\":" + quote(r.body_sha256) +
            ",\"bodyComplete\":" + (r.body_complete ? "true" : "false") + "}";
    print_line(line);
  });
  print_line("{\"baseUrl\":" + quote(standin.base_url()) +
             ",\"caFile\":" + quote(standin.ca_file().string()) + "}");
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "quit") break;
    if (command == "release") {
      standin.release();
    } else if (command == "serve") {
      std::string path, file;
      words >> path >> file;
      ondri::testing::Answer a;
      a.file = file;
      a.headers = {{"Content-Type", "application/octet-stream"}};
      standin.serve(path, a);
      print_line("{\"served\":" + quote(path) + "}");
    } else if (command == "script") {
      std::string method, path, file;
      int status = 200;
      words >> method >> path >> status >> file;
      ondri::testing::Answer a;
      a.status = status;
      if (!file.empty()) a.file = file;
      a.headers = {{"Content-Type", "application/json"}};
      standin.script(method, path, {a});
      print_line("{\"scripted\":" + quote(method + " " + path) + "}");
    } else if (command == "objects") {
      (void)standin.object_count();
      print_line("{\"objects\":" + std::to_string(standin.object_count()) + "}");
    }
  }
  return 0;
}
