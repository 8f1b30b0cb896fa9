#!/usr/bin/env bash
# Writes small WAV/AIFF/AIFC seed files for the wav_aiff fuzz target into DIR:
# the codings of the reader tests, made with ffmpeg and sox.
set -euo pipefail
dir=${1:?usage: wav_aiff.seeds.sh DIR}
mkdir -p "$dir"
src=(-f lavfi -i 'aevalsrc=0.6*sin(440*2*PI*t)|0.3*sin(660*2*PI*t):s=8000:d=0.05')
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "${src[@]}" "$@" </dev/null || true; }
for c in pcm_u8 pcm_s16le pcm_s24le pcm_s32le pcm_f32le pcm_f64le pcm_alaw pcm_mulaw adpcm_ms adpcm_ima_wav; do
  ff -c:a "$c" -metadata title=T -metadata artist=A "$dir/ff_$c.wav"
done
ff -ac 1 -c:a adpcm_ima_wav "$dir/ff_ima_mono.wav"
for c in pcm_s8 pcm_s16be pcm_s24be pcm_s32be pcm_s16le pcm_f32be pcm_f64be pcm_alaw pcm_mulaw; do
  ff -c:a "$c" -write_id3v2 1 -metadata title=T -f aiff "$dir/ff_$c.aiff"
done
if command -v sox >/dev/null; then
  for b in 8 16 24 32; do sox -n -r 8000 -c 2 -b "$b" "$dir/sox_$b.aiff" synth 0.05 sine 440 </dev/null || true; done
  sox -n -r 8000 -c 2 -b 16 "$dir/sox_none.aifc" synth 0.05 sine 440 </dev/null || true
  for e in a-law u-law ms-adpcm ima-adpcm; do
    sox -n -r 8000 -c 2 -e "$e" "$dir/sox_$e.wav" synth 0.05 sine 440 </dev/null || true
  done
fi
