#!/usr/bin/env python3
"""Static checks of a built Dovurur.exe, without running it: machine, GUI
subsystem version, imports from system DLLs only, and the resources field
by field. Standard library only."""
import argparse
import struct
import sys

SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "shell32.dll", "comctl32.dll", "comdlg32.dll",
               "ole32.dll", "oleaut32.dll", "advapi32.dll", "msvcrt.dll", "shlwapi.dll", "uxtheme.dll"}
LANG_ZH_CN = 2052
LANG_EN_US = 1033

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


class PE:
    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        assert data[pe:pe + 4] == b"PE\0\0", "not a PE file"
        self.machine, nsections = struct.unpack_from("<HH", data, pe + 4)
        opt_size = struct.unpack_from("<H", data, pe + 20)[0]
        opt = pe + 24
        self.magic = struct.unpack_from("<H", data, opt)[0]
        self.subsystem_version = struct.unpack_from("<HH", data, opt + 48)
        self.subsystem = struct.unpack_from("<H", data, opt + 68)[0]
        dirs = opt + (96 if self.magic == 0x10B else 112)
        self.directories = [struct.unpack_from("<II", data, dirs + 8 * i) for i in range(16)]
        self.sections = []
        for i in range(nsections):
            s = opt + opt_size + 40 * i
            vsize, va, rawsize, raw = struct.unpack_from("<IIII", data, s + 8)
            self.sections.append((va, max(vsize, rawsize), raw))

    def offset(self, rva):
        for va, size, raw in self.sections:
            if va <= rva < va + size:
                return rva - va + raw
        raise ValueError("rva %#x outside every section" % rva)

    def cstring(self, rva):
        o = self.offset(rva)
        return self.data[o:self.data.index(b"\0", o)].decode("ascii")

    def imports(self):
        rva, size = self.directories[1]
        names = []
        o = self.offset(rva)
        while True:
            entry = struct.unpack_from("<IIIII", self.data, o)
            if entry == (0, 0, 0, 0, 0):
                return names
            names.append(self.cstring(entry[3]).lower())
            o += 20

    def resources(self):
        """{(type, id, language): bytes}; names are strings, ids ints."""
        base_rva = self.directories[2][0]
        base = self.offset(base_rva)
        out = {}

        def name_of(entry_name):
            if entry_name & 0x80000000:
                o = base + (entry_name & 0x7FFFFFFF)
                n = struct.unpack_from("<H", self.data, o)[0]
                return self.data[o + 2:o + 2 + 2 * n].decode("utf-16-le")
            return entry_name

        def walk(offset, path):
            named, ids = struct.unpack_from("<HH", self.data, base + offset + 12)
            for i in range(named + ids):
                name, target = struct.unpack_from("<II", self.data, base + offset + 16 + 8 * i)
                key = path + (name_of(name),)
                if target & 0x80000000:
                    walk(target & 0x7FFFFFFF, key)
                else:
                    rva, size = struct.unpack_from("<II", self.data, base + target)
                    o = self.offset(rva)
                    out[key] = self.data[o:o + size]

        walk(0, ())
        return out


class Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def get(self, fmt):
        values = struct.unpack_from("<" + fmt, self.data, self.pos)
        self.pos += struct.calcsize("<" + fmt)
        return values if len(values) > 1 else values[0]

    def string(self):
        end = self.pos
        while self.data[end:end + 2] != b"\0\0":
            end += 2
        s = self.data[self.pos:end].decode("utf-16-le")
        self.pos = end + 2
        return s

    def name_or_ordinal(self):
        if self.data[self.pos:self.pos + 2] == b"\xff\xff":
            self.pos += 2
            return "#%d" % self.get("H")
        return self.string()

    def align(self):
        self.pos = (self.pos + 3) & ~3


