#!/usr/bin/env python3
"""Checks the release files that scripts/release.sh writes into dist/.

    check_release.py zip  ROOT DIST          the zip's entries, texts and programs
    check_release.py same ROOT DIST WORK     a second build, in another tree, gives the same zip
    check_release.py deb  ROOT DIST WORK     the .deb's fields and files; installed into a
                                             scratch root, its program converts the sample
                                             and its man page renders; then it is removed
    check_release.py lintian ROOT DIST       lintian finds no error or warning in the .deb
    check_release.py web  ROOT DIST          the site's zip and the one-file page

Each prints what is wrong and exits 1 when something is.
"""
import os
import re
import shutil
import subprocess
import sys
import zipfile

# What the check scripts share sits one folder up, wherever they are run from.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))
sys.dont_write_bytecode = True  # and leaves no __pycache__ in the checkout
from check_support import run_mode  # noqa: E402

problems = []


def check(ok, what):
    if not ok:
        problems.append(what)
    return ok


def version_of(root):
    text = open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8").read()
    return re.search(r"project\(Dovurur VERSION ([0-9.]+)", text).group(1)


def run(args, **kw):
    return subprocess.run(args, capture_output=True, **kw)


def pe_machine(data):
    """The machine field of a PE file's header, or None."""
    if data[:2] != b"MZ" or len(data) < 64:
        return None
    at = int.from_bytes(data[60:64], "little")
    if data[at:at + 4] != b"PE\0\0":
        return None
    return int.from_bytes(data[at + 4:at + 6], "little")


def check_zip(root, dist):
    version = version_of(root)
    path = os.path.join(dist, f"Dovurur-{version}-win32.zip")
    if not check(os.path.isfile(path), f"no {path}"):
        return
    with zipfile.ZipFile(path) as z:
        infos = z.infolist()
        names = [i.filename for i in infos]
        check(names == sorted(["Dovurur.exe", "dovurur-cli.exe", "README.txt", "LICENSE.txt"]),
              f"entries: {names}")
        check(len({i.date_time for i in infos}) == 1, "entries with different time stamps")
        check(z.testzip() is None, "a damaged entry")
        files = {n: z.read(n) for n in names}

    for name in ("README.txt", "LICENSE.txt"):
        text = files.get(name, b"")
        check(text.count(b"\n") > 5 and text.count(b"\n") == text.count(b"\r\n"),
              f"{name}: not every line ends with CR LF")
    licence = open(os.path.join(root, "LICENSE"), "rb").read().replace(b"\n", b"\r\n")
    check(files.get("LICENSE.txt") == licence, "LICENSE.txt is not LICENSE")
    readme = files.get("README.txt", b"").decode("utf-8", "replace")
    for needle in (f"Dovurur {version}", "The window", "Command line", "--output FOLDER",
                   "打开", "LICENSE.txt"):
        check(needle in readme, f"README.txt lacks {needle!r}")
    check("```" not in readme and "`" not in readme, "README.txt keeps Markdown code marks")

    # The shipping build: 32-bit x86, with no path of this checkout or build inside.
    for name in ("Dovurur.exe", "dovurur-cli.exe"):
        data = files.get(name, b"")
        check(pe_machine(data) == 0x14C, f"{name}: not a 32-bit x86 program")
        for leak in {os.path.realpath(root), os.path.abspath(root)}:
            for encoding in ("utf-8", "utf-16-le"):
                check(leak.encode(encoding) not in data,
                      f"{name}: holds the path of the checkout ({encoding})")
        for marker in (b"build/win32", b"CMakeFiles"):
            check(marker not in data, f"{name}: holds a build path ({marker.decode()})")


def check_same(root, dist, work):
    """Builds the zip again in a tree of another place and depth and compares."""
    version = version_of(root)
    name = f"Dovurur-{version}-win32.zip"
    shutil.rmtree(work, ignore_errors=True)
    env = dict(os.environ, PARTS="zip", WIN32_BUILD=os.path.join(work, "tree", "win32"),
               DIST=os.path.join(work, "dist"))
    r = run(["bash", os.path.join(root, "scripts", "release.sh")], env=env)
    if not check(r.returncode == 0, "the second build failed:\n" + r.stderr.decode()[-2000:]):
        return
    first = open(os.path.join(dist, name), "rb").read()
    second = open(os.path.join(work, "dist", name), "rb").read()
    if first != second:
        with zipfile.ZipFile(os.path.join(dist, name)) as a, \
                zipfile.ZipFile(os.path.join(work, "dist", name)) as b:
            differ = [n for n in a.namelist() if n not in b.namelist() or a.read(n) != b.read(n)]
        check(False, f"the two zips differ; entries that differ: {differ}")
    shutil.rmtree(work, ignore_errors=True)


