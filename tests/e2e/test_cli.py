"""Exit statuses and streams of the command line, through the built program."""

import pytest

from conftest import run_orvanta


@pytest.mark.parametrize("args, status, out, err", [
    ([], 2, "", "Deploy applications quickly to your server"),
    (["--version"], 0, "orvanta 0.6.3\n", ""),
    (["-V"], 0, "orvanta 0.6.3\n", ""),
    (["--help"], 0, "Usage: orvanta", ""),
    (["help", "rm"], 0, "Project name to remove", ""),
    (["push", "-h"], 0, "Domain for web access (optional for non-web containers)", ""),
    (["push", "--port", "65536"], 2, "", " is not in "),
    (["push", "--domain", "a", "--domain", "b"], 2, "", "cannot be used multiple times"),
    (["push", "./app"], 2, "", "Usage: orvanta push"),
    (["push", "--version"], 2, "", "--help"),
    (["update", "--force"], 2, "", "--force"),
    (["deploy"], 2, "", "deploy"),
])
def test_statuses_and_streams(env, args, status, out, err):
    # No release service is running: none of these may reach the update check.
    result = run_orvanta(args, env)
    assert result.returncode == status
    if status == 0:
        assert out in result.stdout and result.stderr == ""
    else:
        assert result.stdout == "" and err in result.stderr


def test_invalid_utf8_argument_is_a_usage_error(env):
    import subprocess
    from conftest import ORVANTA_BIN
    result = subprocess.run([str(ORVANTA_BIN), "rm", "--project", b"\xff"],
                            env=env, capture_output=True)
    assert result.returncode == 2
    assert b"UTF-8" in result.stderr


def test_a_failed_command_ends_with_one_error_line(env, release_service):
    result = run_orvanta(["push"], env)
    assert result.returncode == 1
    assert result.stdout == ""
    assert result.stderr == (
        'Error: "No configuration found or missing environment variables '
        "(ORVANTA_IP, ORVANTA_USER). Run 'orvanta configure' first or set "
        'environment variables."\n')
    assert release_service.requests == ["/api/latest"]