WS_CHILD, WS_VISIBLE, WS_TABSTOP, WS_GROUP = 0x40000000, 0x10000000, 0x00010000, 0x00020000
WS_BORDER, WS_VSCROLL = 0x00800000, 0x00200000
BS_PUSHBUTTON, BS_DEFPUSHBUTTON, BS_GROUPBOX = 0, 1, 7
ES_MULTILINE, ES_AUTOVSCROLL, ES_AUTOHSCROLL, ES_READONLY = 0x4, 0x40, 0x80, 0x800
SS_LEFT, SS_ICON, SS_BITMAP, SS_SUNKEN = 0, 3, 0xE, 0x1000
WS_EX_TRANSPARENT, WS_EX_ACCEPTFILES, WS_EX_APPWINDOW, WS_EX_STATICEDGE = 0x20, 0x10, 0x40000, 0x20000


def check_dialog(template, maker_url, blog_url):
    r = Reader(template)
    check(r.get("HH") == (1, 0xFFFF), "dialog: extended format")
    help_id, ex_style, style = r.get("III")
    check(ex_style == WS_EX_APPWINDOW | WS_EX_ACCEPTFILES, "dialog: extended style %#x" % ex_style)
    check(style == 0x80000000 | WS_VISIBLE | 0x00C00000 | 0x00080000 | 0x00020000 | 0x40 | 0x8,
          "dialog: style %#x" % style)
    count = r.get("H")
    check(count == 14, "dialog: %d controls" % count)
    check(r.get("hhhh") == (0, 0, 239, 241), "dialog: rectangle")
    check(r.name_or_ordinal() == "", "dialog: menu")
    check(r.name_or_ordinal() == "", "dialog: class")
    check(r.string() == "Dovurur v1.00 Beta By D.O.Z[Diduza]", "dialog: caption")
    check(r.get("HHBB") == (9, 0, 0, 1), "dialog: font size, weight, italic, charset")
    check(r.string() == "MS Shell Dlg", "dialog: typeface")
    child = WS_CHILD | WS_VISIBLE
    expected = [
        (1006, "#128", "转换", child | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, (186, 143, 42, 15)),
        (2, "#128", "退出", child | WS_TABSTOP | BS_PUSHBUTTON, 0, (186, 160, 42, 15)),
        (-1, "#128", "", child | BS_GROUPBOX, 0, (7, 98, 225, 80)),
        (1000, "SysLink", "Diduza : <a>%s</a>" % maker_url, child | WS_TABSTOP, 0, (43, 143, 123, 8)),
        (1001, "SysLink", "Blog : <a>%s</a>" % blog_url, child | WS_TABSTOP, 0, (43, 159, 124, 8)),
        (1002, "#129", "", child | WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL, WS_EX_STATICEDGE | WS_EX_ACCEPTFILES,
         (45, 108, 159, 12)),
        (-1, "#130", "*.ffl 文件:", child | WS_GROUP | SS_LEFT, 0, (9, 109, 32, 10)),
        (1003, "#128", "打开", child | WS_TABSTOP | BS_PUSHBUTTON, 0, (205, 107, 25, 12)),
        (1004, "#129", "", child | WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_STATICEDGE | WS_EX_ACCEPTFILES,
         (44, 125, 160, 12)),
        (-1, "#130", "输出目录：", child | WS_GROUP | SS_LEFT, 0, (9, 127, 34, 9)),
        (1005, "#128", "浏览", child | WS_TABSTOP | BS_PUSHBUTTON, 0, (205, 125, 25, 12)),
        (-1, "#130", "#128", child | SS_ICON, WS_EX_TRANSPARENT, (14, 142, 20, 20)),
        (-1, "#130", "#129", child | SS_BITMAP | SS_SUNKEN, 0, (7, 7, 225, 91)),
        (1008, "#129", "", child | WS_BORDER | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY,
         WS_EX_ACCEPTFILES, (7, 180, 225, 54)),
    ]
    for n, (cid, cls, text, cstyle, cex, rect) in enumerate(expected[:count], 1):
        r.align()
        got_help, got_ex, got_style = r.get("III")
        got_rect = r.get("hhhh")
        got_id = r.get("i")
        got_cls, got_text = r.name_or_ordinal(), r.name_or_ordinal()
        extra = r.get("H")
        # The resource compiler stores class names upper-case; the system
        # looks classes up without regard to case.
        if got_cls.lower() == cls.lower():
            got_cls = cls
        got = (got_id, got_cls, got_text, got_style, got_ex, got_rect)
        check(got == (cid, cls, text, cstyle, cex, rect) and got_help == 0 and extra == 0,
              "control %d: %r, expected %r" % (n, got, (cid, cls, text, cstyle, cex, rect)))


