#!/usr/bin/env python3
"""The "Plug-in run()" table of docs/performance.md from plugin_run_bench's JSON output
(--benchmark_out=FILE --benchmark_out_format=json with repetitions): the median time per frame
in nanoseconds of each plug-in, and in brackets its share of the plain loop's speed over the
same samples (1.00: as fast; above 1: faster). Cross-wired stereo (each output on the other
channel's input) is set beside the plain loop over separate buffers."""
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
    for wiring, mode in ((0, "separate"), (1, "in place"), (2, "outputs swapped")):
        for plugin, (name, channels) in PLUGINS.items():
            cells = []
            for frames in BLOCKS:
                ours = median.get(f"BM_PluginRun/plugin:{plugin}/frames:{frames}/wiring:{wiring}/skew:{skew}")
                loop = median.get(f"BM_PlainLoop/channels:{channels}/frames:{frames}/wiring:{wiring % 2}/skew:{skew}")
                cells.append(f"{ours / frames:.3f} ({loop / ours:.2f})" if ours and loop else None)
            if any(cells):
                print(f"| {name}, {mode} | " + " | ".join(c or "-" for c in cells) + " |")
        for channels in (2, 1) if wiring < 2 else ():
            cells = []
            for frames in BLOCKS:
                loop = median.get(f"BM_PlainLoop/channels:{channels}/frames:{frames}/wiring:{wiring}/skew:{skew}")
                cells.append(f"{loop / frames:.3f}" if loop else "-")
            print(f"| plain loop, {channels} channel{'s' if channels > 1 else ''}, {mode} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main(*sys.argv[1:])
