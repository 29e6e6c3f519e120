#!/bin/sh
# Stands in for kestrane-shot in kestrane-report's tests, so that the thumbnail pass runs before
# kestrane-shot has --thumbnail: lists the option in --help and writes a one-pixel PNG to the last
# argument. Exits 1 for a model whose path holds "fin", as a failing render would. For a model whose
# path holds $STAND_IN_GREEDY it first maps 3 GiB (not touched) and fails as the mapping does; for
# one holding $STAND_IN_SLOW it first leaves LAST.started and waits $STAND_IN_WAIT seconds (default 1).
if [ "$1" = "--help" ]; then echo "usage: stand_in_shot.sh --thumbnail SIZE --open FILE OUT.png"; exit 0; fi
for last; do :; done
case "$*" in *fin.md5mesh*) exit 1 ;; esac
case "$*" in *"${STAND_IN_GREEDY:-//none//}"*) python3 -c 'import mmap; mmap.mmap(-1, 3 << 30)' || exit 1 ;; esac
case "$*" in *"${STAND_IN_SLOW:-//none//}"*) : >"$last.started"; sleep "${STAND_IN_WAIT:-1}" ;; esac
echo iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg== | base64 -d >"$last"
