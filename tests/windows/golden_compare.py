#!/usr/bin/env python3
"""The Windows program under Wine and the Linux program, side by side on the same runs.

Each case runs its steps twice, in two fresh folders with the same input files: once with the
Linux tarnwick-cli, once with tarnwick-cli.exe under Wine. After every step, standard output,
standard error and the exit status must be byte-identical, and so must every file the folders
hold (the RTF log, membuff.bin, the virtual device's state file).

usage: golden_compare.py LINUX_CLI WINE_RUNNER WINDOWS_CLI
"""

import os
import subprocess
import sys
import tempfile

SIMULATE = ["--virtual-time"]

INTERRUPTED = ('{"state_file": "unit.json", '
               '"faults": [{"kind": "vanish", "page": 100}]}')
RESUMED = '{"state_file": "unit.json"}'
UP_TO_DATE = '{"version": "0x0021", "state_file": "unit.json"}'

CASES = []
for fmt in ("text", "ansi", "jsonl"):
    CASES.append((f"version-{fmt}", {},
                  [["version", "--simulate", "--format", fmt, "--log", "run.rtf"]]))
    CASES.append((f"upgrade-{fmt}", {},
                  [["upgrade", "--simulate", "--format", fmt, "--log", "run.rtf"]]))
CASES += [
    ("version-default-format", {}, [["version", "--simulate"]]),
    ("upgrade-up-to-date-with-leftover-backup",
     {"scenario.json": UP_TO_DATE, "membuff.bin": bytes((i * 7 + 3) % 256 for i in range(448))},
     [["upgrade", "--simulate=scenario.json", "--log", "run.rtf"]]),
    ("interrupted-upgrade-then-recover",
     {"interrupted.json": INTERRUPTED, "resumed.json": RESUMED},
     [["upgrade", "--simulate=interrupted.json", "--format", "jsonl", "--log", "first.rtf"],
      ["recover", "--simulate=resumed.json", "--format", "ansi", "--log", "second.rtf"],
      ["version", "--simulate=resumed.json", "--format", "text"]]),
    ("list", {}, [["list", "--simulate"]]),
    # The hardware backends: no Velmora device on this machine (Wine shows its own mouse and
    # keyboard to the Windows program).
    ("list-hardware", {}, [["list"]]),
    ("non-ascii-log-name", {}, [["version", "--simulate", "--log", "Prüfung-日本-\u00e9.rtf"]]),
    ("usage-error", {}, [["upgrade", "--no-such-option"]]),
]


# Said once by a Linux run that finds no logind to hold off sleep and shutdown (a container, CI);
# Windows always has its execution state, and never says it.
NO_LOGIND = b"tarnwick-cli: sleep and shutdown are not held off"


def run(command, folder):
    done = subprocess.run(command, cwd=folder, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300,
                          env={k: v for k, v in os.environ.items()
                               if not k.startswith("TARNWICK_") and k != "NO_COLOR"})
    stderr = b"".join(line for line in done.stderr.splitlines(keepends=True)
                      if not line.startswith(NO_LOGIND))
    return done.returncode, done.stdout, stderr


def files(folder):
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = f.read()
    return found


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


def show(label, linux, windows):
    at = first_difference(linux, windows)
    return (f"  {label} differs at byte {at} (Linux {len(linux)} bytes, Windows {len(windows)})\n"
            f"    Linux:   {linux[max(0, at - 40):at + 40]!r}\n"
            f"    Windows: {windows[max(0, at - 40):at + 40]!r}")


def main():
    linux_cli, wine_runner, windows_cli = sys.argv[1:4]
    failures = []
    steps = 0
    for name, inputs, step_list in CASES:
        with tempfile.TemporaryDirectory(prefix="tarnwick-golden-") as base:
            folders = {"linux": os.path.join(base, "linux"), "windows": os.path.join(base, "win")}
            for folder in folders.values():
                os.mkdir(folder)
                for file_name, content in inputs.items():
                    data = content.encode() if isinstance(content, str) else content
                    with open(os.path.join(folder, file_name), "wb") as f:
                        f.write(data)
            for number, args in enumerate(step_list, 1):
                steps += 1
                args = args + (SIMULATE if any(a.startswith("--simulate") for a in args) else [])
                linux = run([linux_cli] + args, folders["linux"])
                windows = run([wine_runner, windows_cli] + args, folders["windows"])
                problems = []
                if linux[0] != windows[0]:
                    problems.append(f"  exit status: Linux {linux[0]}, Windows {windows[0]}")
                for label, i in (("stdout", 1), ("stderr", 2)):
                    if linux[i] != windows[i]:
                        problems.append(show(label, linux[i], windows[i]))
                linux_files, windows_files = files(folders["linux"]), files(folders["windows"])
                if sorted(linux_files) != sorted(windows_files):
                    problems.append(f"  files: Linux {sorted(linux_files)}, "
                                    f"Windows {sorted(windows_files)}")
                for file_name in sorted(set(linux_files) & set(windows_files)):
                    if linux_files[file_name] != windows_files[file_name]:
                        problems.append(show(file_name, linux_files[file_name],
                                             windows_files[file_name]))
                verdict = "same" if not problems else "DIFFERENT"
                print(f"{name} step {number} ({' '.join(args)}): {verdict}, status {linux[0]}, "
                      f"{len(linux[1])} bytes out, files {sorted(linux_files)}")
                if problems:
                    failures.append(f"{name} step {number}:\n" + "\n".join(problems))
    if failures:
        print("\n".join(failures))
        return 1
    print(f"{steps} steps of {len(CASES)} cases: byte-identical")
    return 0


if __name__ == "__main__":
    sys.exit(main())
