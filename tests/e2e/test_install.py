"""What `cmake --install` puts where, and the source release of `make dist`
with its Homebrew formula."""

import gzip
import hashlib
import os
import pathlib
import re
import subprocess
import tarfile

import pytest

import cli_help
from conftest import ORVANTA_BIN, REPO

BUILD_DIR = pathlib.Path(os.environ.get("ORVANTA_TEST_BUILD_DIR", ORVANTA_BIN.parent))

INSTALLED = {
    "bin/orvanta": None,
    "share/man/man1/orvanta.1.gz": None,
    "share/bash-completion/completions/orvanta": REPO / "completions" / "orvanta.bash",
    "share/zsh/site-functions/_orvanta": REPO / "completions" / "_orvanta",
    "share/fish/vendor_completions.d/orvanta.fish": REPO / "completions" / "orvanta.fish",
    **{f"share/doc/orvanta/{page.name}": page for page in (REPO / "docs").glob("*.md")},
}


def test_install_puts_every_file_in_its_standard_place(tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", str(BUILD_DIR), "--prefix", str(prefix)],
                   check=True, capture_output=True)

    files = {str(p.relative_to(prefix)) for p in prefix.rglob("*") if not p.is_dir()}
    assert files == set(INSTALLED)
    for relative, source in INSTALLED.items():
        if source:
            assert (prefix / relative).read_bytes() == source.read_bytes(), relative
    page = gzip.decompress((prefix / "share/man/man1/orvanta.1.gz").read_bytes())
    assert page == (REPO / "man" / "orvanta.1").read_bytes()

    executable = prefix / "bin" / "orvanta"
    assert os.access(executable, os.X_OK)
    version = subprocess.run([str(executable), "--version"], capture_output=True,
                             text=True, check=True)
    assert version.stdout == f"orvanta {cli_help.version()}\n"


@pytest.mark.skipif(not (REPO / ".git").exists(), reason="not a git checkout")
def test_dist_archives_head_and_fills_the_formula(tmp_path):
    url = "https://downloads.example/o&v|1/orvanta-x.tar.gz"
    formula = tmp_path / "orvanta.rb"
    result = subprocess.run([str(REPO / "scripts" / "dist"), str(tmp_path / "out"), url,
                             str(formula)], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr

    name = f"orvanta-{cli_help.version()}"
    tarball = tmp_path / "out" / f"{name}.tar.gz"
    tracked = subprocess.run(["git", "-C", str(REPO), "ls-tree", "-r", "--name-only", "HEAD"],
                             capture_output=True, text=True, check=True).stdout.split()
    with tarfile.open(tarball) as tar:
        files = {m.name for m in tar.getmembers() if not m.isdir()}
    assert files == {f"{name}/{path}" for path in tracked}

    checksum = hashlib.sha256(tarball.read_bytes()).hexdigest()
    assert (tmp_path / "out" / f"{name}.tar.gz.sha256").read_text() == \
        f"{checksum}  {name}.tar.gz\n"
    text = formula.read_text()
    assert re.findall(r'^  (url|sha256) "(.*)"$', text, re.M) == [
        ("url", url), ("sha256", checksum)]
    assert "@" not in text
    check = subprocess.run(["ruby", "-c", str(formula)], capture_output=True, text=True)
    assert check.stdout == "Syntax OK\n", check.stderr
