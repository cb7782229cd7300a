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

Cost: one preprocessor run per shipped file (about 0.2 s of CPU each, the
precompiled header read as text) and a compile of the few files with hooks;
against building every program a second time, a small part of the CPU time.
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


def sources_of(entry):
    """The source files one compile command compiles: its own file, or for a
    unity batch (a generated file of the build folder that includes several
    sources) each included source, with the command rewritten for it."""
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    if not os.path.basename(path).startswith("unity_"):
        yield path, entry
        return
    with open(path, encoding="utf-8") as f:
        included = UNITY.findall(f.read())
    words = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    for source in included:
        own = [source if w in (entry["file"], path) else w for w in words]
        yield os.path.realpath(os.path.join(entry["directory"], source)), {
            "directory": entry["directory"], "file": source, "arguments": own}


def shipped(entries, source):
    prefix = os.path.join(os.path.realpath(source), "")
    seen = set()
    for batch in entries:
        for path, entry in sources_of(batch):
            if not path.startswith(prefix):
                continue  # generated files (moc) of the build folder
            relative = path[len(prefix):]
            if relative.startswith(SKIPPED) or relative in seen:
                continue  # a file compiled for several targets is read once
            seen.add(relative)
            yield relative, entry


def command(entry, mode):
    words = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    words = [w for w in words if w not in ("-DTMV_TEST_HOOKS=1", "-DTMV_TEST_HOOKS")]
    if "-o" in words:
        at = words.index("-o")
        del words[at:at + 2]
    words = [mode if w == "-c" else w for w in words]
    if mode == "-E":
        words.insert(1, "-P")
    return words


def check(item, compile_hook_files=True):
    relative, entry = item
    problems = []
    run = subprocess.run(command(entry, "-E"), cwd=entry["directory"], capture_output=True)
    if run.returncode != 0:
        problems.append(f"{relative}: the preprocessor failed:\n{run.stderr.decode(errors='replace')}")
    else:
        for number, line in enumerate(run.stdout.splitlines(), 1):
            if HOOK.search(line):
                problems.append(f"{relative}: test hook left in shipped code: {line.decode(errors='replace').strip()}")
                break
    with open(os.path.join(entry["directory"], entry["file"]), "rb") as f:
        tests_hooks = b"TMV_TEST_HOOKS" in f.read()
    if tests_hooks and compile_hook_files and not problems:
        run = subprocess.run(command(entry, "-fsyntax-only"), cwd=entry["directory"], capture_output=True)
        if run.returncode != 0:
            problems.append(f"{relative}: does not compile without the test hooks:\n"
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
    items = [item for item in shipped(entries, source) if only is None or item[0] in only]
    if not items or (only is not None and len(items) != len(only)):
        missing = sorted(only - {item[0] for item in items}) if only is not None else []
        print("No shipped file found in the compile commands." + (" Missing: " + ", ".join(missing) if missing else ""),
              file=sys.stderr)
        return 1
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        problems = [p for found in pool.map(lambda item: check(item, only is None), items) for p in found]
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(f"No test hook in the shipped code ({len(items)} files).")
    return 0


if __name__ == "__main__":
    sys.exit(main())
