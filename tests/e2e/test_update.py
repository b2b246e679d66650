"""The update check that runs before push, rm and configure, and the command
`orvanta update`, against a release-service stand-in on localhost:3000
(ORVANTA_DEV=1). Every test that replaces the executable works on its own
copy of it."""

import os
import re
import stat
import subprocess

import pytest

from conftest import HTTP_STALL_TIMEOUT, RECORDER_BIN, run_orvanta
from sandbox import ReleaseService, free_port

DOWNLOAD = "/api/download/darwin-amd64"
DOWNLOAD_URL = "http://localhost:3000" + DOWNLOAD

OFFER_QUESTION = "Do you want to update? (y/n)\n"
HOMEBREW = (
    "It is recommended to use homebrew to install and update the binary.\n"
    "Do you want to continue with the binary replacement anyway? (y/n/q)\n")
CANCELLED = "Update cancelled!\n"
DOWNLOADED = f"Starting update...\nDownloading binary from: {DOWNLOAD_URL}\n"

# A transport error as the entry prints it: the HTTP client's own text.
UNREACHABLE = re.compile(
    r'Error: Http\("Failed to connect to localhost port 3000 after \d+ ms: '
    r'[^"]+"\)\n')
# The HTTP client's text when a request has stalled for the build's time-out.
TOO_SLOW = ("Operation too slow. Less than 1 bytes/sec transferred the last "
            f"{HTTP_STALL_TIMEOUT} seconds")
# The first bytes of an ELF executable (its header's start), all the header
# check looks at.
ELF_START = b"\x7fELF\x02\x01\x01" + bytes(57)


@pytest.fixture
def dev_env(env):
    env["ORVANTA_DEV"] = "1"
    return env


def offer(latest):
    return f"Update available 0.6.3 -> {latest}!\n" + OFFER_QUESTION


def replaced(executable):
    return (f"Updating binary...\nCreated backup at: {executable}.backup\n"
            "Updated successfully.\n")


def assert_went_on(result):
    """`rm` without any configuration got past the check: it fails with an
    error of its own."""
    assert result.returncode == 1
    last = result.stderr.splitlines()[-1]
    assert last.startswith("Error: ")
    assert "version format" not in last
    assert not last.startswith("Error: Http(")


def recording_executable(env, record):
    """A stand-in for the new executable, a real one: run with `env`, it
    records its pid, arguments and ORVANTA_DEV in `record`, answers one line
    of standard input, then exits with status 7."""
    env["RECORD_DIR"] = str(record)
    return RECORDER_BIN.read_bytes()


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


@pytest.mark.parametrize("body, status, offered", [
    ("0.6.4", 200, True),
    ("v0.6.4", 200, True),
    ("vv0.6.4", 200, True),
    ("v 0.6.4 ", 200, True),
    ("0.7.0", 200, True),
    ("0.7", 200, True),
    ("1", 200, True),
    ("0.6.4294967295", 200, True),
    # The status of the answer is not looked at.
    ("0.6.4", 404, True),
    ("0.6.3", 200, False),
    ("0.6.3.9", 200, False),
    ("+0.06.3", 200, False),
    ("0.6", 200, False),
    ("0.6.2", 200, False),
    # Not downgrades presented as updates.
    ("0.5.9", 200, False),
    ("0.0.99", 200, False),
])
def test_latest_version_is_offered_only_when_later(
        dev_release_service, dev_env, orvanta_copy, body, status, offered):
    dev_release_service.answer("/api/latest", body, status)

    result = run_orvanta(["rm"], dev_env, input="n\n", binary=orvanta_copy)

    assert result.stdout == (offer(body) + CANCELLED if offered else "")
    assert_went_on(result)
    assert dev_release_service.requests == ["/api/latest"]


def test_announcement_shows_the_body_verbatim(
        dev_release_service, dev_env, orvanta_copy):
    dev_release_service.answer("/api/latest", "0.6.4\n")

    result = run_orvanta(["rm"], dev_env, input="n\n", binary=orvanta_copy)

    assert result.stdout.startswith(
        "Update available 0.6.3 -> 0.6.4\n!\nDo you want to update? (y/n)\n")
    assert_went_on(result)


