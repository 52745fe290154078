# Shell helpers for the scenario hooks (setup.sh, check.sh): source it with
#   . "$(dirname "$0")/../lib.sh"
# The runner provides WORK, APP, PLATFORM, KESTRUN_ROOT, WINE and WINEPREFIX.

# Another program holds a file under an exclusive lock until release_lock; fails when the lock
# is not taken in time.
hold_lock() {
  ( exec 9<"$1"; flock -x 9; exec sleep 120 ) >/dev/null 2>&1 &
  echo $! > "$WORK/lock.pid"
  for _ in $(seq 200); do
    if ! flock -n -x "$1" true; then return 0; fi
    sleep 0.05
  done
  echo "the lock on $1 was not taken" >&2
  return 1
}

release_lock() {
  kill "$(cat "$WORK/lock.pid")" 2>/dev/null
}

# Stores registry keys before the run. $1 names a function that prints them as REGEDIT4 key
# sections; $2 names a key that Wine's prefix, shared by the whole test run, loses first. On the
# Linux build the keys go into the stand-in's registry file after the machine values every
# installation has; under Wine they are imported with regedit.
seed_registry() {
  if [ "$PLATFORM" = host ]; then
    mkdir -p "$KESTRUN_ROOT"
    {
      printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion]\r\n'
      printf '"ProgramFilesDir"="%sProgram Files"\r\n' "$KESTRUN_ROOT/"
      printf '"CommonFilesDir"="%sProgram Files/Common Files"\r\n' "$KESTRUN_ROOT/"
      printf '"MediaPath"="%swindows/Media"\r\n\r\n' "$KESTRUN_ROOT/"
      printf '[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup]\r\n'
      printf '"BootDir"="%s"\r\n\r\n' "$KESTRUN_ROOT/"
      "$1"
    } > "$KESTRUN_ROOT/registry.reg"
  else
    [ -z "${2:-}" ] || "$WINE" reg delete "$2" /f >/dev/null 2>&1
    { printf 'REGEDIT4\r\n\r\n'; "$1"; } > "$WORK/keys.reg"
    "$WINE" regedit /s "$WORK/keys.reg"
  fi
}

# The value lines of a registry key after the run, one a line; fails when the key is missing.
# Linux build: the lines of the stand-in's registry file ("name"=data); Wine: reg query's lines
# with blanks squeezed (name TYPE data).
registry_values() {
  if [ "$PLATFORM" = host ]; then
    python3 - "$KESTRUN_ROOT/registry.reg" "$1" <<'PY'
import sys
text = open(sys.argv[1], encoding="latin-1").read().replace("\r\n", "\n")
on = found = False
for line in text.split("\n"):
    if line.startswith("["):
        on = line == "[" + sys.argv[2] + "]"
        found = found or on
    elif on and line:
        print(line)
sys.exit(0 if found else 1)
PY
  else
    "$WINE" reg query "$1" 2>/dev/null | tr -d '\r' | grep '^    ' | sed -E 's/^ +//; s/ {2,}/ /g'
    [ "${PIPESTATUS[0]}" = 0 ]
  fi
}

# Compares the aliases in the stand-in engine's configuration (app/bdestandin.cfg) with $1, one
# "name=type;parameters" line each, and checks that the save left no temporary file.
expect_aliases() {
  local actual
  actual=$(sed -n '/^\[Aliases\]$/,$p' "$APP/bdestandin.cfg" | tail -n +2)
  if [ "$actual" != "$1" ]; then
    printf 'aliases in the configuration:\n%s\nexpected:\n%s\n' "$actual" "$1" >&2
    return 1
  fi
  [ ! -e "$APP/bdestandin.cfg.tmp" ] || { echo "the save left its temporary file" >&2; return 1; }
}

# Starts another run of the installed program with the script $1 in the background; $2 names it
# for wait_for_run, which gives its exit code ($WORK/$2.pid holds its process id).
start_run() {
  local command=("$APP/kestrun")
  [ "$PLATFORM" = wine ] && command=("$WINE" "$APP/kestrun.exe")
  cp -p "$APP/$1" "$WORK/source/$1" 2>/dev/null
  (
    cd "$APP" || exit
    "${command[@]}" "$1" </dev/null >"$WORK/$2.out" 2>&1 &
    echo $! >"$WORK/$2.pid"
    wait $!
    echo $? >"$WORK/$2.exit"
  ) >/dev/null 2>&1 &
}

