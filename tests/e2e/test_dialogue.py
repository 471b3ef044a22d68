"""The product dialogue as a user sees it, run in a folder without the driver file: after the
dialogue the program writes "EGAVGA.BGI file zhok" and ends with exit code 0."""
import os
import signal
import subprocess

import pytest

from harness import (DRIVER_MISSING, NAME_PROMPT, PRICE_PROMPT, QUANTITY_PROMPT, QUESTION,
                     PROGRAM, RUNTIME_ERROR, TABLE_FULL, TIMEOUT, plain_text, run_piped)


def test_a_whole_dialogue_writes_the_prompts_and_the_echo_byte_for_byte(start):
    s = start()
    s.add_product("Nan", "2", "10", "")
    s.wait_for(DRIVER_MISSING)
    assert s.wait_exit() == 0
    # Each clear first scrolls the rows above the cursor into the history: 23 line feeds take the
    # cursor from the top row of 24 to the bottom one (nothing is above it there).
    assert plain_text(s.written) == (
        "\n" * 23 + f"{NAME_PROMPT}\r\nNan\r\n{QUANTITY_PROMPT}\r\n2\r\n{PRICE_PROMPT}\r\n10\r\n"
        f"{QUESTION}\r\n\r\n" + "\n" * 23 + f"{DRIVER_MISSING}\r\n").encode()
    # The second clear leaves the message alone at the top.
    assert s.lines[0] == DRIVER_MISSING and s.text.strip() == DRIVER_MISSING


def test_each_answer_is_typed_below_its_prompt_in_the_terminals_own_colours(start):
    s = start()
    s.answer(NAME_PROMPT, "Nan").answer(QUANTITY_PROMPT, "2").answer(PRICE_PROMPT, "10")
    s.wait_for(QUESTION)
    assert s.lines[:7] == [NAME_PROMPT.rstrip(), "Nan", QUANTITY_PROMPT.rstrip(), "2",
                           PRICE_PROMPT.rstrip(), "10", QUESTION]
    # Light grey on black, the console's normal text, is the terminal's default foreground and
    # background, so that it reads on light themes too.
    assert {s.screen.buffer[row][0].fg for row in range(7)} == {"default"}
    assert {s.screen.buffer[row][0].bg for row in range(7)} == {"default"}
    assert b"\x1b[0;37m" not in bytes(s.raw)


@pytest.mark.parametrize("reply, another", [
    ("y", True), ("Y", True), ("yes", True), ("Yes", True),
    ("", False), (" y", False), ("n", False), ("N", False), ("x", False),
])
def test_the_reply_decides_by_its_first_character(start, reply, another):
    s = start()
    s.add_product("Nan", "2", "10", reply)
    if another:
        s.add_product("Sut", "1", "5", "n")
    s.wait_for(DRIVER_MISSING)
    assert s.wait_exit() == 0
    assert s.written.count(NAME_PROMPT.encode()) == (2 if another else 1)


@pytest.mark.parametrize("quantity, price, place", [
    ("12.5", None, "0002:0006"), ("7x", None, "0002:0006"), ("3000000000", None, "0002:0006"),
    ("2", "12,5", "0002:0008"), ("2", "2E38", "0002:0008"),
])
def test_a_malformed_number_stops_with_runtime_error_106(start, quantity, price, place):
    s = start()
    s.answer(NAME_PROMPT, "Nan").answer(QUANTITY_PROMPT, quantity)
    if price is not None:
        s.answer(PRICE_PROMPT, price)
    assert s.wait_exit() == 106
    match = RUNTIME_ERROR.search(s.text)
    assert match and match.group(1) == "106" and f"{match.group(2)}:{match.group(3)}" == place
    assert QUESTION not in s.text and DRIVER_MISSING not in s.text


