#!/usr/bin/env python3
"""Writes the seeds that once took quadratic time: tests/fuzz/seeds/slow/TARGET/.

    python3 tests/fuzz/slow_seeds.py

Each takes a second at most now (under the fuzz tree's sanitizers) and
took far over run.sh's limit for a seed before its fault was mended; each
is as small as still shows that.
"""
import base64
import os

SEEDS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds", "slow")


def record(name, data, end=True):
    return (b'<file filename="' + name + b'">' + base64.b64encode(data) +
            (b"</file>\r\n" if end else b""))


def write(target, name, data):
    with open(os.path.join(SEEDS, target, name), "wb") as f:
        f.write(data)


# A Name that is a long run of "&" with no ";": each "&" looked for its ";"
# to the value's end. In the conversion target it stands alone, dropped for
# a later Name, so that the names fit and the plan reads the list too.
AMPERSANDS = b'<x Name="' + b"&" * 700000 + b'"/><f Name="ok" FileName="a"/>'
write("fuzz_conversion", "ampersand-run", record(b"a", b"x") + record(b"list.xml", AMPERSANDS))
write("fuzz_name_list", "ampersand-run", b'<f FileName="a" Name="' + b"&" * 1000000 + b'"/>')

# Records without end tags and one end tag at the very end: each text ran
# to that end tag, over every record after it.
write("fuzz_conversion", "no-end-tag-chain",
      b"".join(record(b"r%d" % i, bytes([i % 251]) * 700, end=False) for i in range(700)) +
      b"</file>")

# A folder of many files renamed again and again: each rename moved every
# file in it, in the plan and in the seam kept in memory.
files = 1600
items = [b'<f Name="a0" FileName="d"/>']
items += [b'<f Name="a%d" FileName="a%d.gif"/>' % (i + 1, i) for i in range(files - 1)]
write("fuzz_conversion", "folder-rename-chain",
      b"".join(record(b"d/%d" % i, b"") for i in range(files)) +
      record(b"list.xml", b"".join(items)))
