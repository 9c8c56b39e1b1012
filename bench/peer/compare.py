#!/usr/bin/python3
"""How many times faster ours is than the peer at each size, from the JSON
lines of the peer's probe and of hook_e2e: the peer's median press over
ours, both after a pause and taken in the same run. Not each against its own
rounds' raw round trip: that round trip is woken on its caller's CPU or on
another one and costs several times as much in the second case, so the
ratio would follow where two echoes happened to run; and the peer's press,
which starts a program, is no multiple of it. The range: the peer's median
over our 90th percentile, to the peer's 90th percentile over our median.
Prints a line for a person and the figure as a JSON line.

  compare.py PEER.txt OURS.txt
"""
import json
import re
import sys


def figures(path):
    out = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if not line.startswith('{"bench":'):
                continue
            fig = json.loads(line)
            m = re.search(r"to mail active, after a pause, (\d+) windows$", fig["figure"])
            if m and fig["baseline"].startswith("raw round trip"):
                out[int(m.group(1))] = fig
    return out


peer, ours = figures(sys.argv[1]), figures(sys.argv[2])
failed = False
for n in (2, 32, 256):
    p, o = peer.get(n), ours.get(n)
    if not p or not o or o["work"] <= 0 or o["work_p90"] <= 0:
        print(f"{n:5d} windows: no figure from one side")
        failed = True
        continue
    faster = p["work"] / o["work"]
    fig = {"bench": "peer", "figure": f"the hot key, {n} windows: times faster than the peer",
           "baseline": "sxhkd + wmctrl -a under openbox, in the same run",
           "unit": "us", "work": o["work"], "work_p90": o["work_p90"], "base": p["work"], "ratio": faster,
           "low": p["work"] / o["work_p90"], "high": p["work_p90"] / o["work"], "rounds": min(p["rounds"], o["rounds"]),
           "goal": 20, "goal_op": ">=", "met": faster >= 20}
    print(f"{n:5d} windows: peer {p['work']:10.1f} us ({p['ratio']:.1f} round trips), ours {o['work']:8.1f} us "
          f"({o['ratio']:.1f} round trips): ours {faster:.1f} times faster ({fig['low']:.1f}-{fig['high']:.1f})")
    print(json.dumps(fig))
sys.exit(1 if failed else 0)
