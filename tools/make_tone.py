#!/usr/bin/python3
"""Writes demo/media/quiet.wav: a two-second 440 Hz tone at -40 dBFS, the
demo player's audio. Whole periods, so it loops without a click."""
import math
import os
import struct
import sys
import wave

RATE, SECONDS, FREQ, LEVEL = 8000, 2, 440, 0.01  # 0.01 = -40 dBFS


def main():
    default = os.path.join(os.path.dirname(__file__), "..", "demo", "media", "quiet.wav")
    out = sys.argv[1] if len(sys.argv) > 1 else default
    frames = b"".join(struct.pack("<h", round(32767 * LEVEL * math.sin(2 * math.pi * FREQ * i / RATE)))
                      for i in range(RATE * SECONDS))
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames)


if __name__ == "__main__":
    main()
