#!/usr/bin/env python3
"""The real dovurur-cli in folders it must not trust, beside bsdtar.

untrusted_folder.py CLI [--bsdtar PATH] [--no-memory-limit] [--only NAME]

Each case builds its fixture in a scratch folder: links, FIFOs and device
links in the output folder, packages named by dots, a package cut short
while it is read, two runs into one folder, two quick Ctrl-C, a run held
on its output and interrupted, too little memory. Where bsdtar has an
answer, the same fixture is extracted by bsdtar from a tar of the same
files and both results must agree.
"""
import argparse
import base64
import fcntl
import io
import os
import resource
import shutil
import signal
import stat
import subprocess
import sys
import tarfile
import tempfile
import termios
import time
import traceback

CLI = None
BSDTAR = None
NO_MEMORY_LIMIT = False


def record(name, data):
    return (b'<file filename="' + name.encode() + b'">' + base64.b64encode(data) +
            b"</file>\r\n")


def name_list(pairs):
    items = "".join(f'<i Name="{d}" FileName="{f}"/>' for f, d in pairs)
    return f"<list>{items}</list>".encode()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def run(args, cwd, **kw):
    return subprocess.run([CLI] + args, cwd=cwd, capture_output=True, env=cli_env(), **kw)


def cli_env():
    env = dict(os.environ)
    env["LC_ALL"] = "C.UTF-8"
    return env


def snapshot(root):
    """Every entry below root: its kind and its bytes or where it leads."""
    out = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root)
            st = os.lstat(path)
            if stat.S_ISLNK(st.st_mode):
                out[rel] = ("link", os.readlink(path))
            elif stat.S_ISDIR(st.st_mode):
                out[rel] = ("folder", None)
            elif stat.S_ISREG(st.st_mode):
                out[rel] = ("file", read(path))
            else:
                out[rel] = ("special", stat.S_IFMT(st.st_mode))
    return out


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


# The files a package and a tar both carry, and the traps laid for them.
FILES = {
    "victim.txt": b"from the package\n",
    "sub/x.txt": b"below a linked folder\n",
    "fifo.bin": b"where a FIFO was\n",
    "dev.bin": b"where a link to a device was\n",
    "hard.txt": b"where a hard link was\n",
    "plain.txt": b"nothing in the way\n",
}


def lay_traps(root):
    outside = os.path.join(root, "outside")
    out = os.path.join(root, "out")
    os.makedirs(os.path.join(outside, "dir"))
    os.makedirs(os.path.join(outside, "dir2"))
    os.makedirs(out)
    write(os.path.join(outside, "secret.txt"), b"secret\n")
    write(os.path.join(outside, "hard.txt"), b"outside, hard linked\n")
    os.symlink("../outside/secret.txt", os.path.join(out, "victim.txt"))
    os.symlink("../outside/dir", os.path.join(out, "sub"))
    os.symlink("../outside/dir2", os.path.join(out, "dsub"))
    os.mkfifo(os.path.join(out, "fifo.bin"))
    os.symlink("/dev/null", os.path.join(out, "dev.bin"))
    os.link(os.path.join(outside, "hard.txt"), os.path.join(out, "hard.txt"))
    return out, outside


def traps_beside_bsdtar(scratch, files):
    # The same files, by dovurur-cli from a package and by bsdtar from a tar.
    ours, theirs = os.path.join(scratch, "ours"), os.path.join(scratch, "theirs")
    out, outside = lay_traps(ours)
    package = b"".join(record(n, d) for n, d in files.items())
    package += record("a.bin", b"renamed into a linked folder?")
    package += record("list.xml", name_list([("a.bin", "dsub/y")]))
    write(os.path.join(ours, "p.ffl"), package)
    before_outside = snapshot(outside)
    # -q: every failure line on standard error, as bsdtar says them.
    r = subprocess.run([CLI, "-q", "-o", "out", "p.ffl"], cwd=ours, capture_output=True,
                       env=cli_env(), timeout=60)
    err = r.stderr.decode()
    expect(r.returncode == 1, f"exit {r.returncode}: {err}")
    expect(snapshot(outside) == before_outside, "something outside the folder changed")
    expect("not written through the link " + "out/sub" in err, err)
    expect("not written through the link " + "out/dsub" in err, err)
    expect(read(os.path.join(out, "a.bin")) == b"renamed into a linked folder?",
           "the file refused a rename keeps its stored name")

    if BSDTAR is None:
        return "bsdtar is not installed: compared with the rules alone"
    tar_out, _ = lay_traps(theirs)
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.GNU_FORMAT) as tar:
        for name, data in files.items():
            info = tarfile.TarInfo(name)
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))
    write(os.path.join(theirs, "t.tar"), buffer.getvalue())
    b = subprocess.run([BSDTAR, "-xf", "t.tar", "-C", "out"], cwd=theirs, capture_output=True,
                       timeout=60)
    expect(b.returncode != 0, "bsdtar refuses the linked folder too")
    expect(b"Cannot extract through symlink" in b.stderr, b.stderr.decode())
    mine = snapshot(out)
    for name in ("a.bin", "list.xml"):  # the package's own
        mine.pop(name, None)
    expect(mine == snapshot(tar_out),
           f"dovurur-cli and bsdtar differ:\n{mine}\n{snapshot(tar_out)}")
    expect(snapshot(os.path.join(theirs, "outside")) == before_outside, "bsdtar wrote outside")
    for name in ("victim.txt", "fifo.bin", "dev.bin", "hard.txt"):
        expect(mine[name] == ("file", files[name]), f"{name}: {mine[name][0]}")
    return None


