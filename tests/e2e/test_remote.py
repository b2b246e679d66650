"""The remote command runner, known-hosts registration and the server tool
provisioning against a real sshd, through the runner probe."""

import os
import pathlib
import random
import stat
import subprocess

import pytest

from conftest import DEV_BUILD_DIR, REMOTE_TOOL
from sandbox import known_entries, unreachable_wrappers


@pytest.fixture
def remote(sandbox):
    """The sandbox with the server's host keys known."""
    sandbox.trust_host()
    return sandbox


def recorder(tmp_path):
    """A program on the server that records its arguments NUL-separated."""
    record = tmp_path / "recorded"
    script = tmp_path / "record-args"
    script.write_text(f"#!/bin/sh\nprintf '%s\\0' \"$@\" > '{record}'\n")
    script.chmod(0o755)
    return script, record


def tricky_values(count, seed):
    rng = random.Random(seed)
    fixed = [
        b"", b" ", b"'", b"''", b"'\\''", b'"', b"\\", b"$(touch MARKER)",
        b"`touch MARKER`", b"; touch MARKER", b"a\nb", b"\n", b"$HOME", b"*",
        b"--domain", b"-x", "héllo wörld ✓".encode(), bytes(range(1, 256)),
        b"\xff\xfe invalid utf-8 \x80", b"&& touch MARKER ||", b"a'b\"c$d`e",
    ]
    alphabet = list(range(1, 256)) + list(b"'\"\\$`;&|()<>\n *?!#~{}[]") * 4
    generated = [bytes(rng.choice(alphabet) for _ in range(rng.randint(1, 40)))
                 for _ in range(count)]
    return fixed + generated


@pytest.mark.parametrize("seed", [1, 2])
def test_values_reach_the_server_as_one_unchanged_word(remote, tmp_path, seed):
    script, record = recorder(tmp_path)
    marker = tmp_path / "marker"
    values = [v.replace(b"MARKER", str(marker).encode())
              for v in tricky_values(150, seed)]
    result = remote.probe("quote", str(script), *(v.hex() for v in values))
    assert result.returncode == 0, result.stderr
    assert record.read_bytes().split(b"\0")[:-1] == values
    assert not marker.exists()


def test_stream_shows_lines_as_they_end(remote):
    command = ("printf 'first\\r\\nsecond\\n\\377bad line\\n"
               "after bad\\nlast without newline'; echo hidden >&2")
    result = remote.probe("stream", command)
    assert result.returncode == 0
    assert result.stdout == (b"  first\n  second\n  after bad\n"
                             b"  last without newline\n")
    assert result.stderr == b""


def test_stream_shows_error_lines_only_after_a_failure(remote):
    command = "echo working; printf 'broken\\r\\n\\377\\nsecond error' >&2; exit 3"
    result = remote.probe("stream", command)
    assert result.returncode == 1
    assert result.stdout == b"  working\n"
    assert result.stderr == b"  broken\n  second error\n"


def test_stream_drains_both_pipes(remote):
    # Both streams carry several MiB at once: a runner that read only one of
    # them would stall the child for good.
    command = ("head -c 3000000 /dev/urandom | base64 >&2 & "
               "head -c 3000000 /dev/urandom | base64; wait; exit 1")
    result = remote.probe("stream", command, timeout=120)
    assert result.returncode == 1
    out_lines = result.stdout.splitlines()
    err_lines = result.stderr.splitlines()
    assert len(out_lines) == len(err_lines) > 50000
    assert all(line.startswith(b"  ") for line in out_lines[:100])


def test_capture_returns_output_and_status(remote):
    result = remote.probe("capture", "uname -m; echo to-stderr >&2; exit 4")
    assert result.returncode == 1
    assert result.stdout == (os.uname().machine + "\n").encode()
    assert result.stderr == b""


