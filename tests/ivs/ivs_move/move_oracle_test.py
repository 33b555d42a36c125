"""Runs the move interface over a clip made by ffmpeg's lavfi sources (640x360 grey, seeded
temporal noise, three moving boxes, a four-frame flash) at every sensitivity level, with and
without alternation, and recomputes every result with a model written from the detector's
description: numpy and scipy make the masks and the region boxes, plain Python the clustering,
the latch, the tracks, the level-2 objects and the cell counts. Replays with the vector kernels
switched off must give the same lines.

Usage: move_oracle_test.py MOVE_REPLAY FFMPEG"""
import json
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np
from scipy import ndimage

W, H, FRAMES = 640, 360, 150
CLIP = ("color=c=0x606060:s=640x360:r=25,format=gray,noise=alls=16:allf=t+u:all_seed=1234[bg];"
        "color=c=white:s=48x40:r=25,format=gray[a];color=c=black:s=30x56:r=25,format=gray[b];"
        "color=c=0xD0D0D0:s=60x60:r=25,format=gray[c];"
        "[bg][a]overlay=x='mod(n*6,560)':y=60[ba];[ba][b]overlay=x=300:y='mod(n*4,280)'[bb];"
        "[bb][c]overlay=x='500-mod(n*9,400)':y=250,"
        "drawbox=x=0:y=0:w=640:h=360:color=0xE0E0E0:t=fill:enable='between(n,90,93)'")

# The runs also replayed with the vector kernels off: both mask operations, both tracker kinds.
PER_ELEMENT = {(2, 0), (3, 1)}


def block(sense, alternate):
    """The client library's block at another level and alternation."""
    return struct.pack("<8iB3xf8i", sense, 0, 0, 0, 0, alternate, 40, 40, 1, 0.7, 40, 300, 0,
                       W, H, 0, 0, 0)


# Rectangles are (x, y, width, height).
def union(a, b):
    x0, y0 = min(a[0], b[0]), min(a[1], b[1])
    x1, y1 = max(a[0] + a[2], b[0] + b[2]), max(a[1] + a[3], b[1] + b[3])
    return (x0, y0, x1 - x0, y1 - y0)


def inter_area(a, b):
    w = min(a[0] + a[2], b[0] + b[2]) - max(a[0], b[0])
    h = min(a[1] + a[3], b[1] + b[3]) - max(a[1], b[1])
    return w * h if w > 0 and h > 0 else 0


def area(r):
    return r[2] * r[3]


def near(a, b):
    def joined(p, pl, q, ql):
        return pl + ql + 7 >= max(p + pl, q + ql) - min(p, q)
    return joined(a[0], a[2], b[0], b[2]) and joined(a[1], a[3], b[1], b[3])


def partition(items, same):
    """Class labels of the transitive closure of same, numbered by first member."""
    parent = list(range(len(items)))

    def root(i):
        while parent[i] != i:
            i = parent[i]
        return i
    for i in range(len(items)):
        for j in range(i + 1, len(items)):
            if same(items[i], items[j]):
                parent[root(i)] = root(j)
    numbers, labels = {}, []
    for i in range(len(items)):
        labels.append(numbers.setdefault(root(i), len(numbers)))
    return labels


def cluster(rects):
    merged = []
    for label, r in zip(partition(rects, near), rects):
        if label < len(merged):
            merged[label] = union(merged[label], r)
        else:
            merged.append(r)
    return merged


class Process:
    """The alternation and the latch, as one process holds them."""

    def __init__(self):
        self.alt_on = self.alt_on_left = self.alt_off_left = 0
        self.latch_on = self.on_left = self.off_left = 0

    def report_frame(self):
        if self.alt_on:
            if self.alt_on_left:
                self.alt_on_left -= 1
                return True
            self.alt_on, self.alt_off_left = 0, 0
            return False
        if self.alt_off_left:
            self.alt_off_left -= 1
            return False
        self.alt_on, self.alt_on_left = 1, 0
        return True

    def latch(self, large, on, off):
        if self.latch_on:
            if self.on_left:
                self.on_left -= 1
            else:
                self.latch_on, self.off_left = 0, off
        elif large and self.off_left == 0:
            self.latch_on, self.on_left = 1, on
        elif self.off_left:
            self.off_left -= 1
        return self.latch_on


