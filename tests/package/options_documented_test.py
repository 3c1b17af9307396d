#!/usr/bin/env python3
"""The man pages and the bash completion name the options the programs take, no more, no less.

For tarnwick-cli: each subcommand's line in the man page's SYNOPSIS lists the options of that
subcommand's --help (-h/--help, which every subcommand takes, aside), its OPTIONS section every
option of every --help, its SUBCOMMANDS section the subcommands; the completion offers each
subcommand's options after that subcommand and the subcommands first. For tarnwick: its SYNOPSIS
and its OPTIONS section list the options of its --help.
"""
import argparse
import re
import subprocess
import sys

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def help_text(program, *words):
    run = subprocess.run([program, *words, "--help"], capture_output=True, text=True, timeout=60)
    check(run.returncode == 0, f"{program} {' '.join(words)} --help: exit status {run.returncode}")
    return run.stdout


# An option line of a --help text: two spaces, then "-h,--help" (CLI11) or "-h, --help" (the
# desktop program), then its value or its description.
HELP_OPTION = re.compile(r"^ {2}(-[\w-]+(?:, ?-[\w-]+)*)")


def help_options(text):
    options = set()
    for line in text.splitlines():
        match = HELP_OPTION.match(line)
        if match:
            options.update(re.split(r", ?", match.group(1)))
    return options


def help_subcommands(text):
    section = text.split("Subcommands:", 1)[1] if "Subcommands:" in text else ""
    return {m.group(1) for m in re.finditer(r"^ {2}([a-z][\w-]*) ", section, re.MULTILINE)}


def man_sections(path):
    sections, name = {}, None
    with open(path, encoding="utf-8") as source:
        for line in source:
            if line.startswith("# "):
                name = line[2:].strip()
                sections[name] = []
            elif name:
                sections[name].append(line.rstrip("\n"))
    return sections


def paragraphs(lines):
    return [" ".join(p) for p in _split(lines) if p]


def _split(lines):
    paragraph = []
    for line in lines:
        if line.strip():
            paragraph.append(line.strip())
        else:
            yield paragraph
            paragraph = []
    yield paragraph


def bold_options(text):
    return set(re.findall(r"\*(-[\w-]+)\*", text))


def entry_options(lines):
    """The options an OPTIONS section describes: its entries' first lines, at the left edge."""
    options = set()
    for line in lines:
        if line.startswith("*-"):
            options |= bold_options(line)
    return options


def entry_names(lines):
    return {m.group(1) for line in lines for m in [re.match(r"^\*([a-z][\w-]*)\*$", line)] if m}


def complete(completion, words):
    """What the completion function offers for the command line `words` (the last one typed)."""
    script = (
        'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); '
        'COMPREPLY=(); _tarnwick_cli; printf "%s\\n" "${COMPREPLY[@]}"'
    )
    run = subprocess.run(["bash", "-c", script, "bash", completion, *words],
                         capture_output=True, text=True, timeout=60)
    check(run.returncode == 0, f"completion of {words}: {run.stderr.strip()}")
    return {word for word in run.stdout.splitlines() if word}


def check_cli(cli, man, completion):
    top = help_text(cli)
    subcommands = help_subcommands(top)
    check(subcommands, "tarnwick-cli --help lists no subcommands")
    per_subcommand = {name: help_options(help_text(cli, name)) for name in subcommands}
    every_option = help_options(top).union(*per_subcommand.values())

    sections = man_sections(man)
    synopsis = {}
    for paragraph in paragraphs(sections.get("SYNOPSIS", [])):
        named = re.match(r"^\*tarnwick-cli\* \*([a-z][\w-]*)\*", paragraph)
        synopsis[named.group(1) if named else ""] = bold_options(paragraph)
    for name, options in per_subcommand.items():
        expected = options - {"-h", "--help"}
        check(synopsis.get(name) == expected,
              f"man tarnwick-cli, SYNOPSIS of {name}: {sorted(synopsis.get(name, set()))}, "
              f"--help: {sorted(expected)}")
    check(synopsis.get("", set()) == help_options(top),
          f"man tarnwick-cli, SYNOPSIS without subcommand: {sorted(synopsis.get('', set()))}, "
          f"--help: {sorted(help_options(top))}")
    check(set(synopsis) - {""} == subcommands,
          f"man tarnwick-cli, SYNOPSIS names {sorted(set(synopsis) - {''})}, "
          f"--help {sorted(subcommands)}")
    documented = entry_options(sections.get("OPTIONS", []))
    check(documented == every_option,
          f"man tarnwick-cli, OPTIONS: {sorted(documented)}, --help: {sorted(every_option)}")
    described = entry_names(sections.get("SUBCOMMANDS", []))
    check(described == subcommands,
          f"man tarnwick-cli, SUBCOMMANDS: {sorted(described)}, --help: {sorted(subcommands)}")

    offered = complete(completion, ["tarnwick-cli", ""])
    check(offered == subcommands | help_options(top),
          f"completion after tarnwick-cli: {sorted(offered)}, "
          f"--help: {sorted(subcommands | help_options(top))}")
    for name, options in per_subcommand.items():
        offered = complete(completion, ["tarnwick-cli", name, "-"])
        check(offered == options,
              f"completion after tarnwick-cli {name}: {sorted(offered)}, --help: {sorted(options)}")


def check_app(app, man):
    options = help_options(help_text(app))
    check(options, "tarnwick --help lists no options")
    sections = man_sections(man)
    in_synopsis = bold_options(" ".join(sections.get("SYNOPSIS", [])))
    check(in_synopsis == options,
          f"man tarnwick, SYNOPSIS: {sorted(in_synopsis)}, --help: {sorted(options)}")
    documented = entry_options(sections.get("OPTIONS", []))
    check(documented == options,
          f"man tarnwick, OPTIONS: {sorted(documented)}, --help: {sorted(options)}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--cli-man", required=True)
    parser.add_argument("--completion", required=True)
    parser.add_argument("--app")
    parser.add_argument("--app-man")
    args = parser.parse_args()

    check_cli(args.cli, args.cli_man, args.completion)
    if args.app:
        check_app(args.app, args.app_man)

    for failure in failures:
        print("FAIL:", failure)
    if failures:
        return 1
    print("man pages and completion: the options of every --help")
    return 0


if __name__ == "__main__":
    sys.exit(main())
