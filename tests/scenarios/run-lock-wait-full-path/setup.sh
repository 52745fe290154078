# The script is given by its full path: its LockWait still bounds the wait.
. "$(dirname "$0")/../lib.sh"
# Another run works in the folder for several seconds (a pause before each item); the run of the
# scenario may wait one second only.
start_run hold.ini hold
wait_for_folder "$APP/started"
