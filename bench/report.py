#!/usr/bin/python3
"""The results of a benchmark run: its figures gathered into one JSON file, a
Markdown table and a chart beside it, and the comparison of two runs.

  report.py gather FIGURES.jsonl RUN.json     the run's facts (from the
                                               environment) and its figures
  report.py table RUN.json RUN.md             the Markdown table
  report.py chart RUN.json RUN.png            each ratio against its goal
  report.py compare OLD.json NEW.json         what got better, what got worse

A figure is what one benchmark printed as a line beginning with {"bench":
the work beside its baseline, the median of the rounds' ratios and the
10th and 90th percentile of them (its range), the goal and whether it was
met. scripts/run-benchmarks calls this; it needs no more than Python's own
library, except the chart (python3-matplotlib).
"""
import json
import os
import sys


def load_figures(path):
    figures = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line.startswith('{"run":') or line.startswith('{"bench":'):
                try:
                    figures.append(json.loads(line))
                except json.JSONDecodeError as e:
                    print(f"report.py: a figure line that is no JSON ({e}): {line[:120]}", file=sys.stderr)
    return figures


def gather(figures_path, out_path):
    env = os.environ
    run = {
        "date": env.get("BENCH_DATE", ""),
        "host": env.get("BENCH_HOST", ""),
        "commit": env.get("BENCH_COMMIT", ""),
        "uncommitted_changes": env.get("BENCH_DIRTY", "") == "1",
        "cores": int(env.get("BENCH_CORES", "0") or 0),
        "load_average_before": env.get("BENCH_LOAD_BEFORE", ""),
        "load_average_after": env.get("BENCH_LOAD_AFTER", ""),
        "with_peer": env.get("BENCH_PEER", "") == "1",
        "range": "the 10th and 90th percentile of the rounds' ratios",
        "figures": load_figures(figures_path),
    }
    with open(out_path, "w", encoding="utf-8") as f:
        json.dump(run, f, indent=1)
        f.write("\n")
    return run


def loaded(run):
    try:
        one_minute = float(str(run["load_average_before"]).split()[0])
    except (ValueError, IndexError):
        return False
    return run["cores"] > 0 and one_minute > run["cores"] / 2


def number(v):
    if v is None:
        return "—"
    if abs(v) >= 100:
        return f"{v:.0f}"
    if abs(v) >= 10:
        return f"{v:.1f}"
    if abs(v) >= 0.1:
        return f"{v:.2f}"
    return f"{v:.3g}"


def goal_text(f):
    return "—" if f.get("goal") is None else f"{f['goal_op']} {number(f['goal'])}"


def met_text(f):
    return "—" if f.get("met") is None else ("met" if f["met"] else "**not met**")


def source(f):
    """The benchmark a figure comes from, and the part of the run that ran it when that is another."""
    run = f.get("run", f["bench"])
    return f"`{f['bench']}`" if run == f["bench"] else f"`{f['bench']}` (in `{run}`)"


def again(f):
    """A figure of a benchmark that another part of the run ran once more (hook_e2e in the peer's)."""
    return f.get("run", f["bench"]) not in (f["bench"], "peer") or (f.get("run") == "peer" and f["bench"] == "hook_e2e")


def table(run_path, out_path):
    with open(run_path, encoding="utf-8") as f:
        run = json.load(f)
    lines = [
        f"# Benchmark run {run['date']} on {run['host']}",
        "",
        f"Commit `{run['commit']}`{' with uncommitted changes' if run.get('uncommitted_changes') else ''}; "
        f"{run['cores']} cores; load average {run['load_average_before']} before the run, "
        f"{run['load_average_after']} after it (`/proc/loadavg`: 1, 5 and 15 minutes).",
        "",
    ]
    if loaded(run):
        lines += [
            "**The machine was loaded with other work during this run** (a load average above half its cores): "
            "the times are longer and wider spread than on a quiet machine, and a ratio's two sides suffer the "
            "load alike only as far as it is steady.",
            "",
        ]
    lines += [
        "Each ratio is the median of the rounds' ratios (the work and its baseline taken in the same round); "
        "the range is their 10th and 90th percentile. Figures without a goal say where the time goes.",
        "",
        "| benchmark | figure | work | baseline | baseline | ratio | range | goal | |",
        "|---|---|--:|---|--:|--:|--:|--:|---|",
    ]
    for f in run["figures"]:
        unit = f.get("unit", "")
        lines.append(
            f"| {source(f)} | {f['figure']} | {number(f['work'])} {unit} | {f['baseline']} | "
            f"{number(f['base'])} {unit} | {number(f['ratio'])} | {number(f['low'])}–{number(f['high'])} | "
            f"{goal_text(f)} | {met_text(f)} |")
    with open(out_path, "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")


