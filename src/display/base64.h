// Base64 (RFC 4648, with padding), for the PNG pictures that kitty and iTerm2 take as text.
// Internal to the display.
#pragma once
#ifndef PRICECHART_DISPLAY_INTERNALS
#error "display/base64.h is internal to the display module"
#endif

#include <string>
#include <string_view>

namespace display {

inline std::string Base64(std::string_view bytes) {
  static constexpr char Digits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  const auto byte = [&bytes](std::size_t i) {
    return i < bytes.size() ? static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) : 0u;
  };
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const unsigned v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    out += Digits[v >> 18];
    out += Digits[(v >> 12) & 63u];
    out += i + 1 < bytes.size() ? Digits[(v >> 6) & 63u] : '=';
    out += i + 2 < bytes.size() ? Digits[v & 63u] : '=';
  }
  return out;
}

}  // namespace display