def check_manifest(manifest, arch):
    text = manifest.decode("utf-8")
    check(not manifest.startswith(b"\xef\xbb\xbf") and not text.startswith("<?xml"), "manifest: no BOM or declaration")
    check("\n" not in text.replace("\r\n", ""), "manifest: CR LF lines")
    lines = [l.strip() for l in text.split("\r\n") if l.strip()]
    tags = [l.split()[0].strip("<>") for l in lines]
    check(tags == ["assembly", "trustInfo", "security", "requestedPrivileges", "requestedExecutionLevel",
                   "/requestedPrivileges", "/security", "/trustInfo", "dependency", "dependentAssembly",
                   "assemblyIdentity", "/dependentAssembly", "/dependency", "/assembly"], "manifest: elements %r" % tags)
    want = [
        '<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">',
        '<trustInfo xmlns="urn:schemas-microsoft-com:asm.v3">',
        '<requestedExecutionLevel level="asInvoker" uiAccess="false">',
        '<assemblyIdentity type="win32" name="Microsoft.Windows.Common-Controls" version="6.0.0.0" '
        'processorArchitecture="%s" publicKeyToken="6595b64144ccf1df" language="*">' % arch,
    ]
    for w in want:
        check(any(l.startswith(w) for l in lines), "manifest: %s" % w)


def check_version(block):
    def node(o):
        length, value_length, kind = struct.unpack_from("<HHH", block, o)
        r = Reader(block)
        r.pos = o + 6
        key = r.string()
        value_at = (r.pos + 3) & ~3
        children_at = (value_at + (value_length * 2 if kind == 1 else value_length) + 3) & ~3
        return length, value_length, kind, key, value_at, children_at

    def children(o, end):
        while o < end:
            length = struct.unpack_from("<H", block, o)[0]
            if length == 0:
                break
            yield o
            o = (o + length + 3) & ~3

    length, vlen, _, key, value_at, kids = node(0)
    check(key == "VS_VERSION_INFO" and vlen == 52, "version: root")
    fixed = struct.unpack_from("<13I", block, value_at)
    check(fixed[0] == 0xFEEF04BD, "version: signature")
    check(fixed[2:] == (0x10000, 1, 0x10000, 1, 0x3F, 0, 4, 1, 0, 0, 0), "version: fixed part %r" % (fixed[2:],))
    found = {}
    translation = None
    for o in children(kids, length):
        clen, _, _, ckey, _, ckids = node(o)
        for t in children(ckids, o + clen):
            tlen, tvlen, _, tkey, tvalue, tkids = node(t)
            if ckey == "VarFileInfo" and tkey == "Translation":
                translation = block[tvalue:tvalue + tvlen]
            if ckey == "StringFileInfo":
                check(tkey == "080403a8", "version: string table %s" % tkey)
                for s in children(tkids, t + tlen):
                    _, svlen, _, skey, svalue, _ = node(s)
                    found[skey] = block[svalue:svalue + 2 * svlen].decode("utf-16-le").rstrip("\0")
    keys = ["Comments", "CompanyName", "FileDescription", "FileVersion", "InternalName", "LegalCopyright",
            "OriginalFilename", "ProductName", "ProductVersion"]
    check(list(found) == keys, "version: keys %r" % list(found))
    for k, v in (("FileDescription", "Dovurur"), ("FileVersion", "1.0.0.1"), ("InternalName", "Dovurur.exe"),
                 ("OriginalFilename", "Dovurur.exe"), ("ProductName", "Dovurur"), ("ProductVersion", "1.0.0.1")):
        check(found.get(k) == v, "version: %s = %r" % (k, found.get(k)))
    check(translation == struct.pack("<HH", 0x0804, 0x03A8), "version: translation %r" % translation)


