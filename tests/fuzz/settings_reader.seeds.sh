#!/usr/bin/env bash
# Seed inputs for the settings reader: the empty object, both record forms,
# servers, a cart bank and shortcuts.
set -eu
d=$1
mkdir -p "$d"
printf '{}' > "$d/seed-empty"
printf '[[], 2, "host"]' > "$d/seed-array"
printf '{"version": 2, "broadcast_servers": [{"id": 1, "name": "n", "server": "h", "port": 8000, "mount": "/live", "username": "u", "protected_password": null, "tls": false, "bitrate": 1}, [2, "b", "h", 1, "/", "", null, true, 3]], "deck_volumes": [1, 0.5], "cue_volume": 1e39, "language": "es"}' > "$d/seed-servers"
printf '{"carts": {"pads": [{"path": "/a.wav", "name": "A", "volume": 0.5, "shortcut": 3, "duck": true}, ["/b", "B", 1, 4, false], {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}], "duck_db": -40}, "shortcuts": ["shift+ctrl+m", "F12", "", "Win+F5"]}' > "$d/seed-carts"
