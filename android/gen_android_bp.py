#!/usr/bin/python3
"""Writes Android.bp from the CMake source lists, so Soong builds the very
files CMake builds.

  android/gen_android_bp.py          rewrite Android.bp
  android/gen_android_bp.py --check  exit 1, with a diff, when it is stale

Reads the daemon's sources from every `target_sources(brenvod_<part> ...)` in
the folders the top CMakeLists.txt adds, the entry point from
`add_executable(brenvod ...)`, and the unit tests from
`brenvod_add_test(name ...)` in tests/<part>/CMakeLists.txt. Sources under
if(ANDROID) go to the device binary, those under its else() to the host
tests. Anything it cannot follow (variables, other conditions) is an error
rather than a silently shorter list.
"""
import difflib
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUTPUT = "Android.bp"
# Unit test folders; system and tools need the simulated device.
TEST_PARTS = ["platform", "daemon", "driver", "gesture", "pulse", "tilt", "android"]
SOURCE_SUFFIXES = (".cpp", ".cc", ".c")
COMMAND = re.compile(r"([A-Za-z_][A-Za-z0-9_]*)\s*\(([^()]*)\)", re.S)


class ParseError(Exception):
    pass


def commands(path):
    """Yields (name, arguments) of each command in a CMake file."""
    with open(path) as f:
        text = "\n".join(line.split("#", 1)[0] for line in f.read().splitlines())
    for match in COMMAND.finditer(text):
        yield match.group(1).lower(), match.group(2).split()


def branch_for(stack, path):
    """Which build a source under the current if() nesting belongs to:
    'android', 'host' or 'both'."""
    build = "both"
    for condition, in_else in stack:
        if condition == ["ANDROID"]:
            wanted = "host" if in_else else "android"
        elif condition == ["NOT", "ANDROID"]:
            wanted = "android" if in_else else "host"
        else:
            raise ParseError("%s: sources under if(%s) cannot be mapped" % (path, " ".join(condition)))
        if build not in ("both", wanted):
            return None
        build = wanted
    return build


def check_files(path, files):
    for name in files:
        if "$" in name or '"' in name:
            raise ParseError("%s: cannot follow source '%s'" % (path, name))


def core_sources(folder):
    """Sources a folder adds to brenvod_core, as (android, host) lists."""
    path = os.path.join(ROOT, folder, "CMakeLists.txt")
    android, host, stack = [], [], []
    for name, args in commands(path):
        if name == "if":
            stack.append((args, False))
        elif name == "else":
            stack[-1] = (stack[-1][0], True)
        elif name in ("elseif",):
            raise ParseError("%s: elseif() is not supported" % path)
        elif name == "endif":
            stack.pop()
        elif name == "target_sources" and args[:1] and args[0].startswith("brenvod_"):
            files = [a for a in args[1:] if a not in ("PRIVATE", "PUBLIC", "INTERFACE")]
            check_files(path, files)
            build = branch_for(stack, path)
            files = [os.path.normpath(os.path.join(folder, f)) for f in files
                     if f.endswith(SOURCE_SUFFIXES)]
            if build in ("both", "android"):
                android += files
            if build in ("both", "host"):
                host += files
    return android, host


def top_level():
    """Core folders in the order CMake adds them, and the binary's own sources."""
    path = os.path.join(ROOT, "CMakeLists.txt")
    folders, binary = [], None
    for name, args in commands(path):
        if name == "add_subdirectory" and len(args) == 1 and "$" not in args[0]:
            sub = os.path.join(ROOT, args[0], "CMakeLists.txt")
            if os.path.exists(sub) and any(n == "target_sources" and a[:1] and a[0].startswith("brenvod_")
                                           for n, a in commands(sub)):
                folders.append(args[0])
        elif name == "add_executable" and args[:1] == ["brenvod"]:
            check_files(path, args[1:])
            binary = [a for a in args[1:] if a.endswith(SOURCE_SUFFIXES)]
    if binary is None:
        raise ParseError("%s: no add_executable(brenvod ...)" % path)
    return folders, binary


def unit_tests():
    """(name, sources) of every brenvod_add_test in the unit test folders."""
    tests = []
    for part in TEST_PARTS:
        path = os.path.join(ROOT, "tests", part, "CMakeLists.txt")
        if not os.path.exists(path):
            continue
        for name, args in commands(path):
            if name == "brenvod_add_test":
                check_files(path, args)
                files = [os.path.normpath(os.path.join("tests", part, f)) for f in args[1:]
                         if f.endswith(SOURCE_SUFFIXES)]
                tests.append((args[0], files))
    return tests


def bp_list(items, indent):
    pad = " " * indent
    return "[\n" + "".join('%s    "%s",\n' % (pad, i) for i in items) + pad + "]"


def render():
    folders, binary = top_level()
    android, host = [], []
    for folder in folders:
        a, h = core_sources(folder)
        android += a
        host += h
    common = [s for s in android if s in host]
    device_only = [s for s in android if s not in host]
    host_only = [s for s in host if s not in android]

    out = ["// Generated by android/gen_android_bp.py from the CMake source lists.",
           "// Do not edit; after changing a CMakeLists.txt run android/gen_android_bp.py.",
           "",
           "cc_defaults {",
           '    name: "brenvod_defaults",',
           '    cpp_std: "c++20",',
           '    cflags: ["-Wall", "-Wextra", "-Werror"],',
           "    srcs: " + bp_list(common, 4) + ",",
           "}",
           "",
           "// The daemon: one binary for all three modes, started by init.",
           "cc_binary {",
           '    name: "brenvod",',
           '    defaults: ["brenvod_defaults"],',
           "    vendor: true,",
           '    cppflags: ["-fno-exceptions", "-fno-rtti"],',
           "    srcs: " + bp_list(device_only + binary, 4) + ",",
           '    shared_libs: ["libcutils"],',
           '    init_rc: ["android/brenvod.rc"],',
           "}"]
    for name, files in unit_tests():
        # The unit tests drive the file-backed property store, so they run
        # on the build host.
        out += ["",
                "cc_test_host {",
                '    name: "brenvod_%s",' % name,
                '    defaults: ["brenvod_defaults"],',
                '    local_include_dirs: ["tests"],',
                "    srcs: " + bp_list(host_only + files, 4) + ",",
                "}"]
    return "\n".join(out) + "\n"


def main():
    check = sys.argv[1:] == ["--check"]
    if sys.argv[1:] not in ([], ["--check"]):
        print("usage: android/gen_android_bp.py [--check]")
        return 2
    try:
        text = render()
    except (ParseError, IndexError) as error:
        print("gen_android_bp: %s" % error)
        return 1
    path = os.path.join(ROOT, OUTPUT)
    current = open(path).read() if os.path.exists(path) else ""
    if not check:
        if text != current:
            with open(path, "w") as f:
                f.write(text)
            print("wrote %s" % OUTPUT)
        return 0
    if text == current:
        return 0
    print("Android.bp is out of date with the CMake source lists; "
          "regenerate it with: android/gen_android_bp.py")
    sys.stdout.writelines(difflib.unified_diff(current.splitlines(True), text.splitlines(True),
                                               "Android.bp", "generated"))
    return 1


if __name__ == "__main__":
    sys.exit(main())