def test_the_break_key_at_a_prompt_writes_caret_c_and_ends_with_255(start):
    s = start()
    s.type_at_prompt("Na").press("ctrl-c")
    assert s.wait_exit() == 255
    assert s.lines[:2] == [NAME_PROMPT.rstrip(), "Na^C"]
    assert b"^C\r\n" in plain_text(s.written)
    assert "Runtime error" not in s.text and QUANTITY_PROMPT not in s.text


def test_the_break_key_at_the_reply(start):
    s = start()
    s.answer(NAME_PROMPT, "Nan").answer(QUANTITY_PROMPT, "2").answer(PRICE_PROMPT, "10")
    s.wait_for(QUESTION)
    s.press("ctrl-c")
    assert s.wait_exit() == 255
    assert s.lines[6:8] == [QUESTION, "^C"]
    assert "Runtime error" not in s.text and DRIVER_MISSING not in s.text


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGHUP], ids=["SIGTERM", "SIGHUP"])
def test_sigterm_and_sighup_end_with_255_and_no_text(start, sig):
    s = start()
    s.type_at_prompt("Na")
    shown = len(s.raw)
    s.kill(sig)
    assert s.wait_exit() == 255
    assert plain_text(s.raw[shown:]) == b""  # only the attribute reset and the cursor shown


def test_after_ten_products_the_table_is_full_and_the_reply_is_read_as_usual(start):
    s = start()
    for i in range(1, 11):
        s.add_product(f"Tauar {i}", "1", str(i), "y")
    s.wait_for(TABLE_FULL)
    assert plain_text(s.written).endswith(f"{QUESTION}\r\ny\r\n{TABLE_FULL}\r\n".encode())
    s.type_line("y")  # still full: the same line again, and still no product asked for
    s.wait_until(lambda: s.written.count(TABLE_FULL.encode()) == 2, "the second full message")
    s.type_line("")
    s.wait_for(DRIVER_MISSING)
    assert s.wait_exit() == 0
    assert s.written.count(NAME_PROMPT.encode()) == 10


def test_a_line_holds_126_characters_and_the_127th_is_ignored(start):
    s = start()
    s.wait_for(NAME_PROMPT)
    s.send("a" * 125 + "bcd").wait_for("a" * 45 + "b")
    s.settle()
    assert s.lines[1:4] == ["a" * 80, "a" * 45 + "b", ""]
    s.press("enter").wait_for(QUANTITY_PROMPT)
    assert s.lines[3] == QUANTITY_PROMPT.rstrip()


def test_backspace_and_esc_edit_what_the_screen_shows(start):
    s = start()
    s.wait_for(NAME_PROMPT)
    s.send("Tauar").press("backspace", "backspace").wait_until(lambda: s.lines[1] == "Tau", "Tau")
    s.press("ctrl-s").send("x").wait_until(lambda: s.lines[1] == "Tax", "Tax")
    s.press("esc").wait_until(lambda: s.lines[1] == "", "the line cleared by a lone Esc")
    s.send("Nan").press("ctrl-a").send("Sut").wait_until(lambda: s.lines[1] == "Sut", "Sut")
    s.press("up", "left", "f1", "f5", "ctrl-right", "delete", "ctrl-z", "tab")
    s.press("enter").wait_for(QUANTITY_PROMPT)
    assert s.lines[1] == "Sut"  # the extended and control keys left nothing


def test_erasing_works_across_the_wrap(start):
    s = start()
    s.wait_for(NAME_PROMPT)
    s.send("x" * 79 + "y" + "z" * 40).wait_for("z" * 40)
    s.press(*["backspace"] * 41)
    s.wait_until(lambda: s.lines[1:3] == ["x" * 79, ""], "the second row erased and 'y' gone")
    s.send("Q").wait_until(lambda: s.lines[1] == "x" * 79 + "Q", "Q in the last column")
    s.send("R").wait_until(lambda: s.lines[2] == "R", "R wrapped to the next row")
    s.press("esc").wait_until(lambda: s.lines[1:3] == ["", ""], "both rows cleared")
    s.send("ok").wait_until(lambda: s.lines[1] == "ok", "typing starts at the line's start")


