"""The manual page, man/orvanta.1, against the program's own help pages: the
same commands, the same options with the same value names and defaults, the
same version; and it renders without a warning."""

import re
import shutil
import subprocess

import pytest

import cli_help
from conftest import REPO

MAN_PAGE = REPO / "man" / "orvanta.1"
HELP = ("-h", "--help")


ALTERNATING_FONTS = {"BR", "BI", "IB", "IR", "RB", "RI"}


def _plain(line):
    """A roff text or macro line as it reads, without escapes."""
    if line.startswith("."):
        macro, _, rest = line[1:].partition(" ")
        words = [w[1:-1] if w.startswith('"') else w
                 for w in re.findall(r'"[^"]*"|\S+', rest)]
        # The alternating-font macros join their arguments.
        line = ("" if macro in ALTERNATING_FONTS else " ").join(words)
    line = re.sub(r"\\f[BIRP]|\\f\[[A-Z]*\]|\\&", "", line)
    return line.replace("\\-", "-").replace("\\e", "\\")


class Page:
    """The commands and options that the page lists: the option items under
    OPTIONS (the top level) and under each command's subsection of
    COMMANDS."""

    def __init__(self, text):
        self.version = re.search(r'^\.TH \S+ \S+ \S+ "orvanta (\S+)"', text, re.M)[1]
        self.commands = []
        self.options = {"": {}}      # command -> {name: value name}
        self.items = {"": {}}        # command -> {name: the item's text}
        section = command = None
        lines = text.splitlines()
        for i, line in enumerate(lines):
            if line.startswith(".SH "):
                section, command = _plain(line), None
            elif line.startswith(".SS ") and section == "COMMANDS":
                command = _plain(line).split()[1]
                self.commands.append(command)
                self.options[command], self.items[command] = {}, {}
            elif line.startswith(".TP") and section in ("OPTIONS", "COMMANDS"):
                key = "" if section == "OPTIONS" else command
                tag = _plain(lines[i + 1])
                if not tag.startswith("-"):
                    continue
                value = re.search(r"\s([A-Z_]+)$", tag)
                names = re.findall(r"(?<![\w-])-{1,2}[A-Za-z][\w-]*", tag)
                body = []
                for follow in lines[i + 2:]:
                    if follow.startswith((".TP", ".SS", ".SH")):
                        break
                    body.append(_plain(follow))
                for name in names:
                    self.options[key][name] = value[1] if value else ""
                    self.items[key][name] = " ".join(body)


@pytest.fixture(scope="module")
def page():
    return Page(MAN_PAGE.read_text())


@pytest.fixture
def declared():
    return cli_help.declared()


def test_same_commands_in_the_same_order(page, declared):
    assert page.commands == list(declared.commands)


def test_same_top_level_options(page, declared):
    assert set(page.options[""]) == declared.names("")
    assert set(HELP) <= set(page.options[""])


def test_every_command_lists_exactly_its_options(page, declared):
    # -h/--help, listed once at the top, works after every command too.
    for command in declared.commands:
        assert set(HELP) <= declared.names(command), command
        assert set(page.options[command]) | set(HELP) == declared.names(command), command


def test_value_names_and_defaults_match(page, declared):
    for command in declared.commands:
        for option in declared.options[command]:
            for name in option.names:
                if name in HELP:
                    continue
                assert page.options[command][name] == option.value, (command, name)
                if option.default:
                    assert f"default: {option.default}" in page.items[command][name], \
                        (command, name)


def test_version_is_the_programs(page):
    assert page.version == cli_help.version()


@pytest.mark.skipif(not shutil.which("groff"), reason="groff is not installed")
def test_renders_without_warnings():
    result = subprocess.run(["groff", "-man", "-ww", "-z", "-Tutf8", str(MAN_PAGE)],
                            capture_output=True, text=True)
    assert result.returncode == 0 and result.stderr == "", result.stderr