class Level2:
    """Track objects (records, loose, unmatched, output) and the objects that follow them."""

    def __init__(self):
        self.tobjs, self.objs = [], []

    def detect(self, dets):
        for t in self.tobjs:
            if not t["loose"]:
                for rec in t["records"]:
                    rec[0] += 1
                t["records"] = [rec for rec in t["records"] if rec[0] < 20]
            else:
                if len(t["records"]) > 10:
                    t["records"] = t["records"][-10:]
                else:
                    t["unmatched"] += 1
                for rec in t["records"]:
                    rec[0] += 1
                if t["unmatched"] >= 21:
                    t["loose"] = 0
        self.tobjs = [t for t in self.tobjs if t["records"] or t["output"] > 0]
        for d in dets:
            for t in self.tobjs:
                if not t["records"] or t["records"][-1][0] == 0:
                    continue
                q = t["records"][-1][1]
                i, u = inter_area(d, q), area(union(d, q))
                if not t["loose"]:
                    if 10 * i >= 4 * u:
                        pass
                    elif 10 * i >= 2 * u:
                        t["loose"] = 1
                    else:
                        continue
                elif 10 * i >= 2 * u:
                    t["unmatched"] = 0
                else:
                    continue
                t["records"].append([0, d])
                break
            else:
                self.tobjs.append({"records": [[0, d]], "loose": 0, "unmatched": 0,
                                   "output": 0})
        k = []
        for idx, t in enumerate(self.tobjs):
            if t["output"] >= 1:
                continue
            recs = t["records"]
            if not t["loose"] and len(recs) > 10:
                r = recs[-1][1]
                for p in range(2, 10):
                    r = union(r, recs[p][1])
                k.append((idx, r))
            elif t["loose"] and recs[-1][0] == 0:
                k.append((idx, recs[-1][1]))
        for o in self.objs:
            t = o["t"]
            if len(t["records"]) < 4 and o["life_left"] < 50 - 9 and k:
                for idx, r in k:
                    if 2 * inter_area(o["rect"], r) >= area(o["rect"]):
                        t["output"] -= 1
                        o["t"] = self.tobjs[idx]
                        o["t"]["output"] += 1
                        break
        for idx, _ in k:
            t = self.tobjs[idx]
            if t["output"] <= 0 and len(t["records"]) >= 4:
                self.objs.append({"t": t, "life_left": 50, "rect": (0, 0, 0, 0)})
                t["output"] += 1
        return self.report()

    def report(self):
        out, kept = [], []
        for o in self.objs:
            t = o["t"]
            recs = t["records"]
            r = None
            if recs and recs[-1][0] == 0:
                if not t["loose"] and len(recs) > 10:
                    r = union(union(recs[-3][1], recs[-2][1]), recs[-1][1])
                elif t["loose"]:
                    r = recs[-1][1]
            if r is not None:
                out.append(r)
                o["rect"], o["life_left"] = r, 50
                kept.append(o)
                continue
            o["life_left"] -= 1
            if o["life_left"] > 0:
                kept.append(o)
            else:
                t["output"] -= 1
        self.objs = kept
        return out

    def clear(self):
        self.tobjs, self.objs = [], []


class Tracks:
    """The plain tracks of levels 0, 1, 3 and 4."""

    def __init__(self, min_track):
        self.tracks, self.min_track = [], min_track

    def detect(self, dets):
        for track in self.tracks:
            for rec in track:
                rec[0] += 1
            track[:] = [rec for rec in track if rec[0] < 6]
        self.tracks = [track for track in self.tracks if track]
        for d in dets:
            matched = False
            for track in self.tracks:
                for q in track:
                    i, u = inter_area(d, q[1]), union(d, q[1])
                    if q[0] == 0:
                        if area(u) <= 3 * i:
                            q[1] = u
                            matched = True
                            break
                    elif area(u) <= 2 * i:
                        track.append([0, d])
                        matched = True
                        break
            if not matched:
                self.tracks.append([[0, d]])
        return self.candidates()

    def candidates(self):
        return [t[-1][1] for t in self.tracks if len(t) > self.min_track]

    def clear(self):
        self.tracks = []


class Masks:
    """Each frame's mask and the boxes of its holes-filled regions. They depend only on the history
    length, the threshold and the filter order, which levels 0, 1 and 2 share, so each is made once
    for all runs of one kind (the runs of a kind follow each other) instead of once per run."""

    def __init__(self, frames):
        self.frames, self.kind, self.made = frames, None, {}

    def at(self, n, hist_len, thresh, opening_last):
        kind = (hist_len, thresh, opening_last)
        if kind != self.kind:
            self.kind, self.made = kind, {}
        if n not in self.made:
            self.made[n] = self.make(self.frames[n], self.frames[n - hist_len + 1], thresh,
                                     opening_last)
        return self.made[n]

    @staticmethod
    def make(cur, old, thresh, opening_last):
        mask = (np.abs(cur.astype(np.int16) - old) > thresh).astype(np.uint8)
        steps = [(ndimage.minimum_filter, 3), (ndimage.maximum_filter, 5)]
        for run, side in (steps[::-1] if opening_last else steps):
            mask = run(mask, size=side, mode="nearest")
        labels = ndimage.label(ndimage.binary_fill_holes(mask), structure=np.ones((3, 3)))[0]
        return mask, ndimage.find_objects(labels)