def test_erasing_on_a_narrow_terminal_across_several_rows(start):
    s = start(columns=20)
    s.wait_for("Tauardin atyn")
    s.send("".join(chr(ord("a") + i % 26) for i in range(50))).wait_for("opqrstuvwx")
    s.press(*["backspace"] * 45)
    s.wait_until(lambda: s.lines[2:6] == ["abcde", "", "", ""], "five characters left")


def test_utf8_is_echoed_and_deleted_whole_and_stray_bytes_show_as_replacement(start):
    s = start()
    s.wait_for(NAME_PROMPT)
    s.send("Sút ").send(b"\x9b\xc3(").wait_until(lambda: s.lines[1] == "Sút \ufffd\ufffd(", "echo")
    s.press("backspace", "backspace", "backspace", "backspace", "backspace")
    s.wait_until(lambda: s.lines[1] == "Sú", "the t deleted, then the ú whole")
    s.press("backspace").wait_until(lambda: s.lines[1] == "S", "ú deleted whole")
    assert b"\x9b" not in s.raw


# Piped input: the same rules on the bytes read, no echo, no escape sequences, never a hang.

@pytest.mark.parametrize("stdin, code, name_prompts, ending", [
    (b"Nan\n2\n10\nn\n", 0, 1, DRIVER_MISSING),
    (b"Nan\r\n2\r\n10\r\ny\r\nSut\r\n1\r\n5\r\nn\r\n", 0, 2, DRIVER_MISSING),
    (b"Nan\r2\r10\ry\rSut\r1\r5\r", 0, 2, DRIVER_MISSING),
    (b"N\x03a\x1b[An\n\n\n 2\n10 x\nyes\nSut\n1\n5\n", 0, 2, DRIVER_MISSING),
    (b"Nan\n2\n10", 0, 1, DRIVER_MISSING),
    (b"Nan\n2\n", 106, 1, "Runtime error 106 at 0002:0008."),
    (b"Nan\n", 106, 1, "Runtime error 106 at 0002:0006."),
    (b"", 106, 1, "Runtime error 106 at 0002:0006."),
    (b"Nan\n1" + b"1" * 200 + b"\n", 106, 1, "Runtime error 106 at 0002:0006."),
])
def test_piped_input(workdir, stdin, code, name_prompts, ending):
    result = run_piped(workdir, stdin)
    assert result.returncode == code
    assert result.stdout.count(NAME_PROMPT.encode() + b"\n") == name_prompts
    assert result.stdout.endswith(ending.encode() + b"\n")
    assert b"\x1b" not in result.stdout and b"\r" not in result.stdout


def test_a_failed_write_stops_with_runtime_error_101(workdir):
    # Standard output is a pipe that nobody reads any more: the first prompt cannot be written.
    read_end, write_end = os.pipe()
    os.close(read_end)
    try:
        result = subprocess.run([str(PROGRAM)], input=b"Nan\n2\n10\nn\n", stdout=write_end,
                                stderr=subprocess.PIPE, cwd=workdir, timeout=TIMEOUT)
    finally:
        os.close(write_end)
    assert result.returncode == 101


@pytest.mark.parametrize("closed, code, ending", [
    ("0", 106, b"Runtime error 106 at 0002:0006.\n"),  # like an input that has ended
    ("1", 101, b""),  # like a failed write
], ids=["stdin", "stdout"])
def test_a_closed_standard_stream_never_hangs(workdir, closed, code, ending):
    # The closed stream's number must not be taken by a file or pipe that the program opens.
    result = subprocess.run(["/bin/sh", "-c", f'exec "$0" {closed}>&-', str(PROGRAM)],
                            input=b"Nan\n2\n10\nn\n", capture_output=True, cwd=workdir,
                            timeout=TIMEOUT)
    assert result.returncode == code
    assert result.stdout.endswith(ending)
