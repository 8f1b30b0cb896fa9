#!/usr/bin/env bash
# Seed inputs for the playlist reader.
set -eu
d=$1
mkdir -p "$d"
printf '{\n  "version": 1,\n  "fade_seconds": 5,\n  "tracks": [\n    "a.mp3",\n    "/abs/b.flac"\n  ]\n}' > "$d/seed-object"
printf '[1, 30, ["x"]]' > "$d/seed-array"
printf '{"version": 2, "fade_seconds": 31, "tracks": [""]}' > "$d/seed-bad"
