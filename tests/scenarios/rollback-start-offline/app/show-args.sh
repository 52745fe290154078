#!/bin/sh
# Writes the arguments it was started with, one a line, beside itself.
printf '%s\n' "$@" > "$(dirname "$0")/arguments.txt"
