"""Reads the access units of sections_stream_fixture with ffmpeg's header trace (trace_headers,
-xerror: a unit it cannot read fails the run) and with ffprobe, and checks the traced values
against the settings each row was made from: every unit is read, the levels (level 1b of the
Baseline and Main profiles as level_idc 11 with constraint_set3_flag), the timing, init_qp 26,
the picture size, the filler unit, and the coded scaling lists, whose deltas sum back to the lists
of the hardware table the fixture read out (the .lists file beside the stream)."""
import os
import re
import subprocess
import sys
import tempfile

TRACE_LINE = re.compile(r"\[trace_headers @ [^\]]*\] \d+\s+(\S+)\s+[01]+ = (-?\d+)$")


def trace(ffmpeg, path):
    run = subprocess.run([ffmpeg, "-hide_banner", "-nostdin", "-loglevel", "debug", "-xerror",
                          "-i", path, "-c", "copy", "-bsf:v", "trace_headers", "-f", "null", "-"],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    log = run.stdout
    assert run.returncode == 0, (path, log[-2000:])
    assert "Failed to read unit" not in log, path
    values = {}
    units = []
    fields = []
    for line in log.splitlines():
        m = TRACE_LINE.search(line)
        if m:
            values.setdefault(m.group(1), []).append(int(m.group(2)))
            fields.append((m.group(1), int(m.group(2))))
        elif "[trace_headers" in line and line.rstrip().endswith(("Set", "Information",
                                                                    "Delimiter", "Data",
                                                                    "Header")):
            units.append(line.split("] ", 1)[1].strip())
        elif "[trace_headers" in line and "38(FD_NUT)" in line:
            # The HEVC filler unit is named, not decomposed, by this trace.
            units.append("FD_NUT")
    return values, units, fields


def probe(ffprobe, path):
    out = subprocess.run([ffprobe, "-v", "error", "-show_entries",
                          "stream=width,height,level,color_range", "-of",
                          "default=noprint_wrappers=1", path],
                         check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         text=True).stdout
    return dict(line.split("=", 1) for line in out.split())


def check(row, values, units, probed):
    name = row["name"]
    hevc = row["codec"] == "hevc"
    first = lambda key: values[key][0]
    assert any("Slice" in u for u in units), (name, units)
    assert any("Filler" in u or "FD_NUT" in u for u in units), (name, units)
    assert int(probed["width"]) == row["width"], (name, probed)
    assert int(probed["height"]) == row["height"], (name, probed)
    if hevc:
        assert first("general_level_idc") == 3 * row["level"], name
        # The fraction is reduced: 1001/30000 stays, 1000/30000 becomes 1/30.
        assert first("vui_time_scale") * row["clk"] == row["rate"] * 1000 * first(
            "vui_num_units_in_tick"), name
        if row["clk"] == 1001:
            assert first("vui_num_units_in_tick") == 1001, name
        assert first("init_qp_minus26") == 0, name
        assert probed["color_range"] == "pc", (name, probed)
    else:
        level1b_by_constraint = row["level"] == 9 and row["profile"] in (66, 77, 88)
        assert first("level_idc") == (11 if level1b_by_constraint else row["level"]), name
        assert first("constraint_set3_flag") == (1 if level1b_by_constraint else 0), name
        assert first("pic_init_qp_minus26") == 0, name
        assert first("time_scale") * row["clk"] == 2 * row["rate"] * 1000 * first(
            "num_units_in_tick"), name
        assert probed["color_range"] == "tv", (name, probed)
    if row["sei"] & 0x8:
        assert "max_display_mastering_luminance" in values, name
    if row["sei"] & 0x10 and hevc:
        assert "max_content_light_level" in values, name


FIELD_NAME = re.compile(r"^(\w+)((?:\[\d+\])*)$")


def split_name(name):
    m = FIELD_NAME.match(name)
    return m.group(1), [int(i) for i in re.findall(r"\d+", m.group(2))]


def zigzag(n):
    cells = [(x, y) for y in range(n) for x in range(n)]
    cells.sort(key=lambda c: (c[0] + c[1], c[1] if (c[0] + c[1]) % 2 else -c[1]))
    return [y * n + x for x, y in cells]


def up_right_diagonal(n):
    order = []
    x = y = 0
    while len(order) < n * n:
        while y >= 0:
            if x < n and y < n:
                order.append(y * n + x)
            y -= 1
            x += 1
        y, x = x, 0
    return order


def read_table(path):
    lists, dcs = {}, {}
    with open(path) as f:
        for line in f:
            kind, size, matrix, *vals = line.split()
            key = (int(size), int(matrix))
            if kind == "list":
                lists[key] = [int(v) for v in vals]
            else:
                dcs[key] = int(vals[0])
    return lists, dcs


def coded_avc_lists(fields):
    """The lists the SPS codes explicitly, by (size, matrix) of the table, in scan order."""
    coded = {}
    current = None
    for name, value in fields:
        base, idx = split_name(name)
        if base == "seq_scaling_list_present_flag":
            current = None
            if value and idx[0] < 8:
                key = (0, idx[0]) if idx[0] < 6 else (1, 0 if idx[0] == 6 else 3)
                current = {"key": key, "last": 8, "vals": [], "n": 16 if idx[0] < 6 else 64}
                coded[key] = current
        elif base == "delta_scale" and current is not None:
            nxt = (current["last"] + value + 256) % 256
            if nxt == 0 and not current["vals"]:
                coded.pop(current["key"])  # the default list
                current = None
                continue
            current["last"] = nxt if nxt else current["last"]
            current["vals"].append(current["last"])
    # After a delta that gives 0 the rest repeats the last value, and nothing more is coded.
    return {k: c["vals"] + [c["last"]] * (c["n"] - len(c["vals"])) for k, c in coded.items()}


def coded_hevc_lists(fields):
    """Explicit lists and their copies by (size, matrix), in scan order, and the DC values."""
    coded, dcs = {}, {}
    current = None
    for name, value in fields:
        base, idx = split_name(name)
        if base == "scaling_list_pred_mode_flag":
            current = tuple(idx) if value else None
            if value:
                coded[current] = []
                nxt = 8
        elif base == "scaling_list_pred_matrix_id_delta" and value:
            size, matrix = idx
            ref = (size, matrix - value * (3 if size == 3 else 1))
            if ref in coded:
                coded[(size, matrix)] = list(coded[ref])
                if ref in dcs:
                    dcs[(size, matrix)] = dcs[ref]
        elif base == "scaling_list_dc_coef_minus8" and current is not None:
            dcs[current] = value + 8
            nxt = value + 8
        elif base == "scaling_list_delta_coeff" and current is not None:
            nxt = (nxt + value + 256) % 256
            coded[current].append(nxt)
    return coded, dcs


def check_lists(row, fields, path):
    name = row["name"]
    table, table_dcs = read_table(path)
    if row["codec"] == "hevc":
        coded, dcs = coded_hevc_lists(fields)
        scan = {0: up_right_diagonal(4), 1: up_right_diagonal(8)}
    else:
        coded, dcs = coded_avc_lists(fields), {}
        scan = {0: zigzag(4), 1: zigzag(8)}
    for key, vals in coded.items():
        order = scan[0 if key[0] == 0 else 1]
        assert len(vals) == len(order), (name, key, len(vals))
        raster = [0] * len(order)
        for i, pos in enumerate(order):
            raster[pos] = vals[i]
        assert raster == table[key], (name, key, raster, table[key])
    for key, dc in dcs.items():
        assert dc == table_dcs[key], (name, key, dc, table_dcs[key])
    return len(coded)


def main():
    fixture, ffmpeg, ffprobe = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as out:
        listing = subprocess.run([fixture, out], check=True, stdout=subprocess.PIPE,
                                 text=True).stdout
        rows = 0
        lists = 0
        for line in listing.splitlines():
            name, path, *fields = line.split()
            row = {"name": name}
            for field in fields:
                key, value = field.split("=")
                row[key] = value if key == "codec" else int(value)
            values, units, fields = trace(ffmpeg, path)
            check(row, values, units, probe(ffprobe, path))
            if os.path.exists(path + ".lists"):
                lists += check_lists(row, fields, path + ".lists")
            rows += 1
        assert rows >= 30, rows
        # The explicit lists of the rows with lists of their own: HEVC's one 8x8 list, all at
        # the defaults (20 and 2 copies), random ones, and AVC's lists with a 0.
        assert lists >= 40, lists
    print("ffmpeg read %d access units, %d coded scaling lists matched" % (rows, lists))


if __name__ == "__main__":
    main()
