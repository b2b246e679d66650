"""The command line as the built program declares it in its help pages: the
reference that the manual page and the shell completions are held to."""

import dataclasses
import functools
import os
import re

from conftest import run_orvanta

# "  --path <PATH> [default: .]  text" and "  -h,--help   text".
_OPTION_LINE = re.compile(
    r"^\s+(?P<names>-[\w-]+(?:,\s*-[\w-]+)*)"
    r"(?:\s+<(?P<value>[A-Z_]+)>)?"
    r"(?:\s+\[default:\s*(?P<default>[^\]]*)\])?"
    r"\s*(?P<help>.*)$")


@dataclasses.dataclass(frozen=True)
class Option:
    names: tuple      # every spelling, such as ("-h", "--help")
    value: str        # the value name, "" for a flag
    default: str      # "" when the help page shows none
    help: str


@dataclasses.dataclass(frozen=True)
class CommandLine:
    commands: tuple   # in the order of the top-level help page
    options: dict     # command ("" for the top level) -> tuple of Option

    def names(self, command):
        return {name for option in self.options[command] for name in option.names}

    def option(self, command, name):
        return next(o for o in self.options[command] if name in o.names)


def _sections(text):
    """The indented lines under each heading ("Options", "Subcommands")."""
    sections, heading = {}, None
    for line in text.splitlines():
        if line and not line[0].isspace():
            heading = line.rstrip().rstrip(":")
            sections.setdefault(heading, [])
        elif heading and line.strip():
            sections[heading].append(line)
    return sections


def _options(text):
    options = []
    for line in _sections(text).get("Options", []):
        match = _OPTION_LINE.match(line)
        assert match, f"an option line the tests cannot read: {line!r}"
        names = tuple(n.strip() for n in match["names"].split(","))
        options.append(Option(names, match["value"] or "", match["default"] or "",
                              match["help"].strip()))
    return tuple(options)


def _page(*args):
    # The help pages read no file and no variable of ours.
    env = {k: v for k, v in os.environ.items() if not k.startswith("ORVANTA_")}
    result = run_orvanta(list(args), env)
    assert result.returncode == 0 and result.stderr == "", result.stderr
    return result.stdout


@functools.cache
def declared():
    top = _page("--help")
    commands = tuple(line.split()[0] for line in _sections(top)["Subcommands"])
    options = {"": _options(top)}
    for command in commands:
        options[command] = _options(_page("help", command))
    return CommandLine(commands, options)


def version():
    """The version that `--version` prints after the name."""
    name, number = _page("--version").split()
    assert name == "orvanta"
    return number
