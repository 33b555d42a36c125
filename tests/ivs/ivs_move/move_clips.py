"""Clips of 640x360 luma with their true boxes, made from fixed seeds: movers textured and flat,
crossing, slow, lighting steps, a shake, noise and two flicker patterns. Each scene is a list of
frames (uint8 arrays) and, per frame, the list of true boxes (x, y, width, height)."""
import numpy as np

W, H, FRAMES = 640, 360, 80


def background(seed):
    """A smooth texture: a coarse random grid scaled up, so edges are few and soft."""
    rng = np.random.default_rng(seed)
    coarse = rng.integers(70, 150, size=(H // 8 + 1, W // 8 + 1)).astype(np.float64)
    fine = np.kron(coarse, np.ones((8, 8)))[:H, :W]
    return (fine + np.roll(fine, 4, 0) + np.roll(fine, 4, 1) + np.roll(fine, 4, (0, 1))) / 4


def patch(seed, w, h):
    """A textured mover: strong random blocks of 4 pixels."""
    rng = np.random.default_rng(seed)
    return np.kron(rng.integers(20, 235, size=(h // 4 + 1, w // 4 + 1)), np.ones((4, 4)))[:h, :w]


def clip(seed, movers, light=None, shake=0, sigma=0.0, flicker=None):
    """MOVERS: (x0, y0, w, h, dx, dy, first, textured) each; LIGHT(n) the frame's luma offset as
    (offset, x0, x1) over columns x0..x1; SHAKE the image's shift amplitude; SIGMA the noise;
    FLICKER (size, period) squares switching every frame."""
    rng = np.random.default_rng(seed)
    base = background(seed)
    frames, truth = [], []
    for n in range(FRAMES):
        f = base.copy()
        boxes = []
        for k, (x0, y0, w, h, dx, dy, first, textured) in enumerate(movers):
            if n < first:
                continue
            x, y = x0 + dx * (n - first), y0 + dy * (n - first)
            x, y = int(np.clip(x, 0, W - w)), int(np.clip(y, 0, H - h))
            f[y:y + h, x:x + w] = patch(seed + k, w, h) if textured else 200 - 150 * (k % 2)
            boxes.append((x, y, w, h))
        if light:
            offset, lx0, lx1 = light(n)
            f[:, lx0:lx1] += offset
        if shake:
            f = np.roll(f, (shake if n % 2 else 0, shake if n % 4 < 2 else 0), (0, 1))
        if flicker and n % 2:
            size, period = flicker
            for y in range(0, H - size + 1, period):
                for x in range(0, W - size + 1, period):
                    f[y:y + size, x:x + size] = 250
        if sigma:
            f = f + rng.normal(0.0, sigma, f.shape)
        frames.append(np.clip(np.rint(f), 0, 255).astype(np.uint8))
        truth.append(boxes)
    return frames, truth


def step(at, offset):
    return lambda n: (offset if n >= at else 0, 0, W)


def half_step(at, offset):
    return lambda n: (offset if n >= at else 0, 0, W // 2)


# name -> clip
SCENES = {
    "textured 48 px, 4 px/frame": lambda: clip(1, [(20, 150, 48, 48, 4, 0, 0, True)]),
    "flat 48 px, 4 px/frame": lambda: clip(2, [(20, 150, 48, 48, 4, 0, 0, False)]),
    "flat 24 px, 1 px/frame": lambda: clip(3, [(300, 150, 24, 24, 1, 0, 0, False)]),
    "textured 120 px, 10 px/frame": lambda: clip(4, [(0, 100, 120, 120, 10, 0, 0, True)]),
    "two crossing": lambda: clip(5, [(20, 120, 48, 48, 6, 0, 0, False),
                                     (560, 140, 48, 48, -6, 0, 0, True)]),
    "flat 120x96, 1 px/frame": lambda: clip(6, [(200, 120, 120, 96, 1, 0, 0, False)]),
    "partial lighting step": lambda: clip(7, [], light=half_step(30, 40)),
    "global step, object 5 later": lambda: clip(8, [(20, 150, 48, 48, 4, 0, 35, True)],
                                                light=step(30, 40)),
    "4-px shake": lambda: clip(9, [], shake=4),
    "noise sigma 2": lambda: clip(10, [(20, 150, 48, 48, 4, 0, 0, True)], sigma=2),
    "noise sigma 20": lambda: clip(11, [(20, 150, 48, 48, 4, 0, 0, True)], sigma=20),
    "noise sigma 40": lambda: clip(12, [(20, 150, 48, 48, 4, 0, 0, True)], sigma=40),
    "fine flicker 3 px / 6": lambda: clip(13, [], flicker=(3, 6)),
    "blob flicker 6 px / 12": lambda: clip(14, [], flicker=(6, 12)),
}
