"""Holds the watermark against outside oracles: its transforms against scipy's orthonormal dctn and
idctn, and its marking against a numpy model written from the algorithm (float32 throughout), to
within one level per sample. The model also shows why samples are clamped: without it a bright
block would wrap to black. Detection follows on textured, dark, flat and natural pictures."""
import subprocess
import sys

import numpy as np
from scipy.fft import dctn, idctn

# The decided pattern (two values per block, block order) and the block that replaces a dark one.
PATTERN = np.array([-1, 1, -1, 1, -1, 1, 1, -1, 1, 1, 1, -1, -1, -1, -1, -1,
                    1, -1, 1, -1, -1, 1, 1, -1, -1, 1, 1, 1, 1, 1, -1, -1], dtype=np.float32)
DARK_BLOCK = np.array([
    75.00, -5.62, -5.60, -5.58, 5.56, 5.54, 5.52, -5.50,
    5.48, -5.46, -5.44, 5.42, 5.40, -5.38, 5.36, -5.34,
    -5.32, 5.30, -5.28, 5.26, -5.24, 5.22, -5.20, -5.18,
    5.16, -5.14, -5.12, -5.10, -5.08, 5.06, -5.04, -5.02,
    5.00, -4.85, -4.70, -4.55, 4.40, -4.25, 4.10, -3.95,
    3.80, -3.65, 3.50, 3.35, 3.20, -3.05, -2.90, -2.75,
    2.60, -2.45, 2.30, 2.15, -2.00, 1.85, 1.70, 1.55,
    -1.40, 1.25, 1.10, 0.95, 0.80, 0.65, -0.50, -0.35], dtype=np.float32)
FIRST, SECOND, STRENGTH, THRESHOLD = 33, 12, np.float32(0.1), 0.42


def dct_matrix():
    k = np.arange(8)[:, None]
    n = np.arange(8)[None, :]
    scale = np.where(k == 0, np.sqrt(1 / 8), 0.5)
    return (scale * np.cos((2 * n + 1) * k * np.pi / 16)).astype(np.float32)


M = dct_matrix()


def sign(value):
    return np.float32(1) if value > 0 else np.float32(-1)


def mark_block(samples, a, b, clamp=True):
    c = (M @ samples.astype(np.float32) @ M.T).ravel()
    if abs(c[0]) < 80:
        c = DARK_BLOCK.copy()
    mags = np.abs(c)
    ranked = np.sort(mags)[::-1]
    p30, p31, p32 = (int(np.nonzero(np.abs(mags - ranked[r]) < 5e-6)[0][0]) for r in (30, 31, 32))
    t = c[p31]
    if abs(t) <= 0.5:
        t = np.float32(0.5) if t > 0 else np.float32(-0.5)
    c[p30] = sign(c[p30]) * abs(t)
    c[p32] = sign(c[p32]) * abs(t)
    c[FIRST] = sign(c[FIRST]) * abs(c[p32]) * (STRENGTH * np.float32(a) + np.float32(1))
    c[SECOND] = sign(c[SECOND]) * abs(c[p32]) * (STRENGTH * np.float32(b) + np.float32(1))
    values = np.trunc(M.T @ c.reshape(8, 8) @ M + np.float32(0.5))
    return np.clip(values, 0, 255) if clamp else values


def blocks():
    for r in range(2):
        for col in range(8):
            yield r, col, 2 * (8 * r + col)


def model_process(plane, clamp=True):
    out = plane.astype(np.float64)
    for r, col, i in blocks():
        area = (slice(8 * r, 8 * r + 8), slice(8 * col, 8 * col + 8))
        out[area] = mark_block(plane[area], PATTERN[i], PATTERN[i + 1], clamp)
    return out


