#!/bin/sh
# usage: script_test.sh PYTHON SCRIPT ARG...
# Runs a test written in Python. Where python3, or a tool that the script is
# given as an empty argument, is missing, the test is skipped (status 77) with
# the reason; on CI (CI set), which installs every tool, it fails.
python=$1
shift
missing=
[ -n "$python" ] || missing=python3
for arg in "$@"; do
    [ -n "$arg" ] || missing="${missing:+$missing, }a tool that it runs (see tests/CMakeLists.txt)"
done
if [ -n "$missing" ]; then
    echo "not installed: $missing"
    [ -n "${CI:-}" ] && exit 1
    exit 77
fi
exec "$python" "$@"
