#!/usr/bin/python3
"""Draws the Lumora logo (orange rounded square, five white bars, as on the
start page) and writes the icons/ files: the raw 32x32 RGBA image compiled
into the program, the packaging PNG, ICO and ICNS files, the PNGs of every
hicolor theme size and the scalable SVG, all from the one geometry below."""
import os
import struct
import sys
import zlib

ORANGE = (0xFF, 0x55, 0x00)
WHITE = (0xFF, 0xFF, 0xFF)
# The start page's logo is 72 px with an 18 px radius and 5 px bars of these heights.
BOX, RADIUS, BAR_W, BAR_GAP = 72.0, 18.0, 5.0, 2.5
BARS = (12.0, 22.0, 34.0, 22.0, 12.0)
SUPER = 4  # samples per axis


# Theme sizes installed under share/icons/hicolor; 32, 128 and 256 reuse the
# bundle files above.
THEME_SIZES = (16, 24, 32, 48, 64, 128, 256, 512)


def bar_boxes():
    """(x, y, width, height) of each bar, in logo units."""
    total = len(BARS) * (BAR_W + 2 * BAR_GAP)
    left = (BOX - total) / 2
    return [(left + i * (BAR_W + 2 * BAR_GAP) + BAR_GAP, (BOX - h) / 2, BAR_W, h)
            for i, h in enumerate(BARS)]


BAR_RADIUS = min(3.0, BAR_W / 2)  # rounded bar ends


def inside_rounded(x, y):
    r = RADIUS
    cx = min(max(x, r), BOX - r)
    cy = min(max(y, r), BOX - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def inside_bar(x, y):
    for bx, by, w, h in bar_boxes():
        if bx <= x < bx + w and by <= y < by + h:
            rr = BAR_RADIUS
            cy = min(max(y, by + rr), by + h - rr)
            cx = min(max(x, bx + rr), bx + w - rr)
            return (x - cx) ** 2 + (y - cy) ** 2 <= rr * rr
    return False


def draw(size):
    scale = BOX / size
    out = bytearray()
    for py in range(size):
        for px in range(size):
            cover = white = 0
            for sy in range(SUPER):
                for sx in range(SUPER):
                    x = (px + (sx + 0.5) / SUPER) * scale
                    y = (py + (sy + 0.5) / SUPER) * scale
                    if inside_rounded(x, y):
                        cover += 1
                        if inside_bar(x, y):
                            white += 1
            n = SUPER * SUPER
            if cover == 0:
                out += bytes((0, 0, 0, 0))
                continue
            t = white / cover
            rgb = [round(o * (1 - t) + w * t) for o, w in zip(ORANGE, WHITE)]
            out += bytes(rgb + [round(255 * cover / n)])
    return bytes(out)


def png(size, rgba):
    raw = b"".join(b"\0" + rgba[y * size * 4:(y + 1) * size * 4] for y in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def svg():
    hex_color = "#%02x%02x%02x"
    bars = "".join(
        f'  <rect x="{x:g}" y="{y:g}" width="{w:g}" height="{h:g}" rx="{BAR_RADIUS:g}" fill="{hex_color % WHITE}"/>\n'
        for x, y, w, h in bar_boxes())
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{BOX:g}" height="{BOX:g}" '
            f'viewBox="0 0 {BOX:g} {BOX:g}">\n'
            f'  <rect width="{BOX:g}" height="{BOX:g}" rx="{RADIUS:g}" fill="{hex_color % ORANGE}"/>\n'
            f'{bars}</svg>\n').encode()


def ico(png32):
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", 32, 32, 0, 0, 1, 32, len(png32), 6 + 16)
    return header + entry + png32


def icns(png128, png256):
    body = b""
    for kind, data in ((b"ic07", png128), (b"ic08", png256)):
        body += kind + struct.pack(">I", len(data) + 8) + data
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "icons")
    images = {size: draw(size) for size in THEME_SIZES}
    files = {f"{size}x{size}.png": png(size, images[size]) for size in THEME_SIZES if size not in (32, 128, 256)}
    files |= {
        "icon.svg": svg(),
        "32x32.rgba": images[32],
        "32x32.png": png(32, images[32]),
        "128x128.png": png(128, images[128]),
        "128x128@2x.png": png(256, images[256]),
        "icon.ico": ico(png(32, images[32])),
        "icon.icns": icns(png(128, images[128]), png(256, images[256])),
    }
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