# Waits for the background run $1 to end (at most a minute); fails unless it ended with exit 0.
wait_for_run() {
  for _ in $(seq 600); do [ -e "$WORK/$1.exit" ] && break; sleep 0.1; done
  [ "$(cat "$WORK/$1.exit" 2>/dev/null)" = 0 ] && return 0
  echo "the run $1 ended with $(cat "$WORK/$1.exit" 2>/dev/null || echo nothing):" >&2
  cat "$WORK/$1.out" >&2
  return 1
}

# Runs the command given until it succeeds, at most half a minute; fails when it never does.
wait_until() {
  for _ in $(seq 300); do "$@" && return 0; sleep 0.1; done
  return 1
}

# Waits (at most half a minute) for a folder a run creates; fails when it does not appear.
wait_for_folder() {
  wait_until test -d "$1" && return 0
  echo "$1 did not appear" >&2
  return 1
}

# Publishes the release in the source folder with the installed program and the script update.ini
# ("kestrun update.ini /publish" and the switches given); fails, showing its output, when the
# release is not published.
publish_release() {
  local command=("$APP/kestrun")
  [ "$PLATFORM" = wine ] && command=("$WINE" "$APP/kestrun.exe")
  (cd "$APP" && "${command[@]}" update.ini /publish "$@" </dev/null >"$WORK/publish.out" 2>&1) && return 0
  cat "$WORK/publish.out" >&2
  return 1
}

# Makes a new key pair $WORK/keys/$1.key and $WORK/keys/$1.pub with the installed program
# ("kestrun /keygen:NAME"); fails, showing its output, when it does not.
make_key() {
  local command=("$APP/kestrun")
  [ "$PLATFORM" = wine ] && command=("$WINE" "$APP/kestrun.exe")
  mkdir -p "$WORK/keys"
  (cd "$WORK/keys" && "${command[@]}" "/keygen:$1" </dev/null >"$WORK/keygen-$1.out" 2>&1) && return 0
  cat "$WORK/keygen-$1.out" >&2
  return 1
}

# Puts PublisherKey=<the public key of $WORK/keys/$2.pub> (and PublisherKey2= for $3) into the
# [Options] of the script $1 (a path); its time is kept.
trust_keys() {
  local script=$1 stamp
  stamp=$(mktemp)
  touch -r "$script" "$stamp"
  [ -z "${3:-}" ] || sed -i "/^\[Options\]/a PublisherKey2=$(tr -d '\r\n' <"$WORK/keys/$3.pub")" "$script"
  sed -i "/^\[Options\]/a PublisherKey=$(tr -d '\r\n' <"$WORK/keys/$2.pub")" "$script"
  touch -r "$stamp" "$script"
  rm -f "$stamp"
}

# The usual start of a signed-release scenario: one.dll installed old, so that the release
# replaces it; a key "publisher" made, and trusted by the installed script and by the release's
# copy of it (the share's copy keeps the trust when the release brings it).
trust_publisher() {
  touch -d '2001-01-01' "$APP/one.dll"
  make_key publisher || return 1
  trust_keys "$APP/update.ini" publisher
  cp -p "$APP/update.ini" "$WORK/source/update.ini"
}

# Runs the installed program with update.ini and the switches given, its output in
# $WORK/run.out; prints its exit code.
run_again() {
  local command=("$APP/kestrun")
  [ "$PLATFORM" = wine ] && command=("$WINE" "$APP/kestrun.exe")
  (cd "$APP" && "${command[@]}" update.ini /nowait "$@" </dev/null >"$WORK/run.out" 2>&1)
  echo $?
}

# Runs the installed program in the work folder with the store switches given ("kestrun
# /store:store ..."), its output in $WORK/store.out (line ends as on Linux); gives its exit code.
run_store() {
  local command=("$APP/kestrun")
  [ "$PLATFORM" = wine ] && command=("$WINE" "$APP/kestrun.exe")
  local code=0
  (cd "$WORK" && "${command[@]}" "$@" </dev/null >"$WORK/store.out" 2>&1) || code=$?
  tr -d '\r' <"$WORK/store.out" >"$WORK/store.tmp" && mv "$WORK/store.tmp" "$WORK/store.out"
  return $code
}

# Makes the release folder $WORK/$1 from the scenario's release/ folder and the installed
# program, as an administrator prepares one; its files keep the times they were given.
make_release() {
  mkdir -p "$WORK/$1"
  cp -p "$(dirname "$0")/release/"* "$WORK/$1/"
  if [ "$PLATFORM" = wine ]; then cp -p "$APP/kestrun.exe" "$WORK/$1/"; else cp -p "$APP/kestrun" "$WORK/$1/"; fi
}
