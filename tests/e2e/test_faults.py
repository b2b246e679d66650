"""Faults that ordinary runs do not meet, each one real: the configuration
save and the update killed by SIGKILL at every step, the archive on a full
file system, ssh killed in the middle of the remote output, and standard
input that ends at every question."""

import collections
import json
import os
import pathlib
import re
import resource
import shutil
import signal
import subprocess

import pytest

from conftest import ORVANTA_BIN, RECORDER_BIN, error_line, run_orvanta

STRACE = shutil.which("strace")

# The calls that change files, or may: killing the program at the entry of
# each of them in turn stops it at every point where the files on disk can
# differ. (A kill at the entry of a call comes before the call.)
FILE_CALLS = ("openat", "write", "fsync", "fdatasync", "close", "rename",
              "renameat", "renameat2", "unlink", "unlinkat", "chmod",
              "fchmod", "fchmodat", "mkdir", "mkdirat", "ftruncate")


def traceable(env):
    """`env` for a run under strace. LeakSanitizer cannot work in a traced
    process, so a sanitizer build leaves it out there."""
    return dict(env, ASAN_OPTIONS=env.get("ASAN_OPTIONS", "") + ":detect_leaks=0")


def steps(command, env, input, calls, first_mention, log):
    """Runs `command` once under strace and returns the calls of `calls`
    that it makes from the first one whose arguments name `first_mention`
    on: (name, n) for the n-th call of that name."""
    result = subprocess.run(
        [STRACE, "-qq", "-o", str(log), "-e", "trace=" + ",".join(calls),
         *command],
        env=traceable(env), input=input, capture_output=True, text=True,
        timeout=120)
    assert result.returncode == 0, result.stderr
    counts = collections.Counter()
    found = []
    for line in log.read_text().splitlines():
        name = line.split("(", 1)[0]
        if name not in calls:
            continue  # the exit and signal lines
        counts[name] += 1
        if found or first_mention in line:
            found.append((name, counts[name]))
    assert found, log.read_text()
    return found


def killed_at(command, env, input, step):
    """Runs `command` and kills it with SIGKILL at the entry of `step`."""
    name, n = step
    return subprocess.run(
        [STRACE, "-qq", "-o", "/dev/null", "-e", f"trace={name}",
         "-e", f"inject={name}:signal=KILL:when={n}", *command],
        env=traceable(env), input=input, capture_output=True, text=True,
        timeout=120)


# --- a configuration save killed at every step --------------------------

OLD_CONFIG = '{\n  "ip": "old.example",\n  "user": "old",\n  "ssh_key_path": null\n}'
# An empty address skips the connection test (nothing but the save is run).
NEW_CONFIG = '{\n  "ip": "",\n  "user": "deploy",\n  "ssh_key_path": null\n}'


@pytest.mark.parametrize("before", [OLD_CONFIG, None],
                         ids=["replacing a file", "first save"])
def test_configuration_save_killed_at_every_step(
        release_service, env, home, tmp_path, before):
    orvanta_dir = home / ".orvanta"
    path = orvanta_dir / "config.json"
    answers = ("y\n" if before else "") + "\ndeploy\n"
    command = [str(ORVANTA_BIN), "configure"]

    def reset():
        shutil.rmtree(orvanta_dir, ignore_errors=True)
        if before is not None:
            orvanta_dir.mkdir()
            path.write_text(before)

    reset()
    calls = steps(command, env, answers, FILE_CALLS, "/.orvanta",
                  tmp_path / "strace.log")
    assert path.read_text() == NEW_CONFIG

    left = set()
    for step in calls:
        reset()
        result = killed_at(command, env, answers, step)
        assert result.returncode == -signal.SIGKILL, (step, result.stderr)
        content = path.read_text() if path.exists() else None
        assert content in (before, NEW_CONFIG), step
        if content is not None:
            json.loads(content)
        left.add(content)
    # The kills came before, during and after the save.
    assert left == {before, NEW_CONFIG}


# --- an update killed at every step ---------------------------------------

DOWNLOAD = "/api/download/darwin-amd64"
# The executable's path changes only by the rename; writes go to the download
# and the backup alone.
UPDATE_CALLS = tuple(call for call in FILE_CALLS if call != "write")


def runs(executable, record):
    """Whether `executable`, the program or the recording stand-in of the
    new release, starts and does its job."""
    result = subprocess.run([str(executable), "--version"],
                            env=dict(os.environ, RECORD_DIR=str(record)),
                            input="a line\n", capture_output=True, text=True,
                            timeout=60)
    return (result.returncode, result.stdout) in (
        (0, "orvanta 0.6.3\n"), (7, "new executable read: a line\n"))


