"""`orvanta configure` and `configure --ssh`: the questions, the key choice
from ~/.ssh, the connection test against the sandbox sshd and the saved
configuration file."""

import json
import os
import pathlib
import shutil
import subprocess
import types

import pexpect
import pytest

import sandbox as sandbox_module
from conftest import ORVANTA_BIN, error_line, run_orvanta

PARAGRAPH_HINTS = ("ssh-keygen", "ssh-copy-id")
NO_CONFIG = ("Error: \"No server configuration found. Please run 'orvanta "
             "configure' first to set up server connection.\"\n")


def pem(label, body="b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQ"):
    return f"-----BEGIN {label}-----\n{body}\n-----END {label}-----\n"


@pytest.fixture
def cenv(sandbox):
    """The sandbox's environment without the connection variables: any ssh
    the program starts reaches only the sandbox sshd."""
    env = dict(sandbox.env)
    del env["ORVANTA_IP"], env["ORVANTA_USER"]
    return env


@pytest.fixture
def ssh_dir(home):
    """Two private keys with their public halves, a known_hosts and a client
    configuration."""
    directory = home / ".ssh"
    directory.mkdir()
    (directory / "id_ed25519").write_text(pem("OPENSSH PRIVATE KEY"))
    (directory / "id_ed25519.pub").write_text("ssh-ed25519 AAAAC3Nza me@laptop\n")
    (directory / "id_rsa").write_text(pem("RSA PRIVATE KEY"))
    (directory / "id_rsa.pub").write_text("ssh-rsa AAAAB3Nza me@laptop\n")
    (directory / "known_hosts").write_text("127.0.0.1 ssh-ed25519 AAAAC3Nza\n")
    (directory / "config").write_text("Host *\n  ServerAliveInterval 60\n")
    return directory


def config_file(home):
    return home / ".orvanta" / "config.json"


def saved(home):
    return json.loads(config_file(home).read_text())


def write_config(home, text):
    config_file(home).parent.mkdir(exist_ok=True)
    config_file(home).write_text(text)


def configure(env, *answers, args=()):
    """Runs `configure` with the answers piped, one a line."""
    text = "".join(a + "\n" for a in answers)
    return run_orvanta(["configure", *args], env, input=text)


# --- the full flow ---------------------------------------------------------


def test_full_flow_transcript_and_saved_file(cenv, home, ssh_dir):
    result = configure(cenv, "127.0.0.1", "root", "y", "deploy", "+2")

    assert result.returncode == 0, result.stderr
    lines = result.stdout.split("\n")
    paragraph = lines[4]
    assert all(hint in paragraph for hint in PARAGRAPH_HINTS), paragraph
    assert lines[:4] + lines[5:] == [
        "Welcome to Orvanta! 🚀",
        "Let's get you set up...",
        "",
        "Before we begin you will need access to a linux server with a SSH key.",
        "",
        "Please enter your server's IP address:",
        "Please enter your server's username:",
        "I see you are using root. I recommend you create a new user and use "
        "that instead.",
        "Do you want to use a different user instead? (y/n)",
        "Please enter the new user's username:",
        "Multiple SSH keys found. Please select one:",
        "  1: id_ed25519",
        "  2: id_rsa",
        "Enter your choice (1-2): Testing SSH connection...",
        # The sandbox lets only its own user in.
        "✗ SSH connection test failed!",
        "You can try configuring a different SSH key with: orvanta configure --ssh",
        "",
        "Configuration saved successfully!",
        "IP: 127.0.0.1",
        "User: deploy",
        f"Config file: {config_file(home)}",
        "",
    ]
    assert config_file(home).read_bytes() == (
        '{\n  "ip": "127.0.0.1",\n  "user": "deploy",\n'
        f'  "ssh_key_path": "{ssh_dir}/id_rsa"\n}}').encode()


