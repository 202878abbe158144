# SPDX-License-Identifier: MIT
"""A test that is skipped proves nothing: here it fails, whatever skipped
it (pytest.skip, a skip or skipif mark, a skip in a fixture, an empty
table of cases, a module's importorskip, an expected failure). A test
that no stage's mark names, which no run of the suite would run, stops the
session. Loaded by the suite (release/pytest.ini) as a plugin, and so by
any session that names it: release/test_skips.py plants skips in one."""
import pytest

STAGES = {
    "check": "a check of the release as it stands, run at the release's check stage",
    "prove": "a proof with a client, as users install, run at the prove stage, as root",
    "releases": "makes releases of its own, in a clone of the checkout, as CI runs it",
}


def pytest_configure(config):
    for stage, what in STAGES.items():
        config.addinivalue_line("markers", f"{stage}: {what}")


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    made = yield
    report = made.get_result()
    if report.skipped:
        reason = report.longrepr[2] if isinstance(report.longrepr, tuple) else report.longrepr
        report.outcome = "failed"
        report.longrepr = f"skipped, which proves nothing: {reason}"
        # Else the session counts it as an expected failure, not as one.
        if hasattr(report, "wasxfail"):
            del report.wasxfail


@pytest.hookimpl(hookwrapper=True)
def pytest_make_collect_report(collector):
    made = yield
    report = made.get_result()
    if report.skipped:
        report.outcome = "failed"
        report.longrepr = f"skipped as it was collected, which proves nothing: {report.longrepr}"


@pytest.hookimpl(tryfirst=True)
def pytest_collection_modifyitems(items):
    unmarked = [item.nodeid for item in items
                if not any(item.get_closest_marker(stage) for stage in STAGES)]
    if unmarked:
        raise pytest.UsageError(f"marked for no stage ({', '.join(STAGES)}), so that no run of"
                                f" the suite runs them: {', '.join(unmarked)}")
