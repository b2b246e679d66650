"""A throwaway SSH server on 127.0.0.1 for the end-to-end tests and the demo.

A real sshd runs with generated host keys and a generated client key. The
program under test passes no port option, and OpenSSH reads ~/.ssh from the
account database rather than HOME, so a directory of wrappers goes first on
PATH: `ssh` and `scp` run the real programs with a generated client
configuration (the port, the test home's known_hosts), `ssh-keyscan` runs the
real one with the port. Every argument the program builds reaches OpenSSH.
"""

import collections
import getpass
import http.server
import os
import pathlib
import shutil
import socket
import subprocess
import threading
import time

SSHD = shutil.which("sshd") or "/usr/sbin/sshd"
REAL_SSH = shutil.which("ssh")
REAL_SCP = shutil.which("scp")
REAL_KEYSCAN = shutil.which("ssh-keyscan")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _keygen(path, kind="ed25519"):
    subprocess.run(
        ["ssh-keygen", "-q", "-t", kind, "-N", "", "-C", "orvanta-test", "-f", str(path)],
        check=True, stdin=subprocess.DEVNULL)


class SshServer:
    """sshd on 127.0.0.1 at a free port, accepting the client key for the
    current user. Started and stopped by PID."""

    def __init__(self, root):
        self.root = pathlib.Path(root)
        self.root.mkdir(parents=True, exist_ok=True)
        self.user = getpass.getuser()
        self.port = free_port()
        self.client_key = self.root / "client_key"
        _keygen(self.client_key)
        host_keys = []
        for kind in ("ed25519", "ecdsa"):
            key = self.root / f"host_{kind}"
            _keygen(key, kind)
            host_keys.append(key)
        authorized = self.root / "authorized_keys"
        shutil.copy(self.client_key.with_suffix(".pub"), authorized)
        self.pid_file = self.root / "sshd.pid"
        config = self.root / "sshd_config"
        sftp = next((p for p in ("/usr/lib/openssh/sftp-server",
                                 "/usr/libexec/sftp-server",
                                 "/usr/libexec/openssh/sftp-server")
                     if os.path.exists(p)), "internal-sftp")
        lines = [
            f"Port {self.port}",
            "ListenAddress 127.0.0.1",
            *[f"HostKey {k}" for k in host_keys],
            f"PidFile {self.pid_file}",
            f"AuthorizedKeysFile {authorized}",
            "StrictModes no",
            "PubkeyAuthentication yes",
            "PasswordAuthentication no",
            "KbdInteractiveAuthentication no",
            "PermitRootLogin prohibit-password",
            f"AllowUsers {self.user}",
            "MaxStartups 64",
            "LogLevel ERROR",
            f"Subsystem sftp {sftp}",
            # The remote commands run in a login shell of this machine's
            # account, whose start-up files can take seconds each time; an
            # empty home makes the server behave like a plain one.
            f"SetEnv HOME={self.root / 'remote-home'}",
        ]
        (self.root / "remote-home").mkdir(exist_ok=True)
        if os.geteuid() == 0:
            lines.append("UsePAM no")
            os.makedirs("/run/sshd", mode=0o755, exist_ok=True)
        config.write_text("\n".join(lines) + "\n")
        self.log = open(self.root / "sshd.log", "wb")
        self.process = subprocess.Popen(
            [SSHD, "-D", "-e", "-f", str(config)],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        self._wait_until_listening()

    def _wait_until_listening(self):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError("sshd exited: " +
                                   (self.root / "sshd.log").read_text())
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                    return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("sshd did not start listening")

    def stop(self):
        if self.process.poll() is None:
            os.kill(self.process.pid, 15)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.kill(self.process.pid, 9)
                self.process.wait()
        self.log.close()


def write_wrappers(directory, server, known_hosts, identity=True):
    """The ssh, scp and ssh-keyscan wrappers for one test home."""
    directory = pathlib.Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    config = directory / "ssh_config"
    lines = [
        "Host *",
        f"  Port {server.port}",
        f"  UserKnownHostsFile {known_hosts}",
        "  GlobalKnownHostsFile /dev/null",
        "  StrictHostKeyChecking yes",
        "  LogLevel ERROR",
    ]
    if identity:
        lines += [f"  IdentityFile {server.client_key}", "  IdentitiesOnly yes"]
    config.write_text("\n".join(lines) + "\n")
    wrappers = {
        "ssh": f'exec {REAL_SSH} -F {config} "$@"',
        "scp": f'exec {REAL_SCP} -F {config} "$@"',
        "ssh-keyscan": f'exec {REAL_KEYSCAN} -p {server.port} "$@"',
    }
    for name, line in wrappers.items():
        path = directory / name
        path.write_text("#!/bin/sh\n" + line + "\n")
        path.chmod(0o755)
    return directory


def logging_wrappers(directory, target, log):
    """Wrappers that note each start of ssh, scp or ssh-keyscan as one line
    in `log`, then run the program of that name in `target`."""
    directory = pathlib.Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    for name in ("ssh", "scp", "ssh-keyscan"):
        path = directory / name
        path.write_text(f'#!/bin/sh\necho "{name} $*" >> \'{log}\'\n'
                        f'exec \'{target}/{name}\' "$@"\n')
        path.chmod(0o755)
    return directory


def unreachable_wrappers(directory, server, known_hosts):
    """Wrappers like write_wrappers' that point at a port where nothing
    listens: a server that cannot be reached."""

    class Closed:
        port = free_port()
        client_key = server.client_key

    return write_wrappers(directory, Closed, known_hosts)


def known_entries(known_hosts, host):
    """The lines of `known_hosts` that OpenSSH's own lookup finds for
    `host` (which may be "[address]:port"), hashed or plain."""
    found = subprocess.run(["ssh-keygen", "-F", host, "-f", str(known_hosts)],
                           capture_output=True, text=True,
                           stdin=subprocess.DEVNULL)
    return [line for line in found.stdout.splitlines()
            if not line.startswith("#")]


def server_tool_script(record_dir, unpack=False):
    """The server tool stand-in: records its arguments (NUL-separated, one
    file per call), prints what the test put in `stdout`/`stderr` and exits
    with the status in `status`. It runs over ssh, so everything it needs is
    written into it."""
    record_dir = pathlib.Path(record_dir)
    unpack_step = ""
    if unpack:
        unpack_step = r'''
if [ "$1" = push ]; then
  dir=$3
  echo "Deploying $(basename "$dir") from $dir:"
  for archive in "$dir"/*.tar.gz; do
    tar -tzf "$archive" | sed 's/^/  would deploy /'
  done
elif [ "$1" = rm ]; then
  echo "Removing project $3 with domain $5"
fi
'''
    return f'''#!/bin/sh
rec='{record_dir}'
n=$(ls "$rec" | grep -c '^call\\.')
printf '%s\\0' "$@" > "$rec/call.$n"
[ -f "$rec/stdout" ] && cat "$rec/stdout"
[ -f "$rec/stderr" ] && cat "$rec/stderr" >&2
{unpack_step}
exit "$(cat "$rec/status" 2>/dev/null || echo 0)"
'''


def recorded_calls(record_dir):
    """The argument vectors the server tool stand-in received, in order."""
    record_dir = pathlib.Path(record_dir)
    calls = sorted(record_dir.glob("call.*"), key=lambda p: int(p.suffix[1:]))
    return [p.read_bytes().split(b"\0")[:-1] for p in calls]


def wait_for(condition, timeout=20):
    """Waits for something a detached job does on the server."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.05)
    raise AssertionError("timed out waiting")


# One answer of the release-service stand-in (see ReleaseService.answer).
Answer = collections.namedtuple(
    "Answer", "status reason headers body sent chunked stall")
NOT_FOUND = Answer(404, None, {}, b"Not Found", None, False, False)
# An answer that never comes (see ReleaseService.stall).
SILENT = object()


class ReleaseService:
    """A threaded HTTP server standing in for the release service. Each test
    sets its answers by path and reads back the paths it was asked for."""

    def __init__(self, host, port):
        self.routes = {}
        self.requests = []
        # Set on close: lets go of the requests held open by a stall.
        self.closing = threading.Event()
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                service.requests.append(self.path)
                answer = service.routes.get(self.path, NOT_FOUND)
                if answer is SILENT:
                    service.closing.wait()
                    return
                self.send_response(answer.status, answer.reason)
                for name, value in answer.headers.items():
                    self.send_header(name, value)
                if answer.chunked:
                    self.send_header("Transfer-Encoding", "chunked")
                else:
                    self.send_header("Content-Length", str(len(answer.body)))
                self.end_headers()
                whole = answer.sent is None
                part = answer.body if whole else answer.body[:answer.sent]
                if answer.chunked and part:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(part), part))
                elif part:
                    self.wfile.write(part)
                if whole:
                    if answer.chunked:
                        self.wfile.write(b"0\r\n\r\n")
                    return
                if answer.stall:
                    service.closing.wait()
                self.close_connection = True

            def log_message(self, *args):
                pass

        http.server.ThreadingHTTPServer.allow_reuse_address = True
        self.server = http.server.ThreadingHTTPServer((host, port), Handler)
        self.server.daemon_threads = True
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def answer(self, path, body, status=200, reason=None, headers=None,
               chunked=False, sent=None, stall=False):
        """What a GET of `path` gets: the status line's code and reason
        phrase (the standard one when not given), headers and body. The body
        goes with its length, or in chunks (without a length) when `chunked`.
        With `sent`, only the body's first `sent` bytes go out; then the
        connection is closed, or held open in silence when `stall`."""
        if isinstance(body, str):
            body = body.encode()
        self.routes[path] = Answer(status, reason, headers or {}, body, sent,
                                   chunked, stall)

    def stall(self, path):
        """A GET of `path` is accepted and never answered."""
        self.routes[path] = SILENT

    def close(self):
        self.closing.set()
        self.server.shutdown()
        self.server.server_close()
