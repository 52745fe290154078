#!/usr/bin/env python3
"""Plays the scenario folders under tests/scenarios against a build of Kestrun.

Each scenario is a small application folder (app/, optionally source/), the expected console
transcript (expected.txt, or expected-wine.txt for Wine's known differences), and the expected
effects (scenario.json, setup.sh, check.sh). The program is copied into the work copy of app/ as
it would be installed, and run there with no standard input. With -j the scenarios are played by
several workers at once; under Wine each worker has its own prefix and wineserver.
"""
import argparse
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import queue

HERE = os.path.dirname(os.path.abspath(__file__))
SCENARIOS = os.path.join(HERE, "scenarios")

# The English Windows texts of the error codes scenarios mention (as the host build prints them).
ERROR_TEXTS = {
    2: "The system cannot find the file specified",
    3: "The system cannot find the path specified",
    5: "Access is denied",
    6: "The handle is invalid",
    32: "The process cannot access the file because it is being used by another process",
    112: "There is not enough space on the disk",
    145: "The directory is not empty",
    183: "Cannot create a file when that file already exists",
    267: "The directory name is invalid",
}


class Platform:
    def __init__(self, name, build, wine):
        self.name = name
        self.build = os.path.abspath(build)
        self.wine = wine
        self.exe = ".exe" if name == "wine" else ""

    def program_folder(self, app):
        if self.name == "wine":
            return "Z:" + app.replace("/", "\\") + "\\"
        return app + "/"

    def sep(self):
        return "\\" if self.name == "wine" else "/"


def expected_regex(text, platform, app):
    """Turns an expected transcript with placeholders into a regular expression."""
    out = []
    pos = 0
    for m in re.finditer(r"\{(app|sep|any|pad|err:\d+)\}", text):
        out.append(re.escape(text[pos:m.start()]))
        key = m.group(1)
        if key == "app":
            out.append(re.escape(platform.program_folder(app)))
        elif key == "sep":
            out.append(re.escape(platform.sep()))
        elif key == "any":
            out.append(r"[^\n]*")
        elif key == "pad":
            # The blanks before a marker, which moves to the next line below a long label.
            out.append(r"(?: *\n)? *")
        else:
            code = int(key.split(":")[1])
            if platform.name == "wine" or code not in ERROR_TEXTS:
                out.append(r"[^\n]*")
            else:
                out.append(re.escape(ERROR_TEXTS[code]))
        pos = m.end()
    out.append(re.escape(text[pos:]))
    return "".join(out)


def normalise(text):
    text = text.replace("\r\n", "\n")
    lines = [line.rstrip(" ") for line in text.split("\n")]
    while lines and lines[-1] == "":
        lines.pop()
    return "\n".join(lines)


def copy_artifacts(platform, app):
    shutil.copy2(os.path.join(platform.build, "kestrun" + platform.exe),
                 os.path.join(app, "kestrun" + platform.exe))
    test_program = os.path.join(platform.build, "test" + platform.exe)
    if os.path.exists(test_program):
        shutil.copy2(test_program, os.path.join(app, "test" + platform.exe))
    # The stand-in database engine library goes beside the program, where it is looked for.
    for name in ("libbdestandin.so", "idapi32.dll"):
        library = os.path.join(platform.build, name)
        if os.path.exists(library):
            shutil.copy2(library, os.path.join(app, name))


def run_hook(path, env):
    if not os.path.exists(path):
        return None
    result = subprocess.run(["bash", path], env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300)
    if result.returncode != 0:
        return "%s failed:\n%s" % (os.path.basename(path), result.stdout)
    return None


