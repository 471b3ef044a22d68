// The keys that the bytes typed on a terminal stand for: a pure state machine, bytes and pauses in,
// keys out, shared by the line editor and the chart's key wait so that the grammar exists once.
//
// Bytes 0x20-0x7E and 0x80-0xFF are characters: a UTF-8 sequence is one character, a byte that
// starts none (or whose sequence is cut short) is a stray byte, a character of its own. CR or LF is
// Enter; the LF of a CR LF pair is dropped. ESC starts a sequence; every other byte below 0x20, and
// 0x7F, is a control key.
//
// The sequences that arrow, function and Alt keys send are one ignored key each:
//   CSI  ESC [ {0x20-0x3F}* final 0x40-0x7E
//   SS3  ESC O one byte 0x20-0x7E (and the Linux console's ESC [ [ one byte)
//   Alt  ESC one byte 0x20-0x7E (other than [ and O)
// A byte outside those ranges ends a sequence early (an ignored key) and is a key of its own.
// A lone Esc is an ESC followed by: a pause (no byte within EscapeTimeoutMs on a terminal), the end
// of input, another ESC, or a control byte or a byte 0x80-0xFF (that byte is then a key of its
// own). A pause in the middle of a CSI or SS3 sequence ends it (an ignored key); in the middle of a
// UTF-8 character it makes the bytes so far stray bytes.
#pragma once
#ifndef PRICECHART_TERM_INTERNALS
#error "term/key_decoder.h is internal to the term module"
#endif

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace term {

// How long an ESC waits on a terminal for the rest of its sequence.
inline constexpr int EscapeTimeoutMs = 40;

enum class KeyKind : std::uint8_t { Character, Enter, Control, LoneEsc, Ignored };

struct Key {
  KeyKind kind = KeyKind::Character;
  // The bytes typed: the character's (whole UTF-8 sequence or one stray byte), CR or LF, the
  // control byte, ESC; of an ignored sequence only its ESC.
  std::string bytes;
};

// The keys that one byte or pause completed, in the order typed: at most the three bytes of a cut
// short character and the key that cut it.
struct Keys {
  std::array<Key, 4> keys;
  std::size_t count = 0;

  const Key* begin() const { return keys.data(); }
  const Key* end() const { return keys.data() + count; }
  bool empty() const { return count == 0; }
};

struct KeyDecoder {
  enum class Mode : std::uint8_t { Text, Escape, CsiStart, Csi, Ss3 };

  Mode mode = Mode::Text;
  std::string partial;  // the first bytes of an unfinished UTF-8 character (at most 3)
  std::size_t partialExpected = 0;
  bool afterCr = false;  // the last key was Enter by CR: a LF right after it is dropped
};

Keys DecodeByte(KeyDecoder& decoder, std::uint8_t byte);
// No byte came within EscapeTimeoutMs, or the input has ended: whatever was begun ends.
Keys DecodePause(KeyDecoder& decoder);
// True while a sequence or character is begun and a pause would end it.
bool KeyPending(const KeyDecoder& decoder);

}  // namespace term