def test_end_of_input_answers_every_question_empty(cenv, home):
    result = configure(cenv)

    assert result.returncode == 0, result.stderr
    assert "No SSH keys found in ~/.ssh/. Using default SSH agent.\n" in result.stdout
    assert "Testing SSH connection" not in result.stdout
    assert config_file(home).read_bytes() == (
        b'{\n  "ip": "",\n  "user": "",\n  "ssh_key_path": null\n}')


@pytest.mark.parametrize("answer, kept", [
    ("n", True),
    ("N", False),
    ("no", False),
    ("", False),
    ("y", False),
])
def test_only_n_keeps_an_existing_file(cenv, home, answer, kept):
    old = '{"ip": "127.0.0.1", "user": "old", "ssh_key_path": "/keys/old"}'
    write_config(home, old)
    # The variable is shown in place of the file's address.
    cenv["ORVANTA_IP"] = "127.0.0.2"

    result = configure(cenv, answer, "", "")

    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith(
        "Welcome to Orvanta! 🚀\nLet's get you set up...\n\n"
        "Config file already exists.\n"
        "Current config:\n"
        "IP: 127.0.0.2\n"
        "User: old\n"
        "SSH key path: /keys/old\n"
        "Version: 0.6.3\n"
        "Do you want to overwrite it? (y/n)\n")
    if kept:
        assert result.stdout.endswith(
            "(y/n)\nConfig file already exists. Exiting...\n")
        assert config_file(home).read_text() == old
    else:
        assert "Please enter your server's IP address:" in result.stdout
        assert saved(home) == {"ip": "", "user": "", "ssh_key_path": None}


def test_current_config_shows_none_without_key(cenv, home):
    write_config(home, '{"ip": "127.0.0.1", "user": "old"}')

    result = configure(cenv, "n")

    assert "SSH key path: None\nVersion: 0.6.3\n" in result.stdout


@pytest.mark.parametrize("answers, user", [
    (["y", "deploy"], "deploy"),
    (["y", "root"], "root"),
    (["y", ""], ""),
    (["Y"], "root"),
    (["yes"], "root"),
    (["n"], "root"),
    ([""], "root"),
])
def test_only_y_replaces_root(cenv, home, answers, user):
    # No address, so that no connection test runs.
    result = configure(cenv, "", "root", *answers)

    assert result.returncode == 0, result.stderr
    assert result.stdout.count("I see you are using root.") == 1
    asked = "Please enter the new user's username:" in result.stdout
    assert asked == (answers[0] == "y")
    assert saved(home)["user"] == user


def test_root_question_only_for_exact_root(cenv, home):
    result = configure(cenv, "", "Root")

    assert "I see you are using root" not in result.stdout
    assert saved(home)["user"] == "Root"


@pytest.mark.parametrize("content", [
    "{not json",
    '{"ip": "127.0.0.1"}',
    '{"ip": "127.0.0.1", "user": "a", "ip": "127.0.0.1"}',
    '{"ip": "127.0.0.1\\u0000x", "user": "a"}',
])
def test_unreadable_existing_file_ends_before_any_question(cenv, home, content):
    write_config(home, content)

    result = configure(cenv, "n", "127.0.0.1", "deploy")

    assert result.returncode == 1
    assert result.stdout == "Welcome to Orvanta! 🚀\nLet's get you set up...\n\n"
    assert result.stderr.startswith("Error: Json(\""), result.stderr
    assert " at line 1 column " in result.stderr
    assert config_file(home).read_text() == content


def test_existing_file_with_empty_address_ends_with_load_error(cenv, home):
    content = '{"ip": "", "user": "deploy", "ssh_key_path": null}'
    write_config(home, content)

    result = configure(cenv, "y")

    assert result.returncode == 1
    assert result.stderr == (
        'Error: "Missing required configuration: ORVANTA_IP and ORVANTA_USER '
        'must be set"\n')
    assert config_file(home).read_text() == content


# --- key listing and choice ------------------------------------------------