def test_quiet_discards_output_and_scp_copies(remote, tmp_path):
    quiet = remote.probe("quiet", "echo noisy; echo noisy >&2; exit 5")
    assert (quiet.returncode, quiet.stdout, quiet.stderr) == (1, b"status 5\n", b"")

    local = tmp_path / "local file"
    local.write_bytes(os.urandom(100000))
    target = tmp_path / "remote dir" / "copy"
    target.parent.mkdir()
    copied = remote.probe("scp", str(local), str(target))
    assert copied.returncode == 0, copied.stderr
    assert target.read_bytes() == local.read_bytes()


def test_a_key_path_with_blanks_is_one_argument(remote, tmp_path):
    key = tmp_path / "my keys" / "id key"
    key.parent.mkdir()
    key.write_bytes(remote.server.client_key.read_bytes())
    key.chmod(0o600)
    env = dict(remote.env, ORVANTA_SSH_KEY_PATH=str(key))
    result = remote.probe("capture", "echo ok", env=env)
    assert (result.returncode, result.stdout) == (0, b"ok\n")


def test_missing_ssh_is_the_system_error(remote):
    env = dict(remote.env, PATH="/nonexistent")
    for args in (["run", "true"], ["stream", "true"], ["known-hosts", "127.0.0.1"]):
        result = remote.probe(*args, env=env)
        assert result.returncode == 3
        assert result.stderr == (b'Error: Os { code: 2, kind: NotFound, '
                                 b'message: "No such file or directory" }\n')


