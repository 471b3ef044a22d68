// The line editor: keystrokes in, the line and its echo out.
#include "term/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace term;

namespace {

using term::LineEditor;

const std::string Replacement = "\xEF\xBF\xBD";

struct Typed {
  std::vector<std::string> lines;  // every line ended, and at the end of input the unfinished one
  std::string echo;
};

// Types the chunks with a timeout between each two, then ends the input.
Typed Type(const std::vector<std::string>& chunks, int width = 80, int startColumn = 0,
           EchoStyle style = EchoStyle::CursorMoves) {
  LineEditor editor;
  term::BeginLine(editor, width, startColumn, style);
  Typed typed;
  auto take = [&](const term::EditResult& result) {
    typed.echo += result.echo;
    if (result.lineDone) {
      typed.lines.push_back(term::TakeLine(editor));
      term::BeginLine(editor, width, 0, style);
    }
  };
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (i > 0) take(term::FeedPause(editor));
    for (const char c : chunks[i]) take(term::FeedByte(editor, static_cast<std::uint8_t>(c)));
  }
  take(term::FeedPause(editor));
  if (!editor.line.bytes.empty()) typed.lines.push_back(term::TakeLine(editor));
  return typed;
}

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

struct LineCase {
  const char* name;
  std::vector<std::string> chunks;
  std::vector<std::string> lines;
};

class LineRules : public testing::TestWithParam<LineCase> {};

TEST_P(LineRules, GiveTheLines) { EXPECT_EQ(Type(GetParam().chunks).lines, GetParam().lines); }

const std::string Full = Repeat('x', 126);

