# Sourced by the scripts that build and test: `phase <name> <command>...` runs
# the command and then prints how long it took, so a log shows where the time
# goes. With TARVIK_PHASES naming a file (.ci/run sets it), each phase also
# adds a line "<seconds> <name>" there for the summary at the end.
phase() {
  local name=$1 start rc=0 secs
  shift
  start=$(date +%s)
  "$@" || rc=$?
  secs=$(( $(date +%s) - start ))
  echo "phase: $name took ${secs} s$([ "$rc" -eq 0 ] || echo " and failed (status $rc)")"
  if [ -n "${TARVIK_PHASES:-}" ]; then echo "$secs $name" >> "$TARVIK_PHASES"; fi
  return "$rc"
}
