#!/usr/bin/env python3
"""Kills runs with Rollback=1 at many points and checks that nothing is ever half done.

An application folder, a source folder and a script over files, folders, ini and text files and
registry values. The state before any run and after a whole run are snapshots. Then, for every
tenth change (counted from the journal's length), a fresh copy is run and killed once its
journal holds that many changes; a second run without a reachable source folder must roll the
killed run back and leave exactly the old state, and a third one with the source folder must
leave exactly the new state. A run killed as it makes its journal, and what such a kill leaves
(an empty journal, a first line cut short, the first line alone), changed nothing: the next run
removes the journal and goes on to the new state. Crafted journals (records outside the program
folder that the script's items do not name, paths that leave it through "..", or records not
sound) are refused whole: nothing of them is undone, the run sets the journal aside under another
name, touches nothing outside and goes on to the new state.
Linux build only: the registry is the stand-in's file.

  tests/rollback_kill.py --build build/host
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

STAMP = 1686823200


def write(path, data, stamp=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    if stamp:
        os.utime(path, (stamp, stamp))


def make_template(root, program):
    app = os.path.join(root, "app")
    source = os.path.join(root, "source")
    for i in range(12):
        write(os.path.join(source, "lib%02d.dll" % i), b"new %d " % i * 50, STAMP)
        if i % 3:
            write(os.path.join(app, "lib%02d.dll" % i), b"old %d" % i, STAMP - 86400)
    for i in range(4):
        write(os.path.join(app, "old%d.tmp" % i), b"tmp %d" % i)
    write(os.path.join(app, "app.ini"), b"; as written\r\n[Main]\r\nA=1\r\n")
    write(os.path.join(app, "hosts"), b"10.0.0.1 a\r\n")
    lines = ["[Options]", "SourcePath=../source", "Rollback=1", "Pause=15",
             "[Insert]", "Dir1=data\\one\\two"]
    lines += ["Ini1=app.ini"]
    for i in range(6):
        lines += ["Ini1Val%dSection=Main" % (i + 1), "Ini1Val%dName=K%d" % (i + 1, i),
                  "Ini1Val%dValue=v%d" % (i + 1, i)]
    lines += ["Text1=hosts"]
    for i in range(6):
        lines += ["Text1Str%dPrefix=10.0.1.%d" % (i + 1, i), "Text1Str%dFull=10.0.1.%d h%d" % (i + 1, i, i)]
    lines += ["Reg1=HKCU\\Software\\KsKill\\Deep"]
    for i in range(6):
        lines += ["Reg1Val%dName=V%d" % (i + 1, i), "Reg1Val%dValue=%d" % (i + 1, i)]
    lines += ["[Update]", "File1=*.dll", "[Delete]", "File1=*.tmp"]
    script = ("\r\n".join(lines) + "\r\n").encode()
    write(os.path.join(app, "update.ini"), script)
    shutil.copy2(program, os.path.join(app, "kestrun"))
    for name in ("update.ini", "kestrun"):
        shutil.copy2(os.path.join(app, name), os.path.join(source, name))


def registry(machine):
    """The keys and values of the registry file below KsKill, as a set of lines."""
    path = os.path.join(machine, "registry.reg")
    if not os.path.exists(path):
        return set()
    entries, key = set(), None
    with open(path, "rb") as f:
        for raw in f.read().decode("latin-1").splitlines():
            line = raw.strip()
            if line.startswith("["):
                key = line.upper() if "KSKILL" in line.upper() else None
                if key:
                    entries.add(key)
            elif key and line:
                entries.add(key + " " + line)
    return entries


def snapshot(root):
    files = {}
    app = os.path.join(root, "app")
    for folder, dirs, names in os.walk(app):
        for d in dirs:
            files[os.path.relpath(os.path.join(folder, d), app) + "/"] = None
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                # Copies carry their source's time; files a run writes get the time of writing.
                stamp = int(os.stat(path).st_mtime) if name.endswith(".dll") else None
                files[os.path.relpath(path, app)] = (f.read(), stamp)
    return files, registry(os.path.join(root, "machine"))


def run(root, wait=True):
    env = dict(os.environ, KESTRUN_ROOT=os.path.join(root, "machine"))
    process = subprocess.Popen([os.path.join(root, "app", "kestrun"), "update.ini"],
                               cwd=os.path.join(root, "app"), env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return process.wait() if wait else process


def journal_changes(root):
    try:
        with open(os.path.join(root, "app", "kestrun.journal"), "rb") as f:
            return f.read().count(b";\r\n") - 1
    except OSError:
        return -1


def show_difference(got, wanted):
    """Prints the files and registry lines in which two snapshots differ."""
    differ = sorted(k for k in set(got[0]) | set(wanted[0]) if got[0].get(k) != wanted[0].get(k))
    print("   files that differ: %s; registry: %s" % (differ, got[1] ^ wanted[1]))


def creation_kills(work, template, new, version):
    """Kills at the journal's creation and the journals they leave: the next run goes on."""
    failures = 0
    header = b"Kestrun journal\t1\t" + version + b"\t;\r\n"
    cases = [("killed as the journal appeared", None), ("empty", b""),
             ("first line cut short", header[:9]), ("first line alone", header)]
    for name, journal in cases:
        copy = os.path.join(work, "creation")
        shutil.copytree(template, copy, symlinks=True)
        path = os.path.join(copy, "app", "kestrun.journal")
        if journal is None:
            process = run(copy, wait=False)
            while process.poll() is None and not os.path.exists(path):
                time.sleep(0.0005)
            if process.poll() is None:
                process.send_signal(signal.SIGKILL)
            process.wait()
        else:
            write(path, journal)
        code = run(copy)
        again = snapshot(copy)
        ok = code == 0 and again == new
        if not ok:
            failures += 1
            show_difference(again, new)
        print("%s  journal %s: the next run %s" % ("ok" if ok else "FAIL", name,
              "reaches the new state" if ok else "exit %d" % code), flush=True)
        shutil.rmtree(copy, ignore_errors=True)
    return failures