def model_similarity(plane):
    values = []
    for r, col, _ in blocks():
        c = (M @ plane[8 * r:8 * r + 8, 8 * col:8 * col + 8].astype(np.float32) @ M.T).ravel()
        median = np.sort(np.abs(c))[::-1][32] or np.float32(0.00005)
        values += [(abs(c[FIRST]) / median - 1) / STRENGTH, (abs(c[SECOND]) / median - 1) / STRENGTH]
    v = np.array(values, dtype=np.float64)
    p = PATTERN.astype(np.float64)
    den = np.linalg.norm(p - p.mean()) * np.linalg.norm(v - p.mean())
    return 0.0 if den == 0 else abs(np.dot(p - p.mean(), v - p.mean())) / den


def run(fixture, args, data):
    return subprocess.run([fixture] + args, input=data, stdout=subprocess.PIPE, check=False)


def check_transforms(fixture):
    rng = np.random.default_rng(11)
    cases = np.concatenate([rng.integers(0, 256, (100, 8, 8)).astype(np.float32),
                            rng.normal(0, 300, (100, 8, 8)).astype(np.float32),
                            np.zeros((1, 8, 8), np.float32), np.full((1, 8, 8), 255, np.float32)])
    out = run(fixture, ["dct"], cases.tobytes())
    assert out.returncode == 0
    got = np.frombuffer(out.stdout, dtype=np.float32).reshape(2, len(cases), 8, 8)
    for case, forward, inverse in zip(cases, got[0], got[1]):
        want_f = dctn(case.astype(np.float64), norm="ortho")
        want_i = idctn(case.astype(np.float64), norm="ortho")
        assert np.abs(forward - want_f).max() <= 1e-5 * max(np.abs(want_f).max(), 1), case
        assert np.abs(inverse - want_i).max() <= 1e-5 * max(np.abs(want_i).max(), 1), case
    return len(cases)


def fixtures():
    rng = np.random.default_rng(20)
    y, x = np.mgrid[0:24, 0:80]
    noise = lambda sigma, shape=(24, 80): np.clip(rng.normal(128, sigma, shape), 0, 255)
    natural = 120 + 60 * np.sin(x / 9.0) * np.cos(y / 7.0) + 20 * np.sin((x + 2 * y) / 13.0)
    yield "noise 20", noise(20), True
    yield "noise 40", noise(40), True
    yield "noise 60, stride 100", noise(60, (20, 100)), True
    yield "black", np.zeros((16, 64)), True
    yield "dark noise", rng.integers(0, 10, (16, 64)), True
    yield "near white", rng.integers(248, 256, (16, 64)), False
    yield "flat 128", np.full((16, 64), 128), False
    yield "ramp", (x * 2 + y) % 256, False
    yield "natural", natural, False
    yield "low noise", noise(3), False


def check_planes(fixture):
    for name, plane, detects in fixtures():
        plane = plane.astype(np.uint8)
        height, stride = plane.shape
        out = run(fixture, ["process", str(stride), str(height)], plane.tobytes())
        assert out.returncode == 0, name
        got = np.frombuffer(out.stdout, dtype=np.uint8).reshape(plane.shape).astype(np.int64)
        want = model_process(plane)
        assert np.abs(got - want).max() <= 1, (name, np.abs(got - want).max())
        assert (got[16:, :] == plane[16:, :]).all() and (got[:, 64:] == plane[:, 64:]).all(), name
        marked = run(fixture, ["detect", str(stride), str(height)], got.astype(np.uint8).tobytes())
        assert marked.stdout == (b"1\n" if detects else b"0\n"), (name, marked.stdout)
        assert (model_similarity(want) >= THRESHOLD) == detects, name
        unmarked = run(fixture, ["detect", str(stride), str(height)], plane.tobytes())
        if name in ("flat 128", "ramp", "natural", "low noise", "noise 20"):
            assert unmarked.stdout == b"0\n", (name, unmarked.stdout)
        if name == "near white":
            assert model_process(plane, clamp=False).max() > 255, name
            assert got[:16, :64].min() >= 240, name
    return True


def main():
    fixture = sys.argv[1]
    count = check_transforms(fixture)
    check_planes(fixture)
    print(f"watermark oracle: {count} blocks against scipy, marked planes against the model")
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main()
