#!/usr/bin/env python3
"""Writes the figures of README.md that change with the code from where they
are measured, so that none is a hand copy:

  readme-figures.py bench out/bench/latest.json   the table of the latest bench
                                                  run and the run's time
  readme-figures.py sizes dist                    the sizes of what ships

./run bench and ./run dist call it; the README they leave is committed like
any other change."""
import json
import os
import re
import subprocess
import sys

README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "README.md")


def html(text):
    return text.replace("<", "&lt;").replace(">", "&gt;")


def bench_row(case):
    unit = case["unit"]
    if unit == "s":
        measured, floor, ratio = "%.3f s" % case["measured"], "%.3f s" % case["floor"], "%.3f" % case["ratio"]
    elif unit == "%":
        measured, floor, ratio = "%.4f %%" % case["measured"], "0 %", "–"
    else:
        measured, floor, ratio = "%+d B" % case["measured"], "1 MB", "–"
    result = "ok" if case["pass"] else "MISSES"
    return "| %s | %s | %s | %s | %s | %s | %s |" % (case["group"], case["name"], measured, floor, ratio,
                                                    html(case["goal"]), result)


def replace_table(text, header, rows):
    """The table under the header line, up to the first line that is no row."""
    lines = text.split("\n")
    start = lines.index(header)
    end = start + 2
    while end < len(lines) and lines[end].startswith("|"):
        end += 1
    return "\n".join(lines[:start + 2] + rows + lines[end:])


def bench(path):
    run = json.load(open(path))
    text = open(README).read()
    # A partial run (--quick, --only) leaves the figures of the whole one.
    lines = text.split("\n")
    start = lines.index("| group | case | measured | floor | ratio | goal | |") + 2
    shown = set()
    while start < len(lines) and lines[start].startswith("|"):
        cells = [c.strip() for c in lines[start].split("|")]
        shown.add((cells[1], cells[2]))
        start += 1
    measured = set((c["group"], c["name"]) for c in run["cases"])
    if run.get("quick") or not shown <= measured:
        print("readme-figures: a partial bench run; README.md keeps the figures of the last whole one")
        return
    text = replace_table(text, "| group | case | measured | floor | ratio | goal | |",
                         [bench_row(c) for c in run["cases"]])
    text = re.sub(r"^Run of [0-9T:\-]+Z, median of [0-9]+ runs per timed case",
                  "Run of %s, median of %d runs per timed case" % (run["when"], run["runs"]), text, count=1,
                  flags=re.M)
    open(README, "w").write(text)


def sizes(folder):
    commit = subprocess.run(["git", "-C", os.path.dirname(README), "rev-parse", "--short", "HEAD"],
                            capture_output=True, text=True).stdout.strip() or "?"
    names = sorted(n for n in os.listdir(folder) if not n.endswith(".debug") and n not in ("SHA256SUMS", "VERSION"))
    rows = ["| `%s` | %s |" % (n, format(os.path.getsize(os.path.join(folder, n)), ",")) for n in names]
    text = open(README).read()
    text = replace_table(text, "| file that ships | bytes |", rows)
    text = re.sub(r"(Sizes of what `./run dist` last wrote \(commit )[0-9a-f?]+(\))", r"\g<1>%s\2" % commit, text)
    open(README, "w").write(text)


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("bench", "sizes"):
        sys.exit(__doc__)
    (bench if sys.argv[1] == "bench" else sizes)(sys.argv[2])