class Model:
    def __init__(self, sense, alternate, process, masks):
        self.sense, self.alternate, self.process, self.masks = sense, alternate, process, masks
        self.hist_len = 2 if sense == 3 else 4
        self.thresh = 26 if sense == 3 else 20
        self.tracker = Level2() if sense == 2 else Tracks(1 if sense == 1 else 3)
        self.limit = (np.float32(0.6) + np.float32(0.7) * np.float32(0.39999998)) * \
            np.float32(W * H)

    def frame(self, n):
        if n + 1 < self.hist_len:
            return []
        if self.alternate and self.process.report_frame():
            c = (self.tracker.report() if self.sense == 2 else self.tracker.candidates())
            return self.output(c, None)
        mask, objects = self.masks.at(n, self.hist_len, self.thresh, self.sense >= 3)
        regions = []
        for rows, cols in objects:
            r = (cols.start, rows.start, cols.stop - cols.start, rows.stop - rows.start)
            if self.sense != 2:
                moving = float(mask[rows, cols].sum())
                if r[2] < 8 or r[3] < 8 or moving < 0.05 * r[2] * r[3]:
                    continue
            regions.append(r)
        dets, large = [], 0
        for r in cluster(cluster(regions)):
            if r[2] < 16 or r[3] < 16:
                continue
            if np.float32(int(mask.sum())) > self.limit:
                large = 1
                break
            dets.append(r)
        if self.process.latch(large, 40, 300):
            self.tracker.clear()
            return []
        return self.output(self.tracker.detect(dets), mask)

    def output(self, candidates, mask):
        rects, cells = [], []
        per_row, per_col = W // 40, H // 40
        for label, r in zip(partition(candidates, lambda a, b: a == b), candidates):
            if label < len(rects) or len(rects) == 8:
                continue
            rects.append(r)
            if mask is None:
                continue
            found = []
            for c in range(per_row * per_col):
                col, row = c % per_row, c // per_row
                x0, y0 = max(col * 40, r[0]), max(row * 40, r[1])
                x1, y1 = min(col * 40 + 40, r[0] + r[2]), min(row * 40 + 40, r[1] + r[3])
                if x1 > x0 and y1 > y0 and len(found) < 200:
                    n = int(mask[y0:y1, x0:x1].sum())
                    if n:
                        found.append([row, col, n])
            if found:
                cells = found
        return {"rects": [[x, y, x + w, y + h] for x, y, w, h in rects], "cells": cells}


def replay(tool, block_path, clip_path, *flags):
    out = subprocess.run([tool, block_path, clip_path, *flags], check=True,
                         stdout=subprocess.PIPE, text=True).stdout
    return [line for line in out.splitlines() if line.startswith("{")]


def main():
    tool, ffmpeg = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as tmp:
        clip = os.path.join(tmp, "clip.raw")
        subprocess.run([ffmpeg, "-v", "error", "-f", "lavfi", "-i", CLIP, "-frames:v",
                        str(FRAMES), "-pix_fmt", "gray", "-f", "rawvideo", clip], check=True)
        frames = np.fromfile(clip, dtype=np.uint8).reshape(FRAMES, H, W)
        masks = Masks(frames)
        checked = reported = 0
        for sense in range(5):
            for alternate in (0, 1):
                path = os.path.join(tmp, "block%d%d" % (sense, alternate))
                with open(path, "wb") as f:
                    f.write(block(sense, alternate))
                lines = replay(tool, path, clip)
                if (sense, alternate) in PER_ELEMENT:
                    assert lines == replay(tool, path, clip, "--per-element"), (sense, alternate)
                assert len(lines) == FRAMES, len(lines)
                model = Model(sense, alternate, Process(), masks)
                for n, line in enumerate(lines):
                    got = json.loads(line)
                    want = model.frame(n)
                    want = want or {"rects": [], "cells": []}
                    assert got["flag"] == (1 if want["rects"] else 0)
                    assert (got["rects"], got["cells"]) == (want["rects"], want["cells"]), \
                        (sense, alternate, n, got, want)
                    checked += 1
                    reported += bool(want["rects"])
        assert reported > 100, reported
        print("the model agrees with the detector on %d results (%d with rectangles)" %
              (checked, reported))


if __name__ == "__main__":
    main()
