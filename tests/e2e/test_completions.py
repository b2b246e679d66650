"""The bash, zsh and fish completions, run in the real shells: bash through
its completion variables, zsh through its line editor on a pseudo-terminal,
fish through `complete -C`. Their commands and options are held to the
program's own help pages."""

import os
import re
import shlex
import subprocess

import pexpect
import pytest

import cli_help
from conftest import REPO
from sandbox import wait_for

COMPLETIONS = REPO / "completions"
BASH_FILE = COMPLETIONS / "orvanta.bash"
ZSH_FILE = COMPLETIONS / "_orvanta"
FISH_FILE = COMPLETIONS / "orvanta.fish"


def _bash_words(line):
    """COMP_WORDS as bash splits the line: "=" is a word of its own, and a
    line ending in a blank has an empty word last."""
    words = []
    for word in shlex.split(line):
        before, equals, after = word.partition("=")
        words += [before, "=", after] if equals and before.startswith("--") else [word]
    if words[-1] == "" and words[-2] == "=":
        words.pop()
    if line.endswith(" "):
        words.append("")
    return words


def complete_bash(lines, cwd):
    """Calls the function that the file registers for orvanta, as bash's
    programmable completion would."""
    script = [f"source {shlex.quote(str(BASH_FILE))}",
              "function=$(complete -p orvanta | sed -n 's/.* -F \\([^ ]*\\) .*/\\1/p')"]
    for line in lines:
        words = _bash_words(line)
        script += [
            "COMP_WORDS=(" + " ".join(shlex.quote(w) for w in words) + ")",
            f"COMP_CWORD={len(words) - 1}",
            f"COMP_LINE={shlex.quote(line)}; COMP_POINT=${{#COMP_LINE}}",
            "COMPREPLY=()",
            '"$function" orvanta "${COMP_WORDS[COMP_CWORD]}" '
            '"${COMP_WORDS[COMP_CWORD-1]}"',
            'printf "%s\\n" "${COMPREPLY[@]}"; echo --end--',
        ]
    result = subprocess.run(["bash", "--norc", "--noprofile", "-c", "\n".join(script)],
                            cwd=cwd, capture_output=True, text=True, check=True)
    assert result.stderr == ""
    return _blocks(result.stdout)


def complete_fish(lines, cwd):
    script = (f"source {shlex.quote(str(FISH_FILE))}\n"
              "for line in $argv\n  complete -C $line\n  echo --end--\nend\n")
    result = subprocess.run(["fish", "--no-config", "-c", script, *lines],
                            cwd=cwd, capture_output=True, text=True, check=True)
    assert result.stderr == ""
    # Each candidate is followed by a tab and its description.
    return _blocks(re.sub(r"\t.*", "", result.stdout))


class Zsh:
    """An interactive zsh on a pseudo-terminal with the completion on its
    function path. Tab runs the completion and then notes its end; every
    candidate that the completion adds is written to a file."""

    SETUP = r"""
PS1='%% '
fpath=(%(dir)s $fpath)
autoload -Uz compinit && compinit -u -D
compadd() {
  if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return; fi
  local -a hits
  builtin compadd -A hits "$@"
  (( $#hits )) && print -rl -- $hits >> %(out)s
  builtin compadd "$@"
}
_orvanta_test_tab() {
  zle complete-word
  print -r -- --end-- >> %(out)s
  zle kill-whole-line
}
zle -N _orvanta_test_tab
bindkey '^I' _orvanta_test_tab
print ready
"""

    def __init__(self, cwd, out):
        self.out = out
        self.shell = pexpect.spawn(
            "zsh", ["-f", "-i"], cwd=str(cwd), encoding="utf-8", timeout=30,
            env={**os.environ, "TERM": "dumb"})
        setup = self.SETUP % {"dir": shlex.quote(str(COMPLETIONS)),
                              "out": shlex.quote(str(out))}
        for line in setup.strip().splitlines():
            self.shell.sendline(line)
        self.shell.expect("ready\r\n")

    def complete(self, lines):
        blocks = []
        for line in lines:
            self.out.write_text("")
            self.shell.send(line + "\t")
            wait_for(lambda: self.out.read_text().endswith("--end--\n"))
            blocks += _blocks(self.out.read_text())
        return blocks

    def close(self):
        self.shell.sendline("exit")
        self.shell.expect(pexpect.EOF)


