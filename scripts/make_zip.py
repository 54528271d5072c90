#!/usr/bin/env python3
"""Writes the Windows zip: the given files, README.txt taken from README.md
(what Dovurur does, the window, the command line, with docs/cli.md's full
account of it) and LICENSE.txt, all text
with CRLF line ends. The same inputs give the same bytes: entries sorted, every
time stamp SOURCE_DATE_EPOCH, fixed attributes.

    make_zip.py OUT.zip VERSION README.md LICENSE NAME=PATH...
"""
import os
import re
import sys
import time
import zipfile

# The parts of README.md for someone who has just unzipped the programs: the
# introduction and these sections, each up to the next heading.
USER_SECTIONS = ["The window", "Command line"]
# The docs a section points to, which the zip does not hold: their text follows
# the section's, under their own title, after the paragraph that points back.
SECTION_DOCS = {"Command line": "docs/cli.md"}


def sections(markdown):
    """[(level, heading, [lines])]; a "#" inside a code fence is no heading."""
    parts = [(0, "", [])]
    fenced = False
    for line in markdown.splitlines():
        if line.startswith("```"):
            fenced = not fenced
        heading = re.match(r"(#+) (.*)", line) if not fenced else None
        if heading:
            parts.append((len(heading.group(1)), heading.group(2), []))
        else:
            parts[-1][2].append(line)
    return parts


def plain(lines):
    """Markdown lines as plain text: code indented instead of fenced, no
    backticks, links as their text, no runs of blank lines."""
    out = []
    fenced = False
    for line in lines:
        if line.startswith("```"):
            fenced = not fenced
            continue
        line = ("    " + line).rstrip() if fenced else re.sub(r"\[([^]]*)\]\([^)]*\)", r"\1", line.replace("`", ""))
        if line.strip() or (out and out[-1].strip()):
            out.append(line)
    while out and not out[-1].strip():
        out.pop()
    return out


def doc_text(markdown):
    """(title, lines) of a docs file: its first heading and what follows
    the paragraph after it."""
    (_, title, lines), = [p for p in sections(markdown) if p[0] == 1][:1]
    start = 0
    while start < len(lines) and not lines[start].strip():
        start += 1
    while start < len(lines) and lines[start].strip():
        start += 1
    rest = [line for level, heading, body in sections(markdown)[2:]
            for line in [f"{'#' * level} {heading}"] + body]
    return title, plain(lines[start:] + rest)


def readme_text(markdown, version, docs=None):
    parts = sections(markdown)
    title = f"Dovurur {version}"
    intro = [lines for level, _, lines in parts if level == 1]
    text = [title, "=" * len(title), ""] + plain(intro[0] if intro else [])
    for name in USER_SECTIONS:
        found = [lines for level, heading, lines in parts if level == 2 and heading == name]
        if not found:
            sys.exit(f"make_zip: README.md has no section '## {name}'")
        text += ["", "", name, "-" * len(name), ""] + plain(found[0])
        if docs and name in docs:
            title, lines = doc_text(docs[name])
            text += ["", "", title, "-" * len(title), ""] + lines
    text += ["", "", "Licence", "-------", "",
             "MIT; see LICENSE.txt.", ""]
    return "\n".join(text)


def crlf(text):
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode("utf-8")


def main():
    out, version, readme, licence, *files = sys.argv[1:]
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "315532800"))
    # Zip time stamps start in 1980 and have two-second steps.
    stamp = time.gmtime(max(epoch, 315532800))[:6]

    entries = {}
    for entry in files:
        name, path = entry.split("=", 1)
        with open(path, "rb") as f:
            entries[name] = f.read()
    docs = {}
    for name, path in SECTION_DOCS.items():
        with open(os.path.join(os.path.dirname(readme), path), encoding="utf-8") as f:
            docs[name] = f.read()
    with open(readme, encoding="utf-8") as f:
        entries["README.txt"] = crlf(readme_text(f.read(), version, docs))
    entries["LICENSE.txt"] = crlf(open(licence, encoding="utf-8").read())

    os.makedirs(os.path.dirname(out) or ".", exist_ok=True)
    tmp = out + ".part"
    with zipfile.ZipFile(tmp, "w") as z:
        for name in sorted(entries):
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.create_system = 0  # MS-DOS attributes, as Windows' own zips have
            info.external_attr = 0x20  # the archive bit
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, entries[name], compresslevel=9)
    os.replace(tmp, out)


if __name__ == "__main__":
    main()
