# SPDX-License-Identifier: MIT
"""A skip fails the suite, whatever skips it: each way is planted in a
session of its own, with the suite's plugin, which must fail it; and a
test that no stage names stops the session. The real suite is not failed
by them."""
import pytest

pytest_plugins = ["pytester"]

# Each way a test can be skipped or not run, as a test file that does it.
PLANTED = {
    "pytest.skip": """
        import pytest
        @pytest.mark.check
        def test_planted():
            pytest.skip("planted")
    """,
    "a skip mark": """
        import pytest
        @pytest.mark.check
        @pytest.mark.skip(reason="planted")
        def test_planted():
            pass
    """,
    "skipif": """
        import pytest
        @pytest.mark.check
        @pytest.mark.skipif(True, reason="planted")
        def test_planted():
            pass
    """,
    "a skip in a fixture": """
        import pytest
        @pytest.fixture
        def needed():
            pytest.skip("planted")
        @pytest.mark.check
        def test_planted(needed):
            pass
    """,
    "an empty table of cases": """
        import pytest
        @pytest.mark.check
        @pytest.mark.parametrize("case", [])
        def test_planted(case):
            pass
    """,
    "a module's importorskip": """
        import pytest
        pytest.importorskip("no_such_module_here")
        @pytest.mark.check
        def test_planted():
            pass
    """,
    "a skip of the whole module": """
        import pytest
        pytest.skip("planted", allow_module_level=True)
        @pytest.mark.check
        def test_planted():
            pass
    """,
    "an expected failure": """
        import pytest
        @pytest.mark.check
        @pytest.mark.xfail(reason="planted")
        def test_planted():
            assert False
    """,
}


@pytest.mark.check
@pytest.mark.parametrize("way", PLANTED)
def test_a_skip_fails(pytester, way):
    pytester.makepyfile(test_planted=PLANTED[way])
    # The file alone, named by its path, in a session of its own.
    result = pytester.runpytest_subprocess("-p", "release.suite", "test_planted.py")
    outcomes = result.parseoutcomes()
    assert result.ret != 0 and (outcomes.get("failed", 0) or outcomes.get("errors", 0)) \
        and not outcomes.get("skipped") and not outcomes.get("xfailed"), result.stdout.str()


@pytest.mark.check
def test_a_test_that_runs_passes(pytester):
    """The plugin fails no test that runs and passes."""
    pytester.makepyfile(test_planted="""
        import pytest
        @pytest.mark.check
        def test_planted():
            pass
    """)
    result = pytester.runpytest_subprocess("-p", "release.suite", "test_planted.py")
    assert result.ret == 0 and result.parseoutcomes() == {"passed": 1}, result.stdout.str()


@pytest.mark.check
def test_a_test_of_no_stage_stops_the_session(pytester):
    pytester.makepyfile(test_planted="""
        def test_planted():
            pass
    """)
    result = pytester.runpytest_subprocess("-p", "release.suite", "test_planted.py")
    assert result.ret != 0 and "marked for no stage" in result.stderr.str(), \
        result.stdout.str() + result.stderr.str()


@pytest.mark.check
def test_a_test_of_what_the_release_does_not_hold_is_deselected(pytester):
    """Deselected, not skipped: the release holds no such artifact, and so
    the test is not one of its tests; one of what it holds runs."""
    pytester.makefile(".json", plan='{"version": "1.0.0", "epoch": 0, "targets": ["windows"]}')
    pytester.makepyfile(test_planted="""
        import pytest
        @pytest.mark.check
        @pytest.mark.holds("deb")
        def test_of_a_package_not_held():
            assert False
        @pytest.mark.check
        @pytest.mark.holds("windows-archive")
        def test_of_a_package_held():
            pass
    """)
    result = pytester.runpytest_subprocess("-p", "release.suite", "--plan", "plan.json",
                                           "test_planted.py")
    assert result.ret == 0 and result.parseoutcomes() == {"passed": 1, "deselected": 1}, \
        result.stdout.str()
