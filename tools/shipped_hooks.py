#!/usr/bin/env python3
"""Checks that no test hook reaches the programs a shop runs.

usage: shipped_hooks.py <build folder> <source folder> [jobs] [--only <file>...]

The test build compiles every file with TMV_TEST_HOOKS=1. This check takes
the compile commands of that build (compile_commands.json) for every file of
the shipped programs and their libraries (not tests/, not the benchmark and
screenshot tools), runs the preprocessor on each as the build without tests
would (the definition left out), and fails when any TMV_TEST_ text is left in
what the compiler would then see: a hook outside its `#if TMV_TEST_HOOKS`.
Comments are gone after preprocessing, so only code counts.

A file that tests `TMV_TEST_HOOKS` itself is also compiled that way, with
-fsyntax-only, so that its `#else` side is known to compile. Headers that test
it (the declarations of the hooks) need no compile of their own: a shipped
file that used such a declaration would leave hook text behind or fail the
compile of the file that tests it.

Cost: one preprocessor run per compile command (about 0.3 s of CPU each, the
precompiled header read as text; a unity batch of eight files is one run,
its line markers say which file a hook came from) and a compile of the few
commands with hooks; against building every program a second time, a small
part of the CPU time.
--only limits the check to the named source files (paths from the source
folder), as a test of one folder does for its own shipped files; it only
preprocesses them (the compile of their `#else` side is left to the check of
the whole tree, which the test command runs after the tests).
Exit status 0 when clean, 1 when a hook is found or a compile fails.
"""
import json
import os
import re
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

HOOK = re.compile(rb"TMV_TEST_")
SKIPPED = ("tests/", "tools/bench", "tools/shot")


UNITY = re.compile(r'^#include "(.+)"$', re.MULTILINE)
MARKER = re.compile(rb'^# \d+ "(.*)"')


def arguments(entry):
    return shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])


def unity_members(entry):
    """The sources a unity batch (a generated file of the build folder that
    includes several sources) compiles, else None."""
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    if not os.path.basename(path).startswith("unity_"):
        return None
    with open(path, encoding="utf-8") as f:
        return [os.path.realpath(os.path.join(entry["directory"], m)) for m in UNITY.findall(f.read())]


def single_entries(entry):
    """Each source of a compile command with a command of its own (a unity
    batch rewritten for each of its members)."""
    members = unity_members(entry)
    if members is None:
        yield os.path.realpath(os.path.join(entry["directory"], entry["file"])), entry
        return
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    words = arguments(entry)
    for member in members:
        own = [member if w in (entry["file"], path) else w for w in words]
        yield member, {"directory": entry["directory"], "file": member, "arguments": own}


def shipped(entries, source, only=None):
    """Work items (the shipped sources, as paths from the source folder; the
    compile command that covers them). A unity batch is one item: one
    preprocessor run reads its eight files and the precompiled header's text
    once instead of eight times. With `only`, one item a named file."""
    prefix = os.path.join(os.path.realpath(source), "")
    seen = set()

    def relative(path):
        return path[len(prefix):] if path.startswith(prefix) else None  # None: generated (moc)

    for entry in entries:
        members = unity_members(entry)
        if members is not None and only is None:
            files = [r for r in map(relative, members) if r and not r.startswith(SKIPPED)]
            fresh = [r for r in files if r not in seen]
            if fresh:
                seen.update(fresh)
                yield files, entry
            continue
        for path, own in single_entries(entry):
            r = relative(path)
            if not r or r.startswith(SKIPPED) or r in seen or (only is not None and r not in only):
                continue  # a file compiled for several targets is read once
            seen.add(r)
            yield [r], own


def command(entry, mode):
    words = [w for w in arguments(entry) if w not in ("-DTMV_TEST_HOOKS=1", "-DTMV_TEST_HOOKS")]
    if "-o" in words:
        at = words.index("-o")
        del words[at:at + 2]
    return [mode if w == "-c" else w for w in words]


def check(item, source, compile_hook_files=True):
    files, entry = item
    label = files[0] if len(files) == 1 else f"the batch of {', '.join(files)}"
    problems = []
    run = subprocess.run(command(entry, "-E"), cwd=entry["directory"], capture_output=True)
    if run.returncode != 0:
        problems.append(f"{label}: the preprocessor failed:\n{run.stderr.decode(errors='replace')}")
    else:
        # the line markers say which file (source or header) each line came from
        current, reported = entry["file"], set()
        for line in run.stdout.splitlines():
            marker = MARKER.match(line)
            if marker:
                current = marker.group(1).decode(errors="replace")
            elif HOOK.search(line) and current not in reported:
                reported.add(current)
                shown = os.path.relpath(current, source) if os.path.isabs(current) else current
                problems.append(f"{shown}: test hook left in shipped code: {line.decode(errors='replace').strip()}")
    tests_hooks = False
    for name in files:
        with open(os.path.join(source, name), "rb") as f:
            tests_hooks = tests_hooks or b"TMV_TEST_HOOKS" in f.read()
    if tests_hooks and compile_hook_files and not problems:
        run = subprocess.run(command(entry, "-fsyntax-only"), cwd=entry["directory"], capture_output=True)
        if run.returncode != 0:
            problems.append(f"{label}: does not compile without the test hooks:\n"
                            f"{run.stderr.decode(errors='replace')}")
    return problems


def main():
    if len(sys.argv) < 3:
        print(__doc__.splitlines()[2].strip(), file=sys.stderr)
        return 2
    args = sys.argv[1:]
    only = None
    if "--only" in args:
        only = set(args[args.index("--only") + 1:])
        args = args[:args.index("--only")]
    build, source = args[0], args[1]
    jobs = int(args[2]) if len(args) > 2 else (os.cpu_count() or 2)
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    items = list(shipped(entries, source, only))
    covered = [name for files, _ in items for name in files]
    if not items or (only is not None and len(covered) != len(only)):
        missing = sorted(only - set(covered)) if only is not None else []
        print("No shipped file found in the compile commands." + (" Missing: " + ", ".join(missing) if missing else ""),
              file=sys.stderr)
        return 1
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        problems = [p for found in pool.map(lambda item: check(item, source, only is None), items) for p in found]
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(f"No test hook in the shipped code ({len(covered)} files).")
    return 0


if __name__ == "__main__":
    sys.exit(main())
