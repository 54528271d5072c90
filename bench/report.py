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
    rates = collections.defaultdict(dict)  # (benchmark, size) -> {stat: bytes/s}
    errors = set()
    for b in data["benchmarks"]:
        name, _, size = b["run_name"].rpartition("/")
        if b.get("error_occurred"):
            errors.add(name)
            continue
        if b.get("run_type") == "aggregate":
            rates[(name, int(size))][b["aggregate_name"]] = b["bytes_per_second"]

    def median(name, size):
        r = rates.get((name, size))
        return r["median"] / GB if r else None

    def cell(name, size):
        r = rates.get((name, size))
        if not r:
            return "-"
        return "{:.2f} [{:.2f}-{:.2f}]".format(r["median"] / GB, r.get("min", r["median"]) / GB,
                                               r.get("max", r["median"]) / GB)

    # Clean-text targets per kernel: in cache, streaming.
    targets = {"Scalar": (4.5, 2.3), "Ssse3": (10.0, None), "Avx2": (10.0, None)}
    print("Decoding: GB/s of Base64 text (CPU time), median [min-max] of the repetitions;")
    print("wrapped texts also as a share of the same kernel's clean text (target >=0.75 for the vector kernels)")
    print(f"{'kernel, text':28}{'1 MiB, in cache':34}{'256 MiB, streaming':34}")
    print(f"{'memcpy (roof)':28}{cell('BM_Memcpy', MiB):34}{cell('BM_Memcpy', 256 * MiB):34}")
    for kernel in ("Scalar", "Ssse3", "Avx2", "Avx512", "Simd128"):
        if f"BM_Decode/{kernel}_clean" in errors:
            print(f"{kernel:28}not run on this processor")
            continue
        for text, label in (("clean", "clean"), ("76crlf", "lines of 76, CRLF"), ("64lf", "lines of 64, LF"),
                            ("1000lf", "lines of 1,000, LF"), ("indented", "76, CRLF, 2 tabs"),
                            ("stray", "76, CRLF, stray 1%")):
            name = f"BM_Decode/{kernel}_{text}"
            cells = []
            for i, size in enumerate((MiB, 256 * MiB)):
                c = cell(name, size)
                rate, clean = median(name, size), median(f"BM_Decode/{kernel}_clean", size)
                if text == "clean" and kernel in targets and targets[kernel][i] and rate:
                    c += f" >={targets[kernel][i]:g} {verdict(rate >= targets[kernel][i])}"
                if text != "clean" and rate and clean:
                    # The target is the vector kernels'.
                    c += f" {rate / clean:.2f}" + ("" if kernel == "Scalar" else f" {verdict(rate / clean >= 0.75)}")
                cells.append(c)
            print(f"{(kernel + ', ' + label):28}{cells[0]:34}{cells[1]:34}")
    avx512, avx2 = median("BM_Decode/Avx512_clean", MiB), median("BM_Decode/Avx2_clean", MiB)
    if avx512 and avx2:
        print(f"AVX-512 / AVX2, clean in cache: {avx512 / avx2:.2f} (>=1.5 {verdict(avx512 / avx2 >= 1.5)})")
    print(f"{'Base64Decode (new vector)':28}{cell('BM_Base64Decode', MiB):34}{cell('BM_Base64Decode', 256 * MiB):34}")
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
        if name == "2000x64KiB-wrapped" and floor_ratio:
            line += f" (<=1.15 {verdict(statistics.median(floor_ratio) <= 1.15)})"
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
