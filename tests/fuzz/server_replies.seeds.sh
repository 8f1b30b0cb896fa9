#!/usr/bin/env bash
# Seed inputs for the server reply and entry fuzzer.
set -eu
d=$1
mkdir -p "$d"
printf 'HTTP/1.0 200 OK\r\n\r\n' > "$d/seed-ok"
printf 'ICY 401 Unauthorized\n\n' > "$d/seed-401"
printf '<?xml version="1.0"?><iceresponse><message>ok</message><return>1</return></iceresponse>' > "$d/seed-xml"
printf 'Radio.Example\0/live/a b' > "$d/seed-host-mount"
printf '[2001:db8::1]\0/x/../y' > "$d/seed-ipv6"
printf '0x7f.1\0/' > "$d/seed-ipv4"
printf 'b\xc3\xbccher.de\0/%%2e%%2e/z' > "$d/seed-idn"