@pytest.mark.parametrize("body", [
    "latest",
    "",
    "<html><body><h1>502 Bad Gateway</h1></body></html>",
    " v0.6.4",
    "0..6",
    "0.6.",
    "-1.0.0",
    "0.6.4-beta",
    "0.6.4294967296",
])
def test_unreadable_latest_version_is_reported_and_the_command_goes_on(
        dev_release_service, dev_env, orvanta_copy, body):
    dev_release_service.answer("/api/latest", body)

    result = run_orvanta(["rm"], dev_env, binary=orvanta_copy)

    assert result.stdout == ""
    assert result.stderr.startswith("Error: Invalid latest version format\n")
    assert_went_on(result)


@pytest.mark.parametrize("answers, shown", [
    ("n\n", CANCELLED),
    ("Y\n", CANCELLED),
    ("yes\n", CANCELLED),
    ("\n", CANCELLED),
    ("", CANCELLED),
    ("y\nn\n", HOMEBREW + CANCELLED),
    ("y\nq\n", HOMEBREW + CANCELLED),
    ("y\nY\n", HOMEBREW + CANCELLED),
    ("y\n", HOMEBREW + CANCELLED),
])
def test_anything_but_y_cancels(
        dev_release_service, dev_env, orvanta_copy, answers, shown):
    dev_release_service.answer("/api/latest", "0.6.4")

    result = run_orvanta(["rm"], dev_env, input=answers, binary=orvanta_copy)

    assert result.stdout == offer("0.6.4") + shown
    assert_went_on(result)
    assert dev_release_service.requests == ["/api/latest"]


def test_y_with_blanks_around_it_goes_on_to_the_download(
        dev_release_service, dev_env, orvanta_copy):
    dev_release_service.answer("/api/latest", "0.6.4")
    original = orvanta_copy.read_bytes()

    result = run_orvanta(["rm"], dev_env, input="  y \n\ty\n",
                         binary=orvanta_copy)

    assert result.stdout == offer("0.6.4") + HOMEBREW + DOWNLOADED
    # Nothing was backed up in this run, so nothing is restored.
    assert result.stderr == (
        "Update failed: Failed to download update: 404 Not Found\n"
        'Error: "Failed to download update: 404 Not Found"\n')
    assert result.returncode == 1
    assert dev_release_service.requests == ["/api/latest", DOWNLOAD]
    assert orvanta_copy.read_bytes() == original


