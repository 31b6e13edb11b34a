#!/usr/bin/env bash
# Builds the real-music corpus the benchmarks play and convert (conversion_bench --real,
# busy_bench): ten tracks from two Debian packages of free music, installed when missing,
#   drascula-music  (Alcachofa Soft; free redistribution, BSD-like licence)
#   asc-music       (Michael Kievernagel; GPL-2+)
# transcoded by ffmpeg into five formats, two files each, all 44.1 kHz stereo, about 35
# minutes in all: mp3 (192k CBR), flac, ogg vorbis (q5), wav (16-bit), m4a (AAC-LC 192k).
#
# Written only under $CORPUS (default build/corpus of this repository, where the
# benchmarks look for it):
#   input/        the ten files, as a user would add them
#   decoded/      16-bit WAV copies of input/, the encoder-only floor's input
#   test/         sine440.wav: 10 s of a 440 Hz stereo sine
#   manifest.tsv  one row per file: name, format, codec, bit rate, rate, channels,
#                 duration, package, source file within its package
#   SHA256SUMS    of input/: ffmpeg runs with bit-exact flags, so the same Debian package
#                 versions give the same bytes
#
# The packages' files are found through dpkg, wherever the packages put them. Files made
# earlier are kept; FORCE=1 makes everything again.
set -euo pipefail

CORPUS=${CORPUS:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/corpus}
FORCE=${FORCE:-0}

missing=()
for p in ffmpeg sox drascula-music asc-music; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}" >&2
  sudo_cmd=()
  ((EUID == 0)) || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get install -y -q "${missing[@]}" >/dev/null 2>&1 || {
    "${sudo_cmd[@]}" apt-get update -q >/dev/null
    "${sudo_cmd[@]}" apt-get install -y -q "${missing[@]}" >/dev/null
  }
fi

# The one file of `package` whose path ends in `/name`.
package_file() { # package name
  local found
  found=$(dpkg -L "$1" | grep -E "/$2\$" | head -n 1)
  [[ -n $found && -f $found ]] || { echo "$1 has no file $2" >&2; return 1; }
  printf '%s\n' "$found"
}

mkdir -p "$CORPUS/input" "$CORPUS/decoded" "$CORPUS/test"

# output name           package         file in the package
TRACKS=(
  "01-frontiers.mp3      asc-music       frontiers.mp3"
  "02-drascula23.mp3     drascula-music  track23.ogg"
  "03-drascula04.flac    drascula-music  track4.ogg"
  "04-machine_wars.flac  asc-music       machine_wars.mp3"
  "05-drascula02.ogg     drascula-music  track2.ogg"
  "06-drascula26.ogg     drascula-music  track26.ogg"
  "07-drascula01.wav     drascula-music  track1.ogg"
  "08-time_to_strike.wav asc-music       time_to_strike.mp3"
  "09-drascula30.m4a     drascula-music  track30.ogg"
  "10-drascula24.m4a     drascula-music  track24.ogg"
)

FF=(ffmpeg -nostdin -hide_banner -loglevel error -y)
# No tags or pictures, reproducible bytes, 44.1 kHz stereo.
EXACT=(-map_metadata -1 -vn -fflags +bitexact -flags:a +bitexact)

# Writes beside the target first, so an interrupted run leaves no half file behind.
encode() { # source target
  local tmp ext=${2##*.}
  tmp="$(dirname "$2")/.tmp.$(basename "$2")"
  case $ext in
    mp3) "${FF[@]}" -i "$1" "${EXACT[@]}" -ar 44100 -ac 2 -c:a libmp3lame -b:a 192k -f mp3 \
      -id3v2_version 0 -write_xing 1 "$tmp" ;;
    flac) "${FF[@]}" -i "$1" "${EXACT[@]}" -ar 44100 -ac 2 -c:a flac -sample_fmt s16 -f flac "$tmp" ;;
    ogg) "${FF[@]}" -i "$1" "${EXACT[@]}" -ar 44100 -ac 2 -c:a libvorbis -q:a 5 -f ogg "$tmp" ;;
    wav) "${FF[@]}" -i "$1" "${EXACT[@]}" -ar 44100 -ac 2 -c:a pcm_s16le -f wav "$tmp" ;;
    m4a) "${FF[@]}" -i "$1" "${EXACT[@]}" -ar 44100 -ac 2 -c:a aac -b:a 192k -f ipod "$tmp" ;;
    *) echo "no encoding for .$ext" >&2; return 1 ;;
  esac
  mv -f "$tmp" "$2"
}

decode() { # source target.wav
  local tmp
  tmp="$(dirname "$2")/.tmp.$(basename "$2")"
  "${FF[@]}" -i "$1" "${EXACT[@]}" -c:a pcm_s16le -f wav "$tmp"
  mv -f "$tmp" "$2"
}

declare -A SOURCE
for row in "${TRACKS[@]}"; do
  read -r name package file <<<"$row"
  src=$(package_file "$package" "$file")
  SOURCE[$name]=$src
  dst="$CORPUS/input/$name"
  if [[ $FORCE == 1 || ! -s $dst ]]; then
    echo "encode  $name  <- $package/$file" >&2
    encode "$src" "$dst"
  fi
  wav="$CORPUS/decoded/${name%.*}.wav"
  if [[ $FORCE == 1 || ! -s $wav || $wav -ot $dst ]]; then
    echo "decode  $name" >&2
    decode "$dst" "$wav"
  fi
done

sine="$CORPUS/test/sine440.wav"
if [[ $FORCE == 1 || ! -s $sine ]]; then
  sox -D -n -r 44100 -c 2 -b 16 "$sine.tmp.wav" synth 10 sine 440 gain -6
  mv -f "$sine.tmp.wav" "$sine"
fi

{
  printf 'name\tformat\tcodec\tbit_rate\tsample_rate\tchannels\tduration_s\tpackage\tsource\n'
  for row in "${TRACKS[@]}"; do
    read -r name package file <<<"$row"
    IFS=, read -r codec rate channels bitrate duration < <(ffprobe -v error -select_streams a:0 \
      -show_entries stream=codec_name,sample_rate,channels,bit_rate:format=duration \
      -of csv=p=0:nk=1 "$CORPUS/input/$name" | paste -sd, -)
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%.3f\t%s\t%s\n' "$name" "${name##*.}" "$codec" "$bitrate" \
      "$rate" "$channels" "$duration" "$package" "$file"
  done
} >"$CORPUS/manifest.tsv"
(cd "$CORPUS/input" && sha256sum -- *) >"$CORPUS/SHA256SUMS"

awk -F'\t' 'NR > 1 { t += $7; n++ }
  END { printf "corpus: %d files, %.1f min in %s/input\n", n, t / 60, dir }' \
  dir="$CORPUS" "$CORPUS/manifest.tsv" >&2