def test_listing_keeps_pem_files_in_byte_order(cenv, home, ssh_dir):
    (ssh_dir / "Deploy_key").write_text("\n\n \t" + pem("OPENSSH PRIVATE KEY"))
    (ssh_dir / "server.crt").write_text(pem("CERTIFICATE"))
    (ssh_dir / ".hidden").write_text(pem("EC PRIVATE KEY"))
    # Armoured, but left out by their names.
    (ssh_dir / "signing.pub").write_text(pem("PUBLIC KEY"))
    (ssh_dir / "work.known_hosts").write_text(pem("PUBLIC KEY"))
    (ssh_dir / "config").write_text(pem("OPENSSH PRIVATE KEY"))
    with open(bytes(ssh_dir) + b"/key\xff", "w") as f:
        f.write(pem("OPENSSH PRIVATE KEY"))
    # Left out by their content.
    (ssh_dir / "notes").write_text("see -----BEGIN RSA PRIVATE KEY-----\n")
    (ssh_dir / "binary").write_bytes(pem("X").encode() + b"\xff\xfe")
    (ssh_dir / "empty").write_text("")
    (ssh_dir / "keys.d").mkdir()
    (ssh_dir / "keys.d" / "id_inner").write_text(pem("OPENSSH PRIVATE KEY"))
    os.mkfifo(ssh_dir / "fifo")

    result = configure(cenv, "", "", "3")

    assert result.returncode == 0, result.stderr
    listing = result.stdout.split("Multiple SSH keys found. Please select one:\n")[1]
    assert listing.startswith(
        "  1: .hidden\n"
        "  2: Deploy_key\n"
        "  3: id_ed25519\n"
        "  4: id_rsa\n"
        "  5: server.crt\n"
        "Enter your choice (1-5): ")
    assert saved(home)["ssh_key_path"] == f"{ssh_dir}/id_ed25519"


@pytest.mark.parametrize("answer", [
    "2", " 2 ", "+2", "\t2", "\u00a02\u3000", "0002",
])
def test_valid_answer_selects_second_key(cenv, home, ssh_dir, answer):
    result = configure(cenv, "", "", answer)

    assert result.returncode == 0, result.stderr
    assert "Invalid choice" not in result.stdout
    assert "Using SSH key" not in result.stdout
    assert saved(home)["ssh_key_path"] == f"{ssh_dir}/id_rsa"


@pytest.mark.parametrize("answer", [
    "0", "-1", "two", "", "3", "+", "++2", "+-2", "2.0", "2 2", "1e1", "0x2",
    "18446744073709551615", "18446744073709551617", "99999999999999999999999",
])
def test_invalid_answer_asks_again(cenv, home, ssh_dir, answer):
    result = configure(cenv, "", "", answer, "1")

    assert result.returncode == 0, result.stderr
    assert result.stdout.count(
        "Invalid choice. Please enter a number between 1 and 2\n") == 1
    assert result.stdout.count("Enter your choice (1-2): ") == 2
    assert saved(home)["ssh_key_path"] == f"{ssh_dir}/id_ed25519"


@pytest.mark.parametrize("answers", [[], ["7"]])
def test_end_of_input_during_choice_is_an_error(cenv, home, ssh_dir, answers):
    result = configure(cenv, "", "", *answers)

    assert result.returncode == 1
    assert result.stderr == 'Error: "No SSH key chosen: standard input ended"\n'
    assert result.stdout.endswith("Enter your choice (1-2): \n")
    assert not config_file(home).exists()


def test_single_key_is_used_without_asking(cenv, home, ssh_dir):
    (ssh_dir / "id_rsa").unlink()

    result = configure(cenv, "", "")

    assert result.returncode == 0, result.stderr
    assert f"Using SSH key: {ssh_dir}/id_ed25519\n" in result.stdout
    assert "Enter your choice" not in result.stdout
    assert saved(home)["ssh_key_path"] == f"{ssh_dir}/id_ed25519"


def test_ssh_path_that_is_no_directory_is_an_error(cenv, home):
    (home / ".ssh").write_text("not a directory")

    result = configure(cenv, "", "")

    assert result.returncode == 1
    assert result.stderr.startswith("Error: Os { code: 20, kind: NotADirectory")
    assert not config_file(home).exists()


