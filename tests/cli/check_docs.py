#!/usr/bin/env python3
"""Keeps the man page and the bash completion in step with the program.

    check_docs.py options  CLI MAN_PAGE   the man page's options are --help's
    check_docs.py render   MAN_PAGE       man renders the page without a warning
    check_docs.py complete CLI COMPLETION bash completes --help's options,
                                          .ffl packages and folders
    check_docs.py messages MESSAGES_H MESSAGES_CPP MAN_PAGE README
                                          the man page and the README explain every
                                          message of the catalog that the program
                                          prints, in Chinese and in English

Each prints what differs and exits 1 when something does.
"""
import os
import re
import subprocess
import sys
import tempfile

# What the check scripts share sits one folder up, wherever they are run from.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))
sys.dont_write_bytecode = True  # and leaves no __pycache__ in the checkout
from check_support import run_mode  # noqa: E402

# "  -o, --output FOLDER  text" and "      --codepage N     text"
HELP_OPTION = re.compile(r"^\s+(?:(-\w), )?(--[a-z][a-z-]*)(?: ([A-Z]+))?(?:\s{2,}|$)")


def help_options(cli):
    """{long option: (short option or None, value name or None)} from --help."""
    text = subprocess.run([cli, "--help"], check=True, capture_output=True, text=True).stdout
    found = {}
    for line in text.splitlines():
        m = HELP_OPTION.match(line)
        if m:
            found[m.group(2)] = (m.group(1), m.group(3))
    if len(found) < 4:
        sys.exit(f"too few options found in --help:\n{text}")
    return found


def unroff(text):
    """The words of a roff line, without fonts, escapes and macros."""
    text = re.sub(r"\\f[BIRP]", "", text)
    text = text.replace("\\-", "-").replace("\\&", "").replace("\\%", "")
    text = re.sub(r"^\.\w+\s*", "", text)
    return text.replace('"', "").replace(",", " ").split()


def man_options(page):
    """The same map from the .TP entries of the OPTIONS section."""
    lines = open(page, encoding="utf-8").read().splitlines()
    found = {}
    section = None
    for i, line in enumerate(lines):
        if line.startswith(".SH"):
            section = line[3:].strip()
        if section != "OPTIONS" or line != ".TP":
            continue
        words = unroff(lines[i + 1])
        longs = [w for w in words if w.startswith("--") and len(w) > 2]
        if not longs:
            continue  # "--", the end of the options, which --help leaves out
        shorts = [w for w in words if re.fullmatch(r"-\w", w)]
        values = [w for w in words if re.fullmatch(r"[A-Z]+", w)]
        found[longs[0]] = (shorts[0] if shorts else None, values[0] if values else None)
    return found


def check_options(cli, page):
    want, have = help_options(cli), man_options(page)
    problems = []
    for name in sorted(set(want) | set(have)):
        if name not in have:
            problems.append(f"{name}: in --help, not in the man page")
        elif name not in want:
            problems.append(f"{name}: in the man page, not in --help")
        elif want[name] != have[name]:
            problems.append(f"{name}: --help has {want[name]}, the man page {have[name]}")
    version = subprocess.run([cli, "--version"], check=True, capture_output=True,
                             text=True).stdout.strip()
    title = open(page, encoding="utf-8").readline()
    if f'"{version}"' not in title:
        problems.append(f"the page's title line names another version than {version!r}: {title}")
    return problems


def check_render(page):
    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8", MANROFFSEQ="")
    r = subprocess.run(["man", "--warnings", "-l", page], capture_output=True, text=True, env=env)
    problems = []
    if r.returncode != 0:
        problems.append(f"man exited with {r.returncode}")
    if r.stderr.strip():
        problems.append("man warned:\n" + r.stderr)
    if "dovurur-cli" not in r.stdout or "OPTIONS" not in r.stdout:
        problems.append("the rendered page lacks its name or its OPTIONS:\n" + r.stdout[:400])
    return problems


def complete(completion, words, line, cwd):
    """COMPREPLY for a command line whose last word is being completed; `words`
    are the line as bash splits it, "=" a word of its own."""
    script = (
        'source /usr/share/bash-completion/bash_completion; source "$1"; COMP_LINE=$2; shift 2; '
        'COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_POINT=${#COMP_LINE}; '
        '_dovurur_cli dovurur-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"; '
        'printf "%s\\n" "${COMPREPLY[@]}"')
    r = subprocess.run(["bash", "-c", script, "bash", completion, line, *words], cwd=cwd,
                       capture_output=True, text=True)
    if r.returncode != 0:
        return {f"<bash failed: {r.stderr.strip()}>"}
    return {w for w in r.stdout.splitlines() if w}


