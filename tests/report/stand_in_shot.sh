#!/bin/sh
# Stands in for kestrane-shot in kestrane-report's tests, so that the thumbnail pass runs before
# kestrane-shot has --thumbnail: lists the option in --help and writes a one-pixel PNG to the last
# argument. Exits 1 for a model whose path holds "fin", as a failing render would.
if [ "$1" = "--help" ]; then echo "usage: stand_in_shot.sh --thumbnail SIZE --open FILE OUT.png"; exit 0; fi
for last; do :; done
case "$*" in *fin.md5mesh*) exit 1 ;; esac
echo iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg== | base64 -d >"$last"