def crafted_journals(work, template, new, version):
    """Journals that reach beyond the script or are not sound: refused whole and set aside, then
    the run goes on to the new state."""
    failures = 0
    header = b"Kestrun journal\t1\t" + version + b"\t;\r\n"
    for name, lines in [
            ("deletes a file outside the program folder", ["copy\t{outside}/victim.txt\t"]),
            ("overwrites a file outside with one of its choice",
             ["copy\t{outside}/victim.txt\t{outside}/.victim.txt.kestrun-99999-000001"]),
            ("removes a folder outside", ["mkdir\t{outside}"]),
            ("restores from a name without the kept-aside mark", ["copy\t{app}/lib01.dll\t{outside}/victim.txt"]),
            ("holds a field that is no number, after a sound record", ["copy\t{app}/lib00.dll\t", "attr\t{app}/lib01.dll\tnotanumber"]),
            ("names a registry root that is none", ["value\tabc\tSoftware\\KsKill\\Deep\tV0\t0\t0\t"]),
            ("names a registry root out of range", ["key+\t42\tSoftware\\KsKill"]),
            ("leaves the program folder through \"..\"", ["copy\t{app}/../outside/victim.txt\t"])]:
        copy = os.path.join(work, "crafted")
        shutil.copytree(template, copy, symlinks=True)
        outside = os.path.join(copy, "outside")
        write(os.path.join(outside, "victim.txt"), b"victim")
        write(os.path.join(outside, ".victim.txt.kestrun-99999-000001"), b"attacker")
        app = os.path.join(copy, "app")
        text = b"".join(line.format(outside=outside, app=app).encode() + b"\t;\r\n" for line in lines)
        write(os.path.join(app, "kestrun.journal"), header + text)
        code = run(copy)
        with open(os.path.join(outside, "victim.txt"), "rb") as f:
            victim = f.read()
        after = snapshot(copy)
        kept = [k for k in after[0] if k.startswith("kestrun.refused-") and k.endswith(".journal")]
        set_aside = len(kept) == 1 and after[0].pop(kept[0])[0] == header + text
        ok = code == 0 and set_aside and after == new and victim == b"victim" and os.path.isdir(outside)
        if not ok:
            failures += 1
            show_difference(after, new)
        print("%s  a journal that %s: %s" % ("ok" if ok else "FAIL", name,
              "refused, set aside, run on" if ok else "exit %d, set aside: %s" % (code, kept)),
              flush=True)
        shutil.rmtree(copy, ignore_errors=True)
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build/host")
    parser.add_argument("--step", type=int, default=10)
    options = parser.parse_args()
    program = os.path.abspath(os.path.join(options.build, "kestrun"))
    work = tempfile.mkdtemp(prefix="kestrun-rollback-kill-")
    failures = 0
    try:
        template = os.path.join(work, "template")
        make_template(template, program)
        old = snapshot(template)
        whole = os.path.join(work, "whole")
        shutil.copytree(template, whole, symlinks=True)
        if run(whole) != 0:
            sys.exit("the whole run failed")
        new = snapshot(whole)
        # The count of changes of a whole run: a run killed at the end still has its journal.
        probe = os.path.join(work, "probe")
        shutil.copytree(template, probe, symlinks=True)
        process = run(probe, wait=False)
        seen = 0
        while process.poll() is None:
            seen = max(seen, journal_changes(probe))
            time.sleep(0.002)
        total = max(seen, 1)
        points = list(range(1, total + 1, options.step))
        for point in points:
            copy = os.path.join(work, "kill-%d" % point)
            shutil.copytree(template, copy, symlinks=True)
            process = run(copy, wait=False)
            while process.poll() is None and journal_changes(copy) < point:
                time.sleep(0.001)
            if process.poll() is not None:
                # The run ended before it reached the point: nothing was killed.
                failures += 1
                print("FAIL  the run ended before change %d of %d" % (point, total), flush=True)
                shutil.rmtree(copy, ignore_errors=True)
                continue
            process.send_signal(signal.SIGKILL)
            process.wait()
            killed_at = journal_changes(copy)
            source = os.path.join(copy, "source")
            os.rename(source, source + ".away")
            code = run(copy)
            after_rollback = snapshot(copy)
            os.rename(source + ".away", source)
            ok_old = code == 2 and after_rollback == old
            if not ok_old:
                show_difference(after_rollback, old)
            code_new = run(copy)
            again = snapshot(copy)
            ok_new = code_new == 0 and again == new
            if not ok_new:
                show_difference(again, new)
            status = "ok" if ok_old and ok_new else "FAIL"
            if status == "FAIL":
                failures += 1
            print("%s  killed after %d of %d changes: rolled back %s, run again %s"
                  % (status, killed_at, total, "= old" if ok_old else "!= old (exit %d)" % code,
                     "= new" if ok_new else "!= new (exit %d)" % code_new), flush=True)
            shutil.rmtree(copy, ignore_errors=True)
        version = subprocess.run([program, "/version"], capture_output=True).stdout.split()[-1]
        failures += creation_kills(work, template, new, version)
        failures += crafted_journals(work, template, new, version)
        print("rollback kill points: %d passed, %d failed" % (len(points) + 12 - failures, failures))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
