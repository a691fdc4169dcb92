#!/usr/bin/env bash
# Runs the full-screen programs in a real terminal (a tmux pane of 80 x 25
# unless said otherwise): types keys with send-keys, reads the screen with
# capture-pane, and checks what a sysop would see and what reaches the files;
# every case ends with the terminal back in its normal mode.
#   setup, plyredit    the title line, a menu, one saved edit; Ctrl-Z and Ctrl-C
#   discard            leaving an edit with changes asks; a 30-character name then
#                      Enter; a paste of 40 characters; a paste with Enter inside
#   sigpipe            both programs into "head -c 20", and into a "head" that has
#                      gone before a key is pressed
#   deleted-directory  both programs started in a directory that was deleted
#   no-color           NO_COLOR: the screen without colours; backspace erases
#   dumb               TERM=dumb: plain lines, no escape sequence; backspace erases
#   small-window       60 x 20: a message, keys not taken, the screen once it is 80 x 25
#   latin1             a Latin-1 locale made with localedef: names go out in Latin-1,
#                      a typed Latin-1 character is stored as code page 437
#   setup-questions    SETUP: the discard question, a key typed during a timed
#                      message, the current value at a prompt, Escape, the entry width
#   lock               a run started while SETUP is open waits, and says so with the
#                      lock file named from the game directory
# A program that dies of a signal is run under sh: bash itself would give the
# terminal its mode back and hide the fault.
# Usage: full_screen_run.sh <case> <build directory>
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
# The pane that screen and keys look at and type into.
target=run
screen() { tmux -L "$socket" capture-pane -p -t "$target"; }
keys() { tmux -L "$socket" send-keys -t "$target" "$@"; }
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
# Bytes of a file at an offset as text.
text_at() { dd if="$1" bs=1 skip="$2" count="$3" status=none; }
# Waits two tenths of a second, then fails when a text is on the screen.
never_shown() {
  sleep 0.2
  if screen | grep -qF -- "$1"; then fail "\"$1\" shown"; fi
}
record() {  # owner, character name: 932 bytes with turns left 0
  printf '%-30s' "$1"
  head -c 170 /dev/zero
  printf '%-17s' "$2"
  head -c 715 /dev/zero
}
two_players() { { record "Ann Owner" "Aldric"; head -c 68 /dev/zero; record "Bob Owner" "Brom"; } >"$work/players.kmr"; }
# Every byte the programs write to the pane, from now until stop_raw, goes into $work/raw.
start_raw() { tmux -L "$socket" pipe-pane -t run -o "cat >>'$work/raw'"; }
stop_raw() { tmux -L "$socket" pipe-pane -t run; }
# Fails when the pane was sent an escape sequence.
no_escape_sequences() {
  if LC_ALL=C grep -q $'\x1b' "$work/raw"; then
    fail "escape sequences sent: $(LC_ALL=C grep -ao $'\x1b[^a-zA-Z]*[a-zA-Z]' "$work/raw" | sort -u | cat -v | tr '\n' ' ')"
  fi
}
# The editor's main menu, after its start in the pane.
start_editor() {
  keys "${1-} plyredit; echo EXIT=\$?" Enter
  wait_for "[Q]uit"
}

columns=80 rows=25
[ "$kind" = small-window ] && columns=60 rows=20
# The programs come from PATH, so that a typed line stays on one row whatever
# the build directory's path. Where the bytes sent to the pane are judged, the
# shell reads lines without its line editor, which draws with escape sequences
# of its own (a line typed before its prompt is drawn again, a line up).
editing=
[ "$kind" = dumb ] && editing=--noediting
shell="cd '$work' && PATH='$build':\$PATH PS1='$ ' exec bash --norc --noprofile $editing"
tmux -L "$socket" -f /dev/null new-session -d -s run -x $columns -y $rows "$shell"
wait_for "$"

