#!/usr/bin/env python3
"""The fleet report over a status folder of fifty generated workstations, read back from a real
browser.

Writes fifty status records (failed, rolled back and offline runs, runs older than the stale
period, four releases and none), runs `kestrun /report:FOLDER /html:FILE`, checks the console
lines and the exit code, then opens the page in headless Chromium: a screenshot is kept under
build/, and the table of the page as the browser built it (--dump-dom) must hold every
workstation once, in the report's order. Skipped, with the reason, only when Chromium cannot
start. Exit code 0 when it passed, 1 when it failed, 77 when it was skipped.
"""
import argparse
import datetime
import html.parser
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SKIPPED = 77


def time_text(moment):
    return moment.strftime("%Y-%m-%dT%H:%M:%S.") + "%07d" % (moment.microsecond * 10) + "Z"


def record_line(computer, ended, release, result, exit_code, error="", script="update.ini", offered=0):
    fields = [("computer", computer), ("user", "alice"), ("script", script),
              ("started", time_text(ended - datetime.timedelta(minutes=1))), ("ended", time_text(ended)),
              ("version", "1.0.0"), ("release", str(release) if release else ""), ("result", result),
              ("exit", str(exit_code)), ("changes", "0"), ("error", error),
              ("offered", str(offered) if offered else ""), ("folder", "C:\\Acme\\")]
    return "\t".join("%s=%s" % field for field in fields) + "\n"


# Three workstations offered release 2: one installed it, one failed while installing it, one
# refused it (still being copied); the two that did not install it still run release 1.
INCOMPLETE = "The release on the share is incomplete: \\\\srv\\acme\\one.dll differs from the published release."
IN_USE = "The file C:\\Acme\\app.exe is in use."


def small_fleet(folder, now):
    ended = now - datetime.timedelta(hours=1)
    for name, release, result, exit_code, error in (("WS-OK", 2, "changed", 0, ""),
                                                    ("WS-FAILED", 1, "failed", 2, IN_USE),
                                                    ("WS-REFUSED", 1, "failed", 2, INCOMPLETE)):
        with open(os.path.join(folder, name + ".update.ini.status"), "w", newline="") as f:
            f.write(record_line(name, ended, release, result, exit_code, error, offered=2))


class Texts(html.parser.HTMLParser):
    """The text of every element with an id, and whether the filter box is there."""

    def __init__(self):
        super().__init__()
        self.texts, self.open, self.filter = {}, [], False

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "input" and attrs.get("id") == "filter":
            self.filter = True
        elif tag not in ("input", "br", "meta", "rect"):
            self.open.append(attrs.get("id"))

    def handle_endtag(self, tag):
        if tag not in ("input", "br", "meta", "rect") and self.open:
            self.open.pop()

    def handle_data(self, data):
        for element in self.open:
            if element:
                self.texts[element] = self.texts.get(element, "") + data


def fleet(count, now):
    """(computer, ended, release, result, exit code, error) of `count` workstations."""
    rows = []
    for i in range(1, count + 1):
        name = "PC%05d" % i
        release = 0 if i % 10 == 0 else 10 + i % 4
        if i % 7 == 0:
            rows.append((name, now - datetime.timedelta(hours=i), release,
                         "rolled back" if i % 14 == 0 else "failed", 2, "The file app%d.dll is in use." % i))
        elif i % 5 == 0:
            rows.append((name, now - datetime.timedelta(days=10, hours=i), release, "ok", 0, ""))
        elif i % 11 == 0:
            rows.append((name, now - datetime.timedelta(hours=1), release, "offline", 2, ""))
        else:
            rows.append((name, now - datetime.timedelta(minutes=i), release, "changed" if i % 2 else "ok", 0, ""))
    return rows


def write_fleet(folder, rows):
    for name, ended, release, result, exit_code, error in rows:
        with open(os.path.join(folder, name + ".update.ini.status"), "w", newline="") as f:
            f.write(record_line(name, ended, release, result, exit_code, error))


def expected_order(rows, now, stale_days=7):
    failed = sorted(r[0] for r in rows if r[4] in (1, 2))
    stale = [r for r in rows if r[4] not in (1, 2) and r[1] < now - datetime.timedelta(days=stale_days)]
    stale = [r[0] for r in sorted(stale, key=lambda r: (r[1], r[0]))]
    rest = sorted(r[0] for r in rows if r[0] not in failed and r[0] not in stale)
    return failed + stale + rest


class TableRows(html.parser.HTMLParser):
    """The text of each cell of the rows of table#fleet's body."""

    def __init__(self):
        super().__init__()
        self.rows, self.in_table, self.in_body, self.cell = [], False, False, None

    def handle_starttag(self, tag, attrs):
        if tag == "table" and dict(attrs).get("id") == "fleet":
            self.in_table = True
        elif self.in_table and tag == "tbody":
            self.in_body = True
        elif self.in_body and tag == "tr":
            self.rows.append([])
        elif self.in_body and tag == "td":
            self.cell = ""

    def handle_endtag(self, tag):
        if tag == "td" and self.cell is not None:
            self.rows[-1].append(self.cell)
            self.cell = None
        elif tag == "tbody":
            self.in_body = False
        elif tag == "table":
            self.in_table = False

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