EXPECTED_DEB_FILES = [
    "./usr/bin/dovurur-cli",
    "./usr/share/bash-completion/completions/dovurur-cli",
    "./usr/share/doc/dovurur-cli/changelog.gz",
    "./usr/share/doc/dovurur-cli/copyright",
    "./usr/share/man/man1/dovurur-cli.1.gz",
]
MAN_PAGE = EXPECTED_DEB_FILES[4]


def deb_path(root, dist):
    version = version_of(root)
    arch = run(["dpkg", "--print-architecture"], text=True).stdout.strip()
    return os.path.join(dist, f"dovurur-cli_{version}_{arch}.deb")


def check_deb(root, dist, work):
    version = version_of(root)
    arch = run(["dpkg", "--print-architecture"], text=True).stdout.strip()
    deb = deb_path(root, dist)
    if not check(os.path.isfile(deb), f"no {deb}"):
        return

    fields = {}
    for key in ("Package", "Version", "Architecture", "Maintainer", "Depends", "Section",
                "Description"):
        fields[key] = run(["dpkg-deb", "-f", deb, key], text=True).stdout.strip()
    check(fields["Package"] == "dovurur-cli", f"Package: {fields['Package']}")
    check(fields["Version"] == version, f"Version: {fields['Version']}")
    check(fields["Architecture"] == arch, f"Architecture: {fields['Architecture']}")
    check(re.fullmatch(r".+ <[^@\s]+@[^@\s]+>", fields["Maintainer"]) is not None,
          f"Maintainer: {fields['Maintainer']!r}")
    check(re.search(r"\blibc6 \(>= [0-9.]+\)", fields["Depends"]) is not None,
          f"Depends lacks libc6: {fields['Depends']!r}")
    check("libstdc++6" in fields["Depends"], f"Depends lacks libstdc++6: {fields['Depends']!r}")
    check(fields["Section"] == "utils", f"Section: {fields['Section']}")
    description = fields["Description"].splitlines()
    check(len(description) >= 2, "Description has no long part")
    # A long-description line that starts with "." is a control line to dpkg.
    check(all(line.strip() == "." or not line.strip().startswith(".") for line in description[1:]),
          f"Description has a line that starts with '.': {description}")

    listing = run(["dpkg-deb", "-c", deb], text=True).stdout.splitlines()
    files = sorted(line.split()[-1] for line in listing if line.startswith("-"))
    check(files == EXPECTED_DEB_FILES, f"files: {files}")
    check(all(" root/root " in line for line in listing), "files not owned by root")

    # A scratch root with a dpkg database of its own: install, use, remove.
    shutil.rmtree(work, ignore_errors=True)
    scratch = os.path.join(work, "root")
    for sub in ("var/lib/dpkg/info", "var/lib/dpkg/updates", "var/lib/dpkg/triggers"):
        os.makedirs(os.path.join(scratch, sub))
    open(os.path.join(scratch, "var/lib/dpkg/status"), "w").close()
    dpkg = ["dpkg", f"--root={scratch}", "--log=/dev/null", "--force-not-root",
            "--force-script-chrootless", "--force-depends", "--no-triggers"]
    r = run(dpkg + ["-i", deb], text=True)
    if not check(r.returncode == 0, f"dpkg -i failed:\n{r.stdout}{r.stderr}"):
        return
    for f in EXPECTED_DEB_FILES:
        check(os.path.isfile(os.path.join(scratch, f)), f"not installed: {f}")
    for f in (MAN_PAGE, "./usr/share/doc/dovurur-cli/changelog.gz"):
        if os.path.isfile(os.path.join(scratch, f)):
            with open(os.path.join(scratch, f), "rb") as gz:
                check(gz.read(2) == b"\x1f\x8b", f"{f} is not compressed with gzip")
    changelog = run(["zcat", os.path.join(scratch, "usr/share/doc/dovurur-cli/changelog.gz")],
                    text=True).stdout
    check(changelog.startswith(f"dovurur-cli ({version}) "),
          f"the changelog's first entry is not this version: {changelog[:80]!r}")

    # Hardened as Debian builds programs: read-only relocations bound at load,
    # checked functions; and no compiler notes.
    program = os.path.join(scratch, "usr/bin/dovurur-cli")
    # readelf speaks the user's language (the test command runs under
    # zh_CN.UTF-8): its words are read here in English.
    headers = run(["readelf", "--wide", "--program-headers", "--dynamic", "--sections",
                   "--dyn-syms", program], text=True,
                  env=dict(os.environ, LC_ALL="C")).stdout
    check("GNU_RELRO" in headers, "the program has no read-only relocations (relro)")
    check(re.search(r"FLAGS_1\)\s+Flags: NOW", headers) is not None,
          "the program does not bind at load (now)")
    check(re.search(r"__\w+_chk", headers) is not None, "the program calls no checked function")
    check(" .comment " not in headers, "the program keeps a .comment section")

    cli = os.path.join(scratch, "usr/bin/dovurur-cli")
    out = os.path.join(work, "sample")
    r = run([cli, "-q", "--codepage", "936", "-o", out,
             os.path.join(root, "examples", "sample.ffl")], text=True)
    check(r.returncode == 0 and r.stdout == "" and r.stderr == "",
          f"the installed dovurur-cli did not convert the sample: {r.returncode} {r.stderr}")
    made = sorted(os.listdir(out)) if os.path.isdir(out) else []
    gifs = [n for n in made if n.endswith(".gif")]
    check(len(gifs) == 5 and "list.xml" in made, f"the sample gave {made}")
    for n in gifs:
        with open(os.path.join(out, n), "rb") as f:
            check(f.read(6) == b"GIF89a", f"{n} is no GIF")
    r = run([cli, "--version"], text=True)
    check(r.stdout == f"dovurur-cli {version}\n", f"--version: {r.stdout!r}")

    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
    r = run(["man", "--warnings", "-l", os.path.join(scratch, MAN_PAGE)], text=True, env=env)
    check(r.returncode == 0 and r.stderr.strip() == "" and "dovurur-cli" in r.stdout,
          f"man -l: status {r.returncode}, warnings:\n{r.stderr}")

    r = run(dpkg + ["-r", "dovurur-cli"], text=True)
    check(r.returncode == 0, f"dpkg -r failed:\n{r.stdout}{r.stderr}")
    left = []
    for dirpath, dirnames, filenames in os.walk(scratch):
        rel = os.path.relpath(dirpath, scratch)
        if rel == ".":
            dirnames.remove("var")  # dpkg's own database
        left += [os.path.join(rel, n) for n in filenames + dirnames]
    check(left == [], f"left behind after removal: {left}")
    shutil.rmtree(work, ignore_errors=True)


