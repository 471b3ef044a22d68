"""Names with characters that terminals show in no column or in two, or that would reorder or hide
the text around them: what reaches the terminal, and that the echo's editing and the chart's rows
stay in line with what the terminal shows (a pyte screen, whose widths are Python's wcwidth, and
tmux, whose widths are the C library's; the characters are ones on which both agree with the
program)."""
import os
import shutil
import subprocess
import time

import pytest

from harness import (NAME_PROMPT, PRICE_PROMPT, PROGRAM, QUANTITY_PROMPT, QUESTION, TIMEOUT,
                     environment)

REPLACEMENT = "\ufffd"
WORD_JOINER = "\u2060"  # no column
ROCKET = "\U0001F680"  # two columns
WIDE = "\u4e2d"  # two columns
ACUTE = "\u0301"  # a combining mark: no column
THAI_KO, THAI_U, THAI_TONE = "\u0e01", "\u0e38", "\u0e48"  # a consonant, and two marks over it
# pyte draws nothing more of a write after a zero-width character that is no combining mark
# (U+2060): it is tried in tmux only.

# What reorders or hides text unseen: bidi marks, embeddings, overrides and isolates, the
# deprecated formats, the Mongolian vowel separator, the line and paragraph separators, the
# interlinear annotation marks, the byte order mark, tag characters.
HIDING = ["\u061c", "\u200e", "\u200f", "\u202a", "\u202b", "\u202c", "\u202d", "\u202e",
          "\u2066", "\u2067", "\u2068", "\u2069", "\u2028", "\u2029", "\ufeff", "\U000e0001",
          "\U000e0041", "\U000e007f", "\u206a", "\u206b", "\u206c", "\u206d", "\u206e",
          "\u206f", "\u180e", "\ufff9", "\ufffa", "\ufffb"]


def test_characters_that_reorder_or_hide_text_never_reach_the_terminal(start,
                                                                       workdir_with_driver):
    # Names of ten of them at most, each within the 50 bytes a name keeps.
    names = [f"a{''.join(HIDING[i:i + 10])}b" for i in range(0, len(HIDING), 10)]
    shown = [name[0] + REPLACEMENT * (len(name) - 2) + name[-1] for name in names]
    s = start(cwd=workdir_with_driver)  # character cells: the names as text
    for i, name in enumerate(names):
        s.answer(NAME_PROMPT, name)
        s.wait_for(shown[i])  # the echo
        last = i + 1 == len(names)
        s.answer(QUANTITY_PROMPT, "1").answer(PRICE_PROMPT, "10").answer(QUESTION, "ny"[not last])
    s.wait_for_frames(1)
    for label in shown:
        s.wait_for(label)  # the chart's labels
    s.send("x")
    assert s.wait_exit() == 0
    for character in HIDING:
        assert character.encode() not in s.raw, f"U+{ord(character):04X} reached the terminal"


def rows_of_the_line(s):
    """The screen's rows below the name prompt, which takes the first two of 20 columns."""
    return s.lines[2:5]


def test_zero_width_characters_leave_the_prompt_when_the_line_is_cleared(start):
    # Fourteen Thai syllables of a consonant and two marks fill 126 bytes and 14 columns.
    syllable = THAI_KO + THAI_U + THAI_TONE
    s = start(columns=20)
    s.wait_for_written(NAME_PROMPT.encode() + b"\r\n")
    prompt_rows = s.lines[:2]
    s.send(syllable * 14)
    s.wait_until(lambda: rows_of_the_line(s)[0] == syllable * 14, "the syllables")
    assert (s.screen.cursor.y, s.screen.cursor.x) == (2, 14)
    s.press("esc")
    s.wait_until(lambda: rows_of_the_line(s)[0] == "", "the line cleared")
    assert s.lines[:2] == prompt_rows
    s.send("x").wait_until(lambda: rows_of_the_line(s) == ["x", "", ""], "x typed again")


def test_wide_characters_are_deleted_from_the_screen_across_the_wrap(start):
    s = start(columns=20)
    s.wait_for_written(NAME_PROMPT.encode() + b"\r\n")
    s.send(ROCKET * 12)
    s.wait_until(lambda: rows_of_the_line(s)[:2] == [ROCKET * 10, ROCKET * 2], "two rows of rockets")
    s.press(*["backspace"] * 3)
    s.wait_until(lambda: rows_of_the_line(s)[:2] == [ROCKET * 9, ""], "three deleted")
    s.press(*["backspace"] * 9)
    s.wait_until(lambda: rows_of_the_line(s) == ["", "", ""], "every rocket deleted")
    assert (s.screen.cursor.y, s.screen.cursor.x) == (2, 0)
    # Wide and zero-width characters mixed: the echo ends where the terminal's cursor is.
    s.send("ab" + WIDE * 9 + "e" + ACUTE + "f" + THAI_KO + THAI_U + ROCKET * 2)
    # The first row holds "ab" and nine wide characters; pyte composes e and the accent.
    mixed = ["ab" + WIDE * 9, "\u00e9f" + THAI_KO + THAI_U + ROCKET * 2]
    s.wait_until(lambda: rows_of_the_line(s)[:2] == mixed, "the mixed line")
    assert (s.screen.cursor.y, s.screen.cursor.x) == (3, 7)
    s.press("backspace", "backspace", "backspace", "backspace", "backspace")
    s.wait_until(lambda: rows_of_the_line(s)[:2] == ["ab" + WIDE * 9, "\u00e9"], "five deleted")
    assert (s.screen.cursor.y, s.screen.cursor.x) == (3, 1)
    s.press("backspace", "backspace", "backspace")
    s.wait_until(lambda: rows_of_the_line(s)[:2] == ["ab" + WIDE * 8, ""], "three more deleted")
    assert (s.screen.cursor.y, s.screen.cursor.x) == (2, 18)


