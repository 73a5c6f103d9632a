#!/usr/bin/env python3
"""The "Plug-in run()" table of docs/performance.md from plugin_run_bench's JSON output
(--benchmark_out=FILE --benchmark_out_format=json with repetitions): the median time per frame
in nanoseconds of each plug-in, and in brackets its share of the plain loop's speed over the
same samples (1.00: as fast; above 1: faster)."""
import json
import sys

PLUGINS = {0: ("LV2 stereo", 2), 2: ("LADSPA stereo", 2), 1: ("LV2 mono", 1), 3: ("LADSPA mono", 1),
           4: ("swh inverter 1429, mono", 1)}
BLOCKS = (64, 256, 1024, 4096)


def main(path, skew="0"):
    median = {}
    for b in json.load(open(path))["benchmarks"]:
        if b.get("aggregate_name") == "median":
            median[b["run_name"]] = b["real_time"]
    print("| ns per frame (share of the plain loop) | " + " | ".join(f"{n} frames" for n in BLOCKS) + " |")
    print("|---" * (len(BLOCKS) + 1) + "|")
    for in_place in (0, 1):
        mode = "in place" if in_place else "separate"
        for plugin, (name, channels) in PLUGINS.items():
            cells = []
            for frames in BLOCKS:
                ours = median.get(f"BM_PluginRun/plugin:{plugin}/frames:{frames}/in_place:{in_place}/skew:{skew}")
                loop = median.get(f"BM_PlainLoop/channels:{channels}/frames:{frames}/in_place:{in_place}/skew:{skew}")
                cells.append(f"{ours / frames:.3f} ({loop / ours:.2f})" if ours and loop else "-")
            print(f"| {name}, {mode} | " + " | ".join(cells) + " |")
        for channels in (2, 1):
            cells = []
            for frames in BLOCKS:
                loop = median.get(f"BM_PlainLoop/channels:{channels}/frames:{frames}/in_place:{in_place}/skew:{skew}")
                cells.append(f"{loop / frames:.3f}" if loop else "-")
            print(f"| plain loop, {channels} channel{'s' if channels > 1 else ''}, {mode} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main(*sys.argv[1:])
