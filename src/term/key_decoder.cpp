#include "term/key_decoder.h"

#include <string_view>
#include <utility>

#include "term/sequences.h"
#include "term/utf8.h"

namespace term {
namespace {

using Mode = KeyDecoder::Mode;

constexpr std::uint8_t Esc = 0x1B;
constexpr std::uint8_t Bell = 0x07;
constexpr std::uint8_t Delete = 0x7F;
constexpr std::uint8_t C1Csi = 0x9B;
constexpr std::uint8_t C1StringEnd = 0x9C;  // ST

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

// What follows ESC to open a string: DCS, SOS, OSC, PM, APC.
bool OpensString(std::uint8_t byte) {
  return byte == 'P' || byte == 'X' || byte == ']' || byte == '^' || byte == '_';
}

// The 8-bit introducers of the same strings, and of a CSI.
bool OpensC1(std::uint8_t byte) {
  return byte == 0x90 || byte == 0x98 || byte == C1Csi || byte == 0x9D || byte == 0x9E ||
         byte == 0x9F;
}

// The final bytes of the CSI sequences that keys send (xterm, the Linux console, rxvt, kitty):
// cursor and editing keys, F1-F4, Shift-Tab, rxvt's shifted arrows and modifiers, CSI u, Sun's
// function keys, and ~. A terminal's reports end otherwise (c, n, t, x, y, ...). The mouse, whose
// reports end in M, is never switched on.
bool KeyFinal(std::uint8_t byte) {
  return std::string_view("ABCDEFGHPQRSZ@^abcduz~").find(static_cast<char>(byte)) !=
         std::string_view::npos;
}

// A CSI parameter byte that no key sends: a private marker (< = > ?) or an intermediate byte.
bool MarksReply(std::uint8_t byte) { return byte <= 0x2F || byte >= 0x3C; }

void Add(Keys& keys, KeyKind kind, std::string bytes) {
  keys.keys.push_back(Key{kind, std::move(bytes)});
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

void Begin(KeyDecoder& decoder, Mode mode, std::uint8_t byte) {
  decoder.mode = mode;
  decoder.sequence.assign(1, static_cast<char>(byte));
  decoder.replyMark = false;
  decoder.spilled = false;
}

// The sequence in progress is one key of the given kind (a Reply once pieces of it went out).
void EndSequence(KeyDecoder& decoder, KeyKind kind, Keys& keys) {
  Add(keys, decoder.spilled ? KeyKind::Reply : kind, std::exchange(decoder.sequence, {}));
  decoder.mode = Mode::Text;
  decoder.replyMark = false;
  decoder.spilled = false;
}

// A string ended early: a Reply, or the Alt key when nothing came after its introducer.
void EndStringEarly(KeyDecoder& decoder, Keys& keys) {
  const bool body = decoder.spilled || decoder.sequence.size() > 2;
  EndSequence(decoder, body ? KeyKind::Reply : KeyKind::Ignored, keys);
}

// One more byte of a long string or CSI; MaxReplyBytes of them go out as a piece first.
void Append(KeyDecoder& decoder, std::uint8_t byte, Keys& keys) {
  if (decoder.sequence.size() >= MaxReplyBytes) {
    Add(keys, KeyKind::Reply, std::exchange(decoder.sequence, {}));
    decoder.spilled = true;
  }
  decoder.sequence += static_cast<char>(byte);
}

void Dispatch(KeyDecoder& decoder, std::uint8_t byte, Keys& keys);

// An 8-bit introducer that started no reply: a stray byte, and the bytes after it keys as typed
// (printable bytes and an ESC, so none of them opens another).
void GiveBack(KeyDecoder& decoder, Keys& keys) {
  const std::string bytes = std::exchange(decoder.sequence, {});
  decoder.mode = Mode::Text;
  decoder.replyMark = false;
  Add(keys, KeyKind::Character, bytes.substr(0, 1));
  for (std::size_t i = 1; i < bytes.size(); ++i)
    Dispatch(decoder, static_cast<std::uint8_t>(bytes[i]), keys);
}

// A byte outside any sequence.
void TextByte(KeyDecoder& decoder, std::uint8_t byte, Keys& keys) {
  if (byte == '\r' || byte == '\n') {
    decoder.afterCr = byte == '\r';
    Add(keys, KeyKind::Enter, byte);
  } else if (byte == Esc) {
    Begin(decoder, Mode::Escape, byte);
  } else if (byte < 0x20 || byte == Delete) {
    Add(keys, KeyKind::Control, byte);
  } else if (const std::size_t expected = Utf8SequenceLength(byte); expected > 0) {
    decoder.partial.assign(1, static_cast<char>(byte));
    decoder.partialExpected = expected;
  } else if (OpensC1(byte)) {
    Begin(decoder, byte == C1Csi ? Mode::C1Csi : Mode::C1String, byte);
  } else {
    Add(keys, KeyKind::Character, byte);
  }
}

// Whether the byte was taken by the sequence in progress; false when it is a key of its own (the
// decoder is then back in Text).
bool SequenceByte(KeyDecoder& decoder, std::uint8_t byte, Keys& keys) {
  switch (decoder.mode) {
    case Mode::Text: return false;
    case Mode::Escape:
      decoder.sequence += static_cast<char>(byte);
      if (byte == '[') {
        decoder.mode = Mode::CsiStart;
      } else if (byte == 'O') {
        decoder.mode = Mode::Ss3;
      } else if (OpensString(byte)) {
        decoder.mode = Mode::String;
      } else if (Printable(byte)) {
        EndSequence(decoder, KeyKind::Ignored, keys);  // Alt and a key
      } else {
        decoder.sequence.pop_back();
        EndSequence(decoder, KeyKind::LoneEsc, keys);
        return false;
      }
      return true;
    case Mode::CsiStart:
      if (byte == '[') {  // the Linux console's F1-F5: ESC [ [ and one letter
        decoder.sequence += static_cast<char>(byte);
        decoder.mode = Mode::Ss3;
        return true;
      }
      decoder.mode = Mode::Csi;
      [[fallthrough]];
    case Mode::Csi:
      if (byte >= 0x20 && byte <= 0x3F) {  // parameters and intermediates
        decoder.replyMark = decoder.replyMark || MarksReply(byte);
        Append(decoder, byte, keys);
        return true;
      }
      if (byte >= 0x40 && byte <= 0x7E) {
        decoder.sequence += static_cast<char>(byte);
        const bool reply = decoder.replyMark || !KeyFinal(byte);
        EndSequence(decoder, reply ? KeyKind::Reply : KeyKind::Ignored, keys);
        return true;
      }
      EndSequence(decoder, decoder.replyMark ? KeyKind::Reply : KeyKind::Ignored, keys);
      return false;
    case Mode::Ss3:
      if (!Printable(byte)) {
        EndSequence(decoder, KeyKind::Ignored, keys);
        return false;
      }
      decoder.sequence += static_cast<char>(byte);
      EndSequence(decoder, KeyKind::Ignored, keys);
      return true;
    case Mode::String:
      if (byte == Bell) {
        decoder.sequence += static_cast<char>(byte);
        EndSequence(decoder, KeyKind::Reply, keys);
      } else if (byte == Esc) {
        decoder.sequence += static_cast<char>(byte);
        decoder.mode = Mode::StringEscape;
      } else if (byte < 0x20) {
        EndStringEarly(decoder, keys);
        return false;
      } else {
        Append(decoder, byte, keys);
      }
      return true;
    case Mode::StringEscape:
      if (byte == '\\') {
        decoder.sequence += static_cast<char>(byte);
        EndSequence(decoder, KeyKind::Reply, keys);
        return true;
      }
      // The ESC ends the string and begins a sequence of its own.
      decoder.sequence.pop_back();
      EndStringEarly(decoder, keys);
      Begin(decoder, Mode::Escape, Esc);
      return SequenceByte(decoder, byte, keys);
    case Mode::C1Csi:
      if (decoder.sequence.size() < MaxC1Bytes && byte >= 0x20 && byte <= 0x3F) {
        decoder.replyMark = decoder.replyMark || MarksReply(byte);
        decoder.sequence += static_cast<char>(byte);
        return true;
      }
      if (byte >= 0x40 && byte <= 0x7E && (decoder.replyMark || !KeyFinal(byte))) {
        decoder.sequence += static_cast<char>(byte);
        EndSequence(decoder, KeyKind::Reply, keys);
        return true;
      }
      break;
    case Mode::C1String:
      if (byte == Bell || byte == C1StringEnd) {
        decoder.sequence += static_cast<char>(byte);
        EndSequence(decoder, KeyKind::Reply, keys);
        return true;
      }
      if (decoder.sequence.size() < MaxC1Bytes && (Printable(byte) || byte == Esc)) {
        decoder.sequence += static_cast<char>(byte);
        if (byte == Esc) decoder.mode = Mode::C1StringEscape;
        return true;
      }
      break;
    case Mode::C1StringEscape:
      if (byte == '\\') {
        decoder.sequence += static_cast<char>(byte);
        EndSequence(decoder, KeyKind::Reply, keys);
        return true;
      }
      break;
  }
  // An 8-bit introducer that the byte shows to be no reply: its bytes are given back, and the byte
  // goes on from wherever they leave the decoder.
  GiveBack(decoder, keys);
  Dispatch(decoder, byte, keys);
  return true;
}

void Dispatch(KeyDecoder& decoder, std::uint8_t byte, Keys& keys) {
  if (!SequenceByte(decoder, byte, keys)) TextByte(decoder, byte, keys);
}

// A pause ends the sequence in progress; an 8-bit introducer's bytes given back may leave an ESC
// begun, which ends too.
void PauseSequence(KeyDecoder& decoder, Keys& keys) {
  switch (decoder.mode) {
    case Mode::Text: return;
    case Mode::Escape: EndSequence(decoder, KeyKind::LoneEsc, keys); return;
    case Mode::CsiStart:
    case Mode::Csi:
      EndSequence(decoder, decoder.replyMark ? KeyKind::Reply : KeyKind::Ignored, keys);
      return;
    case Mode::Ss3: EndSequence(decoder, KeyKind::Ignored, keys); return;
    case Mode::String: EndStringEarly(decoder, keys); return;
    case Mode::StringEscape:
      decoder.sequence.pop_back();
      EndStringEarly(decoder, keys);
      Add(keys, KeyKind::LoneEsc, Esc);
      return;
    case Mode::C1Csi:
    case Mode::C1String:
    case Mode::C1StringEscape: GiveBack(decoder, keys); return;
  }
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
  Dispatch(decoder, byte, keys);
  return keys;
}

Keys DecodePause(KeyDecoder& decoder) {
  Keys keys;
  decoder.afterCr = false;
  while (decoder.mode != Mode::Text) PauseSequence(decoder, keys);
  FlushPartial(decoder, keys);
  return keys;
}

bool KeyPending(const KeyDecoder& decoder) {
  return decoder.mode != Mode::Text || !decoder.partial.empty();
}

bool PauseMatters(const KeyDecoder& decoder) { return KeyPending(decoder) || decoder.afterCr; }

bool WatchAttributesReply(AttributesReplyWatch& watch, std::uint8_t byte) {
  static_assert(seq::DeviceAttributesReply == "\x1b[?");
  constexpr std::uint8_t InNumbers = 3;
  if (watch.matched == InNumbers) {
    if ((byte >= '0' && byte <= '9') || byte == ';') return false;
    watch.matched = 0;
    if (byte == 'c') return true;
  } else if (watch.matched > 0) {
    const bool next = byte == static_cast<std::uint8_t>(seq::DeviceAttributesReply[watch.matched]);
    watch.matched = next ? static_cast<std::uint8_t>(watch.matched + 1) : 0;
    if (next) return false;
  }
  if (byte == Esc) watch.matched = 1;
  return false;
}

}  // namespace term