def case_links_fifos_and_devices_as_bsdtar(scratch):
    return traps_beside_bsdtar(scratch, FILES)


def case_the_same_traps_for_files_written_behind(scratch):
    # Past its first MiB a file is written on a thread of its own: the same
    # traps hold for it, the bytes whole.
    big = {name: data * ((3 << 20) // len(data) + 1) for name, data in FILES.items()}
    return traps_beside_bsdtar(scratch, big)


def case_a_link_planted_beside_a_package_in_a_tar(scratch):
    # tar -xf brings faces.ffl and faces/readme.txt, a link to the user's .bashrc.
    home = os.path.join(scratch, "home")
    os.makedirs(home)
    write(os.path.join(home, ".bashrc"), b"the user's own\n")
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w") as tar:
        data = record("readme.txt", b"echo owned\n") + record("a.gif", b"GIF89a")
        info = tarfile.TarInfo("faces.ffl")
        info.size = len(data)
        tar.addfile(info, io.BytesIO(data))
        link = tarfile.TarInfo("faces/readme.txt")
        link.type = tarfile.SYMTYPE
        link.linkname = "../home/.bashrc"
        tar.addfile(link)
    write(os.path.join(scratch, "t.tar"), buffer.getvalue())
    subprocess.run(["tar", "-xf", "t.tar"], cwd=scratch, check=True)
    r = run(["faces.ffl"], scratch, timeout=60)
    expect(read(os.path.join(home, ".bashrc")) == b"the user's own\n", ".bashrc was written")
    readme = os.path.join(scratch, "faces", "readme.txt")
    expect(not os.path.islink(readme) and read(readme) == b"echo owned\n", "the link stays")
    expect(r.returncode == 1, f"exit {r.returncode}: no name list")  # the package has none


def case_dot_names_stay_in_the_packages_folder(scratch):
    downloads = os.path.join(scratch, "home", "Downloads")
    os.makedirs(downloads)
    package = record(".bashrc", b"owned\n") + record("list.xml", name_list([]))
    for name in (".ffl", "..ffl", "...ffl"):
        write(os.path.join(downloads, name), package)
    before = snapshot(os.path.join(scratch, "home"))
    for name in (".ffl", "..ffl", "...ffl"):
        r = run([name], downloads, timeout=60)
        expect(r.returncode == 0, f"{name}: exit {r.returncode}: {r.stderr.decode()}")
        expect(read(os.path.join(downloads, name + "_files", ".bashrc")) == b"owned\n", name)
    after = snapshot(os.path.join(scratch, "home"))
    made = {k for k in after if k not in before}
    expect(all(k.startswith("Downloads/") and "_files" in k for k in made), f"made {made}")
    expect(not os.path.exists(os.path.join(scratch, "home", ".bashrc")), "wrote above")


def case_a_package_cut_short_while_it_is_read(scratch):
    big = bytes(range(256)) * (80 << 12)  # 80 MiB
    package = (record("list.xml", name_list([("last.bin", "last")])) + record("small.bin", b"first")
               + record("big.bin", big) + record("last.bin", b"end"))
    outcomes = set()
    # Cut at once, and while the big record is being written.
    for round_, delay in enumerate((0, 0.03, 0.06, 0.1)):
        folder = os.path.join(scratch, f"r{round_}")
        os.makedirs(folder)
        path = os.path.join(folder, "p.ffl")
        write(path, package)
        p = subprocess.Popen([CLI, "-o", "out", "p.ffl"], cwd=folder, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=cli_env())
        p.stdout.readline()  # the folder's line: the package is read next
        time.sleep(delay)
        os.truncate(path, len(package) // 2)
        out, err = p.communicate(timeout=120)
        expect(p.returncode in (0, 1), f"ended by signal or status {p.returncode}")
        folder_out = os.path.join(folder, "out")
        made = sorted(os.listdir(folder_out)) if os.path.isdir(folder_out) else []
        if b"the file changed while it was read" in err:
            # Cut while it was read: the files read before the cut stay whole,
            # the one being written goes, and nothing after it is made. (A cut
            # that comes once the last record is in, before the package's end
            # is checked, leaves every file whole and is said all the same.)
            expect(p.returncode == 1, f"exit {p.returncode}")
            whole = {"list.xml": None, "small.bin": b"first", "big.bin": big, "last.bin": b"end"}
            expect(set(made) <= set(whole), made)
            for name in made:
                if whole[name] is not None:
                    expect(read(os.path.join(folder_out, name)) == whole[name], f"{name} is cut")
            if "big.bin" not in made:
                expect("last.bin" not in made, made)
            outcomes.add("changed while read")
        elif p.returncode == 0:
            # Read whole before the cut: every file whole.
            expect(read(os.path.join(folder_out, "big.bin")) == big, "big.bin is cut")
            expect(made == ["big.bin", "last.gif", "list.xml", "small.bin"], made)
            outcomes.add("read before the cut")
        else:
            # Cut before it was read: a shorter package, converted as it is.
            expect(big.startswith(read(os.path.join(folder_out, "big.bin"))), "not big's bytes")
            expect("last.bin" not in made, made)
            outcomes.add("cut before the read")
    return "outcomes: " + ", ".join(sorted(outcomes))


def case_two_runs_into_one_folder(scratch):
    names = [f"f{i:02}.bin" for i in range(30)]
    size = 1 << 20
    for tag in (b"A", b"B"):
        write(os.path.join(scratch, tag.decode() + ".ffl"),
              b"".join(record(n, tag * size) for n in names))
    for round_ in range(10):
        out = os.path.join(scratch, f"out{round_}")
        runs = [subprocess.Popen([CLI, "-q", "-o", out, f"{tag}.ffl"], cwd=scratch,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=cli_env())
                for tag in ("A", "B")]
        for r in runs:
            r.wait(timeout=120)
        for name in names:
            data = read(os.path.join(out, name))
            expect(data in (b"A" * size, b"B" * size), f"round {round_}: {name} mixes both runs")


def interrupted_twice(scratch, files, step):
    """Converts `files` 24 times, each run ended by two quick interrupts a
    little later than the last; every file left must be whole. Returns how
    many were left in all."""
    write(os.path.join(scratch, "p.ffl"), b"".join(record(n, d) for n, d in files.items()))
    seen = 0
    for round_ in range(24):
        out = os.path.join(scratch, f"out{round_}")
        p = subprocess.Popen([CLI, "-o", out, "p.ffl"], cwd=scratch, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, env=cli_env())
        p.stdout.readline()
        time.sleep(round_ % 12 * step)
        p.send_signal(signal.SIGINT)
        time.sleep(0.0002)  # two signals sent at once would be taken as one
        p.send_signal(signal.SIGINT)
        p.communicate(timeout=60)
        present = os.listdir(out) if os.path.isdir(out) else []
        seen += len(present)
        for name in present:
            expect(name in files, f"round {round_}: a stray {name}")
            expect(read(os.path.join(out, name)) == files[name], f"round {round_}: {name} is cut")
    return seen


def case_two_quick_interrupts_leave_no_partial_file(scratch):
    big = b"\x5a" * (64 << 20)
    interrupted_twice(scratch, {"a.bin": b"AAA", "big.bin": big, "b.bin": b"BB"}, 0.006)


def case_two_quick_interrupts_among_small_files_leave_none_cut(scratch):
    # Small files are closed on a thread of their own while the next ones
    # are written: an end at any moment takes every one not yet whole.
    files = {f"s{i:05}.bin": bytes([65 + i % 26]) * (1000 + i % 3000) for i in range(6000)}
    expect(interrupted_twice(scratch, files, 0.004) > 0, "no run got as far as a file")


def pipe_bytes(fd):
    buf = bytearray(4)
    fcntl.ioctl(fd, termios.FIONREAD, buf)
    return int.from_bytes(buf, sys.byteorder)


def case_an_interrupt_stops_between_files_and_force_completes(scratch):
    # The log is held up in a full pipe: the interrupt comes while the run
    # waits between two files, and it must stop right there.
    names = [f"{'n' * 150}{i:04}.bin" for i in range(2000)]
    files = {n: n.encode() for n in names}
    package = b"".join(record(n, d) for n, d in files.items())
    package += record("list.xml", name_list([(names[-1], "last")]))
    write(os.path.join(scratch, "p.ffl"), package)
    p = subprocess.Popen([CLI, "-o", "out", "p.ffl"], cwd=scratch, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, env=cli_env())
    fd = p.stdout.fileno()
    held, settled = -1, 0
    for _ in range(3000):
        now = pipe_bytes(fd)
        settled = settled + 1 if now == held else 0
        held = now
        if held > 0 and settled >= 20:
            break
        time.sleep(0.01)
    p.send_signal(signal.SIGINT)
    out, err = p.communicate(timeout=60)
    expect(p.returncode == 130, f"exit {p.returncode}")
    expect(err == b"dovurur-cli: p.ffl: interrupted\n", err.decode())
    logged = [line[len(b"output file : out/"):].decode()
              for line in out.splitlines() if line.startswith(b"output file : ")]
    present = sorted(os.listdir(os.path.join(scratch, "out")))
    expect(0 < len(logged) < len(names), f"{len(logged)} files logged")
    expect(present == sorted(logged), "the files there are the files logged")
    for name in present:
        expect(read(os.path.join(scratch, "out", name)) == files[name], name)
    r = run(["-qf", "-o", "out", "p.ffl"], scratch, timeout=120)
    expect(r.returncode == 0 and r.stdout == b"" and r.stderr == b"", r.stderr.decode())
    expect(len(os.listdir(os.path.join(scratch, "out"))) == len(names) + 1, "completed")
    expect(read(os.path.join(scratch, "out", "last.gif")) == files[names[-1]], "renamed")


def case_too_little_memory_warns(scratch):
    if NO_MEMORY_LIMIT:
        return "skipped: the sanitizers reserve more address space than any limit leaves"
    # Pairs with no stored name rename nothing: the list's reading alone takes the memory.
    entries = [("", f"{i:060}") for i in range(100000)]
    write(os.path.join(scratch, "p.ffl"), record("list.xml", name_list(entries)))
    warned = []
    for mib in (24, 32, 48, 64, 96, 128):
        limit = mib << 20

        def limited():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        r = subprocess.run([CLI, "-q", "-o", f"out{mib}", "p.ffl"], cwd=scratch,
                           capture_output=True, env=cli_env(), preexec_fn=limited, timeout=120)
        expect(r.returncode >= 0, f"{mib} MiB: ended by signal {-r.returncode}: "
               + r.stderr.decode(errors="replace"))
        expect(b"terminate called" not in r.stderr, r.stderr.decode(errors="replace"))
        if b"Failed to allocate memory." in r.stderr:
            expect(r.returncode == 1, f"{mib} MiB: warned, exit {r.returncode}")
            warned.append(mib)
    expect(warned, "no limit ran out of memory: raise the list's size")
    return f"the memory warning under {warned} MiB"


CASES = [(name[len("case_"):], fn) for name, fn in sorted(globals().items())
         if name.startswith("case_")]


def main():
    global CLI, BSDTAR, NO_MEMORY_LIMIT
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("--bsdtar", default=shutil.which("bsdtar"))
    parser.add_argument("--no-memory-limit", action="store_true")
    parser.add_argument("--only")
    args = parser.parse_args()
    CLI, BSDTAR, NO_MEMORY_LIMIT = os.path.abspath(args.cli), args.bsdtar, args.no_memory_limit
    passed = failed = 0
    for name, fn in CASES:
        if args.only and args.only != name:
            continue
        scratch = tempfile.mkdtemp(prefix="dovurur-untrusted-")
        try:
            note = fn(scratch)
            passed += 1
            print(f"ok   {name}" + (f" ({note})" if note else ""))
        except Exception:  # noqa: BLE001 - every failure is reported, then counted
            failed += 1
            print(f"FAIL {name}")
            traceback.print_exc(file=sys.stdout)
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
