#include "term/key_decoder.h"

#include <string_view>
#include <utility>

#include "term/utf8.h"

namespace term {
namespace {

constexpr std::uint8_t Esc = 0x1B;
constexpr std::uint8_t Delete = 0x7F;

// Whether the byte may follow the bytes of an unfinished character: the second byte's range
// excludes overlong forms, surrogates and code points above U+10FFFF.
bool Continues(std::string_view partial, std::uint8_t byte) {
  if (partial.size() == 1) {
    switch (static_cast<std::uint8_t>(partial[0])) {
      case 0xE0: return byte >= 0xA0 && byte <= 0xBF;
      case 0xED: return byte >= 0x80 && byte <= 0x9F;
      case 0xF0: return byte >= 0x90 && byte <= 0xBF;
      case 0xF4: return byte >= 0x80 && byte <= 0x8F;
      default: break;
    }
  }
  return byte >= 0x80 && byte <= 0xBF;
}

bool Printable(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x7E; }

// One byte completes at most four keys (three bytes of a character cut short and the key that cut
// it); a fifth would be a fault in the grammar, and is dropped rather than written past the end.
void Add(Keys& keys, KeyKind kind, std::string bytes) {
  if (keys.count < keys.keys.size()) keys.keys[keys.count++] = Key{kind, std::move(bytes)};
}

void Add(Keys& keys, KeyKind kind, std::uint8_t byte) {
  Add(keys, kind, std::string(1, static_cast<char>(byte)));
}

// The bytes of a character cut short, each a stray byte.
void FlushPartial(KeyDecoder& decoder, Keys& keys) {
  for (const char byte : std::exchange(decoder.partial, {}))
    Add(keys, KeyKind::Character, static_cast<std::uint8_t>(byte));
  decoder.partialExpected = 0;
}

// A byte outside any sequence.
void TextByte(KeyDecoder& decoder, std::uint8_t byte, Keys& keys) {
  if (byte == '\r' || byte == '\n') {
    decoder.afterCr = byte == '\r';
    Add(keys, KeyKind::Enter, byte);
  } else if (byte == Esc) {
    decoder.mode = KeyDecoder::Mode::Escape;
  } else if (byte < 0x20 || byte == Delete) {
    Add(keys, KeyKind::Control, byte);
  } else if (const std::size_t expected = Utf8SequenceLength(byte); expected > 0) {
    decoder.partial.assign(1, static_cast<char>(byte));
    decoder.partialExpected = expected;
  } else {
    Add(keys, KeyKind::Character, byte);
  }
}

// Ends the sequence in progress: the byte is its last (true) or a key of its own (false).
bool EndSequence(KeyDecoder& decoder, bool taken, Keys& keys) {
  decoder.mode = KeyDecoder::Mode::Text;
  Add(keys, KeyKind::Ignored, Esc);
  return taken;
}

// Whether the byte was taken by the sequence in progress; false when it is a key of its own.
bool SequenceByte(KeyDecoder& decoder, std::uint8_t byte, Keys& keys) {
  using Mode = KeyDecoder::Mode;
  switch (decoder.mode) {
    case Mode::Text: return false;
    case Mode::Escape:
      if (byte == '[' || byte == 'O') {
        decoder.mode = byte == '[' ? Mode::CsiStart : Mode::Ss3;
        return true;
      }
      if (Printable(byte)) return EndSequence(decoder, true, keys);  // Alt and a key
      decoder.mode = Mode::Text;
      Add(keys, KeyKind::LoneEsc, Esc);
      return false;
    case Mode::CsiStart:
      if (byte == '[') {  // the Linux console's F1-F5: ESC [ [ and one letter
        decoder.mode = Mode::Ss3;
        return true;
      }
      [[fallthrough]];
    case Mode::Csi:
      decoder.mode = Mode::Csi;
      if (byte >= 0x20 && byte <= 0x3F) return true;  // parameters and intermediates
      return EndSequence(decoder, byte >= 0x40 && byte <= 0x7E, keys);
    case Mode::Ss3: return EndSequence(decoder, Printable(byte), keys);
  }
  return false;
}

}  // namespace

Keys DecodeByte(KeyDecoder& decoder, std::uint8_t byte) {
  Keys keys;
  const bool droppedLf = decoder.afterCr && byte == '\n';
  decoder.afterCr = false;
  if (droppedLf) return keys;

  if (!decoder.partial.empty()) {
    if (Continues(decoder.partial, byte)) {
      decoder.partial += static_cast<char>(byte);
      if (decoder.partial.size() == decoder.partialExpected) {
        Add(keys, KeyKind::Character, std::exchange(decoder.partial, {}));
        decoder.partialExpected = 0;
      }
      return keys;
    }
    FlushPartial(decoder, keys);
  }
  if (!SequenceByte(decoder, byte, keys)) TextByte(decoder, byte, keys);
  return keys;
}

Keys DecodePause(KeyDecoder& decoder) {
  Keys keys;
  decoder.afterCr = false;
  if (decoder.mode != KeyDecoder::Mode::Text)
    Add(keys, decoder.mode == KeyDecoder::Mode::Escape ? KeyKind::LoneEsc : KeyKind::Ignored, Esc);
  decoder.mode = KeyDecoder::Mode::Text;
  FlushPartial(decoder, keys);
  return keys;
}

bool KeyPending(const KeyDecoder& decoder) {
  return decoder.mode != KeyDecoder::Mode::Text || !decoder.partial.empty();
}

}  // namespace term
