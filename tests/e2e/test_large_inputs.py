"""Large inputs with bounded resources: a project of 100,000 files and one
with a sparse file larger than 8 GiB are pushed and read back by GNU tar, and
a remote command's 200 MiB of output is streamed, each within flat memory.
The tests marked `large` take minutes and GiB of scratch space: `make test`
skips them, `make test-large` runs them."""

import pathlib
import subprocess
import tempfile

import pytest

from conftest import ORVANTA_BIN, PROBE_BIN

MIB = 1 << 20
# The gzip writer's own memory: "six [threads] keep the writer near 20 MiB"
# (fewer threads, less); everything else of the archive is a few buffers.
ARCHIVE_MEMORY = 20 * MIB


def run_measured(command, env, cwd=None):
    """Runs `command` to its end; its exit status, the peak resident memory
    of it and of every child it waited for (in bytes, as GNU time measures
    it), what it wrote to standard error, and what it wrote to standard
    output counted as (bytes, lines)."""
    with tempfile.NamedTemporaryFile() as peak_file:
        process = subprocess.Popen(
            ["/usr/bin/time", "-f", "%M", "-o", peak_file.name, *command],
            env=env, cwd=cwd, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # Standard error is small here; it is read once standard output ends.
        size = lines = 0
        while chunk := process.stdout.read1(1 << 16):
            size += len(chunk)
            lines += chunk.count(b"\n")
        err = process.stderr.read()
        process.wait()
        peak = int(pathlib.Path(peak_file.name).read_text().split()[-1]) * 1024
    return process.returncode, peak, err, (size, lines)


def push_measured(sandbox, project):
    status, peak, err, _ = run_measured([str(ORVANTA_BIN), "push"], sandbox.env,
                                        cwd=project)
    assert status == 0, err
    return peak


def gnu_tar(*args):
    result = subprocess.run(["tar", *args], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    return result.stdout


@pytest.fixture
def baseline_push(sandbox, tmp_path):
    """The peak memory of a push of a one-file project."""
    small = tmp_path / "small"
    small.mkdir()
    (small / "index.html").write_text("<h1>hi</h1>\n")
    sandbox.remote("/tmp/small")
    return push_measured(sandbox, small)


@pytest.mark.large
def test_hundred_thousand_files(sandbox, tmp_path, baseline_push):
    project = tmp_path / "many"
    names = []
    for d in range(100):
        directory = project / f"d{d:02}"
        directory.mkdir(parents=True)
        for f in range(1000):
            name = f"d{d:02}/f{f:03}.txt"
            (project / name).write_text(f"file {name}\n")
            names.append(name)
    archive = sandbox.remote("/tmp/many") / "many.tar.gz"

    peak = push_measured(sandbox, project)
    print(f"100,000 files: peak RSS {peak / MIB:.1f} MiB, "
          f"a one-file push {baseline_push / MIB:.1f} MiB")

    assert sorted(gnu_tar("-tzf", str(archive)).split("\n")[:-1]) == names
    # Every member's contents and metadata against the files.
    gnu_tar("--compare", "-zf", str(archive), "-C", str(project))
    assert peak <= baseline_push + ARCHIVE_MEMORY, (peak, baseline_push)


@pytest.mark.large
def test_sparse_file_larger_than_8_gib(sandbox, tmp_path, baseline_push):
    project = tmp_path / "sparse"
    project.mkdir()
    big = project / "disk.img"
    size = 8 * (1 << 30) + 4097  # past what an octal size field can hold
    with open(big, "wb") as f:
        for offset, data in ((0, b"start"), (5 << 30, b"middle"),
                             (size - 3, b"end")):
            f.seek(offset)
            f.write(data)
    assert big.stat().st_size == size
    archive = sandbox.remote("/tmp/sparse") / "sparse.tar.gz"

    peak = push_measured(sandbox, project)
    print(f"sparse {size} bytes: peak RSS {peak / MIB:.1f} MiB, "
          f"a one-file push {baseline_push / MIB:.1f} MiB")

    listing = gnu_tar("-tvzf", str(archive)).split()
    assert (listing[2], listing[5:]) == (str(size), ["disk.img"])
    gnu_tar("--compare", "-zf", str(archive), "-C", str(project))
    assert peak <= baseline_push + ARCHIVE_MEMORY, (peak, baseline_push)


def remote_output(stdout_bytes, stderr_bytes, status):
    """A remote command that writes lines of 100 bytes to both streams at
    once, so many on each, and exits with `status`."""
    return (f'yes "$(printf "e%099d" 0)" | head -c {stderr_bytes} >&2 & '
            f'yes "$(printf "o%099d" 0)" | head -c {stdout_bytes}; wait; '
            f"exit {status}")


def shown_lines(size):
    """(bytes, lines) that the stream shows of `size` bytes of such lines."""
    whole, rest = divmod(size, 101)
    return (whole * 103 + (rest + 3 if rest else 0), whole + (1 if rest else 0))


@pytest.mark.large
def test_streamed_output_keeps_memory_flat(sandbox, tmp_path):
    sandbox.trust_host()
    peak_file = tmp_path / "peak"
    env = dict(sandbox.env, ORVANTA_TEST_PEAK_FILE=str(peak_file))

    def stream(stdout_bytes, stderr_bytes):
        """What the stream showed, and the runner's own peak memory (ssh's
        buffers left out)."""
        command = remote_output(stdout_bytes, stderr_bytes, 0)
        status, _, err, shown = run_measured([str(PROBE_BIN), "stream", command],
                                             env)
        assert status == 0, err
        assert shown == shown_lines(stdout_bytes)
        return int(peak_file.read_text()) * 1024

    small = stream(2 * MIB, 0)
    large = stream(200 * MIB, 0)
    kept = stream(200 * MIB, 20 * MIB)
    print(f"streamed 2 MiB: peak RSS {small / MIB:.1f} MiB; 200 MiB: "
          f"{large / MIB:.1f} MiB; 200 MiB and 20 MiB of error lines: "
          f"{kept / MIB:.1f} MiB")

    # A hundred times the output, the same memory.
    assert large <= small + MIB, (large, small)
    # The error lines are kept until the end (to be shown after a failure):
    # their text, in a buffer that grows by doubling, and nothing else.
    assert kept <= small + 3 * 20 * MIB, (kept, small)