# From the editor's main menu to the prompt for player 1's owner name.
open_owner_name_of_player_one() {
    keys e
    wait_for "Enter player number to edit:"
    keys 1 Enter
    wait_for "Edit this user? (Y/n)"
    keys y
    wait_for "Choice:"
    keys o
    wait_for "Enter new owner name:"
}

# Player 1's owner name typed as "Hello", two backspaces, Enter, then S: the
# screen must show the erased characters gone.
rename_player_one_with_backspaces() {
    open_owner_name_of_player_one
    keys -l "Hello"
    wait_for "Enter new owner name: Hello"
    keys BSpace
    keys BSpace
    sleep 0.2
    screen | grep -q "Enter new owner name: Hel *$" || fail "backspace did not erase"
    keys Enter
    wait_for "Owner......: Hel"
    keys s
}

case $kind in
  setup)
    keys "km2tools setup; echo EXIT=\$?" Enter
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
    two_players
    keys "plyredit; echo EXIT=\$?" Enter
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
    keys "clear; plyredit" Enter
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
    keys "clear; plyredit" Enter
    wait_for "[Q]uit"
    keys C-c
    check_terminal_mode
    ;;
  discard)
    two_players
    start_editor
    keys e
    wait_for "Enter player number to edit:"
    keys 2 Enter
    wait_for "Edit this user? (Y/n)"
    keys y
    wait_for "Choice:"
    # A change, then Q: the editor asks; N keeps the edit.
    keys g
    wait_for "[Pause]"
    keys Space
    wait_for "Turns: 9999"
    keys q
    wait_for "Discard changes? (y/N)"
    keys n
    wait_for "[O] Owner name change"
    never_shown "Discard changes?"
    # The 30th character waits for Enter; the Enter then stays in the edit.
    keys o
    wait_for "Enter new owner name:"
    keys -l "ABCDEFGHIJKLMNOPQRSTUVWXYZabcd"
    wait_for "Enter new owner name: ABCDEFGHIJKLMNOPQRSTUVWXYZabcd"
    keys -l "ef"
    never_shown "abcde"
    keys Enter
    wait_for "Owner......: ABCDEFGHIJKLMNOPQRSTUVWXYZabcd"
    screen | grep -qF "[S]ave & Exit" || fail "the Enter after the name left the edit"
    keys s
    wait_for "[D]elete Player"
    [ "$(text_at "$work/players.kmr" 1000 30)" = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcd" ] || fail "name not saved"
    [ "$(word_at "$work/players.kmr" 1074)" = 9999 ] || fail "turns not saved"
    # A paste of 40 characters: 30 are taken, the rest go nowhere.
    open_owner_name_of_player_one
    keys -l "0123456789smqy0123456789smqy0123456789sm"
    wait_for "Enter new owner name: 0123456789smqy0123456789smqy01"
    keys Enter
    wait_for "Owner......: 0123456789smqy0123456789smqy01"
    # A paste with an Enter inside: what follows it does not run as keys of the menu.
    keys o
    wait_for "Enter new owner name:"
    keys -l $'Zed\rqy'
    wait_for "Owner......: Zed"
    never_shown "Discard changes?"
    keys q
    wait_for "Discard changes? (y/N)"
    keys y
    wait_for "[D]elete Player"
    [ "$(text_at "$work/players.kmr" 0 30)" = "Ann Owner                     " ] || fail "a discarded edit was saved"
    keys q
    wait_for "EXIT=0"
    check_terminal_mode
    ;;
  sigpipe)
    two_players
    keys "sh -c \"plyredit | head -c 20\"; echo; echo EXIT=\$?" Enter
    wait_for "Kestrelmoor ][ Playe"
    keys l
    wait_for "EXIT=0"
    check_terminal_mode
    keys "sh -c \"km2tools setup | head -c 20\"; echo; echo EXIT=\$?" Enter
    wait_for "Kestrelmoor II Tools"
    keys b
    wait_for "EXIT=0"
    check_terminal_mode
    # Once head has gone, nothing can be shown: neither program waits for a key then.
    keys "clear; sh -c \"plyredit | head -n 1\"; echo EXIT=\$?" Enter
    wait_for "EXIT=0"
    check_terminal_mode
    keys "clear; sh -c \"km2tools setup | head -n 1\"; echo EXIT=\$?" Enter
    wait_for "EXIT=0"
    check_terminal_mode
    ;;
  deleted-directory)
    two_players
    mkdir "$work/gone"
    keys "cd gone && rmdir ../gone && sh -c plyredit; echo EXIT=\$?" Enter
    wait_for "EXIT=1"
    screen | grep -qF "Error: File 'PLAYERS.KMR' could not be opened" || fail "no open error"
    screen | grep -qF "the current directory: No such file or directory" || fail "no reason"
    check_terminal_mode
    keys "sh -c 'km2tools setup'; echo EXIT=\$?" Enter
    wait_for "EXIT=76"
    screen | grep -qF "Error # 76 in KM2Tools (Path Not Found)" || fail "no error line"
    check_terminal_mode
    ;;
  no-color)
    two_players
    keys "echo BEFORE" Enter
    start_editor NO_COLOR=1
    [ "$(screen | sed -n 1p | cut -c1-30)" = "Kestrelmoor ][ Player Editor v" ] || fail "not drawn as a screen"
    never_shown "BEFORE"
    tmux -L "$socket" capture-pane -p -e -t run >"$work/cells"
    ! grep -qE $'\e\\[([0-9;]*;)?(3[0-7]|4[0-7]|9[0-7]|10[0-7])m' "$work/cells" || fail "colours with NO_COLOR"
    grep -qF $'\e[7m' "$work/cells" || fail "the title bar is not shown in reverse"
    rename_player_one_with_backspaces
    wait_for "[D]elete Player"
    [ "$(text_at "$work/players.kmr" 0 5)" = "Hel  " ] || fail "name not saved"
    keys q
    wait_for "EXIT=0"
    check_terminal_mode
    ;;
  dumb)
    two_players
    keys "echo BEFORE" Enter
    start_raw
    start_editor TERM=dumb
    screen | grep -qF "BEFORE" || fail "the screen was cleared: not plain lines"
    screen | grep -q "^\[L\]ist Players" || fail "no menu line"
    rename_player_one_with_backspaces
    wait_for "Saving..."
    [ "$(text_at "$work/players.kmr" 0 5)" = "Hel  " ] || fail "name not saved"
    keys q
    wait_for "EXIT=0"
    keys "TERM=dumb km2tools setup; echo SETUP_EXIT=\$?" Enter
    wait_for "[S] Save changes and Quit"
    keys q
    wait_for "SETUP_EXIT=0"
    stop_raw
    no_escape_sequences
    check_terminal_mode
    ;;
  latin1)
    locales="$work/locale"
    mkdir "$locales"
    localedef -i de_DE -f ISO-8859-1 "$locales/de_DE.ISO-8859-1" >/dev/null 2>&1 || { echo "no localedef"; exit 77; }
    # José Müller, in code page 437 as the game stores him.
    { LC_ALL=C record $'Jos\x82 M\x81ller' "Aldric"; } >"$work/players.kmr"
    start_raw
    start_editor "env -u LC_ALL -u LC_CTYPE LOCPATH='$locales' LANG=de_DE.ISO-8859-1"
    keys l
    wait_for "[Pause]"
    stop_raw
    LC_ALL=C grep -qF $'Jos\xe9 M\xfcller' "$work/raw" || fail "the name did not go out in Latin-1: $(LC_ALL=C grep -ao 'Jos.\{1,3\} M.\{1,3\}ller' "$work/raw" | od -c | head -2)"
    keys Space
    wait_for "[E]dit Player"
    open_owner_name_of_player_one
    keys -l "Ren"
    keys -H e9  # é typed on a Latin-1 keyboard
    keys -l "e"
    keys Enter
    wait_for "Owner......: Ren"
    keys s
    wait_for "[D]elete Player"
    [ "$(od -A n -t x1 -N 5 "$work/players.kmr" | tr -d ' ')" = 52656e8265 ] || fail "the typed name was not stored as code page 437"
    keys q
    wait_for "EXIT=0"
    check_terminal_mode
    ;;
  setup-questions)
    keys "km2tools setup; echo EXIT=\$?" Enter
    wait_for "[S] Save changes and Quit"
    screen | sed -n 25p | grep -q "^INBOUND, OUTBOUND and MSG wait until SETUP is left: it holds km2tools.lck" ||
      fail "the main menu does not say that the runs wait"
    # No game path yet: a Q typed during the message does not quit after it.
    keys n
    wait_for "Kestrelmoor II path not setup"
    keys q
    wait_for "[B] BBS Details"
    never_shown "EXIT="
    # A 50-character field takes 50 characters, and its prompt shows them the next time.
    keys b a
    wait_for "New BBS Name:"
    keys -l "$(printf 'x%.0s' $(seq 60))"
    wait_for "New BBS Name:$(printf 'x%.0s' $(seq 50))"
    never_shown "New BBS Name:$(printf 'x%.0s' $(seq 51))"
    keys Enter
    wait_for "[A] BBS Name              : xxxxx"
    keys a
    wait_for "New BBS Name:$(printf 'x%.0s' $(seq 50))"
    keys -l "Kestrel BBS"
    wait_for "New BBS Name:Kestrel BBS"
    keys Enter
    wait_for "[A] BBS Name              : Kestrel BBS"
    # Escape gives up an entry: the value stays.
    keys a
    wait_for "New BBS Name:Kestrel BBS"
    keys -l "Other"
    wait_for "New BBS Name:Other"
    keys Escape
    never_shown "New BBS Name:Other"
    screen | grep -qF "[A] BBS Name              : Kestrel BBS" || fail "Escape did not keep the name"
    keys p
    wait_for "[B] BBS Details"
    keys q
    wait_for "Discard changes? (y/N)"
    keys n
    wait_for "[S] Save changes and Quit"
    never_shown "EXIT="
    keys q
    wait_for "Discard changes? (y/N)"
    keys y
    wait_for "EXIT=0"
    [ ! -e "$work/km2.cfg" ] || fail "a quit wrote km2.cfg"
    check_terminal_mode
    ;;
  lock)
    keys "km2tools setup; echo EXIT=\$?" Enter
    wait_for "[S] Save changes and Quit"
    tmux -L "$socket" new-window -d -t run -n second "$shell"
    target=run:second
    wait_for "$"
    keys "km2tools outbound; echo EXIT=\$?" Enter
    wait_for "Waiting for km2tools.lck - locked by another program..."
    never_shown "EXIT="
    target=run
    keys q
    wait_for "EXIT=0"
    target=run:second
    wait_for "KM2.CFG not found - Run KM2TOOLS SETUP"
    target=run
    check_terminal_mode
    ;;
  small-window)
    two_players
    keys "clear; plyredit; echo EXIT=\$?" Enter
    wait_for "This terminal is 60 x 20; the screen needs 80 x 25."
    screen | grep -qF "Make the window larger to go on, or press Ctrl-C to quit." || fail "no way on told"
    keys q
    never_shown "EXIT="
    tmux -L "$socket" resize-window -t run -x 80 -y 25
    wait_for "[L]ist Players"
    never_shown "This terminal is"
    keys q
    wait_for "EXIT=0"
    check_terminal_mode
    ;;
  *)
    echo "unknown case $kind"
    exit 2
    ;;
esac
echo "PASS: $kind in a terminal"
