// Writes detection's table of protocols as JSON, for the end-to-end tests to iterate: each
// protocol's name, whether its frames are a picture, and the environment it is taken in.
//   [{"name": "kitty", "picture": true, "environment": {"TERM": "xterm-kitty"}}, ...]
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "display/backend.h"
#include "display/detect.h"

namespace {

// A JSON string: quotes and backslashes escaped, control characters as \u00XX.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + '"';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT/protocols.json\n", argv[0]);
    return 2;
  }
  std::string json = "[";
  for (const display::Protocol* protocol : display::Protocols()) {
    if (json.size() > 1) json += ",";
    json += "\n  {\"name\": " + Quoted(protocol->name) +
            ", \"picture\": " + (protocol->picture ? "true" : "false") + ", \"environment\": {";
    bool first = true;
    for (const std::string_view entry : protocol->example) {
      const std::size_t equals = entry.find('=');
      json += (first ? "" : ", ") + Quoted(entry.substr(0, equals)) + ": " +
              Quoted(entry.substr(equals + 1));
      first = false;
    }
    json += "}}";
  }
  json += "\n]\n";
  std::ofstream out(argv[1], std::ios::binary);
  out << json;
  if (!out.flush()) {
    std::fprintf(stderr, "%s: write failed\n", argv[1]);
    std::remove(argv[1]);
    return 1;
  }
  return 0;
}