def test_update_killed_at_every_step_leaves_a_runnable_executable(
        dev_release_service, env, orvanta_copy, tmp_path):
    env["ORVANTA_DEV"] = "1"
    original = orvanta_copy.read_bytes()
    release = RECORDER_BIN.read_bytes()
    dev_release_service.answer(DOWNLOAD, release)
    record = tmp_path / "record"
    record.mkdir()
    command = [str(orvanta_copy), "update"]
    beside = [orvanta_copy.with_name("orvanta.new"),
              orvanta_copy.with_name("orvanta.backup")]

    def reset():
        for path in beside:
            path.unlink(missing_ok=True)
        orvanta_copy.write_bytes(original)
        orvanta_copy.chmod(0o755)

    # From the download file's creation on: before it nothing is written.
    calls = steps(command, env, "", UPDATE_CALLS, "orvanta.new",
                  tmp_path / "strace.log")
    assert orvanta_copy.read_bytes() == release

    left = set()
    for step in calls:
        reset()
        result = killed_at(command, env, "", step)
        assert result.returncode == -signal.SIGKILL, (step, result.stderr)
        content = orvanta_copy.read_bytes()
        assert content in (original, release), step
        assert runs(orvanta_copy, record), step
        left.add(content == release)
    assert left == {False, True}


# --- the archive on a full file system ----------------------------------

def tmpfs_works():
    """Whether this process may mount a tmpfs in a mount namespace of its
    own (root, as in CI and in /work/tools/isolated)."""
    probe = subprocess.run(
        ["unshare", "-m", "sh", "-c", "mount -t tmpfs -o size=4k tmpfs /mnt"],
        capture_output=True)
    return probe.returncode == 0


def run_with_full_tmpdir(command, env, cwd, size, tmp_path):
    """Runs `command` with a TMPDIR that holds only `size` bytes: a tmpfs of
    that size in a mount namespace of the run's own where the machine allows
    it, otherwise a file size limit (with SIGXFSZ ignored, so that a write
    past it fails as on a full disk). Returns the result and what was left
    in TMPDIR afterwards."""
    tmpdir = pathlib.Path(env["TMPDIR"])
    listing = tmp_path / "left-in-tmpdir"
    if tmpfs_works():
        script = ('mount -t tmpfs -o size="$1" tmpfs "$TMPDIR" || exit 99; '
                  'shift; "$@"; status=$?; ls -A "$TMPDIR" > "$LISTING"; '
                  'exit $status')
        result = subprocess.run(
            ["unshare", "-m", "sh", "-c", script, "sh", str(size), *command],
            env=dict(env, LISTING=str(listing)), cwd=cwd,
            stdin=subprocess.DEVNULL, capture_output=True, text=True,
            timeout=300)
        assert result.returncode != 99, result.stderr
        assert result.returncode < 128, "killed by a signal: " + result.stderr
        return result, listing.read_text().split()

    def limit_file_size():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))

    result = subprocess.run(command, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                            capture_output=True, text=True, timeout=300,
                            preexec_fn=limit_file_size)
    assert result.returncode >= 0, "killed by a signal: " + result.stderr
    return result, [p.name for p in tmpdir.iterdir()]


FULL = re.compile(r'Error: Os \{ code: (28|27), kind: (StorageFull|FileTooLarge), '
                  r'message: "[^"]+" \}\n')


@pytest.mark.parametrize("size", [4096, 1 << 20],
                         ids=["full at the first block", "full later"])
def test_archive_on_a_full_file_system(sandbox, tmp_path, size):
    web = tmp_path / "web"
    web.mkdir()
    (web / "index.html").write_text("<h1>hi</h1>\n")
    # Incompressible: the archive is as large as this.
    (web / "video.bin").write_bytes(os.urandom(3 << 20))
    remote = sandbox.remote("/tmp/web")
    env, openssh_log = sandbox.openssh_logged()

    result, left = run_with_full_tmpdir([str(ORVANTA_BIN), "push"], env, web,
                                        size, tmp_path)

    assert result.returncode == 1, result.stderr
    assert FULL.fullmatch(result.stderr), result.stderr
    assert left == []
    assert not (remote / "web.tar.gz").exists()
    assert not any(line.startswith("scp ")
                   for line in openssh_log.read_text().splitlines())
    assert sandbox.calls() == []


# --- ssh killed in the middle of the remote output -------------------------

def children(pid):
    """(pid, command name) of every process whose parent is `pid`."""
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue  # gone meanwhile
        name, rest = stat.split(" (", 1)[1].rsplit(") ", 1)
        if int(rest.split()[1]) == pid:
            found.append((int(entry.name), name))
    return found


# A server tool that reports progress for a long time. Once ssh is gone the
# server closes its output, and the next line ends it.
TICKING_TOOL = """#!/bin/sh
i=0
while [ $i -lt 3000 ]; do
  echo "tick $i" || exit 1
  i=$((i + 1))
  sleep 0.1
done
"""


