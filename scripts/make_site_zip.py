#!/usr/bin/env python3
"""Writes the page's site as a zip, every file under one folder, ready for
any static server. The same inputs give the same bytes: entries sorted, every
time stamp SOURCE_DATE_EPOCH, Unix permissions (files 0644, folders 0755).

    make_site_zip.py OUT.zip TOP FOLDER
"""
import os
import sys
import time
import zipfile


def main():
    out, top, folder = sys.argv[1:]
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "315532800"))
    # Zip time stamps start in 1980 and have two-second steps.
    stamp = time.gmtime(max(epoch, 315532800))[:6]

    names = []
    for here, dirs, files in os.walk(folder):
        dirs.sort()
        for name in files:
            names.append(os.path.relpath(os.path.join(here, name), folder).replace(os.sep, "/"))
    if not names:
        sys.exit(f"make_site_zip: nothing in {folder}")

    os.makedirs(os.path.dirname(out) or ".", exist_ok=True)
    tmp = out + ".part"
    with zipfile.ZipFile(tmp, "w") as z:
        info = zipfile.ZipInfo(top + "/", date_time=stamp)
        info.create_system = 3
        info.external_attr = (0o40755 << 16) | 0x10
        z.writestr(info, b"")
        for name in sorted(names):
            info = zipfile.ZipInfo(f"{top}/{name}", date_time=stamp)
            info.create_system = 3
            info.external_attr = 0o100644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(os.path.join(folder, name), "rb") as f:
                z.writestr(info, f.read(), compresslevel=9)
    os.replace(tmp, out)


if __name__ == "__main__":
    main()