INSTANTIATE_TEST_SUITE_P(
    Keys, LineRules,
    testing::Values(
        LineCase{"Printable", {"Tauar 1!~\r"}, {"Tauar 1!~"}},
        LineCase{"LfEndsTooAndCrLfIsOneEnd", {"a\nb\r\nc\r\rd\n\n"}, {"a", "b", "c", "", "d", ""}},
        LineCase{"At126The127thIsIgnored", {Full + "yz\r"}, {Full}},
        LineCase{"DeletingMakesRoomAgain", {Full + "\x7Fy\r"}, {Repeat('x', 125) + "y"}},
        LineCase{"BackspaceDelAndCtrlH", {"abcd\x7F\x08\r"}, {"ab"}},
        LineCase{"CtrlSDeletes", {"abc\x13\r"}, {"ab"}},
        LineCase{"DeletingAnEmptyLine",
                 {"\x7F\x7F"
                  "a\r"},
                 {"a"}},
        LineCase{"CtrlAClearsTheLine",
                 {"abc\x01"
                  "de\r"},
                 {"de"}},
        LineCase{"LoneEscByTimeoutClears", {"abc\x1B", "de\r"}, {"de"}},
        LineCase{"LoneEscBeforeEnter", {"abc\x1B\r"}, {""}},
        LineCase{"LoneEscAtEndOfInput", {"abc\x1B"}, {}},
        LineCase{"EscEscClearsAndWaits", {"abc\x1B\x1B[Ad\r"}, {"d"}},
        LineCase{"ArrowsAreSwallowed", {"a\x1B[Ab\x1B[1;5Dc\x1BOPd\r"}, {"abcd"}},
        LineCase{"FunctionKeysAreSwallowed", {"a\x1B[15~\x1B[[Ab\r"}, {"ab"}},
        LineCase{"AltCombosAreSwallowed", {"a\x1Bxb\x1B b\r"}, {"abb"}},
        LineCase{"ControlByteEndsACsiAndCounts", {"a\x1B[1\rb\r"}, {"a", "b"}},
        LineCase{"TimeoutEndsAnUnfinishedCsi", {"a\x1B[", "A\r"}, {"aA"}},
        LineCase{"TerminalRepliesAreNotTyped",
                 {"a\x1B[?62cb\x1B]11;rgb:0/0/0\x07"
                  "c\x1B[6;-5;-7t\x9B?1;2c\r"},
                 {"abc"}},
        LineCase{"OtherControlsDoNothing",
                 {std::string("a\x1A\x03\t\x00\x02\x05\x07\x0B\x0C\x0E\x1F", 12) + "b\r"},
                 {"ab"}},
        LineCase{"Utf8IsOneCharacter", {"\xC3\xA9t\xC3\xA9\x7F\x7F\r"}, {"\xC3\xA9"}},
        LineCase{"FourByteCharacterDeletedWhole", {"a\xF0\x9F\x98\x80\x7F\r"}, {"a"}},
        LineCase{"Utf8ThatDoesNotFitIsLeftOut",
                 {Repeat('x', 125) + "\xC3\xA9y\r"},
                 {Repeat('x', 125) + "y"}},
        LineCase{"StrayBytesAreKeptRaw", {"\x80\xFF\xC3(\r"}, {"\x80\xFF\xC3("}},
        LineCase{"EncodedC1IsKept", {"\xC2\x9B\x7F\xC2\x9B\r"}, {"\xC2\x9B"}},
        LineCase{"TimeoutSplitsAPartialCharacter", {"\xC3", "\xA9\x7F\r"}, {"\xC3"}},
        LineCase{"CtrlDCopiesOneCharacter", {"hello\r", "ab\x04\x04\r"}, {"hello", "abll"}},
        LineCase{"CtrlDPastThePreviousLine", {"hi\r", "abc\x04\r"}, {"hi", "abc"}},
        LineCase{"CtrlFCopiesTheRest", {"hello\r", "J\x06\r"}, {"hello", "Jello"}},
        LineCase{"CtrlFCountsCharactersNotBytes",
                 {"\xC3\xA9tude\r", "E\x06\r"},
                 {"\xC3\xA9tude", "Etude"}},
        LineCase{
            "CtrlFStopsAtTheLimit", {Full + "\r", "ab\x06\x06\r"}, {Full, "ab" + Repeat('x', 124)}},
        LineCase{"CopyingWithoutALineBefore",
                 {"\x04\x06"
                  "a\r"},
                 {"a"}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// What the terminal sends among the keys (its answer to the question at the start, a report) is
// handed on whole and in order, for detection; the line and its echo are the keys' alone.
TEST(Replies, AreHandedOnAndNoPartOfTheLine) {
  LineEditor editor;
  term::BeginLine(editor, 80, 0, EchoStyle::CursorMoves);
  std::string echo, replies, line;
  for (const char c : std::string("Na\x1B[4;600;1000t\x1B]11;rgb:0/0/0\x07\x1B[?62;4cn\r")) {
    const term::EditResult result = term::FeedByte(editor, static_cast<std::uint8_t>(c));
    echo += result.echo;
    replies += result.replies;
    if (result.lineDone) line = term::TakeLine(editor);
  }
  EXPECT_EQ(line, "Nan");
  EXPECT_EQ(echo, "Nan\r\n");
  EXPECT_EQ(replies, "\x1B[4;600;1000t\x1B]11;rgb:0/0/0\x07\x1B[?62;4c");
}

struct EchoCase {
  const char* name;
  std::string keys;
  std::string echo;
};

class EchoRules : public testing::TestWithParam<EchoCase> {};

TEST_P(EchoRules, EchoOnlyPrintableText) {
  EXPECT_EQ(Type({GetParam().keys}).echo, GetParam().echo);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, EchoRules,
    testing::Values(
        EchoCase{"Text", "ab 1", "ab 1"}, EchoCase{"Enter", "a\r", "a\r\n"},
        EchoCase{"Utf8Whole", "\xD0\x96", "\xD0\x96"},
        EchoCase{"StrayByteAsReplacement", "\x80\x9B\xFE", Replacement + Replacement + Replacement},
        EchoCase{"InvalidSequenceAsReplacement", "\xE2\x82(", Replacement + Replacement + "("},
        EchoCase{"OverlongAsReplacement", "\xC0\xAF", Replacement + Replacement},
        EchoCase{"SurrogateAsReplacement", "\xED\xA0\x80", Replacement + Replacement + Replacement},
        EchoCase{"EncodedC1AsReplacement", "\xC2\x9B", Replacement},
        EchoCase{"SequencesLeaveNothing", "\x1B[A\x1BOQ\x1B[200~\x1Bx", ""},
        EchoCase{"ControlsLeaveNothing", "\x03\x1A\t\x07", ""},
        EchoCase{"BackspaceOnOneRow", "abc\x7F", "abc\r\x1B[2C\x1B[J"},
        EchoCase{"EscOnOneRow", "abc\x1B\r", "abc\r\x1B[J\r\n"},
        EchoCase{"CharacterLeftOutIsNotEchoed", Full + "z", Full}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// On a 10-column terminal: 12 characters fill the first row and two cells of the second.
TEST(WrappedLine, BackspaceWalksBackAcrossTheWrap) {
  LineEditor editor;
  term::BeginLine(editor, 10, 0, EchoStyle::CursorMoves);
  for (const char c : std::string("abcdefghijkl"))
    term::FeedByte(editor, static_cast<std::uint8_t>(c));
  EXPECT_EQ(editor.cursor, (term::EchoPosition{1, 2}));
  // Each erase goes to where the remaining text ends and clears to the end of the screen.
  EXPECT_EQ(term::FeedByte(editor, 0x7F).echo, "\r\x1B[1C\x1B[J");
  EXPECT_EQ(term::FeedByte(editor, 0x7F).echo,
            "\r\x1B[J");  // a full first row: next row, col 0
  EXPECT_EQ(term::FeedByte(editor, 0x7F).echo, "\x1B[1A\r\x1B[9C\x1B[J");
  EXPECT_EQ(editor.line.bytes, "abcdefghi");
}

TEST(WrappedLine, EscFromTheThirdRowGoesBackToTheStartColumn) {
  LineEditor editor;
  term::BeginLine(editor, 10, 4, EchoStyle::CursorMoves);
  for (int i = 0; i < 20; ++i) term::FeedByte(editor, 'x');  // rows: 6 + 10 + 4
  EXPECT_EQ(editor.cursor, (term::EchoPosition{2, 4}));
  term::FeedByte(editor, 0x1B);
  EXPECT_EQ(term::FeedPause(editor).echo, "\x1B[2A\r\x1B[4C\x1B[J");
  EXPECT_EQ(editor.cursor, (term::EchoPosition{0, 4}));
}

TEST(WrappedLine, AWideCharacterWrapsBeforeTheLastColumn) {
  LineEditor editor;
  term::BeginLine(editor, 10, 0, EchoStyle::CursorMoves);
  for (int i = 0; i < 9; ++i) term::FeedByte(editor, 'x');
  for (const char c : std::string("\xE4\xB8\xAD"))
    term::FeedByte(editor, static_cast<std::uint8_t>(c));
  EXPECT_EQ(editor.cursor, (term::EchoPosition{1, 2}));
  EXPECT_EQ(term::FeedByte(editor, 0x7F).echo, "\x1B[1A\r\x1B[9C\x1B[J");
}

TEST(WrappedLine, DeletingACombiningMarkRedrawsItsBase) {
  LineEditor editor;
  term::BeginLine(editor, 80, 0, EchoStyle::CursorMoves);
  for (const char c : std::string("ae\xCC\x81"))
    term::FeedByte(editor, static_cast<std::uint8_t>(c));
  EXPECT_EQ(term::FeedByte(editor, 0x7F).echo, "\r\x1B[1C\x1B[Je");
  EXPECT_EQ(editor.line.bytes, "ae");
}

void Feed(LineEditor& editor, const std::string& bytes) {
  for (const char c : bytes) term::FeedByte(editor, static_cast<std::uint8_t>(c));
}

// Zero-width characters take no column: 42 word joiners on a 20-column terminal leave the cursor at
// the start, and Esc stays on the line's own row (the prompt above it stays).
TEST(WrappedLine, ZeroWidthCharactersMoveNothing) {
  LineEditor editor;
  term::BeginLine(editor, 20, 0, EchoStyle::CursorMoves);
  std::string joiners;
  for (int i = 0; i < 42; ++i) joiners += "\xE2\x81\xA0";  // U+2060
  Feed(editor, joiners);
  EXPECT_EQ(editor.cursor, (term::EchoPosition{0, 0}));
  term::FeedByte(editor, 0x1B);
  EXPECT_EQ(term::FeedPause(editor).echo, "\r\x1B[J");
}

// Twelve rockets take two columns each: ten fill the first row of 20, two the next. Deleting them
// walks back over the wrap two columns at a time.
TEST(WrappedLine, WideCharactersAreDeletedTwoColumnsAtATime) {
  LineEditor editor;
  term::BeginLine(editor, 20, 0, EchoStyle::CursorMoves);
  std::string rockets;
  for (int i = 0; i < 12; ++i) rockets += "\xF0\x9F\x9A\x80";  // U+1F680
  Feed(editor, rockets);
  EXPECT_EQ(editor.cursor, (term::EchoPosition{1, 4}));
  EXPECT_EQ(term::FeedByte(editor, 0x7F).echo, "\r\x1B[2C\x1B[J");
  EXPECT_EQ(term::FeedByte(editor, 0x7F).echo, "\r\x1B[J");  // a full first row
  EXPECT_EQ(term::FeedByte(editor, 0x7F).echo, "\x1B[1A\r\x1B[18C\x1B[J");
  for (int i = 0; i < 9; ++i) term::FeedByte(editor, 0x7F);
  EXPECT_EQ(editor.cursor, (term::EchoPosition{0, 0}));
  EXPECT_TRUE(editor.line.bytes.empty());
}

// A mark after a full row belongs to the row's last character: deleting it writes that character
// again in the last column.
TEST(WrappedLine, AMarkAtTheEndOfAFullRow) {
  LineEditor editor;
  term::BeginLine(editor, 10, 0, EchoStyle::CursorMoves);
  Feed(editor, std::string(10, 'x') + "\xCC\x81");
  EXPECT_EQ(editor.cursor, (term::EchoPosition{0, 10}));
  EXPECT_EQ(term::FeedByte(editor, 0x7F).echo, "\r\x1B[9C\x1B[Jx");
  EXPECT_EQ(editor.cursor, (term::EchoPosition{0, 10}));
}

// What reorders or hides the text is echoed as U+FFFD, one column each.
TEST(Echo, InvisibleReorderingShowsAsReplacement) {
  const std::string typed =
      "a\xE2\x80\xAE"
      "b\xE2\x81\xA6\xEF\xBB\xBF\xE2\x80\xA8\xF3\xA0\x80\x81"
      "c\xE2\x80\x8F";  // RLO, LRI, BOM, LS, a tag, RLM
  LineEditor editor;
  term::BeginLine(editor, 80, 0, EchoStyle::CursorMoves);
  std::string echo;
  for (const char c : typed) echo += term::FeedByte(editor, static_cast<std::uint8_t>(c)).echo;
  EXPECT_EQ(echo, "a" + Replacement + "b" + Replacement + Replacement + Replacement + Replacement +
                      "c" + Replacement);
  EXPECT_EQ(editor.line.bytes, typed);  // kept as typed
  EXPECT_EQ(editor.cursor, (term::EchoPosition{0, 9}));
}

// A plain terminal (no control sequences): a deletion on the cursor's row is rubbed out with
// backspace, blank, backspace per column; one that reaches back into an earlier row, or starts
// from a full row's last column, writes what is kept again on a new row.
struct PlainCase {
  const char* name;
  std::string keys;
  int width;
  int startColumn;
  std::string echo;
};

class PlainEcho : public testing::TestWithParam<PlainCase> {};

TEST_P(PlainEcho, HasNoEscapeAndShowsWhatIsKept) {
  const PlainCase& c = GetParam();
  EXPECT_EQ(Type({c.keys}, c.width, c.startColumn, EchoStyle::Plain).echo, c.echo);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PlainEcho,
    testing::Values(
        PlainCase{"Text", "ab 1\r", 80, 0, "ab 1\r\n"},
        PlainCase{"Backspace", "abc\x7F", 80, 0, "abc\b \b"},
        PlainCase{"BackspaceOnAnEmptyLine", "\x7F", 80, 0, ""},
        PlainCase{"EscRubsOutTheRow", "abc\x1B\r", 80, 0, "abc\b\b\b   \b\b\b\r\n"},
        PlainCase{"CtrlAAfterTheStartColumn", "ab\x01", 80, 5, "ab\b\b  \b\b"},
        PlainCase{"AWideCharacterTakesTwoColumns", "a\xE4\xB8\xAD\x7F", 80, 0,
                  "a\xE4\xB8\xAD\b\b  \b\b"},
        PlainCase{"ACombiningMarkRedrawsItsBase", "ae\xCC\x81\x7F", 80, 0, "ae\xCC\x81\b \be"},
        PlainCase{"StrayByteAsReplacement", "\x80\x7F", 80, 0, Replacement + "\b \b"},
        // 12 characters on 10 columns: two are rubbed out on the second row, the third deletion
        // reaches the first row.
        PlainCase{"AcrossTheWrapOnANewRow", "abcdefghijkl\x7F\x7F\x7F", 10, 0,
                  "abcdefghijkl\b \b\b \b\r\nabcdefghi"},
        PlainCase{"FromAFullRow", "abcdefghij\x7F", 10, 0, "abcdefghij\r\nabcdefghi"},
        PlainCase{"AWideCharacterWrappedBeforeTheLastColumn", "xxxxxxxxx\xE4\xB8\xAD\x7F", 10, 0,
                  "xxxxxxxxx\xE4\xB8\xAD\r\nxxxxxxxxx"},
        PlainCase{"EscFromTheThirdRow", Repeat('x', 20) + "\x1B\r", 10, 4,
                  Repeat('x', 20) + "\r\n\r\n"},
        // The new row is the line's first: later deletions on it are rubbed out again.
        PlainCase{"OnTheNewRow", "abcdefghijkl\x7F\x7F\x7F\x7F", 10, 0,
                  "abcdefghijkl\b \b\b \b\r\nabcdefghi\b \b"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(PlainEcho, RedrawsFromTheStartColumnWithBlanks) {
  LineEditor editor;
  term::BeginLine(editor, 80, 3, EchoStyle::Plain);
  for (const char c : std::string("ab")) term::FeedByte(editor, static_cast<std::uint8_t>(c));
  EXPECT_EQ(term::RedrawLine(editor), "\r   ab");
  // After a deletion that went on on a new row, the line starts there, at column 0.
  term::BeginLine(editor, 10, 6, EchoStyle::Plain);
  for (const char c : std::string("abcdef\x7F\x7F\x7F\x7F\x7F"))
    term::FeedByte(editor, static_cast<std::uint8_t>(c));
  EXPECT_EQ(editor.line.bytes, "a");
  EXPECT_EQ(term::RedrawLine(editor), "\ra");
}

TEST(Timeouts, AreWantedOnlyInsideASequenceOrCharacter) {
  LineEditor editor;
  term::BeginLine(editor, 80, 0, EchoStyle::CursorMoves);
  EXPECT_FALSE(term::KeyPending(editor.decoder));
  term::FeedByte(editor, 0x1B);
  EXPECT_TRUE(term::KeyPending(editor.decoder));
  term::FeedByte(editor, '[');
  EXPECT_TRUE(term::KeyPending(editor.decoder));
  term::FeedByte(editor, 'A');
  EXPECT_FALSE(term::KeyPending(editor.decoder));
  term::FeedByte(editor, 0xC3);
  EXPECT_TRUE(term::KeyPending(editor.decoder));
  term::FeedByte(editor, 0xA9);
  EXPECT_FALSE(term::KeyPending(editor.decoder));
}

}  // namespace