@pytest.mark.parametrize("args, failure", [
    (["push"], "Server deployment failed"),
    (["rm", "--project", "web", "--domain", "web.example"],
     "Server removal failed"),
])
def test_ssh_killed_in_the_middle_of_the_output(sandbox, tmp_path, args, failure):
    web = tmp_path / "web"
    web.mkdir()
    (web / "index.html").write_text("<h1>hi</h1>\n")
    sandbox.remote("/tmp/web")
    sandbox.release.answer("/api/download/server/linux-amd64/0.6.3", TICKING_TOOL)
    process = subprocess.Popen([str(ORVANTA_BIN), *args], cwd=web,
                               env=sandbox.env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        shown = b""
        while b"  tick 3\n" not in shown:
            chunk = os.read(process.stdout.fileno(), 65536)
            assert chunk, shown + process.stderr.read()
            shown += chunk
        ssh = [pid for pid, name in children(process.pid) if name == "ssh"]
        assert len(ssh) == 1
        os.kill(ssh[0], signal.SIGKILL)

        out, err = process.communicate(timeout=120)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    shown += out
    assert process.returncode == 1, err
    assert err.decode().endswith(error_line(failure)), err
    lines = shown.decode().split("\n")
    ticks = [line for line in lines if line.startswith("  tick ")]
    assert ticks == [f"  tick {i}" for i in range(len(ticks))]
    assert lines[-1] == ""


# --- standard input that ends at every question ---------------------------

def pem(label):
    return (f"-----BEGIN {label}-----\nb3BlbnNzaC1rZXktdjE\n"
            f"-----END {label}-----\n")


# Every question of the full flow, with an answer that leads to the next.
CONFIGURE_QUESTIONS = [
    ("Do you want to overwrite it? (y/n)", "y"),
    ("Please enter your server's IP address:", ""),
    ("Please enter your server's username:", "root"),
    ("Do you want to use a different user instead? (y/n)", "y"),
    ("Please enter the new user's username:", "deploy"),
    ("Enter your choice (1-2): ", "1"),
]
NO_KEY_CHOSEN = error_line("No SSH key chosen: standard input ended")


@pytest.mark.parametrize("answered", range(len(CONFIGURE_QUESTIONS)))
def test_configure_input_ends_at_every_question(release_service, env, home,
                                                answered):
    (home / ".orvanta").mkdir()
    (home / ".orvanta" / "config.json").write_text(OLD_CONFIG)
    (home / ".ssh").mkdir()
    (home / ".ssh" / "id_ed25519").write_text(pem("OPENSSH PRIVATE KEY"))
    (home / ".ssh" / "id_rsa").write_text(pem("RSA PRIVATE KEY"))
    answers = "".join(answer + "\n"
                      for _, answer in CONFIGURE_QUESTIONS[:answered])

    result = run_orvanta(["configure"], env, input=answers, timeout=60)

    # The end of input reads as an empty answer: the flow goes on to the key
    # choice, which cannot take an empty answer.
    assert (result.returncode, result.stderr) == (1, NO_KEY_CHOSEN)
    for question, _ in CONFIGURE_QUESTIONS:
        assert result.stdout.count(question) <= 1, question
    assert CONFIGURE_QUESTIONS[answered][0] in result.stdout
    assert (home / ".orvanta" / "config.json").read_text() == OLD_CONFIG


BAD_DESCRIPTOR = ('Error: Os { code: 9, kind: Uncategorized, '
                  'message: "Bad file descriptor" }\n')


@pytest.mark.parametrize("args, latest, question", [
    (["configure"], "0.6.3", "Please enter your server's IP address:\n"),
    (["configure", "--ssh"], "0.6.3", "Enter your choice (1-2): "),
    (["rm"], "0.6.4", "Do you want to update? (y/n)\n"),
])
def test_closed_standard_input_is_an_error_at_the_first_question(
        dev_release_service, env, home, args, latest, question):
    env["ORVANTA_DEV"] = "1"
    # `--ssh` needs a login; no ssh runs before the key is chosen.
    env["ORVANTA_IP"], env["ORVANTA_USER"] = "127.0.0.1", "deploy"
    dev_release_service.answer("/api/latest", latest)
    (home / ".ssh").mkdir()
    (home / ".ssh" / "id_ed25519").write_text(pem("OPENSSH PRIVATE KEY"))
    (home / ".ssh" / "id_rsa").write_text(pem("RSA PRIVATE KEY"))

    result = subprocess.run(
        ["sh", "-c", 'exec "$@" <&-', "sh", str(ORVANTA_BIN), *args],
        env=env, capture_output=True, text=True, timeout=60)

    assert (result.returncode, result.stderr) == (1, BAD_DESCRIPTOR)
    assert result.stdout.endswith(question)
    assert result.stdout.count(question) == 1
