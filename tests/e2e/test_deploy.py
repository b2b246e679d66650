"""`orvanta push` and `orvanta rm` end to end against the SSH sandbox."""

import contextlib
import fcntl
import io
import json
import os
import pathlib
import pty
import pwd
import signal
import stat
import subprocess
import tarfile
import time

import pexpect
import pytest

import sandbox as sandbox_module
from conftest import ORVANTA_BIN, error_line


def project(tmp_path, name="web", files=None):
    directory = tmp_path / name
    directory.mkdir()
    for relative, content in (files or {"index.html": "<h1>hi</h1>\n"}).items():
        path = directory / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(content)
    return directory


def call(*words):
    return [w.encode() for w in words]


def held_upload(sandbox, tmp_path):
    """An environment whose scp shows its source file on the terminal, then
    waits for a line of input before it copies."""
    held = tmp_path / "held-bin"
    held.mkdir()
    (held / "scp").write_text(
        "#!/bin/sh\nfor arg; do source=$target; target=$arg; done\n"
        "echo \"uploading $source\" > /dev/tty\nread line\n"
        f"exec {sandbox.bin}/scp \"$@\"\n")
    (held / "scp").chmod(0o755)
    return dict(sandbox.env, PATH=f"{held}:{sandbox.env['PATH']}")


def spawn_push(env, cwd):
    child = pexpect.spawn(str(ORVANTA_BIN), ["push"], cwd=str(cwd), env=env,
                          encoding="utf-8", timeout=120)
    child.expect(r"uploading (\S+)\r\n")
    return child, pathlib.Path(child.match.group(1))


def push_lines(name, banner, user):
    return [
        banner,
        "✅ Added 127.0.0.1 to known hosts",
        f"🔍 Detected server architecture: {os.uname().machine}",
        "🚀 Starting server-side deployment...",
        f"📡 Streaming output from {user}@127.0.0.1:",
        "",
    ]


