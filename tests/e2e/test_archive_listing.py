"""The command in docs/archive.md that lists the files a push would pack,
against the archive that a real push uploads to the sandbox."""

import os
import re
import subprocess
import tarfile

from conftest import REPO

GUIDE = REPO / "docs" / "archive.md"

FILES = [
    "index.html", "src/app.ts", "src/targeting.ts", "src/builder.ts",
    "Build/app.js", "docs/distribution.md", "logs/keep.txt",
    "with space/file name.txt", ".env.production", ".next/cache/a",
    "node_modules/x/i.js", "packages/ui/node_modules/y.js", "target/t.o",
    "dist/bundle.js", "build/out.js", ".next/server/page.js", ".git/HEAD",
    ".gitignore", ".github/workflows/ci.yml", ".env", ".env.local", ".envrc",
    "apps/web/.env.production", "npm-debug.log", "logs/server.log",
    "logs.log/inside.txt",
]


def documented_command():
    """The first sh block under the heading that promises the listing."""
    text = GUIDE.read_text()
    section = text.split("## List the files before a push", 1)[1]
    return re.search(r"```sh\n(.*?)```", section, re.S)[1]


def make_project(root):
    for relative in FILES:
        path = root / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(relative)
    (root / "empty").mkdir()
    os.symlink("index.html", root / "link-to-file")
    os.symlink("src", root / "link-to-dir")
    os.symlink("../node_modules", root / "src" / "deps")


def test_listing_matches_the_pushed_archive(sandbox, tmp_path):
    project = tmp_path / "listing"
    project.mkdir()
    make_project(project)
    archive = sandbox.remote("/tmp/listing") / "listing.tar.gz"

    listed = subprocess.run(["sh", "-c", documented_command()], cwd=project,
                            capture_output=True, text=True, check=True)
    assert listed.stderr == ""
    result = sandbox.run(["push"], cwd=project)
    assert result.returncode == 0, result.stderr

    with tarfile.open(archive) as tar:
        packed = [name.rstrip("/") for name in tar.getnames()]
    assert sorted(listed.stdout.splitlines()) == sorted(packed)
    # The fixture exercises every rule: what goes in is exactly this.
    assert sorted(packed) == sorted([
        "index.html", "src/app.ts", "src/targeting.ts", "src/builder.ts",
        "src/deps/x/i.js", "Build/app.js", "docs/distribution.md",
        "logs/keep.txt", "with space/file name.txt", "link-to-file",
        "link-to-dir/app.ts", "link-to-dir/targeting.ts",
        "link-to-dir/builder.ts", "link-to-dir/deps/x/i.js",
        ".env.production", ".next/cache"])
