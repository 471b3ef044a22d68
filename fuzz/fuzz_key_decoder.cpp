// Feeds arbitrary bytes and pauses to the key decoder and checks what must hold whatever is typed
// or sent by a terminal: every byte is accounted for (in a key, still pending, or the dropped LF of
// a CR LF), no key holds bytes from both sides of a pause (so no reply swallows a key typed after
// it), each kind of key has its shape (a reply holds no Enter or other control key), and nothing
// is held without bound. The same bytes, read raw, show the end of a device-attributes reply
// exactly where the bytes since the last ESC are ESC [ ? , digits and semicolons, and c.
//
// Input: each byte is fed, except that 0x00 escapes the next byte: 00 00 is the byte 0x00, 00 01
// a pause (no byte within the escape timeout, or the end of input).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "term/key_decoder.h"
#include "term/utf8.h"

namespace {

void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

bool OpensC1(std::uint8_t byte) {
  return byte == 0x90 || byte == 0x98 || byte == 0x9B || byte == 0x9D || byte == 0x9E ||
         byte == 0x9F;
}

void CheckShape(const term::Key& key, bool piece) {
  const std::string_view bytes = key.bytes;
  Require(!bytes.empty(), "a key has bytes");
  const auto first = static_cast<std::uint8_t>(bytes[0]);
  switch (key.kind) {
    case term::KeyKind::Character: {
      std::size_t pos = 0;
      const std::uint32_t cp = term::NextCodePoint(bytes, pos);
      Require(bytes.size() == 1 ? first >= 0x20 && first != 0x7F
                                : cp != term::InvalidCodePoint && pos == bytes.size(),
              "a character is one stray byte or one valid UTF-8 character");
      break;
    }
    case term::KeyKind::Enter: Require(bytes == "\r" || bytes == "\n", "Enter is CR or LF"); break;
    case term::KeyKind::Control:
      Require(bytes.size() == 1 && (first < 0x20 || first == 0x7F) && first != 0x1B &&
                  first != '\r' && first != '\n',
              "a control key is one control byte");
      break;
    case term::KeyKind::LoneEsc: Require(bytes == "\x1b", "a lone Esc is ESC"); break;
    case term::KeyKind::Ignored:
      Require(first == 0x1B && bytes.size() <= term::MaxReplyBytes + 2,
              "an ignored key is an ESC sequence");
      break;
    case term::KeyKind::Reply:
      Require(bytes.size() <= term::MaxReplyBytes + 2, "a reply is bounded");
      Require(piece || first == 0x1B || OpensC1(first), "a reply begins with ESC or a C1 byte");
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(bytes[i]);
        const bool last = i + 1 == bytes.size();
        Require(byte >= 0x20 || byte == 0x1B || (byte == 0x07 && last),
                "a reply holds no control key");
      }
      break;
  }
}

// Whether the bytes since the last ESC (the tail) are a whole device-attributes reply.
bool IsAttributesReply(std::string_view tail) {
  if (tail.size() < 4 || !tail.starts_with("\x1b[?") || !tail.ends_with('c')) return false;
  return tail.substr(3, tail.size() - 4).find_first_not_of("0123456789;") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  term::KeyDecoder decoder;
  std::string input;                 // every byte fed, but the LFs dropped after a CR
  std::vector<std::size_t> pauses;   // where in input each pause came
  std::string output;                // every key's bytes, in order
  bool crLast = false;               // the last key was Enter by CR, with no pause since
  bool longString = false;           // a long string's pieces went out, and it goes on
  term::AttributesReplyWatch watch;  // the bytes as read, apart from the keys and pauses
  std::string sinceEsc;              // the bytes read since the last ESC, from it

  const auto take = [&](const term::Keys& keys) {
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const term::Key& key = keys.keys[k];
      CheckShape(key, k == 0 && longString);
      const std::size_t from = output.size();
      output += key.bytes;
      for (const std::size_t pause : pauses)
        Require(pause <= from || pause >= output.size(), "no key holds bytes across a pause");
    }
    longString = decoder.spilled;
    if (!keys.empty())
      crLast = keys.keys.back().kind == term::KeyKind::Enter && keys.keys.back().bytes == "\r";
  };

  for (std::size_t i = 0; i < size; ++i) {
    std::uint8_t byte = data[i];
    if (byte == 0 && i + 1 < size) {
      byte = data[++i];
      if (byte == 1) {
        pauses.push_back(input.size());
        take(term::DecodePause(decoder));
        crLast = false;
        longString = false;
        Require(!term::KeyPending(decoder), "a pause leaves nothing pending");
        continue;
      }
    }
    if (byte == 0x1B) sinceEsc.clear();
    if (byte == 0x1B || !sinceEsc.empty()) sinceEsc += static_cast<char>(byte);
    Require(term::WatchAttributesReply(watch, byte) == IsAttributesReply(sinceEsc),
            "the watch sees an attributes reply end where one ends, and only there");
    const bool dropped = crLast && byte == '\n';
    const term::Keys keys = term::DecodeByte(decoder, byte);
    if (dropped) {
      Require(keys.empty(), "the LF of a CR LF is dropped");
      crLast = false;
      continue;
    }
    input += static_cast<char>(byte);
    crLast = false;
    take(keys);
    Require(decoder.partial.size() <= 3, "an unfinished character holds at most 3 bytes");
    Require(decoder.sequence.size() <= term::MaxReplyBytes + 2, "a sequence is bounded");
    Require(decoder.partial.empty() || decoder.sequence.empty(), "no sequence within a character");
    Require(output + decoder.sequence + decoder.partial == input,
            "every byte is in a key or pending");
  }
  return 0;
}
