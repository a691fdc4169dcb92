#!/usr/bin/env bash
# Runs km2tools setup or plyredit once in a real terminal (a tmux pane of
# 80 x 25): types keys with send-keys, reads the screen with capture-pane,
# and checks the title line, a menu, the result of one edit in the file, and
# that the terminal is back in its normal mode after the program.
# Usage: full_screen_run.sh setup|plyredit <build directory>
set -euo pipefail

kind=$1
build=$(cd "$2" && pwd)
command -v tmux >/dev/null || { echo "tmux missing"; exit 77; }

work=$(mktemp -d)
socket="km2-terminal-$$"
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  echo "--- screen:"
  screen
  exit 1
}
screen() { tmux -L "$socket" capture-pane -p -t run; }
keys() { tmux -L "$socket" send-keys -t run "$@"; }
# Waits up to ten seconds for a text on the screen.
wait_for() {
  for _ in $(seq 100); do
    if screen | grep -qF -- "$1"; then return 0; fi
    sleep 0.1
  done
  fail "\"$1\" never shown"
}
# Waits up to ten seconds until the shell, not the program, runs in the pane.
wait_for_shell() {
  for _ in $(seq 100); do
    [ "$(tmux -L "$socket" display-message -p -t run '#{pane_current_command}')" = bash ] && return 0
    sleep 0.1
  done
  fail "the program did not end"
}
# The shell in the pane after the program: it must echo and read lines again.
check_terminal_mode() {
  wait_for_shell
  # The marker is split in the typed line, so that only the output shows it whole.
  keys "clear; stty -a | tr ' ;' '\n\n' | grep -x -e icanon -e echo -e -icanon -e -echo | tr '\n' ' '; echo MO''DE" Enter
  wait_for "MODE"
  screen | grep -q "icanon echo MODE" || fail "terminal left in raw mode"
}
# Two bytes of a file at an offset as an unsigned little-endian number.
word_at() { od -A n -t u2 -j "$2" -N 2 "$1" | tr -d ' '; }

tmux -L "$socket" -f /dev/null new-session -d -s run -x 80 -y 25 "cd '$work' && PS1='$ ' exec bash --norc --noprofile"
wait_for "$"

case $kind in
  setup)
    keys "'$build/km2tools' setup; echo EXIT=\$?" Enter
    wait_for "[S] Save changes and Quit"
    [ "$(screen | sed -n 1p | sed 's/ *$//')" = "Kestrelmoor II Setup" ] || fail "title line"
    screen | grep -qF "[B] BBS Details" || fail "main menu"
    keys g
    wait_for "GAME OPTIONS"
    keys e
    wait_for "Number of turns per character (9999 Max) :"
    screen | sed -n 25p | grep -q "^Number of turns a player may use per day (default=1500)" || fail "help line"
    keys 2500 Enter
    wait_for "[E] Number of turns per character    *: 2500"
    keys p
    wait_for "[N] Node Setup"
    keys s
    wait_for "EXIT=0"
    screen | grep -qF "Done!" || fail "no Done!"
    [ "$(word_at "$work/km2.cfg" 338)" = 2500 ] || fail "turns per character not saved"
    [ "$(stat -c %s "$work/km2.cfg")" = 370 ] || fail "km2.cfg is not 370 bytes"
    check_terminal_mode
    ;;
  plyredit)
    record() {  # owner, character name: 932 bytes with turns left 0
      printf '%-30s' "$1"
      head -c 170 /dev/zero
      printf '%-17s' "$2"
      head -c 715 /dev/zero
    }
    { record "Ann Owner" "Aldric"; head -c 68 /dev/zero; record "Bob Owner" "Brom"; } >"$work/players.kmr"
    keys "'$build/plyredit'; echo EXIT=\$?" Enter
    wait_for "[Q]uit"
    screen | sed -n 1p | grep -q "^Kestrelmoor \]\[ Player Editor v1.03 running under $(uname -s) v" || fail "title line"
    screen | grep -qF "[L]ist Players" || fail "main menu"
    keys l
    wait_for "[Pause]"
    screen | grep -q "^  2      Bob Owner" || fail "list"
    keys Space
    wait_for "[E]dit Player"
    keys e
    wait_for "Enter player number to edit:"
    keys 2 Enter
    wait_for "Edit this user? (Y/n)"
    keys y
    wait_for "[G] Give player 9999 Turns"
    keys g
    wait_for "Player Given 9999 turns"
    keys Space s
    wait_for "[D]elete Player"
    keys q
    wait_for "EXIT=0"
    [ "$(word_at "$work/players.kmr" 1074)" = 9999 ] || fail "turns not saved"
    [ "$(word_at "$work/players.kmr" 74)" = 0 ] || fail "another player changed"
    check_terminal_mode
    # Ctrl-Z gives the shell its terminal back; fg draws the editor's screen again.
    keys "clear; '$build/plyredit'" Enter
    wait_for "[Q]uit"
    keys C-z
    wait_for "Stopped"
    check_terminal_mode
    keys "fg" Enter
    wait_for "[D]elete Player"
    keys q
    wait_for "Exiting"
    check_terminal_mode
    # Ctrl-C ends the editor; the terminal is given back all the same (the
    # shell drops the rest of an interrupted command line, so the mode check
    # is what tells that the editor has ended).
    keys "clear; '$build/plyredit'" Enter
    wait_for "[Q]uit"
    keys C-c
    check_terminal_mode
    ;;
  *)
    echo "unknown program $kind"
    exit 2
    ;;
esac
echo "PASS: $kind in a terminal"
