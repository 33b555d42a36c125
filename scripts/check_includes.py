#!/usr/bin/env python3
"""Fences the source root, which every target has on its include path for its own headers.

A root-relative include ("src/vov/core/alloc/rmem_cmdline.h") of a header outside the includer's folder
is allowed when the includer uses (links, or gets through a PUBLIC link) the target that offers
the header:
  - a library's PUBLIC_HEADERS: that library;
  - an internal interface target's headers (zercam_internal_headers): that interface target;
  - any other header is private to its folder; tests, benchmarks and fuzz targets may still see
    the private headers of a library they use, since they look inside it on purpose.
Headers under include/ are public and not checked here.

Usage: check_includes.py SOURCE_ROOT MANIFEST
       check_includes.py --self-test SOURCE_ROOT MANIFEST
The manifest is written at configure time (zercam_write_include_manifest in cmake/Zercam.cmake).
--self-test plants includes that must fail, and checks that they do while the tree passes.
"""

import os
import re
import sys
from collections import defaultdict

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
LINK_ONLY = re.compile(r"^\$<LINK_ONLY:(.*)>$")
HEADER_SUFFIXES = (".h", ".hpp")
# Folders whose targets look inside the libraries they use.
INSPECTING_FOLDERS = ("tests", "bench", "fuzz")


class Build:
    def __init__(self, root, manifest_lines):
        self.root = root
        self.folder = {}
        self.sources = defaultdict(list)
        self.links = defaultdict(list)
        self.interface_links = defaultdict(list)
        self.offered_by = {}  # header -> target that offers it to others
        for line in manifest_lines:
            fields = line.rstrip("\n").split("\t")
            if len(fields) < 3:
                continue
            kind, target, values = fields[0], fields[1], fields[2:]
            if kind == "dir":
                self.folder[target] = values[0]
            elif kind == "sources":
                self.sources[target] += values
            elif kind == "links":
                self.links[target] += values
            elif kind == "interface_links":
                self.interface_links[target] += values
            elif kind in ("public_headers", "internal_headers"):
                for header in values:
                    self.offered_by[header] = target
        self.targets_in = defaultdict(set)
        for target, folder in self.folder.items():
            self.targets_in[folder].add(target)

    def uses(self, target):
        """TARGET and every target whose usage requirements reach it."""
        seen = {target}
        pending = list(self.links[target]) + list(self.interface_links[target])
        while pending:
            entry = pending.pop()
            if LINK_ONLY.match(entry) or entry in seen:
                continue
            seen.add(entry)
            pending += self.interface_links[entry]
        return seen

    def owner_folder(self, path):
        """The deepest folder holding a target that contains PATH."""
        folder = os.path.dirname(path)
        while folder and folder not in self.targets_in:
            folder = os.path.dirname(folder)
        return folder if folder in self.targets_in else None

    def source_path(self, target, source):
        if os.path.isabs(source):
            return os.path.relpath(source, self.root)
        return os.path.normpath(os.path.join(self.folder[target], source))

    def folder_headers(self, folder):
        """The headers of FOLDER and of its subfolders that hold no target of their own (a
        component's folder inside its library). The root's targets only gather others, so the
        root keeps just its own headers."""
        for parent, subfolders, names in os.walk(os.path.join(self.root, folder)):
            relative = os.path.relpath(parent, self.root)
            subfolders[:] = [s for s in subfolders if folder and
                             os.path.join(relative, s) not in self.targets_in]
            for name in names:
                if name.endswith(HEADER_SUFFIXES):
                    yield os.path.normpath(os.path.join(relative, name))

    def compiled_files(self):
        """Root-relative file -> the targets that compile it, each source for its targets and
        each header for the targets of its folder."""
        files = defaultdict(set)
        for target, folder in self.folder.items():
            for source in self.sources[target]:
                files[self.source_path(target, source)].add(target)
            for header in self.folder_headers(folder):
                files[header].add(target)
        return {path: targets for path, targets in files.items()
                if path.endswith((".c", ".cpp") + HEADER_SUFFIXES)}

    def verdict(self, target, used, header):
        """None when TARGET (using USED) may include HEADER, else the reason it may not."""
        owner = self.owner_folder(header)
        folder = self.folder[target]
        # A folder's headers are its own and its subfolders' (the audio plug-ins, the simulator).
        if owner is not None and (folder == owner or folder.startswith(owner + "/")):
            return None
        offering = self.offered_by.get(header)
        if offering in used:
            return None
        inspecting = folder.split("/")[0] in INSPECTING_FOLDERS
        if inspecting and owner is not None and self.targets_in[owner] & used:
            return None
        if offering:
            return f"{header} is offered by {offering}, which {target} does not link"
        return f"{header} is private to {owner or 'its folder'}"


def violations(build, read):
    found = []
    uses = {target: build.uses(target) for target in build.folder}
    for path, targets in sorted(build.compiled_files().items()):
        text = read(path)
        if text is None:
            continue
        is_header = path.endswith(HEADER_SUFFIXES)
        for header in INCLUDE.findall(text):
            if header.startswith("include/") or not os.path.isfile(
                    os.path.join(build.root, header)):
                continue
            reasons = {t: build.verdict(t, uses[t], header) for t in sorted(targets)}
            # A source must compile for every target that builds it; a header of a folder
            # only for one of the folder's targets.
            refused = {t: r for t, r in reasons.items() if r}
            if refused and (not is_header or len(refused) == len(reasons)):
                for target, reason in refused.items():
                    found.append(f"{path} ({target}): {reason}")
    return sorted(set(found))


def file_reader(root):
    def read(path):
        try:
            with open(os.path.join(root, path), encoding="utf-8") as f:
                return f.read()
        except (FileNotFoundError, UnicodeDecodeError):
            return None
    return read


# Includes the self-test plants into the seam, which links neither the media core nor its
# internal interface: each must be refused for the reason given.
PLANTED = (
    ("platform", "src/vov/core/alloc/rmem_cmdline.h", "offered by vov_core_internal"),
    ("platform", "src/vov/core/chip_identity.h", "private to src/vov/core"),
    ("sysutils_base", "src/sync/sync_wall.h", "private to src/sync"),
)


def self_test(build, read):
    failures = []
    if violations(build, read):
        failures.append("the tree itself does not pass")
    for target, header, expected in PLANTED:
        build.sources[target].append("planted_include.cpp")
        planted_source = os.path.join(build.folder[target], "planted_include.cpp")

        def planted_read(path, header=header, source=planted_source):
            return f'#include "{header}"\n' if path == source else read(path)

        found = violations(build, planted_read)
        build.sources[target].remove("planted_include.cpp")
        if any(planted_source in v and expected in v for v in found):
            print(f"planted include of {header} in {target}: refused ({expected})")
        else:
            failures.append(f"a planted include of {header} in {target} was not refused "
                            f"as {expected}")
    return failures


def main(argv):
    testing = argv[1:2] == ["--self-test"]
    args = argv[2:] if testing else argv[1:]
    if len(args) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    root, manifest = args
    with open(manifest, encoding="utf-8") as f:
        build = Build(os.path.abspath(root), f.readlines())
    read = file_reader(build.root)
    if testing:
        failures = self_test(build, read)
        for failure in failures:
            print(f"self-test: {failure}", file=sys.stderr)
        return 1 if failures else 0
    found = violations(build, read)
    for violation in found:
        print(violation, file=sys.stderr)
    if found:
        print(f"{len(found)} include(s) of another library's header without linking the target "
              "that offers it", file=sys.stderr)
        return 1
    print(f"includes checked for {len(build.folder)} targets: all linked")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
