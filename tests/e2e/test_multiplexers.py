"""Inside tmux or GNU screen the chart is drawn in character cells: no raw kitty, sixel or iTerm2
sequence reaches the multiplexer, whatever TERM, the other variables or the terminal's device
attributes announce (tmux takes a kitty command for the pane's title, and shows no sixel)."""
import re
import shutil
import subprocess
import time

import pytest

from harness import (NAME_PROMPT, PRICE_PROMPT, PROGRAM, PROTOCOLS, QUANTITY_PROMPT, QUESTION,
                     TEN_MEETING_LABELS, TIMEOUT, environment)

TITLE = "Bagasi boyinsha diagramma kuru"
# The start of a kitty command, a sixel picture or an iTerm2 image.
RAW_PIXELS = re.compile(rb"\x1b_G|\x1bP[0-9;]*q|\x1b\]1337;File=")
# A device-attributes reply that lists sixel (feature 4).
SIXEL_ATTRIBUTES = b"\x1b[?63;1;2;4;6;9;15;22c"

MULTIPLEXERS = {"tmux": {"TMUX": "/tmp/tmux-1000/default,4242,0"},
                "screen": {"STY": "4242.pts-1.host"}}
# Terminals that announce pictures outside, each as TERM and its other variables; then the
# environment of each protocol in the table.
TERMINALS = [("xterm-kitty", {}), ("mlterm", {}), ("foot", {}), ("tmux-256color", {}),
             ("xterm-256color", {"KONSOLE_VERSION": "230800"}),
             ("xterm-256color", {"TERM_PROGRAM": "iTerm.app"})]
for _protocol in PROTOCOLS.values():
    _environment = dict(_protocol["environment"])
    TERMINALS.append((_environment.pop("TERM"), _environment))


@pytest.mark.parametrize("multiplexer", MULTIPLEXERS)
@pytest.mark.parametrize("term, env", TERMINALS,
                         ids=[" ".join([f"TERM={t}"] + [f"{k}={v}" for k, v in e.items()])
                              for t, e in TERMINALS])
def test_inside_a_multiplexer_the_chart_is_drawn_in_cells(start, workdir_with_driver, multiplexer,
                                                          term, env):
    s = start(cwd=workdir_with_driver, term=term, env={**env, **MULTIPLEXERS[multiplexer]},
              answer_queries=False)
    # The window tells no pixels, so the terminal is asked for them at the start; the reply lists
    # sixel.
    s.wait_until(lambda: b"\x1b[c" in s.raw, "the attributes query")
    assert b"\x1b[?2;1S" not in s.raw, "no sixel question"
    s.send(SIXEL_ATTRIBUTES)
    s.add_product("Nan", "1", "10", "n")
    s.wait_for_frames(1)
    s.wait_for(TITLE)
    assert not RAW_PIXELS.search(bytes(s.raw))
    s.send("x")
    assert s.wait_exit() == 0


# The 8 basic colours as xterm shows them by default, by pyte's names.
XTERM_8 = {"black": (0, 0, 0), "red": (205, 0, 0), "green": (0, 205, 0), "brown": (205, 205, 0),
           "blue": (0, 0, 238), "magenta": (205, 0, 205), "cyan": (0, 205, 205),
           "white": (229, 229, 229)}
BLOCKS = set(" ▀▁▂▃▄▅▆▇█▉▊▋▌▍▎▏▐▔▕▖▗▘▙▚▛▜▝▞▟")


def contrast(a, b):
    """WCAG's contrast of two colours given as (r, g, b)."""
    def luminance(colour):
        linear = [c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
                  for c in (channel / 255 for channel in colour)]
        return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2]
    la, lb = luminance(a), luminance(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)


def test_in_gnu_screens_eight_colours_every_letter_reads_and_no_richer_colour_is_sent(
        start, workdir_with_driver):
    s = start(cwd=workdir_with_driver, term="screen", env=MULTIPLEXERS["screen"])
    s.show_chart(TEN_MEETING_LABELS)
    chart = bytes(s.raw)[bytes(s.raw).rindex(b"\x1b[?1049h"):]
    for sgr in re.findall(rb"\x1b\[([0-9;]*)m", chart):
        assert all(p == b"" or int(p) in {0, 39, 49, *range(30, 38), *range(40, 48)}
                   for p in sgr.split(b";")), sgr
    letters = [cell for row in s.screen.buffer.values() for cell in row.values()
               if cell.data not in BLOCKS]
    assert len(letters) >= len(TITLE) + 40  # the title and the ten names
    for cell in letters:
        assert contrast(XTERM_8[cell.fg], XTERM_8[cell.bg]) >= 2, cell
    for name, _ in TEN_MEETING_LABELS:
        s.wait_for(name)
    s.send("x")
    assert s.wait_exit() == 0


needs_tmux = pytest.mark.skipif(shutil.which("tmux") is None, reason="tmux is not installed")


@needs_tmux
def test_in_real_tmux_with_kittys_term_the_title_is_the_charts_and_the_pane_title_stays(
        workdir_with_driver):
    socket = f"pricechart-multiplexer-{time.monotonic_ns()}"

    def tmux(*arguments):
        return subprocess.run(["tmux", "-u", "-f", "/dev/null", "-L", socket, *arguments],
                              check=True, capture_output=True, timeout=TIMEOUT,
                              cwd=workdir_with_driver,
                              env=environment("tmux-256color", {"LANG": "C.UTF-8"})).stdout

    def wait_until(condition, what):
        # tmux tells no change as it happens: its screen is asked again until the condition holds.
        deadline = time.monotonic() + TIMEOUT
        while not condition(tmux("capture-pane", "-p").decode()):
            assert time.monotonic() < deadline, f"waited for {what}"

    try:
        # TERM=xterm-kitty leaks into the pane, as when a user sets it.
        tmux("new-session", "-d", "-x", "80", "-y", "24", "env", "TERM=xterm-kitty", str(PROGRAM))
        title_before = tmux("display-message", "-p", "#{pane_title}")
        for prompt, answer in ((NAME_PROMPT, "Nan"), (QUANTITY_PROMPT, "1"),
                               (PRICE_PROMPT, "10"), (QUESTION, "n")):
            wait_until(lambda screen, p=prompt: p.rstrip() in screen, repr(prompt))
            tmux("send-keys", "-l", answer)
            tmux("send-keys", "Enter")
        wait_until(lambda screen: TITLE in screen, "the chart's title in cells")
        assert tmux("display-message", "-p", "#{pane_title}") == title_before
    finally:
        subprocess.run(["tmux", "-L", socket, "kill-server"], capture_output=True, timeout=TIMEOUT)