class TestPush:
    def test_directory_name_is_the_project(self, sandbox, tmp_path):
        web = project(tmp_path, files={"index.html": "x", "src/app.ts": "y",
                                       "node_modules/m/i.js": "z"})
        archive = sandbox.remote("/tmp/web") / "web.tar.gz"
        sandbox.set_tool(stdout=b"building\r\nready\nlast line", stderr=b"hidden\n")
        result = sandbox.run(["push"], cwd=web)

        assert result.returncode == 0, result.stderr
        assert result.stdout.splitlines() == push_lines(
            "web", "Deploying container web (no domain)", sandbox.server.user) + [
            "  building", "  ready", "  last line", "",
            "✅ Server deployment completed successfully!"]
        assert result.stderr == ""
        assert sandbox.calls() == [call("push", "--project", "/tmp/web")]
        with tarfile.open(archive) as tar:
            assert sorted(tar.getnames()) == ["index.html", "src/app.ts"]
        assert list(pathlib.Path(sandbox.env["TMPDIR"]).iterdir()) == []

    def test_second_push_adds_no_host_key(self, sandbox, tmp_path):
        # An entry for an address that holds ours, without a final line
        # break: it neither hides the server nor swallows its keys.
        web = project(tmp_path)
        sandbox.remote("/tmp/web")
        key = sandbox.server.client_key.with_suffix(".pub").read_text().split()
        other = f"127.0.0.12 {key[0]} {key[1]}"
        sandbox.known_hosts.parent.mkdir()
        sandbox.known_hosts.write_text(other)

        first = sandbox.run(["push"], cwd=web)
        assert first.returncode == 0, first.stderr
        assert "✅ Added 127.0.0.1 to known hosts" in first.stdout.splitlines()
        content = sandbox.known_hosts.read_text()
        own = f"[127.0.0.1]:{sandbox.server.port}"
        assert sorted(content.splitlines()) == sorted(
            [other, *sandbox_module.known_entries(sandbox.known_hosts, own)])

        second = sandbox.run(["push"], cwd=web)
        assert second.returncode == 0, second.stderr
        assert second.stdout.splitlines()[:2] == [
            "Deploying container web (no domain)",
            f"🔍 Detected server architecture: {os.uname().machine}"]
        assert sandbox.known_hosts.read_text() == content

    def test_domain_banner_and_every_option_in_order(self, sandbox, tmp_path):
        site = project(tmp_path, "site")
        sandbox.remote("/tmp/shop")
        result = sandbox.run([
            "push", "--path", str(site), "--db-name", "n", "--domain", "shop.example",
            "--project", "shop", "--container", "front", "--port", "3000",
            "--db", "postgres", "--db-port", "5432", "--db-user", "u",
            "--db-password", "p w"])
        assert result.returncode == 0, result.stderr
        assert result.stdout.splitlines()[0] == "Deploying to shop domain: shop.example"
        assert sandbox.calls() == [call(
            "push", "--project", "/tmp/shop", "--domain", "shop.example",
            "--container", "front", "--port", "3000", "--db", "postgres",
            "--db-port", "5432", "--db-user", "u", "--db-password", "p w",
            "--db-name", "n")]

    def test_database_options_pass_without_db(self, sandbox, tmp_path):
        web = project(tmp_path)
        sandbox.remote("/tmp/web")
        result = sandbox.run(["push", "--db-user", "", "--db-port", "0"], cwd=web)
        assert result.returncode == 0, result.stderr
        assert sandbox.calls() == [call("push", "--project", "/tmp/web",
                                        "--db-port", "0", "--db-user", "")]

    @pytest.mark.parametrize("file, args, expected", [
        # the project file fills in what the command line leaves out
        ({"project": "shop", "domain": "d.example", "container_port": 3000},
         ["--port", "8080"],
         ["--project", "/tmp/shop", "--domain", "d.example", "--port", "8080"]),
        # the command line wins, even when empty
        ({"project": "shop", "container": "c", "container_port": 3000},
         ["--project", "web", "--container", ""],
         ["--project", "/tmp/web", "--container", "", "--port", "3000"]),
        # an invalid project file counts as absent, all of it
        ({"project": "shop", "container_port": "3000"}, [],
         ["--project", "/tmp/web"]),
    ])
    def test_command_line_over_project_file(self, sandbox, tmp_path, file, args, expected):
        web = project(tmp_path)
        (web / "orvanta.json").write_text(json.dumps(file))
        for name in ("web", "shop"):
            sandbox.remote(f"/tmp/{name}")
        result = sandbox.run(["push", *args], cwd=web)
        assert result.returncode == 0, result.stderr
        assert sandbox.calls() == [call("push", *expected)]

    @pytest.mark.parametrize("where", ["config file", "project file"])
    def test_login_precedence(self, sandbox, tmp_path, where):
        # Only the sandbox's user can log in: the run succeeds only when the
        # source that must win names it.
        web = project(tmp_path)
        sandbox.remote("/tmp/web")
        config_dir = sandbox.home / ".orvanta"
        config_dir.mkdir()
        env = dict(sandbox.env)
        if where == "config file":
            # the environment beats the file
            (config_dir / "config.json").write_text(json.dumps(
                {"ip": "192.0.2.1", "user": "nobody-here", "ssh_key_path": None}))
        else:
            # the project file beats the environment
            env["ORVANTA_USER"] = "nobody-here"
            (web / "orvanta.json").write_text(json.dumps({"user": sandbox.server.user}))
        result = sandbox.run(["push"], cwd=web, env=env)
        assert result.returncode == 0, result.stderr
        assert f"Streaming output from {sandbox.server.user}@127.0.0.1:" in result.stdout

    def test_odd_project_name_stays_one_word(self, sandbox, tmp_path):
        # The remote shell starts in the login's home directory.
        marker = pathlib.Path(pwd.getpwuid(os.getuid()).pw_dir) / "orvanta-marker"
        name = "it's a $(touch orvanta-marker) `touch orvanta-marker`; \"y\" & z"
        web = project(tmp_path)
        sandbox.remote(f"/tmp/{name}")
        log = sandbox.remote(f"/tmp/orvanta-{name}.log")
        sandbox.set_tool(stdout=b"tool output\n")
        result = sandbox.run(["push", "--project", name, "--detach"], cwd=web)
        assert result.returncode == 0, result.stderr
        assert pathlib.Path(f"/tmp/{name}/{name}.tar.gz").is_file()
        lines = result.stdout.splitlines()
        assert lines[-1] == (f"💡 Check logs with: ssh {sandbox.server.user}@127.0.0.1 "
                             f"'tail -f /tmp/orvanta-{name}.log'")
        sandbox_module.wait_for(lambda: sandbox.calls())
        assert sandbox.calls() == [call("push", "--project", f"/tmp/{name}")]
        sandbox_module.wait_for(lambda: log.exists() and log.read_text())
        assert log.read_text() == "tool output\n"
        assert not marker.exists()

    def test_detached_start(self, sandbox, tmp_path):
        web = project(tmp_path)
        sandbox.remote("/tmp/web")
        sandbox.remote("/tmp/orvanta-web.log")
        sandbox.set_tool(status=9)
        result = sandbox.run(["push", "--detach"], cwd=web)
        user = sandbox.server.user
        assert result.returncode == 0, result.stderr
        assert result.stdout.splitlines()[3:] == [
            "🚀 Starting server-side deployment in background...",
            f"🔄 Deployment will continue on {user}@127.0.0.1",
            "",
            "✅ Background deployment started successfully!",
            f"💡 Check logs with: ssh {user}@127.0.0.1 'tail -f /tmp/orvanta-web.log'",
        ]

    def test_detached_start_that_fails(self, sandbox, tmp_path):
        # A remote shell that cannot start the job: the wrapper fails the
        # detached command and passes everything else through.
        web = project(tmp_path)
        sandbox.remote("/tmp/web")
        failing = tmp_path / "failing-bin"
        failing.mkdir()
        (failing / "ssh").write_text(
            "#!/bin/sh\nfor last; do :; done\n"
            "case \"$last\" in nohup*) echo 'cannot fork' >&2; exit 1;; esac\n"
            f"exec {sandbox.bin}/ssh \"$@\"\n")
        (failing / "ssh").chmod(0o755)
        env = dict(sandbox.env, PATH=f"{failing}:{sandbox.env['PATH']}")
        result = sandbox.run(["push", "--detach"], cwd=web, env=env)
        assert result.returncode == 1
        assert result.stderr == ("cannot fork\n"
                                 'Error: "Failed to start background deployment"\n')

    def test_failing_deployment_shows_its_errors(self, sandbox, tmp_path):
        web = project(tmp_path)
        sandbox.remote("/tmp/web")
        sandbox.set_tool(stdout=b"step 1\n", stderr=b"disk full\r\nrolled back", status=4)
        result = sandbox.run(["push"], cwd=web)
        assert result.returncode == 1
        assert result.stdout.endswith("\n  step 1\n")
        assert result.stderr == ('  disk full\n  rolled back\n'
                                 'Error: "Server deployment failed"\n')

    @pytest.mark.parametrize("name", ["../elsewhere", "a/b", "..", ".", ""])
    def test_project_name_that_leads_elsewhere_is_refused(self, sandbox, tmp_path, name):
        web = project(tmp_path)
        result = sandbox.run(["push", "--project", name], cwd=web)
        assert result.returncode == 1
        assert result.stdout == ""
        assert result.stderr.startswith(f'Error: "Invalid project name \\"{name}\\"')
        assert not sandbox.known_hosts.exists()

    def test_empty_project_name_from_the_project_file_is_refused(self, sandbox, tmp_path):
        # The empty name would make the remote directory /tmp itself.
        web = project(tmp_path)
        (web / "orvanta.json").write_text('{"project": ""}')
        result = sandbox.run(["push"], cwd=web)
        assert result.returncode == 1
        assert result.stdout == ""
        assert result.stderr == error_line(
            'Invalid project name "": it must not contain "/" or be "." or ".."')
        assert sandbox.calls() == []
        assert not sandbox.known_hosts.exists()

    @pytest.mark.parametrize("text", [r'{"project": "state\u0000"}',
                                      r'{"ip": "127.0.0.1\u0000x"}'])
    def test_project_file_with_nul_counts_as_absent(self, sandbox, tmp_path, text):
        # Cut at the NUL, the project would make the archive $TMPDIR/state and
        # the address would make scp's destination a local file.
        web = project(tmp_path)
        (web / "orvanta.json").write_text(text)
        state = pathlib.Path(sandbox.env["TMPDIR"]) / "state"
        state.write_text("unrelated\n")
        archive = sandbox.remote("/tmp/web") / "web.tar.gz"
        result = sandbox.run(["push"], cwd=web)
        assert result.returncode == 0, result.stderr
        assert result.stdout.startswith("Deploying container web (no domain)\n")
        assert sandbox.calls() == [call("push", "--project", "/tmp/web")]
        assert archive.is_file()
        assert state.read_text() == "unrelated\n"
        assert sorted(p.name for p in web.iterdir()) == ["index.html", "orvanta.json"]

    def test_config_file_with_nul_fails_to_load(self, sandbox, tmp_path):
        web = project(tmp_path)
        env, log = sandbox.openssh_logged()
        del env["ORVANTA_IP"]
        (sandbox.home / ".orvanta").mkdir()
        (sandbox.home / ".orvanta" / "config.json").write_text(json.dumps(
            {"ip": "127.0.0.1\0x", "user": sandbox.server.user}))
        result = sandbox.run(["push"], cwd=web, env=env)
        assert result.returncode == 1
        assert result.stdout == ""
        assert result.stderr == error_line(
            "No configuration found or missing environment variables (ORVANTA_IP, "
            "ORVANTA_USER). Run 'orvanta configure' first or set environment variables.")
        assert not log.exists()
        assert sorted(p.name for p in web.iterdir()) == ["index.html"]

    def test_missing_path_fails_before_the_banner(self, sandbox, tmp_path):
        result = sandbox.run(["push", "--path", str(tmp_path / "nope")])
        assert result.returncode == 1
        assert result.stdout == ""
        assert result.stderr == ('Error: Os { code: 2, kind: NotFound, message: '
                                 '"No such file or directory" }\n')
        assert sandbox.release.requests == ["/api/latest"]

    def test_unreachable_server(self, sandbox, tmp_path):
        web = project(tmp_path)
        closed = sandbox_module.unreachable_wrappers(
            tmp_path / "closed", sandbox.server, sandbox.known_hosts)
        env = dict(sandbox.env, PATH=f"{closed}:{sandbox.env['PATH']}")
        result = sandbox.run(["push"], cwd=web, env=env)
        assert result.returncode == 1
        assert result.stdout.splitlines()[:2] == [
            "Deploying container web (no domain)",
            "⚠️  Warning: Could not scan host keys for 127.0.0.1"
        ] or result.stdout.splitlines()[:2] == [
            "Deploying container web (no domain)",
            "⚠️  Warning: No host keys found for 127.0.0.1"]
        assert "Connection refused" in result.stderr
        assert result.stderr.endswith('Error: "Failed to upload compressed archive"\n')
        assert list(pathlib.Path(env["TMPDIR"]).iterdir()) == []

    def test_archive_is_private_while_it_is_uploaded(self, sandbox, tmp_path):
        web = project(tmp_path)
        archive = sandbox.remote("/tmp/web") / "web.tar.gz"
        env = held_upload(sandbox, tmp_path)
        tmpdir = pathlib.Path(env["TMPDIR"])
        child, local = spawn_push(env, web)
        assert local.name == "web.tar.gz"
        assert local.parent.parent == tmpdir
        assert stat.S_IMODE(local.stat().st_mode) == 0o600
        assert stat.S_IMODE(local.parent.stat().st_mode) == 0o700
        child.sendline("")
        child.expect(pexpect.EOF)
        child.close()
        assert child.exitstatus == 0, child.before
        with tarfile.open(archive) as tar:
            assert tar.getnames() == ["index.html"]
        assert list(tmpdir.iterdir()) == []

    def test_interrupted_upload_leaves_nothing_behind(self, sandbox, tmp_path):
        # Ctrl-C on the terminal reaches the program and the copy alike.
        web = project(tmp_path)
        sandbox.remote("/tmp/web")
        env = held_upload(sandbox, tmp_path)
        child, local = spawn_push(env, web)
        assert local.is_file()
        child.sendintr()
        child.expect(pexpect.EOF)
        child.close()
        assert child.signalstatus == signal.SIGINT, child.before
        assert list(pathlib.Path(env["TMPDIR"]).iterdir()) == []

    def test_file_of_another_user_at_the_old_archive_path_is_untouched(
            self, sandbox, tmp_path):
        web = project(tmp_path)
        archive = sandbox.remote("/tmp/web") / "web.tar.gz"
        tmpdir = pathlib.Path(sandbox.env["TMPDIR"])
        planted = tmpdir / "web.tar.gz"
        planted.write_bytes(b"not yours\n")
        planted.chmod(0o666)
        if os.geteuid() == 0:
            nobody = pwd.getpwnam("nobody")
            os.chown(planted, nobody.pw_uid, nobody.pw_gid)
        before = planted.stat()
        result = sandbox.run(["push"], cwd=web)
        assert result.returncode == 0, result.stderr
        after = planted.stat()
        assert planted.read_bytes() == b"not yours\n"
        assert ((after.st_ino, after.st_uid, after.st_mode, after.st_mtime_ns) ==
                (before.st_ino, before.st_uid, before.st_mode, before.st_mtime_ns))
        assert list(tmpdir.iterdir()) == [planted]
        with tarfile.open(archive) as tar:
            assert tar.getnames() == ["index.html"]

    def test_failed_archive_leaves_nothing_behind(self, sandbox, tmp_path):
        web = project(tmp_path)
        (web / "dangling").symlink_to(tmp_path / "nowhere")
        sandbox.remote("/tmp/web")
        result = sandbox.run(["push"], cwd=web)
        assert result.returncode == 1
        dangling = os.path.join(os.path.realpath(web), "dangling")
        assert result.stderr == ('Error: "No such file or directory when getting '
                                 f'metadata for {dangling}"\n')
        assert list(pathlib.Path(sandbox.env["TMPDIR"]).iterdir()) == []