def play(name, platform, keep, wineprefix=None):
    folder = os.path.join(SCENARIOS, name)
    config = {}
    if os.path.exists(os.path.join(folder, "scenario.json")):
        with open(os.path.join(folder, "scenario.json")) as f:
            config = json.load(f)
    platforms = config.get("platforms", ["host", "wine"])
    if platform.name not in platforms:
        return "skip", ""
    work = tempfile.mkdtemp(prefix="kestrun-%s-" % name)
    try:
        # The application folder may be given another name (say, one with a blank in it).
        app_name = config.get("appdir", "app")
        for part, target in (("app", app_name), ("source", "source")):
            if os.path.isdir(os.path.join(folder, part)):
                shutil.copytree(os.path.join(folder, part), os.path.join(work, target), symlinks=True)
        app = os.path.join(work, app_name)
        os.makedirs(app, exist_ok=True)
        copy_artifacts(platform, app)
        # The source folder always exists (git keeps no empty folder). The program and the
        # script are checked against it before every run: unless the scenario brings its own
        # versions, it holds the installed ones.
        source = os.path.join(work, "source")
        os.makedirs(source, exist_ok=True)
        for own in ("kestrun" + platform.exe, "update.ini"):
            if not os.path.exists(os.path.join(source, own)) and os.path.exists(os.path.join(app, own)):
                shutil.copy2(os.path.join(app, own), os.path.join(source, own))
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        env["WORK"] = work
        env["APP"] = app
        env["PLATFORM"] = platform.name
        env["KESTRUN_ROOT"] = os.path.join(work, "machine")
        env["WINE"] = platform.wine or ""
        env["WINEDEBUG"] = "-all"
        if wineprefix:
            env["WINEPREFIX"] = wineprefix
        for key, value in config.get("env", {}).items():
            env[key] = value.replace("{work}", work)
        problem = run_hook(os.path.join(folder, "setup.sh"), env)
        if problem:
            return "fail", problem
        # "{app}" in an argument stands for the program folder as the program sees it, "{work}"
        # for the scenario's work folder (without a trailing separator).
        args = [arg.replace("{app}", platform.program_folder(app))
                .replace("{work}", platform.program_folder(work)[:-1])
                for arg in config.get("args", ["update.ini"])]
        program = os.path.join(app, "kestrun" + platform.exe)
        command = ([platform.wine, program] if platform.name == "wine" else [program]) + args
        if config.get("stdout_closed"):
            # The program finds its standard output closed.
            command = ["bash", "-c", 'exec "$@" >&-', "run"] + command
        stdout = subprocess.PIPE
        if config.get("stdout_reader_gone"):
            # The program writes into a pipe whose reader has gone (as `| head` does).
            reader, stdout = os.pipe()
            os.close(reader)
        result = subprocess.run(command, cwd=app, env=env, stdin=subprocess.DEVNULL,
                                stdout=stdout, stderr=subprocess.PIPE, timeout=300)
        if stdout != subprocess.PIPE:
            os.close(stdout)
            result.stdout = b""
        if result.returncode < 0:
            result.returncode = 128 - result.returncode
        output = result.stdout.decode("latin-1")
        problems = []
        # A sanitized build reports its findings on standard error, which no transcript shows.
        errors = result.stderr.decode("latin-1")
        for mark in ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"):
            if mark in errors:
                problems.append("sanitizer finding:\n" + errors[-4000:])
                break
        expected_exit = config.get("exit", 0)
        if result.returncode != expected_exit:
            problems.append("exit code %d, expected %d" % (result.returncode, expected_exit))
        expected_file = os.path.join(folder, "expected-%s.txt" % platform.name)
        if not os.path.exists(expected_file):
            expected_file = os.path.join(folder, "expected.txt")
        if os.path.exists(expected_file):
            with open(expected_file, encoding="latin-1") as f:
                expected = normalise(f.read())
            actual = normalise(output)
            if not re.fullmatch(expected_regex(expected, platform, app), actual, re.S):
                problems.append("transcript differs:\n--- expected\n%s\n--- actual\n%s\n---" % (expected, actual))
        for path, content in config.get("files", {}).items():
            full = os.path.join(work, path)
            if not os.path.exists(full):
                problems.append("missing file %s" % path)
                continue
            with open(full, "rb") as f:
                data = f.read().decode("latin-1")
            if data != content:
                problems.append("file %s holds %r, expected %r" % (path, data, content))
        for path in config.get("absent", []):
            if os.path.exists(os.path.join(work, path)):
                problems.append("file %s should not exist" % path)
        env["EXIT"] = str(result.returncode)
        # check.sh may compare the output with what the program wrote elsewhere (a run log); the
        # copy lies outside the work folder, whose files some checks take stock of.
        handle, env["OUTPUT"] = tempfile.mkstemp(prefix="kestrun-%s-output-" % name)
        with os.fdopen(handle, "wb") as f:
            f.write(result.stdout)
        try:
            problem = run_hook(os.path.join(folder, "check.sh"), env)
        finally:
            os.remove(env["OUTPUT"])
        if problem:
            problems.append(problem)
        return ("fail", "\n".join(problems)) if problems else ("pass", "")
    finally:
        if keep:
            print("  work folder kept: %s" % work)
        else:
            subprocess.run(["chmod", "-R", "u+w", work], stderr=subprocess.DEVNULL)
            shutil.rmtree(work, ignore_errors=True)


