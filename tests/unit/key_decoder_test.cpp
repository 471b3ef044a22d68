// The key decoder: bytes and pauses in, keys out.
#include "term/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace term;

namespace {

using term::KeyKind;

// A key as the table writes it: 'text' for a character, Enter, ^X for a control key, Esc, Seq, and
// Reply for what a terminal sends.
std::string Describe(const term::Key& key) {
  switch (key.kind) {
    case KeyKind::Character: return "'" + key.bytes + "'";
    case KeyKind::Enter: return "Enter";
    case KeyKind::Control: return std::string("^") + static_cast<char>(key.bytes[0] ^ 0x40);
    case KeyKind::LoneEsc: return "Esc";
    case KeyKind::Ignored: return "Seq";
    case KeyKind::Reply: return "Reply";
  }
  return "?";
}

// Decodes the chunks with a pause between each two and one at the end (as the end of input).
std::vector<std::string> Decode(const std::vector<std::string>& chunks) {
  term::KeyDecoder decoder;
  std::vector<std::string> keys;
  auto take = [&keys](const term::Keys& decoded) {
    for (const term::Key& key : decoded) keys.push_back(Describe(key));
  };
  for (const std::string& chunk : chunks) {
    for (const char c : chunk) take(term::DecodeByte(decoder, static_cast<std::uint8_t>(c)));
    take(term::DecodePause(decoder));
  }
  EXPECT_FALSE(term::KeyPending(decoder));
  return keys;
}

struct DecodeCase {
  const char* name;
  std::vector<std::string> chunks;
  std::vector<std::string> keys;
};

class Decoding : public testing::TestWithParam<DecodeCase> {};

TEST_P(Decoding, GivesTheKeys) { EXPECT_EQ(Decode(GetParam().chunks), GetParam().keys); }

INSTANTIATE_TEST_SUITE_P(
    Keys, Decoding,
    testing::Values(
        DecodeCase{"Characters", {"a ~"}, {"'a'", "' '", "'~'"}},
        DecodeCase{
            "Utf8IsOneKey", {"\xC3\xA9\xF0\x9F\x98\x80"}, {"'\xC3\xA9'", "'\xF0\x9F\x98\x80'"}},
        DecodeCase{"StrayBytes", {"\x80\xFF\xC0"}, {"'\x80'", "'\xFF'", "'\xC0'"}},
        DecodeCase{"CutShortCharacterThenItsCutter", {"\xE2\x82("}, {"'\xE2'", "'\x82'", "'('"}},
        DecodeCase{"OverlongSecondByteCuts", {"\xE0\x80"}, {"'\xE0'", "'\x80'"}},
        DecodeCase{"PauseCutsACharacter", {"\xE2\x82", "\xAC"}, {"'\xE2'", "'\x82'", "'\xAC'"}},
        DecodeCase{"EnterAndCrLfPairing", {"\r\n\n\r\r"}, {"Enter", "Enter", "Enter", "Enter"}},
        DecodeCase{"PauseEndsTheCrLfPair", {"\r", "\n"}, {"Enter", "Enter"}},
        DecodeCase{"ControlKeys", {"\x01\x08\x7F\t"}, {"^A", "^H", "^?", "^I"}},
        DecodeCase{"LoneEscByPause", {"\x1B"}, {"Esc"}},
        DecodeCase{"EscEsc", {"\x1B\x1B[A"}, {"Esc", "Seq"}},
        DecodeCase{"EscThenControlOrHighByte",
                   {"\x1B\r\x1B\xC3\xA9"},
                   {"Esc", "Enter", "Esc", "'\xC3\xA9'"}},
        DecodeCase{"CsiAndSs3", {"\x1B[A\x1B[1;5D\x1B[200~\x1BOP"}, {"Seq", "Seq", "Seq", "Seq"}},
        DecodeCase{"LinuxConsoleFunctionKey", {"\x1B[[Ax"}, {"Seq", "'x'"}},
        DecodeCase{"AltKey", {"\x1Bx\x1B "}, {"Seq", "Seq"}},
        DecodeCase{"ControlByteCutsACsi", {"\x1B[1\r"}, {"Seq", "Enter"}},
        DecodeCase{"HighByteCutsAnSs3", {"\x1BO\xC3\xA9"}, {"Seq", "'\xC3\xA9'"}},
        DecodeCase{"PauseEndsACsi", {"\x1B[1", "A"}, {"Seq", "'A'"}},
        // The finals that keys send; rxvt's shifted arrows; kitty's CSI u.
        DecodeCase{"KeyFinals",
                   {"\x1B[Z\x1B[1;2P\x1B[E\x1B[G\x1B[a\x1B[2^\x1B[2@\x1B[97;5u\x1B[224z"},
                   {"Seq", "Seq", "Seq", "Seq", "Seq", "Seq", "Seq", "Seq", "Seq"}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// What terminals send: each is one Reply, and the keys around it stay keys.
INSTANTIATE_TEST_SUITE_P(
    Replies, Decoding,
    testing::Values(
        DecodeCase{"DeviceAttributes", {"\x1B[?62;4cx"}, {"Reply", "'x'"}},
        DecodeCase{"SecondaryAttributes", {"\x1B[>41;330;0c"}, {"Reply"}},
        DecodeCase{"SizeReports", {"\x1B[4;600;800t\x1B[6;20;10t"}, {"Reply", "Reply"}},
        DecodeCase{"NegativeNumbers", {"\x1B[6;-5;-7t"}, {"Reply"}},
        DecodeCase{"StatusAndModeReports",
                   {"\x1B[0n\x1B[?1;2$y\x1B[2;1;1;112;112;1;0x"},
                   {"Reply", "Reply", "Reply"}},
        DecodeCase{"SixelGeometry", {"\x1B[?2;0;1000;1000S"}, {"Reply"}},
        DecodeCase{"OscEndedByBelOrSt",
                   {"\x1B]11;rgb:ffff/ffff/ffff\x07\x1B]l\xC3\xA9t\xC3\xA9\x1B\\a"},
                   {"Reply", "Reply", "'a'"}},
        DecodeCase{"DcsApcSosPm",
                   {"\x1BP1$r0m\x1B\\\x1B_Gi=1;OK\x1B\\\x1BXs\x1B\\\x1B^p\x1B\\"},
                   {"Reply", "Reply", "Reply", "Reply"}},
        // A string ends at a control key, which stays a key; at an ESC that starts a sequence of
        // its own; and at a pause. Without a byte after its introducer it was an Alt key.
        DecodeCase{"ControlKeyEndsAString", {"\x1B]11;rgb\rx"}, {"Reply", "Enter", "'x'"}},
        DecodeCase{"EscEndsAString", {"\x1BPab\x1B[A"}, {"Reply", "Seq"}},
        DecodeCase{"PauseEndsAString", {"\x1B]0;tit", "le"}, {"Reply", "'l'", "'e'"}},
        DecodeCase{"PauseAfterStringEsc", {"\x1BPab\x1B", "x"}, {"Reply", "Esc", "'x'"}},
        DecodeCase{"AltKeysThatOpenStrings",
                   {"\x1BP", "\x1B]", "\x1B_", "\x1BX", "\x1B^", "\x1BP\r"},
                   {"Seq", "Seq", "Seq", "Seq", "Seq", "Seq", "Enter"}},
        // 8-bit introducers: a reply when it completes as one, else a stray byte and keys.
        DecodeCase{"EightBitReplies",
                   {"\x9B?62c\x9B"
                    "6;-5t\x9D"
                    "11;x\x07\x9D"
                    "0;t\x9C\x90q\x1B\\\x9F"
                    "Gi=1\x9C"},
                   {"Reply", "Reply", "Reply", "Reply", "Reply", "Reply"}},
        DecodeCase{"EightBitCsiThatKeysSend",
                   {"\x9B"
                    "1A"},
                   {"'\x9B'", "'1'", "'A'"}},
        DecodeCase{"EightBitCutByAByte", {"\x9B\xC3("}, {"'\x9B'", "'\xC3'", "'('"}},
        DecodeCase{"EightBitCutByAPause",
                   {"\x9D"
                    "0;ab",
                    "c"},
                   {"'\x9D'", "'0'", "';'", "'a'", "'b'", "'c'"}},
        DecodeCase{"EightBitStringCutByAnEsc", {"\x90q\x1B[A"}, {"'\x90'", "'q'", "Seq"}},
        DecodeCase{"EightBitWithinUtf8IsPartOfIt",
                   {"\xC2\x9B?62c"},
                   {"'\xC2\x9B'", "'?'", "'6'", "'2'", "'c'"}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// No key holds bytes without bound: a long string goes out in pieces, every one a Reply; an 8-bit
// introducer waits for at most MaxC1Bytes, then gives its bytes back as keys.
TEST(Bounds, LongStringsAndIntroducers) {
  const std::string longString = "\x1B]" + std::string(2 * term::MaxReplyBytes, 'a') + "\x07";
  std::vector<std::string> pieces(3, "Reply");
  EXPECT_EQ(Decode({longString + "x"}), (pieces.push_back("'x'"), pieces));
  std::vector<std::string> givenBack{"'\x9B'"};
  givenBack.insert(givenBack.end(), term::MaxC1Bytes - 1, "'1'");
  givenBack.insert(givenBack.end(), 2, "'1'");
  EXPECT_EQ(Decode({"\x9B" + std::string(term::MaxC1Bytes + 1, '1')}), givenBack);
}

TEST(Pending, OnlyInsideASequenceOrCharacter) {
  term::KeyDecoder decoder;
  for (const auto& [byte, pending] : std::vector<std::pair<std::uint8_t, bool>>{{'a', false},
                                                                                {0x1B, true},
                                                                                {'[', true},
                                                                                {'1', true},
                                                                                {'A', false},
                                                                                {0xC3, true},
                                                                                {0xA9, false}}) {
    term::DecodeByte(decoder, byte);
    EXPECT_EQ(term::KeyPending(decoder), pending) << int{byte};
  }
}

// After an Enter by CR a pause matters although no key is pending: without it a Ctrl-J typed
// later would be taken for the LF of a CR LF and dropped.
TEST(Pending, APauseDecidesTheLfAfterACr) {
  term::KeyDecoder decoder;
  term::DecodeByte(decoder, '\r');
  EXPECT_FALSE(term::KeyPending(decoder));
  EXPECT_TRUE(term::PauseMatters(decoder));
  EXPECT_TRUE(term::DecodePause(decoder).empty());
  EXPECT_FALSE(term::PauseMatters(decoder));
  ASSERT_EQ(term::DecodeByte(decoder, '\n').size(), 1U);
}

// Read apart from the keys, the bytes show where the terminal's answer ends: at the end of a
// device-attributes reply, whatever comes before it, and nowhere else.
TEST(AttributesReplyWatch, SeesOnlyTheAttributesReplyEnd) {
  const struct {
    const char* name;
    std::string upToTheEnd;  // the bytes up to the reply's last one, "" where none ends
    std::string after;
  } cases[] = {
      {"the reply alone", "\x1B[?62;4c", ""},
      {"keys around it", "ab\x1B[?63;1;2;4c", "z\r"},
      {"the replies before it",
       "\x1B[4;600;1000t\x1B[?2;0;1000;1000S\x1B]11;rgb:0/0/0\x1B\\\x1B[?6c", ""},
      {"an ESC that starts it again", "\x1B\x1B[\x1B[?1c", ""},
      {"the class alone", "\x1B[?c", ""},
      {"no private marker", "", "\x1B[62c"},
      {"the sixel geometry reply", "", "\x1B[?2;0;1000;1000S"},
      {"cut off", "", "\x1B[?62;4"},
      {"another byte within it", "", "\x1B[?62$c"},
      {"8-bit", "", "\x9B?62c"},
      {"an arrow key and c", "", "\x1B[Ac"},
  };
  for (const auto& c : cases) {
    term::AttributesReplyWatch watch;
    const std::string bytes = c.upToTheEnd + c.after;
    std::size_t end = 0;
    for (std::size_t i = 0; i < bytes.size() && end == 0; ++i) {
      if (term::WatchAttributesReply(watch, static_cast<std::uint8_t>(bytes[i]))) end = i + 1;
    }
    EXPECT_EQ(end, c.upToTheEnd.size()) << c.name;
  }
}

}  // namespace