def check_lintian(root, dist):
    deb = deb_path(root, dist)
    if not check(os.path.isfile(deb), f"no {deb}"):
        return
    r = run(["lintian", "--tag-display-limit", "0", deb], text=True)
    found = [line for line in r.stdout.splitlines() if line.startswith(("E:", "W:"))]
    check(found == [] and r.returncode == 0,
          f"lintian (status {r.returncode}):\n{r.stdout}{r.stderr}")


SITE_FILES = ["catalog.js", "dovurur.html", "dovurur.js", "dovurur.wasm", "favicon.ico", "fflate.js",
              "icon-192.png", "icon-512.png", "index.html", "manifest.webmanifest", "messages.js",
              "page.js", "style.css", "sw.js", "texts.js", "worker.js", "worker_bridge.js"]


def check_web(root, dist):
    version = version_of(root)
    top = f"dovurur-web-{version}"
    path = os.path.join(dist, f"{top}.zip")
    leaks = [p.encode() for p in {os.path.realpath(root), os.path.abspath(root)}]
    if check(os.path.isfile(path), f"no {path}"):
        with zipfile.ZipFile(path) as z:
            infos = z.infolist()
            names = [i.filename for i in infos]
            check(names == [f"{top}/"] + [f"{top}/{n}" for n in SITE_FILES], f"entries: {names}")
            check(z.testzip() is None, "a damaged entry")
            check(len({i.date_time for i in infos}) == 1, "entries with different time stamps")
            for i in infos:
                mode = 0o40755 if i.filename.endswith("/") else 0o100644
                check(i.create_system == 3 and i.external_attr >> 16 == mode,
                      f"{i.filename}: not made on Unix with mode {mode:o}")
                data = z.read(i)
                check(not any(leak in data for leak in leaks), f"{i.filename}: holds the path of the checkout")
            sw = z.read(f"{top}/sw.js").decode("utf-8") if f"{top}/sw.js" in names else ""
            check(f'"{version}-' in sw, "sw.js: not versioned with the release")
    path = os.path.join(dist, "dovurur.html")
    if check(os.path.isfile(path), f"no {path}"):
        html = open(path, "rb").read()
        check(not any(leak in html for leak in leaks), "dovurur.html: holds the path of the checkout")
        text = html.decode("utf-8")
        check("default-src 'none'" in text and "connect-src" not in text, "dovurur.html: not its no-requests policy")
        check('id="dovurur-worker"' in text and 'id="dovurur-wasm"' in text, "dovurur.html: no worker or module inside")
        check(re.search(r"<(script|link)[^>]+(src|href)=\"(?!data:)", text) is None, "dovurur.html: refers to another file")


def noting(check_files):
    """check_files as a mode: its problems are what it noted with check()."""
    def mode(*args):
        check_files(*args)
        return problems
    return mode


if __name__ == "__main__":
    checks = {"zip": check_zip, "same": check_same, "deb": check_deb,
              "lintian": check_lintian, "web": check_web}
    sys.exit(run_mode({mode: noting(c) for mode, c in checks.items()}))
