"""Shared fixtures of the Python module's tests."""

import faulthandler

import pytest


@pytest.fixture
def deadline():
    """Ends the run with the threads' tracebacks if the test hangs (a call that
    kept the GIL while it waits would), rather than leaving it to ctest's limit."""
    faulthandler.dump_traceback_later(60, exit=True)
    yield
    faulthandler.cancel_dump_traceback_later()