def chromium_command():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return [path, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                    "--user-data-dir=" + tempfile.mkdtemp(prefix="kestrun-chromium-")]
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "host"))
    options = parser.parse_args()
    program = os.path.join(os.path.abspath(options.build), "kestrun")
    problems = []
    work = tempfile.mkdtemp(prefix="kestrun-fleet-report-")
    try:
        status = os.path.join(work, "status")
        os.makedirs(status)
        now = datetime.datetime.utcnow()
        rows = fleet(50, now)
        write_fleet(status, rows)
        order = expected_order(rows, now)
        page = os.path.join(work, "fleet.html")
        result = subprocess.run([program, "/report:" + status, "/html:" + page], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, timeout=60)
        if result.returncode != 2:
            problems.append("exit code %d with failed workstations, expected 2" % result.returncode)
        console = [line.split()[0] for line in result.stdout.splitlines() if line.startswith("PC")]
        if console != order:
            problems.append("console order:\n  %s\nexpected:\n  %s" % (console, order))
        bad = subprocess.run([program, "/report:" + status, "/stale:week"], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True, timeout=60)
        if bad.returncode != 1:
            problems.append("/stale:week ended with %d, expected 1" % bad.returncode)

        browser = chromium_command()
        if browser is None:
            print("SKIPPED: chromium cannot start: no chromium program on the PATH")
            return SKIPPED if not problems else report(problems)
        shot = os.path.join(ROOT, "build", "fleet-report.png")
        os.makedirs(os.path.dirname(shot), exist_ok=True)
        url = "file://" + page
        try:
            dom = subprocess.run(browser + ["--dump-dom", url], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 text=True, timeout=120)
        except (OSError, subprocess.TimeoutExpired) as error:
            print("SKIPPED: chromium cannot start: %s" % error)
            return SKIPPED if not problems else report(problems)
        if dom.returncode != 0 or "<html" not in dom.stdout:
            print("SKIPPED: chromium cannot start: exit code %d: %s" % (dom.returncode, dom.stderr.strip()[-400:]))
            return SKIPPED if not problems else report(problems)
        table = TableRows()
        table.feed(dom.stdout)
        shown = [cells[0] for cells in table.rows if cells]
        if shown != order:
            problems.append("page order:\n  %s\nexpected:\n  %s" % (shown, order))
        first = table.rows[0] if table.rows else []
        if first[:8] != ["PC00007", "update.ini", "7h 0m", "13", "failed", "1.0.0", "alice",
                         "The file app7.dll is in use."]:
            problems.append("first row %r" % first)
        problems += small_fleet_page(program, browser, work, now)
        subprocess.run(browser + ["--screenshot=" + shot, "--window-size=1200,1700", url],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        if not os.path.exists(shot) or os.path.getsize(shot) == 0:
            problems.append("no screenshot at %s" % shot)
        else:
            print("screenshot: %s" % shot)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return report(problems)


def small_fleet_page(program, browser, work, now):
    """The page of a fleet with one failed and one refused workstation: each listed on the
    release it still runs, with the release offered and its reason, the failures counted by
    reason, the time the page was made and the filter box."""
    problems = []
    status = os.path.join(work, "small")
    os.makedirs(status)
    small_fleet(status, now)
    page = os.path.join(work, "small.html")
    result = subprocess.run([program, "/report:" + status, "/html:" + page], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, timeout=60)
    if result.returncode != 2:
        problems.append("small fleet: exit code %d, expected 2" % result.returncode)
    dom = subprocess.run(browser + ["--dump-dom", "file://" + page], stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True, timeout=120).stdout
    table = TableRows()
    table.feed(dom)
    rows = {cells[0]: cells for cells in table.rows if cells}
    wanted = {"WS-FAILED": ["1 (2 offered)", "failed", IN_USE],
              "WS-REFUSED": ["1 (2 offered)", "failed", INCOMPLETE],
              "WS-OK": ["2", "changed", ""]}
    for name, (release, result_word, error) in wanted.items():
        cells = rows.get(name, [])
        if len(cells) < 8 or cells[3] != release or cells[4] != result_word or cells[7] != error:
            problems.append("small fleet: row of %s is %r" % (name, cells))
    texts = Texts()
    texts.feed(dom)
    releases = texts.texts.get("releases", "")
    if "Release 2: 1 workstation" not in releases or "Release 1: 2 workstations" not in releases:
        problems.append("small fleet: releases %r" % releases)
    reasons = texts.texts.get("reasons", "")
    if ("1 workstation: " + IN_USE) not in reasons or ("1 workstation: " + INCOMPLETE) not in reasons:
        problems.append("small fleet: reasons %r" % reasons)
    made = texts.texts.get("made", "")
    if not made.startswith("Made " + now.strftime("%Y-%m-%d")) or not made.endswith(" UTC"):
        problems.append("small fleet: made %r" % made)
    if not texts.filter:
        problems.append("small fleet: no filter box")
    return problems


def report(problems):
    for problem in problems:
        print("FAIL: " + problem)
    if not problems:
        print("PASS: the fleet report of 50 workstations, on the console and in the browser")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
