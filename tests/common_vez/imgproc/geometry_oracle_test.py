"""Checks the contour-geometry fixture against scipy.spatial and shapely.

- Convex hull: the vertex set equals scipy.spatial.ConvexHull's, each vertex once; the shoelace
  sign is negative for orientation 1 and positive for orientation 2; the index and pointer forms
  name the same points as the point form, in the same order.
- Polygon approximation: the result is a subsequence of the input (cyclically for closed curves
  and open ones whose ends coincide; other open curves keep both ends), the integer and float
  copies give the same vertices, and on dense circles and ellipses every point lies within
  epsilon * (1 + 1/sqrt(2)) of the result.
- Minimum-area rectangle: the area is within 1e-4 relative of shapely's minimum_rotated_rectangle
  and every point lies in the box within 1e-5 of the points' extent, for integer and float input.
"""
import json
import math
import subprocess
import sys

import numpy as np
from scipy.spatial import ConvexHull, QhullError
from shapely.geometry import LinearRing, LineString, MultiPoint, Point


def shoelace(points):
    total = 0
    for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1]):
        total += x0 * y1 - x1 * y0
    return total


def extreme_vertices(points):
    """The hull of points that Qhull refuses as flat: they must lie on one line (exactly, as
    Python's integers and the products of the fixture's small floats are exact), and the hull is
    the two ends of that line, or the one point."""
    a, b = min(points), max(points)
    for x, y in points:
        assert (b[0] - a[0]) * (y - a[1]) == (b[1] - a[1]) * (x - a[0]), "not flat"
    return {a, b}


def check_hull(case, number):
    points = [tuple(p) for p in case["points"]]
    try:
        want = {points[v] for v in ConvexHull(np.array(points, dtype=np.float64)).vertices}
    except QhullError:
        want = extreme_vertices(points)
    for o, sign in (("1", -1), ("2", 1)):
        hull = [tuple(p) for p in case["hull" + o]]
        assert set(hull) == want, (number, o, sorted(set(hull) ^ want))
        assert len(hull) == len(want), (number, o, "repeated vertex")
        assert len(hull) < 3 or shoelace(hull) * sign > 0, (number, o)
        assert [tuple(p) for p in case["pointer" + o]] == hull, (number, o)
        assert [points[i] for i in case["index" + o]] == hull, (number, o)
    return len(want)


def is_subsequence(result, points):
    it = iter(points)
    return all(any(p == q for q in it) for p in result)


def check_subsequence(points, result, cyclic, number):
    if not cyclic:
        assert result[0] == points[0] and result[-1] == points[-1], number
        assert is_subsequence(result, points), number
        return
    starts = [i for i, p in enumerate(points) if p == result[0]]
    assert any(is_subsequence(result, points[i:] + points[:i] + points[i:i + 1])
               for i in starts), number


def check_approx(case, number):
    points = [tuple(p) for p in case["points"]]
    result = [tuple(p) for p in case["int"]]
    assert result == [tuple(p) for p in case["float"]], number
    cyclic = case["closed"] or points[0] == points[-1]
    check_subsequence(points, result, cyclic, number)
    return len(result)


def check_dense(case, number):
    points = [tuple(p) for p in case["points"]]
    result = [tuple(p) for p in case["result"]]
    check_subsequence(points, result, case["closed"], number)
    line = LinearRing(result) if case["closed"] else LineString(result)
    bound = case["eps"] * (1 + 1 / math.sqrt(2)) + 1e-3
    worst = max(line.distance(Point(p)) for p in points)
    assert worst <= bound, (number, worst, bound)
    return len(result)


def check_box(points, box, number):
    cx, cy, w, h, angle = box
    rect = MultiPoint(points).minimum_rotated_rectangle
    assert math.isclose(w * h, rect.area, rel_tol=1e-4, abs_tol=1e-6), (number, w * h, rect.area)
    xs, ys = zip(*points)
    extent = max(max(xs) - min(xs), max(ys) - min(ys))
    a = math.radians(angle)
    ux, uy = math.cos(a), math.sin(a)
    for x, y in points:
        dx, dy = x - cx, y - cy
        assert abs(dx * ux + dy * uy) <= w / 2 + 1e-5 * extent, (number, (x, y), box)
        assert abs(-dx * uy + dy * ux) <= h / 2 + 1e-5 * extent, (number, (x, y), box)


def check_rect(case, number):
    points = [tuple(p) for p in case["points"]]
    check_box(points, case["int"], number)
    check_box(points, case["float"], number)
    return 1


CHECKS = {"hull": check_hull, "approx": check_approx, "dense": check_dense, "rect": check_rect}


def main():
    output = subprocess.run([sys.argv[1]], check=True, stdout=subprocess.PIPE, text=True).stdout
    counts = {}
    for number, line in enumerate(output.splitlines()):
        case = json.loads(line)
        CHECKS[case["kind"]](case, number)
        counts[case["kind"]] = counts.get(case["kind"], 0) + 1
    assert counts.get("hull", 0) >= 100 and counts.get("approx", 0) >= 150, counts
    print("checked", ", ".join(f"{n} {k}" for k, n in sorted(counts.items())))


if __name__ == "__main__":
    main()