def _blocks(text):
    blocks, current = [], set()
    for line in text.splitlines():
        if line == "--end--":
            blocks.append(current)
            current = set()
        elif line:
            current.add(line)
    return blocks


@pytest.fixture(scope="module")
def tree(tmp_path_factory):
    """A working directory with two directories and a file that begin alike."""
    root = tmp_path_factory.mktemp("tree")
    (root / "alpha").mkdir()
    (root / "alpine dir").mkdir()
    (root / "apple.txt").write_text("")
    return root


@pytest.fixture(scope="module")
def zsh(tree, tmp_path_factory):
    shell = Zsh(tree, tmp_path_factory.mktemp("zsh") / "candidates")
    yield shell
    shell.close()


@pytest.fixture(params=["bash", "zsh", "fish"])
def complete(request, tree):
    """complete(lines) -> the candidates for each line, in one shell, as
    plain text: without quoting, a trailing slash or a "--opt=" prefix."""
    if request.param == "zsh":
        run = request.getfixturevalue("zsh").complete
    else:
        runner = complete_bash if request.param == "bash" else complete_fish
        run = lambda lines: runner(lines, tree)  # noqa: E731

    def plain(candidate):
        candidate = re.sub(r"^--[\w-]+=", "", candidate)
        return candidate.replace("\\ ", " ").rstrip("/")

    return lambda lines: [{plain(c) for c in block} for block in run(lines)]


@pytest.fixture
def declared():
    return cli_help.declared()


@pytest.mark.parametrize("path", [BASH_FILE, ZSH_FILE, FISH_FILE], ids=lambda p: p.name)
def test_files_parse(path):
    shell = {".bash": "bash", ".fish": "fish"}.get(path.suffix, "zsh")
    result = subprocess.run([shell, "-n", str(path)], capture_output=True, text=True)
    assert result.returncode == 0 and result.stderr == "", result.stderr


def test_commands_and_help_topics(complete, declared):
    commands = set(declared.commands)
    assert complete(["orvanta ", "orvanta help ", "orvanta p", "orvanta help co"]) == [
        commands, commands, {"push"}, {"configure"}]


def test_every_option_of_every_command(complete, declared):
    scopes = ["", *declared.commands]
    lines = ["orvanta -"] + [f"orvanta {command} -" for command in declared.commands]
    assert complete(lines) == [declared.names(scope) for scope in scopes]


def test_no_option_is_offered_twice(complete, declared):
    cases = []
    for command in declared.commands:
        for option in declared.options[command]:
            if "--help" in option.names:
                continue
            name = option.names[-1]
            given = f"{name} x" if option.value else name
            cases.append((f"orvanta {command} {given} --",
                          {n for n in declared.names(command) - {name} if n.startswith("--")}))
    cases.append(("orvanta push --db=redis --port 80 --",
                  {n for n in declared.names("push") - {"--db", "--port"}
                   if n.startswith("--")}))
    assert complete([line for line, _ in cases]) == [expected for _, expected in cases]


def test_database_values_are_the_declared_ones(complete, declared):
    databases = set(re.search(r"\((\w+(?:, \w+)+)\)", declared.option("push", "--db").help)[1]
                    .split(", "))
    assert databases == {"postgres", "mysql", "redis"}
    assert complete(["orvanta push --db ", "orvanta push --db=", "orvanta push --db r"]) == [
        databases, databases, {"redis"}]


def test_path_completes_directories_only(complete):
    assert complete(["orvanta push --path al", "orvanta push --detach --path=al"]) == [
        {"alpha", "alpine dir"}, {"alpha", "alpine dir"}]


def test_other_values_are_left_to_the_user(complete):
    assert complete(["orvanta push --domain ", "orvanta rm --project ",
                     "orvanta push --port "]) == [set(), set(), set()]