@contextlib.contextmanager
def held_open(path):
    """Makes whoever opens `path` wait until the block ends (or, at most, the
    kernel's lease-break time, 45 s): a write lease on it. The kernel tells
    the holder about a waiting open by SIGIO, which is ignored here."""
    old = signal.signal(signal.SIGIO, lambda *_: None)
    fd = os.open(path, os.O_RDONLY)
    try:
        fcntl.fcntl(fd, fcntl.F_SETLEASE, fcntl.F_WRLCK)
        yield
    finally:
        os.close(fd)
        signal.signal(signal.SIGIO, old)


def huge_file(path):
    """A file of a tebibyte with nothing stored in it: its packing cannot
    end while a test runs."""
    path.touch()
    os.truncate(path, 1 << 40)


def held_mkdir(sandbox, tmp_path):
    """An environment whose ssh shows a mkdir command on the terminal, then
    waits for a line of input before it runs it."""
    held = tmp_path / "held-mkdir-bin"
    held.mkdir()
    (held / "ssh").write_text(
        "#!/bin/sh\nfor last; do :; done\n"
        "case \"$last\" in mkdir*) echo \"running $last\" > /dev/tty; read line;; esac\n"
        f"exec {sandbox.bin}/ssh \"$@\"\n")
    (held / "ssh").chmod(0o755)
    return dict(sandbox.env, PATH=f"{held}:{sandbox.env['PATH']}")


