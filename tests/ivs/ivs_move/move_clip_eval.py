"""What the move detector sees on the clip set: every scene of move_clips through move_replay at
levels 0-4 (the client library's block otherwise), one line per scene and level: frames reported,
mean cover of the true boxes, first-report latency, frames with a false alarm, time per frame.
Documents the algorithm as it is; it asserts only that every replay ran and gave a line a frame.

Usage: move_clip_eval.py MOVE_REPLAY"""
import json
import os
import struct
import subprocess
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import move_clips  # noqa: E402

W, H = move_clips.W, move_clips.H


def block(sense):
    return struct.pack("<8iB3xf8i", sense, 0, 0, 0, 0, 0, 40, 40, 1, 0.7, 40, 300, 0,
                       W, H, 0, 0, 0)


def replay(tool, tmp, sense, frames):
    block_path, clip_path = os.path.join(tmp, "block"), os.path.join(tmp, "clip")
    with open(block_path, "wb") as f:
        f.write(block(sense))
    with open(clip_path, "wb") as f:
        for frame in frames:
            f.write(frame.tobytes())
    start = time.monotonic()
    out = subprocess.run([tool, block_path, clip_path], capture_output=True, text=True,
                         check=True).stdout
    seconds = time.monotonic() - start
    lines = [json.loads(line) for line in out.splitlines() if line.startswith("{")]
    if len(lines) != len(frames):
        raise SystemExit(f"level {sense}: {len(lines)} results for {len(frames)} frames")
    return [[tuple(r) for r in line["rects"]] for line in lines], seconds / len(frames)


def overlaps(r, box):
    x, y, w, h = box
    return r[0] < x + w and x < r[2] and r[1] < y + h and y < r[3]


def cover(rects, box):
    """The share of BOX inside the union of RECTS (left, top, right, bottom)."""
    x, y, w, h = box
    inside = np.zeros((h, w), dtype=bool)
    for left, top, right, bottom in rects:
        inside[max(top - y, 0):max(bottom - y, 0), max(left - x, 0):max(right - x, 0)] = True
    return inside.mean()


def measures(results, truth):
    reported = sum(1 for rects in results if rects)
    covers = [cover(rects, box) for rects, boxes in zip(results, truth) for box in boxes]
    first_true = next((n for n, boxes in enumerate(truth) if boxes), None)
    first_hit = next((n for n, (rects, boxes) in enumerate(zip(results, truth))
                      if any(overlaps(r, b) for r in rects for b in boxes)), None)
    latency = "-" if first_true is None else ("never" if first_hit is None
                                              else str(first_hit - first_true))
    false_alarms = sum(1 for rects, boxes in zip(results, truth)
                       if any(not any(overlaps(r, b) for b in boxes) for r in rects))
    mean_cover = f"{np.mean(covers):.2f}" if covers else "-"
    return reported, mean_cover, latency, false_alarms


def main():
    tool = sys.argv[1]
    print(f"{'scene':32} level reported cover latency false  us/frame")
    with tempfile.TemporaryDirectory() as tmp:
        for name, make in move_clips.SCENES.items():
            frames, truth = make()
            for sense in range(5):
                results, per_frame = replay(tool, tmp, sense, frames)
                reported, mean_cover, latency, false_alarms = measures(results, truth)
                print(f"{name:32} {sense:5} {reported:8} {mean_cover:>5} {latency:>7} "
                      f"{false_alarms:5} {per_frame * 1e6:9.0f}", flush=True)
    print(f"{len(move_clips.SCENES) * 5} passed, 0 failed")


if __name__ == "__main__":
    main()