def check_pictures(res):
    group = [v for (t, i, _), v in res.items() if t == 14 and i == 128]
    check(len(group) == 1, "icon group 128")
    if group:
        g = group[0]
        count = struct.unpack_from("<H", g, 4)[0]
        images = []
        for n in range(count):
            w, h, colours, _, planes, bits, size, icon_id = struct.unpack_from("<BBBBHHIH", g, 6 + 14 * n)
            data = [v for (t, i, _), v in res.items() if t == 3 and i == icon_id]
            check(len(data) == 1, "icon image %d" % icon_id)
            side = w or 256
            if data:
                d = data[0]
                if side == 256:
                    check(d.startswith(b"\x89PNG\r\n\x1a\n") and struct.unpack_from(">II", d, 16) == (256, 256),
                          "256-pixel image is PNG")
                else:
                    hdr = struct.unpack_from("<IiiHH", d, 0)
                    check(hdr == (40, side, 2 * side, 1, bits), "icon image %d header %r" % (icon_id, hdr))
            images.append((side, bits))
        want = ([(s, 1) for s in (16, 32, 48)] + [(s, 4) for s in (16, 24, 32, 48)] +
                [(s, 8) for s in (16, 24, 32, 48)] + [(s, 32) for s in (16, 24, 32, 48, 64, 128, 256)])
        check(images == want, "icon images %r" % images)
    bitmap = [v for (t, i, _), v in res.items() if t == 2 and i == 129]
    check(len(bitmap) == 1, "bitmap 129")
    if bitmap:
        hdr = struct.unpack_from("<IiiHHIIiiII", bitmap[0], 0)
        check(hdr[:6] == (40, 394, 159, 1, 24, 0) and hdr[7:9] == (3780, 3780), "banner header %r" % (hdr,))
        check(len(bitmap[0]) >= 40 + ((394 * 3 + 3) & ~3) * 159, "banner pixels")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--arch", choices=("x86", "amd64"), required=True)
    parser.add_argument("--urls", nargs=2, required=True, metavar=("MAKER", "BLOG"))
    parser.add_argument("exe")
    args = parser.parse_args()
    with open(args.exe, "rb") as f:
        pe = PE(f.read())

    if args.arch == "x86":
        check(pe.machine == 0x14C and pe.magic == 0x10B, "machine %#x: not 32-bit x86" % pe.machine)
        check(pe.subsystem_version == (5, 0), "subsystem version %r" % (pe.subsystem_version,))
    else:
        check(pe.machine == 0x8664 and pe.magic == 0x20B, "machine %#x: not x86-64" % pe.machine)
    check(pe.subsystem == 2, "subsystem %d: not the graphical one" % pe.subsystem)
    imports = pe.imports()
    check(all(name in SYSTEM_DLLS or name.startswith("api-ms-win-") for name in imports),
          "imports beyond system DLLs: %r" % imports)

    res = pe.resources()
    dialogs = {k: v for k, v in res.items() if k[0] == 5}
    check(list(dialogs) == [(5, 102, LANG_ZH_CN)], "dialogs %r" % list(dialogs))
    if (5, 102, LANG_ZH_CN) in res:
        check_dialog(res[(5, 102, LANG_ZH_CN)], *args.urls)
    check((24, 1, LANG_EN_US) in res, "manifest 1 in language 1033")
    if (24, 1, LANG_EN_US) in res:
        check_manifest(res[(24, 1, LANG_EN_US)], args.arch)
    check((16, 1, LANG_ZH_CN) in res, "version block 1 in language 2052")
    if (16, 1, LANG_ZH_CN) in res:
        check_version(res[(16, 1, LANG_ZH_CN)])
    check_pictures(res)

    for f in failures:
        print("FAIL:", f)
    print("%s: %d failure(s)" % (args.exe, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