def test_key_path_under_non_utf8_home_is_saved_lossy(cenv, tmp_path):
    home = pathlib.Path(os.fsdecode(bytes(tmp_path) + b"/h\xff"))
    (home / ".ssh").mkdir(parents=True)
    (home / ".ssh" / "id_ed25519").write_text(pem("OPENSSH PRIVATE KEY"))
    cenv["HOME"] = str(home)

    result = subprocess.run([str(ORVANTA_BIN), "configure"], env=cenv,
                            input=b"\n\n", capture_output=True, timeout=120)

    assert result.returncode == 0, result.stderr
    assert b"Using SSH key: " + bytes(home) + b"/.ssh/id_ed25519\n" in result.stdout
    assert saved(home)["ssh_key_path"] == f"{tmp_path}/h\ufffd/.ssh/id_ed25519"


# --- the connection test ---------------------------------------------------


@pytest.fixture
def bare_env(sandbox, tmp_path):
    """The sandbox without the wrappers' own identity: only a key that the
    program names with -i can log in. The host is known."""
    sandbox.trust_host()
    wrappers = sandbox_module.write_wrappers(
        tmp_path / "bare-bin", sandbox.server, sandbox.known_hosts, identity=False)
    env = dict(sandbox.env)
    env["PATH"] = f"{wrappers}:{env['PATH']}"
    return env


def new_key(path):
    subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", str(path)],
                   check=True, stdin=subprocess.DEVNULL)


def spawn_on_terminal(args, env):
    return pexpect.spawn(str(ORVANTA_BIN), args, env=env, encoding="utf-8",
                         timeout=120)


def passphrase_copy(source, path):
    shutil.copy(source, path)
    subprocess.run(
        ["ssh-keygen", "-q", "-p", "-P", "", "-N", "secret", "-f", str(path)],
        check=True, stdin=subprocess.DEVNULL)


@pytest.mark.parametrize("make_key, succeeds", [
    (lambda server, path: shutil.copy(server.client_key, path), True),
    (lambda server, path: new_key(path), False),
], ids=["accepted key", "unknown key"])
def test_connection_test_logs_in_with_the_chosen_key(
        sandbox, bare_env, make_key, succeeds):
    key = sandbox.home / ".ssh" / "id_ed25519"
    make_key(sandbox.server, key)
    key.chmod(0o600)

    result = run_orvanta(["configure", "--ssh"], bare_env)

    assert result.returncode == 0, result.stderr
    shown = (f"Using SSH key: {key}\nTesting SSH connection...\n"
             + ("✓ SSH connection test successful!\n" if succeeds else
                "✗ SSH connection test failed!\nYou can try configuring a "
                "different SSH key with: orvanta configure --ssh\n"))
    assert shown in result.stdout
    # The variables' values are written into the file.
    assert config_file(sandbox.home).read_bytes() == (
        f'{{\n  "ip": "127.0.0.1",\n  "user": "{sandbox.server.user}",\n'
        f'  "ssh_key_path": "{key}"\n}}').encode()


def test_key_with_passphrase_fails_without_a_prompt(sandbox, bare_env):
    key = sandbox.home / ".ssh" / "id_ed25519"
    passphrase_copy(sandbox.server.client_key, key)

    # On a terminal, where ssh would ask for the passphrase if it could.
    child = spawn_on_terminal(["configure", "--ssh"], bare_env)
    seen = child.expect(["Enter passphrase", pexpect.EOF])
    output = child.before
    child.close()

    assert seen == 1, output
    assert child.exitstatus == 0, output
    assert "✗ SSH connection test failed!" in output
    assert saved(sandbox.home)["ssh_key_path"] == str(key)


