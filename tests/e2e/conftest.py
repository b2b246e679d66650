"""Fixtures shared by the end-to-end tests: the built executable, a fresh
home for each test, and stand-ins for what lies outside the system (the
release service; the SSH sandbox lives in sandbox.py)."""

import os
import pathlib
import shutil
import subprocess
import sys
import urllib.parse

import pytest

REPO = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import sandbox as _sandbox  # noqa: E402
from sandbox import ReleaseService  # noqa: E402
ORVANTA_BIN = pathlib.Path(
    os.environ.get("ORVANTA_BIN", REPO / "build-test" / "orvanta"))
# The production address that the test build was configured with.
RELEASE_URL = os.environ.get("ORVANTA_TEST_RELEASE_URL", "http://127.0.0.1:38471")
PROBE_BIN = pathlib.Path(
    os.environ.get("ORVANTA_TEST_PROBE", ORVANTA_BIN.parent / "tests" / "ssh_probe"))
DEV_BUILD_DIR = os.environ.get(
    "ORVANTA_TEST_DEV_BUILD_DIR", str(ORVANTA_BIN.parent / "server-target") + "/")
# A real executable that records how it was run (tests/support).
RECORDER_BIN = pathlib.Path(
    os.environ.get("ORVANTA_TEST_RECORDER",
                   ORVANTA_BIN.parent / "tests" / "recording_executable"))
# Seconds of silence after which the test build gives a request up.
HTTP_STALL_TIMEOUT = int(os.environ.get("ORVANTA_TEST_HTTP_STALL_TIMEOUT", "60"))

# Where a sanitizer build writes the reports of the programs it runs.
SANITIZER_REPORTS = os.environ.get("ORVANTA_TEST_SANITIZER_REPORTS")

# Whether the tests marked `large` run (make test-large).
LARGE = os.environ.get("ORVANTA_TEST_LARGE") == "1"

# Variables of ours or of the terminal that must not leak into a test run.
_SCRUBBED = ("ORVANTA_", "NO_COLOR", "CLICOLOR", "TMPDIR")


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "large: minutes and GiB of scratch space; runs only with "
        "ORVANTA_TEST_LARGE=1 (make test-large)")


def pytest_collection_modifyitems(config, items):
    if LARGE:
        return
    skip = pytest.mark.skip(reason="large input: make test-large runs it")
    for item in items:
        if "large" in item.keywords:
            item.add_marker(skip)


def _release_port():
    url = urllib.parse.urlparse(RELEASE_URL)
    if url.scheme != "http" or url.hostname not in ("127.0.0.1", "localhost"):
        return None
    return url.port or 80


@pytest.fixture(autouse=True)
def no_sanitizer_reports():
    """In a sanitizer build, a report from any program that the test ran
    fails the test, even one whose output the test does not look at."""
    if not SANITIZER_REPORTS:
        yield
        return
    reports = pathlib.Path(SANITIZER_REPORTS)
    reports.mkdir(parents=True, exist_ok=True)
    before = set(reports.iterdir())
    yield
    new = sorted(set(reports.iterdir()) - before)
    if new:
        pytest.fail("sanitizer reports:\n" + "\n".join(
            path.read_text(errors="replace") for path in new))


@pytest.fixture
def release_service():
    """The production release service of the test build, answering the
    current version so that the update check lets commands go on."""
    port = _release_port()
    if port is None:
        pytest.skip("the build's release address is not a loopback stand-in")
    service = ReleaseService("127.0.0.1", port)
    service.answer("/api/latest", "0.6.3")
    yield service
    service.close()


@pytest.fixture
def dev_release_service():
    """The development release service, http://localhost:3000, used when
    ORVANTA_DEV is "1"."""
    service = ReleaseService("127.0.0.1", 3000)
    service.answer("/api/latest", "0.6.3")
    yield service
    service.close()


@pytest.fixture
def home(tmp_path):
    path = tmp_path / "home"
    path.mkdir()
    return path


@pytest.fixture
def env(home, tmp_path):
    """A clean environment for one run: a fresh HOME and TMPDIR, none of our
    variables, no colour settings."""
    tmpdir = tmp_path / "tmp"
    tmpdir.mkdir()
    result = {k: v for k, v in os.environ.items() if not k.startswith(_SCRUBBED)}
    result["HOME"] = str(home)
    result["TMPDIR"] = str(tmpdir)
    return result


def run_orvanta(args, env, cwd=None, input=None, timeout=120, binary=None):
    """Runs the executable to its end; text streams, input piped (empty when
    not given, so that nothing waits for a terminal)."""
    return subprocess.run(
        [str(binary or ORVANTA_BIN), *args],
        env=env,
        cwd=cwd,
        input=input if input is not None else "",
        capture_output=True,
        text=True,
        timeout=timeout,
    )