def test_accepted_update_runs_the_command_again_in_the_same_process(
        dev_release_service, dev_env, orvanta_copy, tmp_path):
    record = tmp_path / "record"
    record.mkdir()
    recorder = recording_executable(dev_env, record)
    dev_release_service.answer("/api/latest", "0.6.4")
    dev_release_service.answer(DOWNLOAD, recorder)
    original = orvanta_copy.read_bytes()
    arguments = ["rm", "--project", "", "--domain", "a b"]

    process = subprocess.Popen(
        [str(orvanta_copy), *arguments], env=dev_env, stdin=subprocess.PIPE,
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    out, err = process.communicate("y\ny\nthe line after the answers\n",
                                   timeout=120)

    assert out == (offer("0.6.4") + HOMEBREW + DOWNLOADED +
                   replaced(orvanta_copy) +
                   "new executable read: the line after the answers\n")
    assert err == "new executable error line\n"
    assert process.returncode == 7
    assert (record / "pid").read_text() == f"{process.pid}\n"
    assert (record / "args").read_text() == (
        "[rm]\n[--project]\n[]\n[--domain]\n[a b]\n")
    assert (record / "dev").read_text() == "1"
    assert orvanta_copy.read_bytes() == recorder
    assert mode(orvanta_copy) == 0o755
    assert (tmp_path / "bin" / "orvanta.backup").read_bytes() == original
    assert not (tmp_path / "bin" / "orvanta.new").exists()


def test_update_command_replaces_once_and_a_second_update_overwrites_the_backup(
        dev_release_service, dev_env, orvanta_copy, tmp_path):
    record = tmp_path / "record"
    record.mkdir()
    backup = tmp_path / "bin" / "orvanta.backup"
    original = orvanta_copy.read_bytes()
    # Still a working executable, told apart by its last bytes.
    first = original + b"first update"
    dev_release_service.answer(DOWNLOAD, first)

    result = run_orvanta(["update"], dev_env, binary=orvanta_copy)

    assert (result.returncode, result.stderr) == (0, "")
    assert result.stdout == DOWNLOADED + replaced(orvanta_copy)
    assert orvanta_copy.read_bytes() == first
    assert backup.read_bytes() == original
    assert mode(orvanta_copy) == 0o755

    second = recording_executable(dev_env, record)
    dev_release_service.answer(DOWNLOAD, second)

    result = run_orvanta(["update"], dev_env, binary=orvanta_copy)

    assert (result.returncode, result.stderr) == (0, "")
    assert result.stdout == DOWNLOADED + replaced(orvanta_copy)
    assert orvanta_copy.read_bytes() == second
    assert backup.read_bytes() == first
    # `update` never runs the check, nor the new executable.
    assert dev_release_service.requests == [DOWNLOAD, DOWNLOAD]
    assert not (record / "pid").exists()
    assert not (tmp_path / "bin" / "orvanta.new").exists()


def test_update_command_against_a_404_touches_nothing(
        dev_release_service, dev_env, orvanta_copy, tmp_path):
    backup = tmp_path / "bin" / "orvanta.backup"
    backup.write_bytes(b"an earlier backup")
    original = orvanta_copy.read_bytes()

    result = run_orvanta(["update"], dev_env, binary=orvanta_copy)

    assert result.stdout == DOWNLOADED
    assert result.stderr == 'Error: "Failed to download update: 404 Not Found"\n'
    assert result.returncode == 1
    assert orvanta_copy.read_bytes() == original
    assert backup.read_bytes() == b"an earlier backup"
    assert not (tmp_path / "bin" / "orvanta.new").exists()


def test_update_command_without_a_release_service(dev_env, orvanta_copy):
    original = orvanta_copy.read_bytes()

    result = run_orvanta(["update"], dev_env, binary=orvanta_copy)

    assert result.stdout == "Starting update...\n"
    assert UNREACHABLE.fullmatch(result.stderr), result.stderr
    assert result.returncode == 1
    assert orvanta_copy.read_bytes() == original


@pytest.mark.parametrize("command", [["push"], ["rm"], ["configure"]])
def test_unreachable_release_service_stops_the_command(
        dev_env, orvanta_copy, command):
    result = run_orvanta(command, dev_env, input="y\n", binary=orvanta_copy)

    assert result.stdout == ""
    assert UNREACHABLE.fullmatch(result.stderr), result.stderr
    assert result.returncode == 1


def test_failure_after_the_backup_restores_it(
        dev_release_service, dev_env, orvanta_copy, tmp_path):
    # Renamed into place, but for all its first bytes not something this
    # machine can run.
    dev_release_service.answer("/api/latest", "0.6.4")
    dev_release_service.answer(DOWNLOAD, b"\x7fELF, but not an executable\n")
    orvanta_copy.chmod(0o700)
    original = orvanta_copy.read_bytes()

    result = run_orvanta(["rm"], dev_env, input="y\ny\n", binary=orvanta_copy)

    assert result.stdout == (
        offer("0.6.4") + HOMEBREW + DOWNLOADED + replaced(orvanta_copy) +
        "Attempting to restore from backup...\n"
        "Restored from backup successfully.\n")
    assert result.stderr == (
        "Update failed: Exec format error (os error 8)\n"
        'Error: Os { code: 8, kind: Uncategorized, message: "Exec format '
        'error" }\n')
    assert result.returncode == 1
    assert orvanta_copy.read_bytes() == original
    assert mode(orvanta_copy) == 0o700
    assert (tmp_path / "bin" / "orvanta.backup").read_bytes() == original
    assert sorted(p.name for p in (tmp_path / "bin").iterdir()) == [
        "orvanta", "orvanta.backup"]
    restored = run_orvanta(["--version"], dev_env, binary=orvanta_copy)
    assert restored.stdout == "orvanta 0.6.3\n"


def test_failure_before_this_runs_backup_restores_nothing(
        dev_release_service, dev_env, orvanta_copy, tmp_path):
    dev_release_service.answer("/api/latest", "0.6.4")
    dev_release_service.answer(DOWNLOAD, ELF_START)
    # Something that is not this run's backup is in the backup's place.
    (tmp_path / "bin" / "orvanta.backup").mkdir()
    original = orvanta_copy.read_bytes()

    result = run_orvanta(["rm"], dev_env, input="y\ny\n", binary=orvanta_copy)

    assert result.stdout == (offer("0.6.4") + HOMEBREW + DOWNLOADED +
                             "Updating binary...\n")
    assert result.stderr == (
        "Update failed: Is a directory (os error 21)\n"
        'Error: Os { code: 21, kind: IsADirectory, message: "Is a directory" '
        "}\n")
    assert result.returncode == 1
    assert orvanta_copy.read_bytes() == original
    # The download stays for the next update to overwrite.
    assert (tmp_path / "bin" / "orvanta.new").read_bytes() == ELF_START


@pytest.fixture
def custom_service(request):
    """The development release service answering with status lines and
    headers of the test's choosing."""
    service = ReleaseService("127.0.0.1", 3000)
    for path, (status, reason, headers, body) in request.param.items():
        service.answer(path, body, status, reason, headers)
    yield service
    service.close()


@pytest.mark.parametrize("custom_service, shown", [
    # the code's own phrase, whatever the server sends
    ({"/api/latest": (302, "Found", {"Location": "/api/moved"}, b""),
      "/api/moved": (200, "OK", {}, b"0.6.4"),
      DOWNLOAD: (503, "Back Soon", {}, b"maintenance")},
     "503 Service Unavailable"),
    # the server's phrase for a code without a standard one
    ({"/api/latest": (200, "OK", {}, b"0.6.4"),
      DOWNLOAD: (499, "Client Went Away", {}, b"")},
     "499 Client Went Away"),
], indirect=["custom_service"])
def test_redirects_are_followed_and_the_status_is_named(
        custom_service, shown, dev_env, orvanta_copy):
    result = run_orvanta(["rm"], dev_env, input="y\ny\n", binary=orvanta_copy)

    assert result.stdout == offer("0.6.4") + HOMEBREW + DOWNLOADED
    assert result.stderr.endswith(
        f'Error: "Failed to download update: {shown}"\n')


@pytest.mark.parametrize("answer, wrong", [
    ({"body": b""}, "the download is empty"),
    ({"body": b"<!DOCTYPE html><html><body><h1>Back soon</h1></body></html>"},
     "the download is not an ELF executable"),
    ({"body": b"\x7fEL"}, "the download is not an ELF executable"),
    # Cut where the header check alone would let it through.
    ({"body": ELF_START, "sent": 4},
     "transfer closed with 60 bytes remaining to read"),
    ({"body": ELF_START, "sent": 4, "chunked": True},
     "transfer closed with outstanding read data remaining"),
    ({"body": ELF_START, "sent": 4, "stall": True}, TOO_SLOW),
], ids=["empty", "html page", "cut in the header", "short of its length",
        "short of its last chunk", "stalled"])
def test_update_installs_only_a_whole_executable(
        dev_release_service, dev_env, orvanta_copy, tmp_path, answer, wrong):
    dev_release_service.answer(DOWNLOAD, **answer)
    backup = tmp_path / "bin" / "orvanta.backup"
    backup.write_bytes(b"an earlier backup")
    original = orvanta_copy.read_bytes()

    result = run_orvanta(["update"], dev_env, binary=orvanta_copy)

    assert result.stdout == DOWNLOADED
    assert result.stderr == f'Error: "Failed to download update: {wrong}"\n'
    assert result.returncode == 1
    assert orvanta_copy.read_bytes() == original
    assert backup.read_bytes() == b"an earlier backup"
    assert sorted(p.name for p in (tmp_path / "bin").iterdir()) == [
        "orvanta", "orvanta.backup"]


def test_an_empty_download_before_a_command_changes_nothing(
        dev_release_service, dev_env, orvanta_copy, tmp_path):
    dev_release_service.answer("/api/latest", "0.6.4")
    dev_release_service.answer(DOWNLOAD, b"")
    original = orvanta_copy.read_bytes()

    result = run_orvanta(["rm"], dev_env, input="y\ny\n", binary=orvanta_copy)

    assert result.stdout == offer("0.6.4") + HOMEBREW + DOWNLOADED
    assert result.stderr == (
        "Update failed: Failed to download update: the download is empty\n"
        'Error: "Failed to download update: the download is empty"\n')
    assert result.returncode == 1
    assert orvanta_copy.read_bytes() == original
    assert [p.name for p in (tmp_path / "bin").iterdir()] == ["orvanta"]


@pytest.mark.parametrize("command, shown", [
    (["rm"], ""),
    (["update"], "Starting update...\n"),
], ids=["before a command", "update"])
def test_a_silent_release_service_is_given_up(
        dev_release_service, dev_env, orvanta_copy, command, shown):
    dev_release_service.stall("/api/latest")
    dev_release_service.stall(DOWNLOAD)

    result = run_orvanta(command, dev_env, input="y\ny\n", binary=orvanta_copy)

    assert result.stdout == shown
    assert result.stderr == f'Error: Http("{TOO_SLOW}")\n'
    assert result.returncode == 1


def test_a_latest_version_cut_short_stops_the_command(
        dev_release_service, dev_env, orvanta_copy):
    dev_release_service.answer("/api/latest", "0.6.4", sent=4)

    result = run_orvanta(["rm"], dev_env, binary=orvanta_copy)

    assert result.stdout == ""
    assert result.stderr == (
        'Error: Http("transfer closed with 1 bytes remaining to read")\n')
    assert result.returncode == 1


def test_a_redirect_that_leads_nowhere_is_no_response(
        dev_release_service, dev_env, orvanta_copy):
    nowhere = f"http://127.0.0.1:{free_port()}/"
    dev_release_service.answer(DOWNLOAD, b"", 302, headers={"Location": nowhere})

    result = run_orvanta(["update"], dev_env, binary=orvanta_copy)

    assert result.stdout == "Starting update...\n"
    assert re.fullmatch(
        r'Error: Http\("Failed to connect to 127\.0\.0\.1 port \d+ after \d+ '
        r'ms: [^"]+"\)\n', result.stderr), result.stderr
    assert result.returncode == 1


def test_update_through_a_link_replaces_the_file_it_points_at(
        dev_release_service, dev_env, orvanta_copy, tmp_path):
    links = tmp_path / "links"
    links.mkdir()
    link = links / "orvanta"
    link.symlink_to("../bin/orvanta")
    original = orvanta_copy.read_bytes()
    new = original + b"after the update"
    dev_release_service.answer(DOWNLOAD, new)

    result = run_orvanta(["update"], dev_env, binary=link)

    assert (result.returncode, result.stderr) == (0, "")
    assert result.stdout == DOWNLOADED + replaced(orvanta_copy)
    assert os.readlink(link) == "../bin/orvanta"
    assert orvanta_copy.read_bytes() == new
    assert (tmp_path / "bin" / "orvanta.backup").read_bytes() == original
    assert [p.name for p in links.iterdir()] == ["orvanta"]
    assert not (tmp_path / "bin" / "orvanta.new").exists()
