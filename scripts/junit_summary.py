#!/usr/bin/env python3
"""One stage's line of the test command's summary, from ctest's JUnit files.

  junit_summary.py NAME RUN.xml [RETRY.xml]

RUN.xml is the stage's run (ctest --output-junit); RETRY.xml, where there is
one, the run of its failed tests once more (ctest --rerun-failed). Prints the
counts "passed failed retried restarts" on one line, then the summary line as
ctest's own words give it. Exits 0 when every test passed, 1 otherwise.
"""
import math
import os
import sys
import xml.etree.ElementTree as ET

# Written by tests/start_process_win32.h when Wine lost a program it was
# starting and the test started it again: no retry that ctest sees.
LOST_START = 'note: Wine lost the program while starting it'


def read(path):
    """Each test's name, whether it passed, and its output, in file order."""
    if not path or not os.path.exists(path):
        return None
    try:
        suite = ET.parse(path).getroot()
    except ET.ParseError:
        return None
    tests = []
    for case in suite.iter('testcase'):
        status = case.get('status', '')
        if status == 'disabled' or case.find('disabled') is not None:
            continue  # ctest leaves disabled tests out of its count
        passed = status == 'run' and case.find('failure') is None and case.find('error') is None
        passed = passed or case.find('skipped') is not None
        out = case.findtext('system-out') or ''
        tests.append((case.get('name', ''), passed, out))
    return tests


def main(argv):
    if len(argv) not in (3, 4):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    name, run_path = argv[1], argv[2]
    run = read(run_path)
    retry = read(argv[3]) if len(argv) == 4 else None
    if run is None:
        print('0 1 0 0')
        print(f'{name}: FAILED ctest wrote no results (none passed only on a retry)')
        return 1

    final = {test: passed for test, passed, _ in run}
    retried = []
    lost = {}
    for test, passed, out in run + (retry or []):
        starts = out.count(LOST_START)
        if starts:
            lost[test] = lost.get(test, 0) + starts
    for test, passed, _ in retry or []:
        if test in final and not final[test] and passed:
            retried.append(test)
        if test in final:
            final[test] = passed

    total = len(final)
    failed = sum(1 for passed in final.values() if not passed)
    if retried:
        retry_note = f' ({len(retried)} passed only on a retry: {" ".join(retried)})'
    else:
        retry_note = ' (none passed only on a retry)'
    restarts = sum(lost.values())
    restart_note = ''
    if restarts:
        where = ' '.join(f'{test}({count})' for test, count in sorted(lost.items()))
        restart_note = f' ({restarts} start(s) lost by Wine and made again: {where})'

    print(total - failed, failed, len(retried), restarts)
    if total == 0:
        print(f'{name}: FAILED No tests were found!!!{retry_note}{restart_note}')
        return 1
    # ctest's own line: rounded, and never 100% with a failure.
    percent = (total - failed) * 100.0 / total
    if failed and percent > 99:
        percent = 99
    verdict = f'{math.floor(percent + 0.5)}% tests passed, {failed} tests failed out of {total}'
    print(f'{name}: {"FAILED " if failed else ""}{verdict}{retry_note}{restart_note}')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
