"""What `cmake --install` puts where."""

import gzip
import os
import pathlib
import subprocess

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