def as_shown(transcript):
    """The lines that a terminal shows for what was written to it: a carriage
    return goes back to the start of the line, and what follows overwrites
    what was there. Blanks at the end of a line do not show."""
    lines = []
    for written in transcript.split("\r\n"):
        shown = []
        for i, piece in enumerate(written.split("\r")):
            column = 0
            for c in piece:
                if column < len(shown):
                    shown[column] = c
                else:
                    shown.append(c)
                column += 1
        lines.append("".join(shown).rstrip(" "))
    return lines


PROGRESS = r"Packing: \d+ files, \d+\.\d MB, \d+\.\d+ MB/s"


class TestPackingBesideTheRemoteSteps:
    """The project is packed while the server is reached: what the command
    prints stays as it was, a progress line shows on a terminal only, and an
    interruption or an earlier failure leaves no archive behind."""

    def test_progress_line_on_a_terminal_is_erased(self, sandbox, tmp_path):
        web = project(tmp_path, files={"index.html": "x", "late.txt": "y"})
        archive = sandbox.remote("/tmp/web") / "web.tar.gz"
        env = dict(sandbox.env, NO_COLOR="1")
        with held_open(web / "late.txt"):
            child = pexpect.spawn(str(ORVANTA_BIN), ["push"], cwd=str(web), env=env,
                                  encoding="utf-8", timeout=120)
            child.logfile_read = transcript = io.StringIO()
            child.expect(PROGRESS)
            # Only once the steps before the upload are done.
            assert pathlib.Path("/tmp/web").is_dir()
            child.expect(PROGRESS)  # and again, while packing goes on
        child.expect(pexpect.EOF)
        child.close()
        assert child.exitstatus == 0, transcript.getvalue()

        written = transcript.getvalue()
        assert written.index("Packing:") > written.index("✅ Added 127.0.0.1")
        # The last line drawn is covered with blanks before the next output.
        drawn, erased, after = written[written.rindex("\rPacking:") + 1:].split("\r", 2)
        assert erased == " " * len(erased) and len(erased) >= len(drawn)
        assert after.startswith("🔍 Detected server architecture")
        assert as_shown(written) == push_lines(
            "web", "Deploying container web (no domain)", sandbox.server.user) + [
            "", "✅ Server deployment completed successfully!", ""]
        with tarfile.open(archive) as tar:
            assert sorted(tar.getnames()) == ["index.html", "late.txt"]
        assert list(pathlib.Path(env["TMPDIR"]).iterdir()) == []

    def test_no_progress_when_standard_error_is_no_terminal(self, sandbox, tmp_path):
        # Standard output is a terminal, standard error a pipe.
        web = project(tmp_path, files={"index.html": "x", "late.txt": "y"})
        sandbox.remote("/tmp/web")
        env = dict(sandbox.env, NO_COLOR="1")
        controller, terminal = pty.openpty()
        with held_open(web / "late.txt"):
            process = subprocess.Popen(
                [str(ORVANTA_BIN), "push"], cwd=web, env=env,
                stdin=subprocess.DEVNULL, stdout=terminal, stderr=subprocess.PIPE)
            os.close(terminal)
            sandbox_module.wait_for(lambda: pathlib.Path("/tmp/web").is_dir())
            # Past the half second of packing after which a terminal would
            # have shown the line: nothing can be waited for instead.
            time.sleep(1)
        errors = process.stderr.read()
        assert process.wait(timeout=120) == 0
        shown = b""
        with contextlib.suppress(OSError):
            while chunk := os.read(controller, 4096):
                shown += chunk
        os.close(controller)
        assert errors == b""
        assert shown.decode().split("\r\n") == push_lines(
            "web", "Deploying container web (no domain)", sandbox.server.user) + [
            "", "✅ Server deployment completed successfully!", ""]

    def test_interrupted_while_packing_leaves_nothing_behind(self, sandbox, tmp_path):
        # Ctrl-C while mkdir runs and the packing goes on beside it.
        web = project(tmp_path)
        huge_file(web / "huge.bin")
        sandbox.remote("/tmp/web")
        env = held_mkdir(sandbox, tmp_path)
        tmpdir = pathlib.Path(env["TMPDIR"])
        child = pexpect.spawn(str(ORVANTA_BIN), ["push"], cwd=str(web), env=env,
                              encoding="utf-8", timeout=120)
        child.expect("running mkdir")
        [private] = tmpdir.iterdir()
        assert [p.name for p in private.iterdir()] == ["web.tar.gz"]
        child.sendintr()
        child.expect(pexpect.EOF)
        child.close()
        assert child.signalstatus == signal.SIGINT, child.before
        assert list(tmpdir.iterdir()) == []

    def test_failure_before_the_upload_stops_the_packing(self, sandbox, tmp_path):
        # A known-hosts file that cannot be read fails the push as before,
        # without waiting for a packing that would take hours.
        web = project(tmp_path)
        huge_file(web / "huge.bin")
        sandbox.known_hosts.mkdir(parents=True)
        result = sandbox.run(["push"], cwd=web)
        assert result.returncode == 1
        assert result.stdout == "Deploying container web (no domain)\n"
        assert result.stderr == ('Error: Os { code: 21, kind: IsADirectory, '
                                 'message: "Is a directory" }\n')
        assert list(pathlib.Path(sandbox.env["TMPDIR"]).iterdir()) == []


