# SPDX-License-Identifier: MIT
"""The suite's plugin, loaded before its command line is read
(release/pytest.ini): its options, which name the release under test; its
stages' marks; and skips as failures. A test that is skipped proves
nothing: here it fails, whatever skipped it (pytest.skip, a skip or skipif
mark, a skip in a fixture, an empty table of cases, a module's
importorskip, an expected failure). A test that no stage's mark names,
which no run of the suite would run, stops the session.
release/test_skips.py plants skips in sessions of their own with this
plugin."""
import pathlib
import shutil

import pytest

from . import lock, tables
from .plan import Plan

HERE = pathlib.Path(__file__).parent

STAGES = {
    "check": "a check of the release as it stands, run at the release's check stage",
    "prove": "a proof with a client, as users install, run at the prove stage, as root",
    "releases": "makes releases of its own, in a clone of the checkout, as CI runs it",
}


def pytest_addoption(parser):
    group = parser.getgroup("release", "the release under test")
    group.addoption("--release", help="the release's folder")
    group.addoption("--twins", help="each package of the release as it was before it was"
                    " signed")
    group.addoption("--plan", help="the release's plan, as release/pipeline.py wrote it")


# The session's folder: made and held by the session that shows the
# reports, which removes it, with what ran on it stopped, however the
# session ends, Ctrl-C and all; each process that runs tests has a folder
# in it (the work fixture). A release that finds it left behind, its
# holder killed, removes it.
FOLDER = pytest.StashKey[str]()


def pytest_configure(config):
    config.pluginmanager.register(Said(config), "said")
    worker = getattr(config, "workerinput", None)
    config.stash[FOLDER] = worker["folder"] if worker else lock.held_folder(lock.CHECK_FOLDERS)
    for stage, what in STAGES.items():
        config.addinivalue_line("markers", f"{stage}: {what}")
    config.addinivalue_line("markers", "holds(*artifacts): runs where the release's plan holds"
                            " each of the artifacts, and is deselected where it does not")


class Said:
    """Shows what each test said (the say fixture), as its report comes in
    to the session that shows the reports."""

    def __init__(self, config):
        self.config = config

    def pytest_runtest_logreport(self, report):
        reporter = self.config.pluginmanager.getplugin("terminalreporter")
        if report.when == "teardown" and reporter:
            for key, text in report.user_properties:
                if key == "said":
                    reporter.write_line(text)


def pytest_configure_node(node):
    """Each process that xdist starts runs its tests in the session's
    folder."""
    node.workerinput["folder"] = node.config.stash[FOLDER]


def pytest_unconfigure(config):
    if not hasattr(config, "workerinput") and FOLDER in config.stash:
        lock.stop_agents(config.stash[FOLDER])
        shutil.rmtree(config.stash[FOLDER], ignore_errors=True)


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
def pytest_collection_modifyitems(config, items):
    unmarked = [item.nodeid for item in items
                if not any(item.get_closest_marker(stage) for stage in STAGES)]
    if unmarked:
        raise pytest.UsageError(f"marked for no stage ({', '.join(STAGES)}), so that no run of"
                                f" the suite runs them: {', '.join(unmarked)}")
    # The tests of what a release does not hold (a release of some targets
    # alone, or made from an export) are not its tests: a channel's, where
    # it holds none of the channel's files, and those marked holds(...),
    # where it lacks one of theirs.
    if not config.getoption("--plan"):
        return
    plan = Plan.load(config.getoption("--plan"))
    kept, dropped = [], []
    for item in items:
        needed = [artifact for mark in item.iter_markers("holds") for artifact in mark.args]
        channel = item.path.parent.name if item.path.parent.parent == HERE else None
        held = not channel or channel not in tables.CHANNELS or plan.artifacts(channel=channel)
        (kept if held and all(plan.has(artifact) for artifact in needed) else dropped).append(item)
    if dropped:
        config.hook.pytest_deselected(items=dropped)
        items[:] = kept
