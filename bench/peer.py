#!/usr/bin/env python3
"""The same conversion as a user would write it with re and base64.

usage: peer.py PACKAGE FOLDER
"""
import base64
import os
import re
import sys

package, folder = sys.argv[1], sys.argv[2]
os.makedirs(folder, exist_ok=True)
with open(package, "rb") as f:
    data = f.read()

for m in re.finditer(rb'<file filename="([^"]*)">(.*?)</file>', data, re.S):
    name = m.group(1).decode("gbk", "replace")
    with open(os.path.join(folder, name), "wb") as out:
        out.write(base64.b64decode(m.group(2)))

with open(os.path.join(folder, "list.xml"), "rb") as f:
    names = f.read().decode("utf-8", "replace")
for display, stored in re.findall(r'Name="([^"]*)"\s+FileName="([^"]*)"', names):
    os.rename(os.path.join(folder, stored), os.path.join(folder, display + ".gif"))
