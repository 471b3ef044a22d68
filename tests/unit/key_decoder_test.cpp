// The key decoder: bytes and pauses in, keys out.
#include "term/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace term;

namespace {

using term::KeyKind;

// A key as the table writes it: 'text' for a character, Enter, ^X for a control key, Esc, Seq.
std::string Describe(const term::Key& key) {
  switch (key.kind) {
    case KeyKind::Character: return "'" + key.bytes + "'";
    case KeyKind::Enter: return "Enter";
    case KeyKind::Control: return std::string("^") + static_cast<char>(key.bytes[0] ^ 0x40);
    case KeyKind::LoneEsc: return "Esc";
    case KeyKind::Ignored: return "Seq";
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
        DecodeCase{"PauseEndsACsi", {"\x1B[1", "A"}, {"Seq", "'A'"}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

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

}  // namespace