def test_connection_test_fails_against_closed_port(sandbox, tmp_path):
    closed = types.SimpleNamespace(port=sandbox_module.free_port(),
                                   client_key=sandbox.server.client_key)
    wrappers = sandbox_module.write_wrappers(tmp_path / "closed-bin", closed,
                                             sandbox.known_hosts)
    env = dict(sandbox.env)
    env["PATH"] = f"{wrappers}:{env['PATH']}"

    result = run_orvanta(["configure", "--ssh"], env)

    assert result.returncode == 0, result.stderr
    assert result.stdout.endswith(
        "Testing SSH connection...\n"
        "✗ SSH connection test failed!\n"
        "You can try configuring a different SSH key with: orvanta configure --ssh\n"
        "SSH configuration updated successfully!\n"
        "SSH key path: None (using SSH agent)\n")
    assert "Connection refused" in result.stderr


@pytest.mark.parametrize("ip, user", [("", "deploy"), ("127.0.0.1", ""), ("", "")])
def test_connection_test_skipped_without_address_or_user(
        cenv, home, ssh_dir, ip, user):
    # Without ssh on the search path a test that ran would end the command.
    cenv["PATH"] = str(home / "no-programs")
    (ssh_dir / "id_rsa").unlink()

    result = configure(cenv, ip, user)

    assert result.returncode == 0, result.stderr
    assert "Testing" not in result.stdout
    assert saved(home) == {"ip": ip, "user": user,
                           "ssh_key_path": f"{ssh_dir}/id_ed25519"}


def test_ssh_that_cannot_start_ends_the_command(cenv, home):
    cenv["PATH"] = str(home / "no-programs")

    result = configure(cenv, "127.0.0.1", "deploy")

    assert result.returncode == 1
    assert result.stdout.endswith("Testing SSH connection...\n")
    assert result.stderr.startswith("Error: Os { code: 2, kind: NotFound")
    assert not config_file(home).exists()


@pytest.mark.parametrize("args, answers, stored, shown, refused", [
    ([], ["127.0.0.1", "-oProxyCommand=touch {marker}"], None,
     "Please enter your server's username:\n",
     'Invalid server user "-oProxyCommand=touch {marker}": it must not begin with "-"'),
    (["--ssh"], [], {"ip": "-oProxyCommand=touch {marker}", "user": "deploy"},
     "Configuring SSH key path...\n",
     'Invalid server address "-oProxyCommand=touch {marker}": it must not '
     'begin with "-"'),
], ids=["typed user", "stored address"])
def test_hostile_login_is_refused_before_the_connection_test(
        sandbox, tmp_path, args, answers, stored, shown, refused):
    marker = tmp_path / "proxy-command-ran"
    env, log = sandbox.openssh_logged()
    del env["ORVANTA_IP"], env["ORVANTA_USER"]
    content = None
    if stored:
        content = json.dumps({k: v.format(marker=marker) for k, v in stored.items()})
        write_config(sandbox.home, content)

    result = configure(env, *(a.format(marker=marker) for a in answers), args=args)

    assert result.returncode == 1
    assert result.stdout.endswith(shown)
    assert result.stderr == error_line(refused.format(marker=marker))
    assert not log.exists()
    assert not marker.exists()
    if content is None:
        assert not config_file(sandbox.home).exists()
    else:
        assert config_file(sandbox.home).read_text() == content


# --- configure --ssh -------------------------------------------------------


@pytest.mark.parametrize("content, variables", [
    (None, {}),
    ("{not json", {}),
    ('{"ip": "", "user": "deploy", "ssh_key_path": null}', {}),
    (None, {"ORVANTA_IP": "127.0.0.1"}),
    ('{"ip": "127.0.0.1", "user": "deploy"}', {"ORVANTA_USER": ""}),
])
def test_ssh_flag_without_configuration(cenv, home, ssh_dir, content, variables):
    if content is not None:
        write_config(home, content)
    cenv.update(variables)

    result = configure(cenv, "1", args=["--ssh"])

    assert result.returncode == 1
    assert result.stdout == "Configuring SSH key path...\n"
    assert result.stderr == NO_CONFIG
    if content is None:
        assert not config_file(home).exists()
    else:
        assert config_file(home).read_text() == content