class TestRemove:
    def test_values_from_the_project_file(self, sandbox, tmp_path):
        web = project(tmp_path)
        (web / "orvanta.json").write_text(json.dumps({"project": "shop", "domain": "d.example"}))
        sandbox.set_tool(stdout=b"removed\n")
        result = sandbox.run(["rm"], cwd=web)
        user = sandbox.server.user
        assert result.returncode == 0, result.stderr
        assert result.stdout.splitlines() == [
            "Removing deployment for project: shop",
            "✅ Added 127.0.0.1 to known hosts",
            f"🔍 Detected server architecture: {os.uname().machine}",
            "🗑️ Starting server-side removal...",
            f"📡 Streaming output from {user}@127.0.0.1:",
            "",
            "  removed",
            "",
            "✅ Server removal completed successfully!",
        ]
        assert sandbox.calls() == [call("rm", "--project", "shop", "--domain", "d.example")]

    def test_command_line_over_the_project_file(self, sandbox, tmp_path):
        web = project(tmp_path)
        (web / "orvanta.json").write_text('{"project": "shop", "domain": "d.example"}')
        result = sandbox.run(["rm", "--project", "it's mine", "--domain", ""], cwd=web)
        assert result.returncode == 0, result.stderr
        assert sandbox.calls() == [call("rm", "--project", "it's mine", "--domain", "")]

    @pytest.mark.parametrize("args", [["--project", "web"], ["--domain", "d"], []])
    def test_missing_value_fails_before_any_connection(self, sandbox, tmp_path, args):
        result = sandbox.run(["rm", *args], cwd=tmp_path)
        assert result.returncode == 1
        assert result.stdout == ""
        assert result.stderr == ('Error: "Project name is empty. Please provide '
                                 'a project name."\n')
        assert not sandbox.known_hosts.exists()
        assert sandbox.release.requests == ["/api/latest"]

    def test_empty_project_name_goes_to_the_server_tool(self, sandbox, tmp_path):
        # The server tool judges the names it is given for removal.
        result = sandbox.run(["rm", "--project", "", "--domain", "d"], cwd=tmp_path)
        assert result.returncode == 0, result.stderr
        assert sandbox.calls() == [call("rm", "--project", "", "--domain", "d")]

    def test_failing_removal(self, sandbox, tmp_path):
        (tmp_path / "orvanta.json").write_text("{not json")
        sandbox.set_tool(stderr=b"no such project\n", status=1)
        result = sandbox.run(["rm", "--project", "web", "--domain", "d"], cwd=tmp_path)
        assert result.returncode == 1
        assert result.stderr == ('  no such project\n'
                                 'Error: "Server removal failed"\n')


