#!/usr/bin/env python3
"""Runs clang-tidy on C++ files, each file's clean result kept in a cache.

A file's result depends on the source the compiler sees (the file preprocessed
with its compile command: every header it includes, every macro), the checks
(.clang-tidy), the arguments given to clang-tidy and the tool's version. The
key is a hash of exactly these, so a file is checked again whenever one of them
changes and never otherwise. Paths below the source tree are hashed relative
to it, so every clone shares the results, as the compiler cache does.

Only a clean run is kept (its output, usually none, is shown again on a hit):
a file with findings is checked every time and its findings printed. When a
file cannot be preprocessed the way the key needs, it is checked uncached.

  scripts/tidy-cached.py -p BUILD_DIR --cache DIR [--jobs N] [--tidy clang-tidy-19]
                         [--tidy-arg ARG]... FILE...

Prints each file's findings, then one line: "lint: N files, M from the cache".
Exit 1 when any file has findings.
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import pathlib
import shlex
import subprocess
import sys
import tempfile
import time

# Part of every key: a change to how keys are made invalidates the old ones.
KEY_FORMAT = "1"
# Entries nobody has used for this long are removed at the end of a run.
KEEP_SECONDS = 30 * 24 * 3600


def compiler_beside(tidy: str) -> str:
    """The clang++ of the same release as the clang-tidy (clang-tidy-19 -> clang++-19)."""
    name = pathlib.Path(tidy).name
    suffix = name[len("clang-tidy"):] if name.startswith("clang-tidy") else ""
    return str(pathlib.Path(tidy).with_name("clang++" + suffix)) if os.sep in tidy else "clang++" + suffix


def compile_arguments(entry: dict) -> list[str]:
    if "arguments" in entry:
        return list(entry["arguments"])
    return shlex.split(entry["command"])


def preprocess_command(args: list[str], compiler: str, extra: list[str]) -> list[str]:
    """The compile command as clang's preprocessor to standard output."""
    out = [compiler]
    skip = False
    for a in args[1:]:
        if skip:
            skip = False
            continue
        if a in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if a in ("-c", "-MD", "-MMD") or a.startswith("-o"):
            continue
        out.append(a)
    return out + extra + ["-E", "-o", "-"]


class Tidy:
    def __init__(self, opts):
        self.opts = opts
        self.root = pathlib.Path(
            subprocess.run(["git", "rev-parse", "--show-toplevel"], capture_output=True,
                           text=True, check=True).stdout.strip())
        build = pathlib.Path(opts.p).resolve()
        self.entries = {}
        for e in json.loads((build / "compile_commands.json").read_text()):
            path = pathlib.Path(e["directory"], e["file"]).resolve()
            self.entries[path] = e
        self.compiler = compiler_beside(opts.tidy)
        self.extra = [a for a in opts.tidy_arg]
        self.tidy_args = ["-p", str(build)] + ["--extra-arg=" + a for a in opts.tidy_arg] + opts.plain_arg
        version = subprocess.run([opts.tidy, "--version"], capture_output=True, text=True,
                                 check=True).stdout
        checks = b"".join(p.read_bytes() for p in sorted(self.root.rglob(".clang-tidy"))
                          if ".git" not in p.parts and "node_modules" not in p.parts)
        base = hashlib.sha256()
        for part in (KEY_FORMAT, version, self.relative_text(" ".join(self.tidy_args))):
            base.update(part.encode() + b"\0")
        base.update(checks + b"\0")
        self.base = base
        self.cache = pathlib.Path(opts.cache)
        self.cache.mkdir(parents=True, exist_ok=True)

    def relative_text(self, text: str) -> str:
        return text.replace(str(self.root), ".")

    def key(self, path: pathlib.Path) -> str | None:
        entry = self.entries.get(path)
        if entry is None:
            return None
        args = compile_arguments(entry)
        cmd = preprocess_command(args, self.compiler, self.extra)
        run = subprocess.run(cmd, cwd=entry["directory"], capture_output=True)
        if run.returncode != 0:
            return None
        h = self.base.copy()
        h.update(self.relative_text(str(path)).encode() + b"\0")
        h.update(self.relative_text(shlex.join(args[1:])).encode() + b"\0")
        h.update(run.stdout.replace(str(self.root).encode(), b"."))
        return h.hexdigest()

    def check(self, file: str) -> tuple[str, int, str, bool]:
        """(file, exit status, output, from the cache)"""
        path = pathlib.Path(file).resolve()
        key = self.key(path)
        entry = self.cache / key[:2] / key[2:] if key else None
        if entry is not None and entry.is_file():
            os.utime(entry)
            return file, 0, entry.read_text(), True
        run = subprocess.run([self.opts.tidy] + self.tidy_args + [file], capture_output=True,
                             text=True)
        output = run.stdout + run.stderr
        if run.returncode == 0 and entry is not None:
            entry.parent.mkdir(exist_ok=True)
            # Written under another name and renamed: a run beside this one
            # never reads half an entry.
            fd, tmp = tempfile.mkstemp(dir=entry.parent, prefix=".", suffix=".partial")
            with os.fdopen(fd, "w") as f:
                f.write(output)
            os.replace(tmp, entry)
        return file, run.returncode, output, False

    def prune(self):
        cutoff = time.time() - KEEP_SECONDS
        for sub in self.cache.iterdir():
            if not sub.is_dir():
                continue
            for e in sub.iterdir():
                try:
                    if e.stat().st_mtime < cutoff:
                        e.unlink()
                except FileNotFoundError:
                    pass


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("-p", required=True, help="the folder of compile_commands.json")
    parser.add_argument("--cache", required=True)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--tidy", default="clang-tidy")
    parser.add_argument("--tidy-arg", action="append", default=[],
                        help="an argument for the compiler (clang-tidy's --extra-arg)")
    parser.add_argument("--plain-arg", action="append", default=[],
                        help="an argument for clang-tidy itself")
    parser.add_argument("files", nargs="+")
    opts = parser.parse_args()
    tidy = Tidy(opts)
    failed = cached = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, opts.jobs)) as pool:
        for file, status, output, hit in pool.map(tidy.check, opts.files):
            cached += hit
            if status != 0:
                failed += 1
                sys.stdout.write(output)
                print(f"{file}: clang-tidy failed (exit {status})")
            elif output.strip():
                sys.stdout.write(output)
    tidy.prune()
    print(f"lint: {len(opts.files)} files, {cached} from the cache, {failed} with findings")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