def wine_prefixes(platform, workers):
    """The Wine prefix of each worker: the one the caller set up (WINEPREFIX) for the first, a
    fresh one beside it for each further worker. Returns the prefixes and those made here."""
    first = os.environ.get("WINEPREFIX") or os.path.expanduser("~/.wine")
    prefixes, made = [first], []
    for index in range(1, workers):
        prefix = tempfile.mkdtemp(prefix="kestrun-wine-worker%d-" % index)
        env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all")
        env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
        env.pop("DISPLAY", None)
        subprocess.run([platform.wine, "wineboot", "--init"], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # One wineserver stays up for the worker's whole run: each start of the program is then
        # about a tenth of a second instead of one to three.
        subprocess.run(["wineserver", "-p"], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        prefixes.append(prefix)
        made.append(prefix)
    return prefixes, made


def drop_prefixes(made):
    for prefix in made:
        subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=prefix),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(prefix, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True, help="build folder holding kestrun[.exe]")
    parser.add_argument("--platform", choices=["host", "wine"], default="host")
    parser.add_argument("--wine", default="/usr/lib/wine/wine64")
    parser.add_argument("--only", nargs="*", help="scenario names to play")
    parser.add_argument("--keep", action="store_true", help="keep the work folders")
    parser.add_argument("-j", "--jobs", type=int, default=1,
                        help="scenarios played at once (default 1)")
    options = parser.parse_args()
    platform = Platform(options.platform, options.build, options.wine)
    names = sorted(n for n in os.listdir(SCENARIOS) if os.path.isdir(os.path.join(SCENARIOS, n)))
    if options.only:
        names = [n for n in names if n in options.only]
    workers = max(1, min(options.jobs, len(names)))
    made = []
    slots = queue.Queue()
    if platform.name == "wine" and workers > 1:
        prefixes, made = wine_prefixes(platform, workers)
        for prefix in prefixes:
            slots.put(prefix)
    else:
        for _ in range(workers):
            slots.put(None)

    def play_in_slot(name):
        prefix = slots.get()
        try:
            return play(name, platform, options.keep, prefix)
        except Exception as error:  # a broken hook or runner fails its scenario, not the run
            return "fail", "runner error: %r" % error
        finally:
            slots.put(prefix)

    passed = failed = skipped = 0
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
            # Reported in name order as each one's turn comes, whichever finished first.
            for name, (outcome, detail) in zip(names, pool.map(play_in_slot, names)):
                if outcome == "skip":
                    skipped += 1
                    continue
                print("%-6s %s [%s]" % (outcome.upper(), name, platform.name), flush=True)
                if outcome == "pass":
                    passed += 1
                else:
                    failed += 1
                    print("       " + detail.replace("\n", "\n       "), flush=True)
    finally:
        drop_prefixes(made)
    print("scenarios: %d passed, %d failed, %d skipped" % (passed, failed, skipped))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
