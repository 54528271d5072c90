#!/usr/bin/env python3
"""Prints the benchmark table from decode_benchmark's JSON and the
conversion timings that run.sh collects.

usage: report.py DECODE_JSON CONVERSIONS_TSV [WINDOW_TSV]
"""
import collections
import json
import statistics
import sys

GB = 1e9
MiB = 1 << 20


def spread(values, fmt="{:.3f}"):
    """median [min-max]"""
    if not values:
        return "-"
    return (fmt + " [" + fmt + "-" + fmt + "]").format(statistics.median(values), min(values), max(values))


def verdict(ok):
    return "met" if ok else "MISSED"


def decoding(path):
    with open(path) as f:
        data = json.load(f)
    rates = collections.defaultdict(dict)  # (kernel, size) -> {stat: bytes/s}
    errors = set()
    for b in data["benchmarks"]:
        name, _, size = b["run_name"].partition("/")
        if b.get("error_occurred"):
            errors.add(name)
            continue
        if b.get("run_type") == "aggregate":
            rates[(name, int(size))][b["aggregate_name"]] = b["bytes_per_second"]
    rows = [
        ("BM_Memcpy", "memcpy (roof)", None, None),
        ("BM_Scalar", "scalar", 4.5, 2.3),
        ("BM_Ssse3", "SSSE3", 10.0, None),
        ("BM_Avx2", "AVX2", 10.0, None),
        ("BM_ScalarWrapped", "scalar, lines of 76", None, None),
        ("BM_BestWrapped", "best, lines of 76", None, None),
        ("BM_Base64Decode", "Base64Decode (new vector)", None, None),
    ]
    print("Decoding: GB/s of Base64 text (CPU time), median [min-max] of the repetitions")
    print(f"{'kernel':28}{'1 MiB, in cache':36}{'256 MiB, streaming':36}")
    for key, label, cache_target, stream_target in rows:
        if key in errors:
            print(f"{label:28}not run on this processor")
            continue
        cells = []
        for size, target in ((MiB, cache_target), (256 * MiB, stream_target)):
            r = rates.get((key, size))
            if not r:
                cells.append("-")
                continue
            cell = "{:.2f} [{:.2f}-{:.2f}]".format(r["median"] / GB, r.get("min", r["median"]) / GB,
                                                 r.get("max", r["median"]) / GB)
            if target:
                cell += f" >={target:g} {verdict(r['median'] / GB >= target)}"
            cells.append(cell)
        print(f"{label:28}{cells[0]:36}{cells[1]:36}")
    print()


def conversions(path):
    runs = collections.defaultdict(dict)  # (workload, tool) -> {run: (seconds, kib)}
    info = {}
    order = []
    with open(path) as f:
        for line in f:
            name, tool, run, records, size, seconds, kib = line.rstrip("\n").split("\t")
            if name not in info:
                order.append(name)
            info[name] = (int(records), int(size))
            runs[(name, tool)][int(run)] = (float(seconds), int(kib) if kib.isdigit() else 0)
    if not order:
        return
    labels = {"cli": "dovurur-cli -q", "floor": "copy floor", "peer": "Python peer"}

    def ratio(name, a, b):
        ra, rb = runs[(name, a)], runs[(name, b)]
        return [ra[k][0] / rb[k][0] for k in ra if k in rb and rb[k][0] > 0]

    print("Conversions: wall seconds, median [min-max] of the runs; ratios taken run by run")
    print(f"{'workload':22}{'tool':16}{'seconds':28}{'files/s':12}{'peak MiB':10}")
    for name in order:
        records, size = info[name]
        for tool in ("cli", "floor", "peer"):
            r = runs.get((name, tool), {})
            secs = [v[0] for v in r.values()]
            peak = max((v[1] for v in r.values()), default=0) / 1024
            # Files written per second, the name list included.
            files = f"{(records + 1) / statistics.median(secs):,.0f}" if secs and records > 1 else "-"
            print(f"{name if tool == 'cli' else '':22}{labels[tool]:16}{spread(secs):28}{files:12}{peak:<10.1f}")
        limit = size / MiB + 32
        cli_peak = max((v[1] for v in runs[(name, 'cli')].values()), default=0) / 1024
        floor_ratio = ratio(name, "cli", "floor")
        peer_ratio = ratio(name, "peer", "cli")
        line = f"{'':22}time cli/floor {spread(floor_ratio, '{:.2f}')}"
        if name == "one-256MiB" and floor_ratio:
            line += f" (<=1.4 {verdict(statistics.median(floor_ratio) <= 1.4)})"
        if name == "20000x4KiB" and floor_ratio:
            rate = [1 / x for x in floor_ratio]
            line += f"; files/s cli/floor {spread(rate, '{:.2f}')} (>=0.85 {verdict(statistics.median(rate) >= 0.85)})"
        print(line)
        if peer_ratio:
            print(f"{'':22}peer/cli {spread(peer_ratio, '{:.1f}')} (>=5 {verdict(statistics.median(peer_ratio) >= 5)}); "
                  f"cli peak {cli_peak:.1f} MiB of package {size / MiB:.1f} + 32 "
                  f"({verdict(cli_peak <= limit)})")
    print()

    def per_unit(name, tool, unit):
        secs = [v[0] for v in runs.get((name, tool), {}).values()]
        return statistics.median(secs) / unit if secs else None

    print("Growth: median cost per unit, large workload over small (1.0 is linear; fixed costs make it less)")
    for big, small, what in (("one-256MiB", "one-64MiB", "MiB"), ("20000x4KiB", "5000x4KiB", "record")):
        if big in info and small in info:
            unit = (lambda n: info[n][1] / MiB) if what == "MiB" else (lambda n: info[n][0])
            cells = []
            for tool in ("cli", "floor"):
                a, b = per_unit(big, tool, unit(big)), per_unit(small, tool, unit(small))
                cells.append(f"{labels[tool]} {a * 1e3:.3f} / {b * 1e3:.3f} ms per {what} = {a / b:.2f}")
            print(f"  {big} / {small}: " + "; ".join(cells))


def window(path):
    runs = collections.defaultdict(dict)  # (workload, tool) -> {run: seconds}
    order = []
    with open(path) as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) != 4:
                continue
            tool, name, run, seconds = fields
            if name not in order:
                order.append(name)
            runs[(name, tool)][int(run)] = float(seconds)
    if not order:
        return
    print("The window against the command line under Wine: seconds from the Convert click to the end of the run,")
    print("and dovurur-cli.exe on the same package (process start included); median [min-max], ratios run by run")
    print(f"{'workload':22}{'window':28}{'dovurur-cli.exe':28}window/cli")
    for name in order:
        w, c = runs[(name, "window")], runs[(name, "cli")]
        ratios = [w[k] / c[k] for k in w if k in c and c[k] > 0]
        cell = spread(ratios, "{:.2f}")
        if ratios:
            cell += f" (<=1.3 {verdict(statistics.median(ratios) <= 1.3)})"
        print(f"{name:22}{spread(list(w.values())):28}{spread(list(c.values())):28}{cell}")
    print()


def main():
    decoding(sys.argv[1])
    conversions(sys.argv[2])
    if len(sys.argv) > 3:
        window(sys.argv[3])


if __name__ == "__main__":
    main()