class TestKnownHosts:
    def test_written_once_then_silent(self, sandbox):
        first = sandbox.probe("known-hosts", "127.0.0.1")
        assert first.returncode == 0
        assert first.stdout == "✅ Added 127.0.0.1 to known hosts\n".encode()
        content = sandbox.known_hosts.read_text()
        assert content.endswith("\n")
        lines = content.splitlines()
        assert {line.split()[1] for line in lines} == {
            "ssh-ed25519", "ecdsa-sha2-nistp256"}
        assert all(line.startswith(f"[127.0.0.1]:{sandbox.server.port} ")
                   for line in lines)

        second = sandbox.probe("known-hosts", "127.0.0.1")
        assert (second.returncode, second.stdout) == (0, b"")
        assert sandbox.known_hosts.read_text() == content

    @pytest.mark.parametrize("other, ending", [
        # an address that holds ours does not name it
        pytest.param("127.0.0.12", "\n", id="longer-address"),
        # the keys start a line of their own after an unfinished last line
        pytest.param("192.0.2.7", "", id="unfinished-last-line"),
    ])
    def test_other_entries_stay_and_do_not_hide_the_host(self, sandbox, other,
                                                         ending):
        key = sandbox.server.client_key.with_suffix(".pub").read_text().split()
        entry = f"{other} {key[0]} {key[1]}"
        sandbox.known_hosts.parent.mkdir()
        sandbox.known_hosts.write_text(entry + ending)
        result = sandbox.probe("known-hosts", "127.0.0.1")
        assert (result.returncode, result.stdout) == (
            0, "✅ Added 127.0.0.1 to known hosts\n".encode())
        lines = sandbox.known_hosts.read_text().splitlines()
        assert lines[0] == entry
        assert known_entries(sandbox.known_hosts, other) == [entry]
        own = f"[127.0.0.1]:{sandbox.server.port}"
        assert sorted(known_entries(sandbox.known_hosts, own)) == sorted(
            lines[1:]) == sorted(sandbox.host_keys())

    @pytest.mark.parametrize("hashed_for, keygen_on_path, added", [
        pytest.param("127.0.0.1", True, False, id="ours"),
        pytest.param("127.0.0.2", True, True, id="another"),
        # without ssh-keygen only plain entries count
        pytest.param("127.0.0.1", False, True, id="ours-without-ssh-keygen"),
    ])
    def test_hashed_entries(self, sandbox, hashed_for, keygen_on_path, added):
        sandbox.known_hosts.parent.mkdir()
        sandbox.known_hosts.write_text("".join(
            f"{hashed_for} {line.split(' ', 1)[1]}\n"
            for line in sandbox.host_keys()))
        subprocess.run(["ssh-keygen", "-q", "-H", "-f", str(sandbox.known_hosts)],
                       check=True, capture_output=True)
        sandbox.known_hosts.with_name("known_hosts.old").unlink()
        before = sandbox.known_hosts.read_text()
        assert "127.0.0." not in before
        env = sandbox.env if keygen_on_path else dict(sandbox.env,
                                                      PATH=str(sandbox.bin))

        result = sandbox.probe("known-hosts", "127.0.0.1", env=env)
        assert result.returncode == 0, result.stderr
        after = sandbox.known_hosts.read_text()
        if added:
            assert result.stdout == "✅ Added 127.0.0.1 to known hosts\n".encode()
            assert after.startswith(before)
            assert sorted(after[len(before):].splitlines()) == sorted(
                sandbox.host_keys())
        else:
            assert (result.stdout, after) == (b"", before)

    @pytest.mark.parametrize("marker, added", [
        # a revoked key is no key to trust; a certificate authority vouches
        ("@revoked", True),
        ("@cert-authority", False),
    ])
    def test_marker_lines(self, sandbox, marker, added):
        key = sandbox.server.client_key.with_suffix(".pub").read_text().split()
        before = f"{marker} 127.0.0.1 {key[0]} {key[1]}\n"
        sandbox.known_hosts.parent.mkdir()
        sandbox.known_hosts.write_text(before)
        result = sandbox.probe("known-hosts", "127.0.0.1")
        assert result.returncode == 0, result.stderr
        assert (result.stdout != b"") == added
        assert (sandbox.known_hosts.read_text() != before) == added

    @pytest.mark.parametrize("existing, mode", [
        pytest.param(None, 0o700, id="created"),
        pytest.param(0o755, 0o755, id="existing-0755"),
    ])
    def test_ssh_directory_is_private_when_created(self, sandbox, existing, mode):
        ssh_dir = sandbox.known_hosts.parent
        if existing is not None:
            ssh_dir.mkdir()
            ssh_dir.chmod(existing)
        umask = os.umask(0o022)
        try:
            result = sandbox.probe("known-hosts", "127.0.0.1")
        finally:
            os.umask(umask)
        assert result.returncode == 0, result.stderr
        assert stat.S_IMODE(ssh_dir.stat().st_mode) == mode
        assert sandbox.known_hosts.is_file()

    def test_unreachable_host_is_a_warning(self, sandbox, tmp_path):
        # ssh-keyscan of a closed port prints nothing and exits 0 or 1
        # depending on the OpenSSH version: either warning lets the workflow
        # go on.
        closed = unreachable_wrappers(tmp_path / "closed", sandbox.server,
                                      sandbox.known_hosts)
        env = dict(sandbox.env, PATH=f"{closed}:{sandbox.env['PATH']}")
        result = sandbox.probe("known-hosts", "127.0.0.1", env=env)
        assert result.returncode == 0
        assert result.stdout in (
            "⚠️  Warning: Could not scan host keys for 127.0.0.1\n".encode(),
            "⚠️  Warning: No host keys found for 127.0.0.1\n".encode())
        assert not sandbox.known_hosts.exists()