def check_complete(cli, completion):
    options = set()
    for name, (short, value) in help_options(cli).items():
        options.add(name + ("=" if value else ""))
        if short:
            options.add(short)
    problems = []
    with tempfile.TemporaryDirectory() as work:
        for name in ("faces.ffl", "FACES2.FFL", "notes.txt"):
            open(os.path.join(work, name), "w").close()
        os.mkdir(os.path.join(work, "out"))
        cases = [
            (["dovurur-cli", "-"], options | {"--"}),
            (["dovurur-cli", "--li"], {"--list"}),
            (["dovurur-cli", ""], {"faces.ffl", "FACES2.FFL", "out"}),
            (["dovurur-cli", "-q", "f"], {"faces.ffl"}),
            (["dovurur-cli", "-o", ""], {"out"}),
            (["dovurur-cli", "--output", "="], {"out"}),
            (["dovurur-cli", "--", "-"], set()),
        ]
        for words, want in cases:
            line = " ".join(words).replace(" = ", "=").replace(" =", "=")
            have = complete(completion, words, line, work)
            # Folders may come back with their slash.
            have = {w.rstrip("/") for w in have}
            if have != want:
                problems.append(f"{' '.join(words)!r}: completed {sorted(have)}, want {sorted(want)}")
    return problems


# The catalog's texts that dovurur-cli never prints: an empty package path and
# an empty folder are usage errors there, nothing is dropped on it, and the
# joint between damage phrases is no message.
NOT_PRINTED = {"kChoosePackage", "kFolderEmpty", "kDropMallocError", "kNameListFile",
               "kDamageJoin"}
# The program's own lines outside the catalog: the usage errors, in English.
CLI_MESSAGES = ["; try 'dovurur-cli --help'"]
# A C string literal, with its escapes; adjacent ones, which the compiler joins.
LITERAL = r'"((?:[^"\\]|\\.)*)"'
LITERALS = r'(?:"(?:[^"\\]|\\.)*"\s*)+'


def unescape(text):
    return text.replace("\\n", "\n").replace('\\"', '"').replace("\\\\", "\\")


def joined(literals):
    """The text of adjacent C string literals, as the compiler joins them."""
    return "".join(unescape(part) for part in re.findall(LITERAL, literals))


def catalog(messages_h, messages_cpp):
    """{name: (Chinese, English)} from the catalog's header and its table,
    without the page's own texts (those with a name for the page)."""
    chinese = {name: joined(text) for name, text in re.findall(
        r"constexpr char (k\w+)\[\] =\s*(" + LITERALS + ");",
        open(messages_h, encoding="utf-8").read())}
    entries = re.findall(r"\{(k\w+),\s*(" + LITERALS + r")(?:,\s*\"(\w+)\")?\}",
                         open(messages_cpp, encoding="utf-8").read())
    english = {name: joined(text) for name, text, page in entries if not page}
    page = {name for name, _, page in entries if page}
    missing = sorted(set(chinese) - set(english) - page - {"kNameListFile"})
    if missing:
        sys.exit(f"texts without English in {messages_cpp}: {missing}")
    return {name: (chinese[name], english[name]) for name in english}


def pieces(text):
    """What a text shows whatever its arguments are: the parts between them."""
    return [p.strip() for p in re.split(r"\{\d\}", text.replace("\n", "")) if p.strip()]


def check_messages(messages_h, messages_cpp, page, readme):
    texts = []
    for name, (chinese, english) in catalog(messages_h, messages_cpp).items():
        if name not in NOT_PRINTED:
            texts += pieces(chinese) + pieces(english)
    if len(texts) < 40:
        return [f"too few messages found in {messages_h} and {messages_cpp}: {texts}"]
    man = open(page, encoding="utf-8").read()
    man = man[man.index(".SH DIAGNOSTICS"):]
    man = man[:man.index("\n.SH", 1)]
    man = re.sub(r"\\f[BIRP]", "", man).replace("\\-", "-").replace("\\(aq", "'")
    man = man.replace('"', "").replace("\\&", "")
    table = open(readme, encoding="utf-8").read()
    table = table[table.index("| Chinese locale | Other locales | Stream | Meaning |"):]
    table = table[:table.index("\n\n")]
    problems = []
    for text in texts + CLI_MESSAGES:
        if text not in man:
            problems.append(f"the man page's DIAGNOSTICS do not explain {text!r}")
        if text not in table:
            problems.append(f"the README's table of messages does not explain {text!r}")
    return problems


if __name__ == "__main__":
    sys.exit(run_mode({"options": check_options, "render": check_render,
                       "complete": check_complete, "messages": check_messages}))
