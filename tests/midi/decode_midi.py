#!/usr/bin/python3
"""Decodes a file of raw MIDI bytes with mido, one message a line, so the
tests check what the program sent with a parser that is not its own."""
import sys

import mido

parser = mido.Parser()
with open(sys.argv[1], "rb") as f:
    parser.feed(f.read())
for message in parser:
    print(str(message).replace(" time=0", ""))