def error_line(message):
    """The last line of a command that failed with a message of its own: the
    message as a string literal after "Error: "."""
    named = {"\\": "\\\\", '"': '\\"', "\n": "\\n", "\r": "\\r", "\t": "\\t",
             "\0": "\\0"}

    def escaped(c):
        if c in named:
            return named[c]
        if ord(c) < 0x20 or 0x7f <= ord(c) <= 0x9f:
            return f"\\u{{{ord(c):x}}}"
        return c

    return 'Error: "' + "".join(map(escaped, message)) + '"\n'


@pytest.fixture
def orvanta_copy(tmp_path):
    """A private copy of the built executable, for tests that replace it."""
    directory = tmp_path / "bin"
    directory.mkdir()
    target = directory / "orvanta"
    shutil.copy2(ORVANTA_BIN, target)
    return target


# --- the SSH sandbox -------------------------------------------------------


REMOTE_TOOL = pathlib.Path("/tmp/orvanta-server")


@pytest.fixture(scope="session")
def ssh_server(tmp_path_factory):
    server = _sandbox.SshServer(tmp_path_factory.mktemp("sshd"))
    yield server
    server.stop()


class Sandbox:
    """One test's view of the sandbox: the environment to run the program
    with, the server tool stand-in's records, and clean-up of what the
    program leaves on the "server" (this machine's /tmp)."""

    def __init__(self, server, release, env, root):
        self.server = server
        self.release = release
        self.root = root
        self.home = pathlib.Path(env["HOME"])
        self.known_hosts = self.home / ".ssh" / "known_hosts"
        self.bin = _sandbox.write_wrappers(root / "bin", server, self.known_hosts)
        self.env = dict(env)
        self.env["PATH"] = f"{self.bin}:{env.get('PATH', '/usr/bin:/bin')}"
        self.env["ORVANTA_IP"] = "127.0.0.1"
        self.env["ORVANTA_USER"] = server.user
        self.records = root / "records"
        self.records.mkdir()
        self.tool_script = _sandbox.server_tool_script(self.records)
        release.answer("/api/download/server/linux-amd64/0.6.3", self.tool_script)
        self.remote_paths = [REMOTE_TOOL]

    def host_keys(self):
        """The server's host keys as ssh-keyscan prints them, one line
        each: "[127.0.0.1]:<port> <type> <key>"."""
        scan = subprocess.run([str(self.bin / "ssh-keyscan"), "127.0.0.1"],
                              capture_output=True, check=True)
        return scan.stdout.decode().splitlines()

    def trust_host(self):
        """Puts the server's host keys into the test home's known_hosts, as
        a deploy would."""
        self.known_hosts.parent.mkdir(exist_ok=True)
        with open(self.known_hosts, "a") as f:
            f.write("".join(line + "\n" for line in self.host_keys()))

    def set_tool(self, stdout=None, stderr=None, status=None):
        """What the server tool stand-in prints and how it exits."""
        for name, value in (("stdout", stdout), ("stderr", stderr), ("status", status)):
            if value is None:
                continue
            data = value if isinstance(value, bytes) else str(value).encode()
            (self.records / name).write_bytes(data)

    def calls(self):
        return _sandbox.recorded_calls(self.records)

    def remote(self, path):
        """A path on the server that the test expects the program to create;
        it is removed after the test."""
        path = pathlib.Path(path)
        self.remote_paths.append(path)
        return path

    def openssh_logged(self):
        """This sandbox's environment with every start of ssh, scp or
        ssh-keyscan noted in a log, and the log's path: no log, no start."""
        log = self.root / "openssh.log"
        wrappers = _sandbox.logging_wrappers(self.root / "logged-bin", self.bin, log)
        return dict(self.env, PATH=f"{wrappers}:{self.env['PATH']}"), log

    def run(self, args, cwd=None, input=None, env=None, timeout=120):
        return run_orvanta(args, env or self.env, cwd=cwd, input=input,
                           timeout=timeout)

    def probe(self, *args, env=None, input=None, timeout=120):
        """Runs the runner probe (tests/support/ssh_probe.cpp) in this
        sandbox."""
        return subprocess.run([str(PROBE_BIN), *args], env=env or self.env,
                              input=input if input is not None else b"",
                              capture_output=True, timeout=timeout)

    def cleanup(self):
        for path in self.remote_paths:
            if path.is_dir() and not path.is_symlink():
                shutil.rmtree(path, ignore_errors=True)
            elif path.exists() or path.is_symlink():
                path.unlink()


@pytest.fixture
def sandbox(ssh_server, release_service, env, tmp_path):
    box = Sandbox(ssh_server, release_service, env, tmp_path)
    yield box
    box.cleanup()
