#!/usr/bin/env python3
"""Writes the VobSub capability fixture: movie.sub (sub-picture packs of two interleaved tracks),
movie.idx (a version 4 index with CR LF line ends, comments and the usual settings lines) and
movie.ifo (a disc information file with the colour table of the first program chain).

Run it from this folder; the files are committed, so only a change to the fixture needs it."""

SECTOR = 2048


def run_nibbles(length, code, out):
    value = length << 2 | code
    count = 1 if length < 4 else 2 if length < 16 else 3 if length < 64 else 4
    for i in range(count - 1, -1, -1):
        out.append(value >> (4 * i) & 0xF)


def encode_field(rows):
    nibbles = []
    for row in rows:
        x = 0
        while x < len(row):
            end = x
            while end < len(row) and row[end] == row[x] and end - x < 255:
                end += 1
            run_nibbles(end - x, row[x], nibbles)
            x = end
        if len(nibbles) % 2:
            nibbles.append(0)
    return bytes(nibbles[i] << 4 | nibbles[i + 1] for i in range(0, len(nibbles), 2))


def picture(width, height, stripe):
    """A text-like block: 5 pixels of background around it, a 1-pixel outline (code 2), a body
    of white (code 1) broken by anti-aliasing columns (code 3) every `stripe` pixels."""
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            if x < 5 or y < 5 or x >= width - 5 or y >= height - 5:
                row.append(0)
            elif x in (5, width - 6) or y in (5, height - 6):
                row.append(2)
            else:
                row.append(3 if (x // stripe) % 2 else 1)
        rows.append(row)
    return rows


def unit(rows, stop_date, x, y):
    top, bottom = encode_field(rows[0::2]), encode_field(rows[1::2])
    control = 4 + len(top) + len(bottom)
    w, h = len(rows[0]), len(rows)
    x2, y2 = x + w - 1, y + h - 1
    first = bytes([0x03, 0x30, 0x10,            # colours: e2 3, e1 0 / pattern 1, background 0
                   0x04, 0x8F, 0xF0,            # contrast: e2 8, e1 15 / pattern 15, background 0
                   0x05, x >> 4, (x & 15) << 4 | x2 >> 8, x2 & 255,
                   y >> 4, (y & 15) << 4 | y2 >> 8, y2 & 255,
                   0x06, 0, 4, (4 + len(top)) >> 8, (4 + len(top)) & 255,
                   0x01, 0xFF])
    second = control + 4 + len(first)
    body = (top + bottom + bytes([0, 0, second >> 8, second & 255]) + first +
            bytes([stop_date >> 8, stop_date & 255, second >> 8, second & 255, 0x02, 0xFF]))
    size = 4 + len(body)
    return bytes([size >> 8, size & 255, control >> 8, control & 255]) + body


def sectors(data, stream, pts):
    """The unit as packs: the first with a PTS, the last closed by a padding packet."""
    out = []
    at = 0
    first = True
    while at < len(data):
        s = bytearray(SECTOR)
        s[0:14] = bytes([0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 1, 0x89, 0xC3, 0xF8])
        s[14:18] = bytes([0, 0, 1, 0xBD])
        h = 5 if first else 0
        s[20] = 0x81
        s[21] = 0x80 if first else 0x00
        s[22] = h
        if first:
            s[23:28] = bytes([0x21 | (pts >> 29 & 0xE), pts >> 22 & 0xFF, (pts >> 14 & 0xFE) | 1,
                              pts >> 7 & 0xFF, (pts << 1 & 0xFE) | 1])
        s[23 + h] = stream
        room = SECTOR - (24 + h)
        piece = data[at:at + room]
        s[24 + h:24 + h + len(piece)] = piece
        length = 3 + h + 1 + len(piece)
        s[18], s[19] = length >> 8, length & 255
        end = 24 + h + len(piece)
        if end + 6 <= SECTOR:
            pad = SECTOR - end - 6
            s[end:end + 6] = bytes([0, 0, 1, 0xBE, pad >> 8, pad & 255])
            s[end + 6:] = b'\xff' * pad
        out.append(bytes(s))
        at += room
        first = False
    return out


# (track stream, start ms, stop date in 1024/90000 s units, width, height, stripe)
english = [(0x20, 1500, 263, 300, 60, 2), (0x20, 6000, 0, 200, 40, 8), (0x20, 9000, 351, 120, 30, 4)]
german = [(0x21, 1600, 175, 280, 60, 2), (0x21, 7000, 220, 160, 40, 8)]

packs = []     # list of (track, index, sectors)
for track, units in (("en", english), ("de", german)):
    for i, (stream, start, stop, w, h, stripe) in enumerate(units):
        packs.append((track, i, sectors(unit(picture(w, h, stripe), stop, 200, 480), stream,
                                        start * 90)))

# Interleave: the packs of the first units of both tracks alternate sector by sector, as a
# multiplexed disc holds them; the rest follow one after the other.
layout = []
positions = {}
first_en, first_de = packs[0], packs[len(english)]
for i in range(max(len(first_en[2]), len(first_de[2]))):
    for pack in (first_en, first_de):
        if i < len(pack[2]):
            if i == 0:
                positions[(pack[0], pack[1])] = len(layout) * SECTOR
            layout.append(pack[2][i])
for pack in packs:
    if pack is first_en or pack is first_de:
        continue
    positions[(pack[0], pack[1])] = len(layout) * SECTOR
    layout.extend(pack[2])

with open("movie.sub", "wb") as f:
    f.write(b"".join(layout))

ifo = bytearray(0x2000)
ifo[0:12] = b"DVDVIDEO-VTS"
ifo[0x100F] = 0x08           # the first program chain starts 8 bytes into the table
table = 0x10A4 + 0x08
ycc = [(16, 128, 128), (235, 128, 128), (126, 128, 128), (81, 240, 90)]
for i in range(16):
    y, cr, cb = ycc[i % 4]
    ifo[table + i * 4:table + i * 4 + 4] = bytes([0, y, cr, cb])
with open("movie.ifo", "wb") as f:
    f.write(bytes(ifo))


def stamp(ms):
    return "%02d:%02d:%02d:%03d" % (ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000)


lines = [
    "# VobSub index file, v4 (do not modify this line!)",
    "#",
    "# Times and file positions of the sub-pictures of each track.",
    "# A line \"delay: [sign]hh:mm:ss:ms\" shifts the entries after it.",
    "",
    "# Settings",
    "size: 720x576",
    "org: 0, 0",
    "scale: 100%, 100%",
    "alpha: 100%",
    "smooth: OFF",
    "fadein/out: 50, 50",
    "align: OFF at LEFT TOP",
    "time offset: 0",
    "forced subs: OFF",
    "palette: 000000, ebebeb, 7e7e7e, ff1a3c, 000000, ebebeb, 7e7e7e, ff1a3c, "
    "000000, ebebeb, 7e7e7e, ff1a3c, 000000, ebebeb, 7e7e7e, ff1a3c",
    "custom colors: OFF, tridx: 0000, colors: 000000, 000000, 000000, 000000",
    "langidx: 0",
    "",
]
for track, units in (("en", english), ("de", german)):
    lines.append("# %s" % ("English" if track == "en" else "German"))
    lines.append("id: %s, index: %d" % (track, 0 if track == "en" else 1))
    for i, (stream, start, stop, w, h, stripe) in enumerate(units):
        if track == "en" and i == 2:
            lines.append("delay: -00:00:00:500")
        lines.append("timestamp: %s, filepos: %09X" % (stamp(start), positions[(track, i)]))
    lines.append("")
with open("movie.idx", "wb") as f:
    f.write("\r\n".join(lines).encode("ascii") + b"\r\n\r\n")
