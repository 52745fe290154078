# Six more runs in six program folders write their records into the one status folder at the
# same time, each installation replacing its own record.
# Every read of a record while they run finds a whole record, and nothing else is left behind.
python3 - <<'PY'
import os, shutil, subprocess, time
work, app, platform = os.environ["WORK"], os.environ["APP"], os.environ["PLATFORM"]
prog = "kestrun.exe" if platform == "wine" else "kestrun"
status = os.path.join(work, "status")
runs = []
for n in range(1, 7):
    folder = os.path.join(work, "app%d" % n)
    os.makedirs(folder)
    script = "update.ini" if n <= 3 else "site%d.ini" % n
    for name, target in ((prog, prog), ("update.ini", script)):
        shutil.copy2(os.path.join(app, name), os.path.join(folder, target))
    # The self-check finds every script on the share.
    shutil.copy2(os.path.join(app, "update.ini"), os.path.join(work, "source", script))
    command = [os.path.join(folder, prog), script, "/nowait"]
    if platform == "wine":
        command = [os.environ["WINE"]] + command
    runs.append(subprocess.Popen(command, cwd=folder, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
reads = 0
def read_all():
    global reads
    for name in os.listdir(status):
        if not name.endswith(".status"):
            continue
        try:
            text = open(os.path.join(status, name), encoding="latin-1").read()
        except FileNotFoundError:
            continue
        reads += 1
        assert text.count("\n") == 1 and text.endswith("\n") and "\terror=" in text, repr(text)
while any(run.poll() is None for run in runs):
    read_all()
    time.sleep(0.001)
read_all()
assert all(run.returncode == 0 for run in runs), [run.returncode for run in runs]
names = sorted(os.listdir(status))
# Each installation keeps its own record: the scenario's own run and the three runs of update.ini
# in other program folders leave four.
scripts = sorted(name.split(".", 1)[1].rsplit(".", 2)[0] for name in names)
assert scripts == ["site4.ini", "site5.ini", "site6.ini"] + ["update.ini"] * 4, names
assert reads > 0
PY