class TestProvisioning:
    def versioned(self):
        return "/api/download/server/linux-amd64/0.6.3"

    def latest(self):
        return "/api/download/server/linux-amd64"

    def test_downloads_the_versioned_build(self, remote):
        result = remote.probe("provision")
        assert result.returncode == 0, result.stderr
        assert result.stdout.decode() == (
            f"🔍 Detected server architecture: {os.uname().machine}\n")
        assert remote.release.requests == [self.versioned()]
        assert REMOTE_TOOL.read_text() == remote.tool_script
        assert REMOTE_TOOL.stat().st_mode & stat.S_IXUSR

    def test_falls_back_to_the_latest_build(self, remote):
        remote.release.answer(self.versioned(), "gone", status=404)
        remote.release.answer(self.latest(), "#!/bin/sh\necho latest\n")
        result = remote.probe("provision")
        assert result.returncode == 0, result.stderr
        assert remote.release.requests == [self.versioned(), self.latest()]
        assert REMOTE_TOOL.read_text() == "#!/bin/sh\necho latest\n"

    def test_both_downloads_failing_is_an_error_without_chmod(self, remote):
        remote.release.answer(self.versioned(), "gone", status=404)
        REMOTE_TOOL.write_text("old")
        REMOTE_TOOL.chmod(0o644)
        result = remote.probe("provision")
        assert result.returncode == 3
        assert result.stderr == (b'Error: "Failed to download server binary '
                                 b'on remote server"\n')
        assert remote.release.requests == [self.versioned(), self.latest()]
        assert not REMOTE_TOOL.stat().st_mode & stat.S_IXUSR

    @pytest.mark.parametrize("present, chosen", [
        (["release", "debug"], "release"),
        (["debug"], "debug"),
    ])
    def test_development_mode_uploads_the_local_build(self, remote, present, chosen):
        base = pathlib.Path(DEV_BUILD_DIR) / "x86_64-unknown-linux-gnu"
        if os.uname().machine != "x86_64":
            pytest.skip("the local build table covers x86_64 here")
        try:
            for profile in present:
                (base / profile).mkdir(parents=True, exist_ok=True)
                (base / profile / "orvanta-server").write_text(f"#!/bin/sh\n# {profile}\n")
            env = dict(remote.env, ORVANTA_DEV="false")
            result = remote.probe("provision", env=env)
            assert result.returncode == 0, result.stderr
            path = f"{DEV_BUILD_DIR}x86_64-unknown-linux-gnu/{chosen}/orvanta-server"
            assert result.stdout.decode().splitlines()[1:] == [
                f"🔧 Development mode: Using local server binary: {path}",
                "✅ Local server binary uploaded and made executable",
            ]
            assert REMOTE_TOOL.read_text() == f"#!/bin/sh\n# {chosen}\n"
            assert REMOTE_TOOL.stat().st_mode & stat.S_IXUSR
            assert remote.release.requests == []
        finally:
            import shutil
            shutil.rmtree(base, ignore_errors=True)

    def test_development_mode_without_a_local_build_downloads(self, remote):
        env = dict(remote.env, ORVANTA_DEV="")
        result = remote.probe("provision", env=env)
        assert result.returncode == 0, result.stderr
        assert result.stdout.decode().splitlines()[1:] == [
            "⚠️  Development mode enabled but no local binary found, "
            "falling back to remote download"]
        assert remote.release.requests == [self.versioned()]

    @pytest.mark.parametrize("machine, dev, lines, error", [
        ("armv7l", None, [], "Unsupported target: armv7-unknown-linux-musleabihf"),
        ("armv7l", "1", ["⚠️  Development mode enabled but no local binary found, "
                         "falling back to remote download"],
         "Unsupported target: armv7-unknown-linux-musleabihf"),
        ("riscv64", None, [], "Unsupported server architecture: riscv64"),
    ])
    def test_machines_without_a_build(self, remote, tmp_path, machine, dev, lines, error):
        # A server of another processor: the wrapper answers `uname -m` for it
        # and passes everything else to the real ssh.
        other = tmp_path / "other-machine"
        other.mkdir()
        (other / "ssh").write_text(
            "#!/bin/sh\nfor last; do :; done\n"
            f"if [ \"$last\" = 'uname -m' ]; then echo {machine}; exit 0; fi\n"
            f"exec {remote.bin}/ssh \"$@\"\n")
        (other / "ssh").chmod(0o755)
        env = dict(remote.env, PATH=f"{other}:{remote.env['PATH']}")
        if dev is not None:
            env["ORVANTA_DEV"] = dev
        result = remote.probe("provision", env=env)
        assert result.returncode == 3
        assert result.stdout.decode().splitlines() == [
            f"🔍 Detected server architecture: {machine}", *lines]
        assert result.stderr.decode() == f'Error: "{error}"\n'
        assert remote.release.requests == []

