#!/usr/bin/env bash
# A second game, small and unlike the sample: eleven archive members of text and bytes, three of
# them rewritten by its translation (one of them with a name in capitals and spaces), made with
# qmarc create. Writes DIR/original and DIR/translated (the installer's names).
#   second_game.sh QMARC DIR
set -euo pipefail
export LC_ALL=C
qmarc=$1 dir=$2
rm -rf "$dir"
mkdir -p "$dir/original/members" "$dir/translated/members"

lines() { seq "$2" | sed "s/^/$1 /"; }   # PREFIX COUNT: numbered lines of text
lines "scene one: the ferry leaves at dawn, line" 400 >"$dir/original/members/intro.txt"
lines "menu entry" 60 >"$dir/original/members/menu.txt"
lines "Credits: drawn by hand, line" 120 >"$dir/original/members/Credits Roll.TXT"
for n in 1 2 3 4 5 6 7 8; do
  # bytes of every value, in a different order for each member
  seq 0 3000 | awk -v n="$n" '{ printf "%c", ($1 * (2 * n + 1) + n) % 256 }' >"$dir/original/members/tile_$n.bin"
done
cp "$dir"/original/members/* "$dir/translated/members/"
sed 's/the ferry leaves at dawn/la barca parte all alba, e poi/' "$dir/original/members/intro.txt" \
  >"$dir/translated/members/intro.txt"
sed 's/menu entry/voce del menu/' "$dir/original/members/menu.txt" >"$dir/translated/members/menu.txt"
lines "Titoli: disegnati a mano, riga" 130 >"$dir/translated/members/Credits Roll.TXT"
# Not in name order: the game's packer laid the tiles down first.
order=$dir/order.txt
(cd "$dir/original/members" && ls tile_* && printf '%s\n' intro.txt menu.txt "Credits Roll.TXT") >"$order"
"$qmarc" create "$dir/original/orvex2.dat" "$dir/original/members" --order "$order" >/dev/null
"$qmarc" create "$dir/translated/orvex2e.dat" "$dir/translated/members" --order "$order" >/dev/null
rm -rf "$dir/original/members" "$dir/translated/members" "$order"

lines "MZ setup tool" 700 >"$dir/original/tuner.exe"
sed 's/setup tool/strumento di configurazione/' "$dir/original/tuner.exe" >"$dir/translated/tuner_e.exe"
lines "MZ game program" 3000 >"$dir/original/orvex2.exe"
sed '100,140s/game program/programma di gioco/' "$dir/original/orvex2.exe" >"$dir/translated/orvex2e.exe"
lines "font outline" 900 >"$dir/translated/Varnisk.ttf"
