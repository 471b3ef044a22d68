// The keys that the bytes typed on a terminal stand for, told apart from what the terminal itself
// sends (its replies and strings): a pure state machine, bytes and pauses in, keys out, shared by
// the line editor and the chart's key wait so that the grammar exists once.
//
// Bytes 0x20-0x7E and 0x80-0xFF are characters: a UTF-8 sequence is one character, a byte that
// starts none (or whose sequence is cut short) is a stray byte, a character of its own. CR or LF is
// Enter; the LF of a CR LF pair is dropped. ESC starts a sequence; every other byte below 0x20, and
// 0x7F, is a control key.
//
// The sequences that arrow, function and Alt keys send are one Ignored key each:
//   CSI  ESC [ {0x30-0x3B}* and a final that keys send: A-H, P-S, Z, a-d, u, z, ~, @ or ^
//   SS3  ESC O one byte 0x20-0x7E (and the Linux console's ESC [ [ one byte)
//   Alt  ESC one byte 0x20-0x7E (other than [, O and the string introducers below)
// What only a terminal sends (replies to queries, reports, strings) is one Reply key each, which
// is no key press: the line editor and the chart's key wait pass over it.
//   CSI      ESC [ with a byte 0x3C-0x3F (a private marker: ESC [ ? 62 c) or 0x20-0x2F (an
//            intermediate: ESC [ ? 1 $ y, or a malformed ESC [ 6 ; - 5 t), or another final byte
//            (the reports' c, n, t, x, ...)
//   strings  DCS ESC P, OSC ESC ], APC ESC _, SOS ESC X and PM ESC ^: bytes 0x20-0xFF, then ST
//            (ESC \) or BEL
//   8-bit    the same opened by a C1 byte that starts no UTF-8 character (0x9B CSI, 0x90 DCS,
//            0x9D OSC, 0x9F APC, 0x98 SOS, 0x9E PM), of bytes 0x20-0x7E, a string ended by ST,
//            0x9C or BEL
// A string is never longer than what comes in one go: a pause ends it, and so does a control byte
// (Enter, say), which is then a key of its own, and an ESC followed by anything but '\', which
// then starts a sequence. A string that ends so right after its introducer was an Alt key
// (ESC P and a pause: Alt-Shift-P), an Ignored key. Of a string longer than MaxReplyBytes, each
// MaxReplyBytes go out as a Reply of their own, so that no byte is held without bound.
// An 8-bit introducer is a reply only once it completes as one: a byte that its grammar does not
// allow, a pause, MaxC1Bytes without an end, or a CSI that keys send, and it is a stray byte
// after all, the bytes after it keys as typed.
// Any other byte outside a sequence's ranges ends it early (an Ignored key; a CSI with a private
// marker or an intermediate, a Reply) and is a key of its own.
// A lone Esc is an ESC followed by: a pause (no byte within EscapeTimeoutMs on a terminal), the end
// of input, another ESC, or a control byte or a byte 0x80-0xFF (that byte is then a key of its
// own). A pause in the middle of a CSI or SS3 sequence ends it as a byte outside it would; in the
// middle of a UTF-8 character it makes the bytes so far stray bytes.
#pragma once
#ifndef PRICECHART_TERM_INTERNALS
#error "term/key_decoder.h is internal to the term module"
#endif

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace term {

// How long an ESC waits on a terminal for the rest of its sequence.
inline constexpr int EscapeTimeoutMs = 40;
// The most bytes of one Reply key; a longer string goes out in pieces.
inline constexpr std::size_t MaxReplyBytes = 512;
// The most bytes an 8-bit introducer waits with for its reply to end.
inline constexpr std::size_t MaxC1Bytes = 64;

enum class KeyKind : std::uint8_t { Character, Enter, Control, LoneEsc, Ignored, Reply };

struct Key {
  KeyKind kind = KeyKind::Character;
  // Every byte of the key as it came: the character's (whole UTF-8 sequence or one stray byte), CR
  // or LF, the control byte, ESC, the whole sequence or string (or piece of a long string).
  std::string bytes;
};

// The keys that one byte or pause completed, in the order typed: mostly none or one; a byte that
// cuts a character or an 8-bit introducer short gives back each byte before it too.
struct Keys {
  std::vector<Key> keys;

  auto begin() const { return keys.begin(); }
  auto end() const { return keys.end(); }
  bool empty() const { return keys.empty(); }
  std::size_t size() const { return keys.size(); }
};

struct KeyDecoder {
  enum class Mode : std::uint8_t {
    Text,
    Escape,
    CsiStart,
    Csi,
    Ss3,
    String,
    StringEscape,  // ESC within a string: ST if '\' follows
    C1Csi,
    C1String,
    C1StringEscape,
  };

  Mode mode = Mode::Text;
  std::string partial;  // the first bytes of an unfinished UTF-8 character (at most 3)
  std::size_t partialExpected = 0;
  bool afterCr = false;    // the last key was Enter by CR: a LF right after it is dropped
  std::string sequence;    // the bytes of the sequence, string or 8-bit introducer so far
  bool replyMark = false;  // the CSI holds a private marker or an intermediate byte
  bool spilled = false;    // pieces of this long string went out already
};

Keys DecodeByte(KeyDecoder& decoder, std::uint8_t byte);
// No byte came within EscapeTimeoutMs, or the input has ended: whatever was begun ends.
Keys DecodePause(KeyDecoder& decoder);
// True while a sequence or character is begun and a pause would end it.
bool KeyPending(const KeyDecoder& decoder);
// True while a pause changes what the next byte means: a key is pending, or the last key was an
// Enter by CR, whose LF, if it comes at once, is no key of its own (after a pause, Ctrl-J is
// Enter).
bool PauseMatters(const KeyDecoder& decoder);

// Watches the bytes as they are read, apart from the keys, for the end of a device-attributes
// reply (ESC [ ? , digits and semicolons, c), which ends the terminal's answer to the program's
// question (term/terminal.h, AskTerminal). Async-signal-safe: the way out watches the last bytes
// with it.
struct AttributesReplyWatch {
  std::uint8_t matched = 0;  // the bytes of ESC [ ? matched so far; 3: within its numbers
};
// True when the byte ends such a reply.
bool WatchAttributesReply(AttributesReplyWatch& watch, std::uint8_t byte);

}  // namespace term
