#!/usr/bin/env python3
"""The linters the test command runs, each failing on anything it finds.

  lint.py tidy ROOT TREE [SEEN]
                              clang-tidy (ROOT/.clang-tidy) on every source of
                              conversion/, cli/ and ui/ in TREE's compile commands
                              that SEEN's compile commands do not hold
  lint.py shellcheck ROOT     shellcheck on every shell script git knows
  lint.py eslint ROOT         the page's `npm run lint`
"""
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys

LINTED = ('conversion/', 'cli/', 'ui/')


def tracked(root, *patterns):
    out = subprocess.run(['git', '-C', root, 'ls-files', '-z', *patterns], check=True,
                         capture_output=True).stdout.decode()
    return [f for f in out.split('\0') if f]


def cross_target(compiler):
    """The target of a cross compiler named like x86_64-w64-mingw32-g++-posix."""
    m = re.match(r'(\w+-w64-mingw32)-', os.path.basename(compiler))
    return m.group(1) if m else None


def cxx_include_dirs(compiler):
    """The C++ library's folders the compiler searches. clang does not find
    those of Debian's mingw-w64 GCC, whose version folder is named 12-posix."""
    run = subprocess.run([compiler, '-xc++', '-E', '-v', os.devnull], capture_output=True, text=True)
    dirs, inside = [], False
    for line in run.stderr.splitlines():
        if line.startswith('#include <...>'):
            inside = True
        elif line.startswith('End of search list'):
            break
        elif inside and '/c++' in line:
            dirs.append(os.path.normpath(line.strip()))
    return dirs


def compile_commands(tree):
    database = os.path.join(tree, 'compile_commands.json')
    if not os.path.exists(database):
        sys.exit(f'lint: no {database}: configure the tree first')
    with open(database) as f:
        entries = json.load(f)
    return entries, {os.path.realpath(os.path.join(e['directory'], e['file'])) for e in entries}


def tidy(root, tree, seen_tree=None):
    entries, sources = compile_commands(tree)
    database = os.path.join(tree, 'compile_commands.json')
    # The sources both trees build are checked once, in the other tree.
    if seen_tree:
        sources -= compile_commands(seen_tree)[1]
    root = os.path.realpath(root)
    sources = [s for s in sorted(sources)
               if os.path.relpath(s, root).replace(os.sep, '/').startswith(LINTED)]
    if not sources:
        print(f'lint: no sources of {", ".join(LINTED)} in {database}')
        return 1
    extra = []
    compiler = (entries[0].get('arguments') or entries[0]['command'].split())[0]
    target = cross_target(compiler)
    if target:
        extra.append(f'--extra-arg-before=--target={target}')
        extra += [f'--extra-arg=-isystem{d}' for d in cxx_include_dirs(compiler)]
    clang_tidy = shutil.which('clang-tidy')
    if clang_tidy is None:
        print('lint: clang-tidy is not installed (bash scripts/setup.sh test installs it)')
        return 1

    def check(source):
        run = subprocess.run([clang_tidy, '-p', tree, '--quiet', *extra, source],
                             capture_output=True, text=True)
        return source, run.returncode, run.stdout

    failed = 0
    jobs = int(os.environ.get('JOBS', os.cpu_count() or 1))
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for source, code, out in pool.map(check, sources):
            if code != 0 or 'warning:' in out or 'error:' in out:
                failed += 1
                print(out or f'{source}: clang-tidy exited with {code}')
    print(f'clang-tidy: {len(sources)} sources, {failed} with findings')
    return 1 if failed else 0


def shell_scripts(root):
    scripts = []
    for path in tracked(root):
        name = os.path.basename(path)
        if name.endswith('.sh'):
            scripts.append(path)
        elif '.' not in name:
            try:
                with open(os.path.join(root, path), 'rb') as f:
                    first = f.readline(128)
            except OSError:
                continue
            if re.match(rb'#!.*\b(ba|da)?sh\b', first):
                scripts.append(path)
    return scripts


def shellcheck(root):
    scripts = shell_scripts(root)
    if shutil.which('shellcheck') is None:
        print('lint: shellcheck is not installed (bash scripts/setup.sh test installs it)')
        return 1
    print('shellcheck:', ' '.join(scripts))
    return subprocess.run(['shellcheck', *scripts], cwd=root).returncode


def eslint(root):
    web = os.path.join(root, 'web')
    lock = os.path.join(web, 'package-lock.json')
    installed = os.path.join(web, 'node_modules', '.package-lock.json')
    # The web build runs the same npm ci; here only when the lock file is newer.
    if not os.path.exists(installed) or os.path.getmtime(installed) < os.path.getmtime(lock):
        code = subprocess.run(['npm', 'ci', '--no-audit', '--no-fund', '--loglevel=error'],
                              cwd=web).returncode
        if code != 0:
            return code
    return subprocess.run(['npm', 'run', '--silent', 'lint'], cwd=web).returncode


def main(argv):
    if len(argv) in (4, 5) and argv[1] == 'tidy':
        return tidy(*argv[2:])
    if len(argv) == 3 and argv[1] == 'shellcheck':
        return shellcheck(argv[2])
    if len(argv) == 3 and argv[1] == 'eslint':
        return eslint(argv[2])
    print(__doc__.strip(), file=sys.stderr)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
