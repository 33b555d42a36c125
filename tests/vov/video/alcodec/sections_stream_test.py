"""Reads the access units of sections_stream_fixture with ffmpeg's header trace (trace_headers,
-xerror: a unit it cannot read fails the run) and with ffprobe, and checks the traced values
against the settings each row was made from: every unit is read, the levels (level 1b of the
Baseline and Main profiles as level_idc 11 with constraint_set3_flag), the timing, init_qp 26,
the picture size, and the filler unit."""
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
    for line in log.splitlines():
        m = TRACE_LINE.search(line)
        if m:
            values.setdefault(m.group(1), []).append(int(m.group(2)))
        elif "[trace_headers" in line and line.rstrip().endswith(("Set", "Information",
                                                                    "Delimiter", "Data",
                                                                    "Header")):
            units.append(line.split("] ", 1)[1].strip())
        elif "[trace_headers" in line and "38(FD_NUT)" in line:
            # The HEVC filler unit is named, not decomposed, by this trace.
            units.append("FD_NUT")
    return values, units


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


def main():
    fixture, ffmpeg, ffprobe = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as out:
        listing = subprocess.run([fixture, out], check=True, stdout=subprocess.PIPE,
                                 text=True).stdout
        rows = 0
        for line in listing.splitlines():
            name, path, *fields = line.split()
            row = {"name": name}
            for field in fields:
                key, value = field.split("=")
                row[key] = value if key == "codec" else int(value)
            values, units = trace(ffmpeg, path)
            check(row, values, units, probe(ffprobe, path))
            rows += 1
        assert rows >= 30, rows
    print("ffmpeg read %d access units" % rows)


if __name__ == "__main__":
    main()