def test_ssh_flag_without_keys_removes_key_path(cenv, home):
    write_config(home, '{"extra": [1], "ip": "127.0.0.1", "user": "deploy", '
                       '"ssh_key_path": "/keys/old"}')

    result = configure(cenv, args=["--ssh"])

    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith(
        "Configuring SSH key path...\n"
        "No SSH keys found in ~/.ssh/. Using default SSH agent.\n"
        "Testing SSH connection...\n")
    assert result.stdout.endswith(
        "SSH configuration updated successfully!\n"
        "SSH key path: None (using SSH agent)\n")
    assert config_file(home).read_bytes() == (
        b'{\n  "ip": "127.0.0.1",\n  "user": "deploy",\n  "ssh_key_path": null\n}')


def test_ssh_flag_saves_the_chosen_key(cenv, home, ssh_dir):
    write_config(home, '{"ip": "127.0.0.1", "user": "deploy", "ssh_key_path": null}')

    result = configure(cenv, "x", "2", args=["--ssh"])

    assert result.returncode == 0, result.stderr
    assert result.stdout.endswith(f"SSH key path: {ssh_dir}/id_rsa\n")
    assert saved(home) == {"ip": "127.0.0.1", "user": "deploy",
                           "ssh_key_path": f"{ssh_dir}/id_rsa"}


# --- colour ----------------------------------------------------------------


def coloured(text, code):
    return f"\x1b[{code}m{text}\x1b[0m"


@pytest.mark.parametrize("terminal, variables, colour", [
    (True, {}, True),
    (True, {"NO_COLOR": "1"}, False),
    (False, {"CLICOLOR_FORCE": "1"}, True),
], ids=["terminal", "terminal NO_COLOR", "piped CLICOLOR_FORCE"])
def test_colours(sandbox, cenv, tmp_path, terminal, variables, colour):
    sandbox.trust_host()
    write_config(sandbox.home, '{"ip": "127.0.0.1", "user": "old"}')
    cenv.update(variables)
    user = sandbox.server.user
    answers = ["", "127.0.0.1", user] + (["n"] if user == "root" else [])

    def run(args, env, answers):
        if not terminal:
            result = run_orvanta(args, env, input="".join(a + "\n" for a in answers))
            return result.stdout
        child = spawn_on_terminal(args, env)
        for answer in answers:
            child.sendline(answer)
        child.expect(pexpect.EOF)
        child.close()
        assert child.exitstatus == 0, child.before
        return child.before

    # The full flow; the wrappers' identity logs in.
    full = run(["configure"], cenv, answers)
    # Only the key, against a closed port.
    closed = types.SimpleNamespace(port=sandbox_module.free_port(),
                                   client_key=sandbox.server.client_key)
    wrappers = sandbox_module.write_wrappers(tmp_path / "closed-bin", closed,
                                             sandbox.known_hosts)
    closed_env = dict(cenv, PATH=f"{wrappers}:{cenv['PATH']}")
    key_only = run(["configure", "--ssh"], closed_env, [])

    path = config_file(sandbox.home)
    expected = [
        (full, "IP: " + coloured("127.0.0.1", 96)),
        (full, "User: " + coloured("old", 96)),
        (full, "SSH key path: " + coloured("None", 96)),
        (full, "Version: " + coloured("0.6.3", 96)),
        (full, coloured("✓ SSH connection test successful!", 92)),
        (full, coloured("Configuration saved successfully!", 92)),
        (full, "User: " + coloured(user, 96)),
        (full, "Config file: " + coloured(str(path), 93)),
        (key_only, coloured("✗ SSH connection test failed!", 91)),
        (key_only, "You can try configuring a different SSH key with: "
                   + coloured("orvanta configure --ssh", 93)),
        (key_only, coloured("SSH configuration updated successfully!", 92)),
        (key_only, "SSH key path: " + coloured("None (using SSH agent)", 96)),
    ]
    for output, text in expected:
        assert (text in output) == colour, (text, output)
    if not colour:
        assert "\x1b[" not in full + key_only
    # Plain text stays plain.
    assert "Welcome to Orvanta! 🚀" in full
    assert "\x1b[" not in full.split("Current config:")[0]