def test_a_label_of_wide_and_zero_width_characters_keeps_the_chart_rows_in_line(
        start, workdir_with_driver):
    s = start(cwd=workdir_with_driver)
    s.enter_products([(WIDE + "\u6587" + ROCKET + "ab" + WORD_JOINER + "c", "10"), ("Sut", "20")])
    s.wait_for_frames(1)
    s.wait_for(WIDE + "\u6587" + ROCKET + "abc")
    # Each row of the chart's box ends in the same column, the label's row too.
    edges = {max(c for c in range(80) if s.screen.buffer[r][c].bg != "default") for r in range(23)}
    assert len(edges) == 1, edges
    s.send("x")
    assert s.wait_exit() == 0


def test_a_label_keeps_its_combining_marks_in_cells(start, workdir_with_driver):
    # e, U+0301 and "te"; a Thai consonant with two marks over it.
    names = ["e" + ACUTE + "te", THAI_KO + THAI_U + THAI_TONE + "x"]
    s = start(cwd=workdir_with_driver)
    s.enter_products([(names[0], "10"), (names[1], "20")])
    s.wait_for_frames(1)
    # pyte draws a mark in the cell before it, composed with its letter, as terminals do.
    s.wait_for("\u00e9te")
    s.wait_for(names[1])
    chart = bytes(s.raw)[bytes(s.raw).rindex(b"\x1b[?1049h"):]
    assert all(name.encode() in chart for name in names)  # as typed
    s.send("x")
    assert s.wait_exit() == 0


# The same editing in tmux, a terminal with a width table of its own.

needs_tmux = pytest.mark.skipif(shutil.which("tmux") is None, reason="tmux is not installed")


class Tmux:
    """The program alone in a tmux window of 20 x 10, on a server of its own."""

    def __init__(self, cwd):
        self.socket = f"pricechart-{os.getpid()}"
        env = environment("tmux-256color", {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"})
        self._run("new-session", "-d", "-x", "20", "-y", "10", str(PROGRAM), cwd=cwd, env=env)

    def _run(self, *arguments, **options):
        return subprocess.run(["tmux", "-u", "-f", "/dev/null", "-L", self.socket, *arguments],
                              check=True, capture_output=True, timeout=TIMEOUT, **options)

    def rows(self):
        return self._run("capture-pane", "-p").stdout.decode().split("\n")

    def send(self, *keys, literal=False):
        self._run("send-keys", *(["-l"] if literal else []), *keys)

    def wait_until(self, condition, what):
        # tmux tells no change as it happens: its screen is asked again until the condition holds.
        deadline = time.monotonic() + TIMEOUT
        while not condition(self.rows()):
            assert time.monotonic() < deadline, f"waited for {what}; tmux shows {self.rows()}"

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True,
                       timeout=TIMEOUT)


@needs_tmux
def test_in_tmux_zero_width_and_wide_characters_are_erased_where_they_show(workdir):
    tmux = Tmux(workdir)
    try:
        tmux.wait_until(lambda rows: rows[0] + rows[1] == NAME_PROMPT.rstrip(), "the prompt")
        tmux.send(WORD_JOINER * 40 + "ab", literal=True)
        tmux.wait_until(lambda rows: rows[2].rstrip() == "ab", "ab after the word joiners")
        tmux.send("Escape")
        tmux.wait_until(lambda rows: rows[2].strip() == "", "the line cleared")
        assert "".join(tmux.rows()[:2]) == NAME_PROMPT.rstrip()
        tmux.send(ROCKET * 12, literal=True)
        tmux.wait_until(lambda rows: rows[3].rstrip() == ROCKET * 2, "two rows of rockets")
        tmux.send(*["BSpace"] * 12)
        tmux.wait_until(lambda rows: rows[2].strip() == rows[3].strip() == "",
                        "every rocket deleted")
        assert "".join(tmux.rows()[:2]) == NAME_PROMPT.rstrip()
    finally:
        tmux.close()