def chart(run_path, out_path):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    with open(run_path, encoding="utf-8") as f:
        run = json.load(f)
    # Each figure once: hook_e2e's again in the peer's run is in the table only.
    figures = [f for f in run["figures"]
               if f.get("goal") is not None and f["goal"] > 0 and f["ratio"] > 0 and not again(f)]
    if not figures:
        print("report.py: no figure with a goal to draw", file=sys.stderr)
        return
    height = 0.32 * len(figures) + 1.6
    fig, ax = plt.subplots(figsize=(13, height))
    labels, ys = [], []
    for i, f in enumerate(reversed(figures)):
        y = i
        ys.append(y)
        label = f"{f['bench']}: {f['figure']}"
        labels.append(label if len(label) <= 90 else label[:87] + "...")
        colour = "#3a8a3a" if f["met"] else "#c0392b"
        ax.barh(y, f["ratio"], color=colour, height=0.6, alpha=0.85)
        low, high = max(f["low"], 1e-6), max(f["high"], 1e-6)
        ax.errorbar(f["ratio"], y, xerr=[[max(f["ratio"] - low, 0)], [max(high - f["ratio"], 0)]], fmt="none",
                    ecolor="black", elinewidth=1, capsize=2)
        ax.plot([f["goal"], f["goal"]], [y - 0.42, y + 0.42], color="black", linewidth=2.2)
    ax.set_yticks(ys)
    ax.set_yticklabels(labels, fontsize=7.5)
    ax.set_xscale("log")
    from matplotlib.ticker import FuncFormatter, LogLocator

    ax.xaxis.set_major_locator(LogLocator(base=10, subs=(1.0, 2.0, 5.0)))
    ax.xaxis.set_major_formatter(FuncFormatter(lambda v, _: f"{v:g}"))
    ax.set_xlabel("ratio to the baseline (median of the rounds' ratios, whisker: 10th-90th percentile); "
                  "black tick: the goal", fontsize=8.5)
    title = f"Benchmarks {run['date']}, {run['host']}, commit {run['commit'][:10]}, {run['cores']} cores, " \
            f"load {run['load_average_before']}"
    if loaded(run):
        title += " (loaded)"
    ax.set_title(title + "\ngreen: goal met, red: not met", fontsize=9.5)
    ax.grid(axis="x", which="both", alpha=0.25)
    ax.set_ylim(-0.8, len(figures) - 0.2)
    fig.tight_layout()
    fig.savefig(out_path, dpi=90)


def key(f):
    return (f.get("run", f["bench"]), f["bench"], f["figure"], f["baseline"])


def compare(old_path, new_path):
    with open(old_path, encoding="utf-8") as f:
        old = json.load(f)
    with open(new_path, encoding="utf-8") as f:
        new = json.load(f)
    print(f"{old_path} ({old['date']}, commit {old['commit'][:10]}, load {old['load_average_before']})")
    print(f"  against {new_path} ({new['date']}, commit {new['commit'][:10]}, load {new['load_average_before']})")
    before = {key(f): f for f in old["figures"]}
    after = {key(f): f for f in new["figures"]}
    better, worse, same, single = [], [], [], []
    for k, n in after.items():
        o = before.get(k)
        if o is None:
            continue
        # Beyond the range the figure moves in from round to round: each
        # run's median outside the other run's range.
        apart = (n["ratio"] > o["high"] and o["ratio"] < n["low"]) or (n["ratio"] < o["low"] and o["ratio"] > n["high"])
        lower_is_better = n.get("goal_op", "<=") == "<="
        line = f"  {n.get('run', n['bench'])}: {n['figure']} (against {n['baseline']}): {number(o['ratio'])} " \
               f"({number(o['low'])}–{number(o['high'])}) -> {number(n['ratio'])} ({number(n['low'])}–{number(n['high'])})"
        if o["low"] == o["high"] or n["low"] == n["high"]:
            single.append(line)  # one value per run (a percentile, two runs' medians): no range to judge by
        elif not apart:
            same.append(line)
        elif (n["ratio"] < o["ratio"]) == lower_is_better:
            better.append(line)
        else:
            worse.append(line)
    for title, lines in (("Better", better), ("Worse", worse)):
        print(f"{title}, beyond the run-to-run range: {len(lines)}")
        for line in lines:
            print(line)
    print(f"Within the range: {len(same)}")
    print(f"One value in each run, so no range to judge by: {len(single)}")
    for line in single:
        print(line)
    gone = [k for k in before if k not in after]
    added = [k for k in after if k not in before]
    if gone:
        print(f"Only in {old_path}: " + "; ".join(f"{b}: {f}" for _, b, f, _ in gone))
    if added:
        print(f"Only in {new_path}: " + "; ".join(f"{b}: {f}" for _, b, f, _ in added))


def main(argv):
    commands = {"gather": gather, "table": table, "chart": chart, "compare": compare}
    if len(argv) != 4 or argv[1] not in commands:
        print(__doc__, file=sys.stderr)
        return 2
    commands[argv[1]](argv[2], argv[3])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