class TestHostileLogin:
    """A user or address that OpenSSH would read as an option, or one holding
    a control character, is refused before any OpenSSH program starts,
    wherever it comes from."""

    @pytest.mark.parametrize("args", [
        ["push"], ["rm", "--project", "web", "--domain", "d"]], ids=["push", "rm"])
    @pytest.mark.parametrize("source, key, value, problem", [
        ("project file", "user", "-oProxyCommand=touch {marker}",
         'it must not begin with "-"'),
        ("environment", "ip", "-oProxyCommand=touch {marker}",
         'it must not begin with "-"'),
        ("config file", "ip", "-f{marker}", 'it must not begin with "-"'),
        ("environment", "user", "deploy\n-oProxyCommand=touch {marker}",
         "it must not contain control characters"),
        ("project file", "ip", "127.0.0.1\x1b[2J", "it must not contain control characters"),
    ])
    def test_refused_before_openssh_starts(self, sandbox, tmp_path, args, source,
                                           key, value, problem):
        marker = tmp_path / "proxy-command-ran"
        value = value.format(marker=marker)
        web = project(tmp_path)
        env, log = sandbox.openssh_logged()
        variable = "ORVANTA_" + key.upper()
        if source == "project file":
            (web / "orvanta.json").write_text(json.dumps({key: value}))
        elif source == "environment":
            env[variable] = value
        else:
            del env[variable]
            config = {"ip": "127.0.0.1", "user": sandbox.server.user, key: value}
            (sandbox.home / ".orvanta").mkdir()
            (sandbox.home / ".orvanta" / "config.json").write_text(json.dumps(config))

        result = sandbox.run(args, cwd=web, env=env)

        what = "server user" if key == "user" else "server address"
        assert result.returncode == 1
        assert result.stdout == ""
        assert result.stderr == error_line(f'Invalid {what} "{value}": {problem}')
        assert not log.exists()
        assert not marker.exists()
        assert sandbox.calls() == []
        assert not sandbox.known_hosts.exists()
