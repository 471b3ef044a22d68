"""Fixtures for the end-to-end tests: the built program in a pseudo-terminal, in a folder of its
own."""
import pytest

import harness


@pytest.fixture(scope="session", autouse=True)
def built_program():
    assert harness.PROGRAM.exists(), (
        f"{harness.PROGRAM} is missing: build it, or point PRICECHART_BUILD at the build folder")


@pytest.fixture
def workdir(tmp_path):
    """An empty folder to run in: no driver file, so graphics cannot start."""
    return tmp_path


@pytest.fixture
def workdir_with_driver(tmp_path):
    """A folder holding the built EGAVGA.BGI."""
    harness.copy_driver(tmp_path)
    return tmp_path


@pytest.fixture
def start(workdir):
    """start(**options) runs the program in a pseudo-terminal (in `workdir` unless cwd= says
    otherwise); every session is ended when the test ends."""
    sessions = []

    def start_session(cwd=None, **options):
        session = harness.Session(cwd or workdir, **options)
        sessions.append(session)
        return session

    yield start_session
    for session in sessions:
        session.close()
