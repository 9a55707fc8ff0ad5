#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora into fuzz/corpus/TARGET/.

    fuzz/make_seeds.py [ZARVINE_DEMO_BBS] [--out DIR]

ZARVINE_DEMO_BBS defaults to build/tools/zarvine-demo-bbs, DIR to fuzz/corpus (the test
fuzz_seeds_match_the_tables writes them elsewhere and compares them with the corpus).

The seeds are hand-made files in each target's input layout (see the comment at the top of each
*_fuzz.cc): whole and broken settings files, a small BBS, bulletins, typed keys and baseline files.
The generations of the BBS's files (record sizes, RENEGADE.DAT sizes, offsets) are the program's
own table, as `zarvine-demo-bbs --layouts` prints it.
"""
import os
import struct
import subprocess
import sys

REPOSITORY = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ARGUMENTS = sys.argv[1:]
ROOT = os.path.join(REPOSITORY, "fuzz", "corpus")
if "--out" in ARGUMENTS:
    at = ARGUMENTS.index("--out")
    ROOT = ARGUMENTS[at + 1]
    del ARGUMENTS[at:at + 2]


def read_layouts(program):
    """The generations, in the table's order: record size -> its columns, each counter as
    (offset, struct format) with "H" a Word and "i" a LongInt."""
    lines = subprocess.run([program, "--layouts"], check=True, capture_output=True,
                           text=True).stdout.splitlines()
    names = lines[0].split()
    layouts = {}
    for line in lines[1:]:
        row = dict(zip(names, line.split()))
        layout = {"sizes": [int(size) for size in row["system-sizes"].split(",")],
                  "user_file_dir": int(row["user-file-dir"]),
                  "bulletin_dir": int(row["bulletin-dir"]), "flags": int(row["flags"])}
        for counter in ("upload-k", "download-k", "upload-files", "download-files", "calls",
                        "posts"):
            offset, width = row[counter].split(":")
            layout[counter] = (int(offset), "H" if width == "2" else "i")
        layouts[int(row["record-size"])] = layout
    return layouts


LAYOUTS = read_layouts(ARGUMENTS[0] if ARGUMENTS else
                       os.path.join(REPOSITORY, "build", "tools", "zarvine-demo-bbs"))
RECORD = next(iter(LAYOUTS))  # the earliest generation's record size
# RENEGADE.DAT's sizes the fuzz input picks from (bits 12-14 of its length word), and the record
# size of each.
SYSTEM_SIZES = tuple(size for layout in LAYOUTS.values() for size in layout["sizes"])
SIZE_LAYOUT = {size: layout for layout in LAYOUTS.values() for size in layout["sizes"]}
COUNTS = ("upload-files", "download-files", "calls", "posts")


def pstr(text, capacity, length=None):
    data = text.encode("cp437") if isinstance(text, str) else text
    data = data[:capacity]
    return bytes([len(data) if length is None else length]) + data + bytes(capacity - len(data))


def config(active=(1, 1, 1, 1, 1), contents=(0x06, 0x18, 0x60, 0x80, 0xFE),
           background=(0, 1, 0, 1, 2), style=1, counts=(10,) * 7, colors=(2, 10, 8, 15),
           path="C:\\BBS\\RENEGADE.DAT"):
    out = pstr(path, 40) + bytes(colors) + bytes([style]) + bytes(active)
    for b in range(5):
        out += pstr("BULL%d" % (b + 1), 8)
    out += bytes(contents) + bytes(background)
    placements = b""
    for b in range(5):
        for s in range(5):
            placements += bytes([1 + 10 * s, 1 + 4 * s]) if b != 3 else bytes([79, 25])
    out += placements
    for b in range(5):
        out += pstr("BACK%d" % (b + 1), 8)
    titles = ["Top Uploaders in K", "Top Downloaders in K", "Top Uploaders in Files",
              "Top Dowloaders in Files", "Top Posters", "Top Callers", "Top Post/Call Ratios"]
    for title in titles:
        out += pstr(title, 30)
    out += bytes(counts)
    assert len(out) == 425, len(out)
    return out


def positions():
    return bytes([1, 12, 41, 12, 0, 0, 255, 255, 30, 5, 30, 15, 80, 25, 81, 26, 1, 1, 2, 2])


def put_counter(record, layout, counter, value):
    offset, width = layout[counter]
    struct.pack_into("<" + width, record, offset, value)


def user(name, upload_k=0, download_k=0, upload_files=0, download_files=0, calls=0, posts=0,
         flags=(0, 0), name_length=None):
    layout = LAYOUTS[RECORD]
    record = bytearray(RECORD)
    record[0:37] = pstr(name, 36, name_length)
    record[layout["flags"]] = flags[0]
    record[layout["flags"] + 1] = flags[1]
    put_counter(record, layout, "upload-k", upload_k)
    put_counter(record, layout, "download-k", download_k)
    for counter, value in zip(COUNTS, (upload_files, download_files, calls, posts)):
        put_counter(record, layout, counter, value)
    return bytes(record)


def generation_user(size, name, upload_k=0, download_k=0, counts=(0, 0, 0, 0), flags=0):
    layout = LAYOUTS[size]
    record = bytearray(b"\xAA" * size)  # junk after the name, as real files hold
    record[0] = len(name)
    record[1:1 + len(name)] = name.encode("cp437")
    record[layout["flags"]] = flags
    record[layout["flags"] + 1] = 0
    put_counter(record, layout, "upload-k", upload_k)
    put_counter(record, layout, "download-k", download_k)
    for counter, value in zip(COUNTS, counts):
        put_counter(record, layout, counter, value)
    return bytes(record)


def generation_users(size):
    wide = LAYOUTS[size]["calls"][1] == "i"
    big = 70000 if wide else 65535
    out = generation_user(size, "NEW USER", 1, 1, (1, 1, 1, 1))
    out += generation_user(size, "SYSOP", 5, 5, (5, 5, 5, 5))
    out += generation_user(size, "ALICE", 2**31 - 1, 1048576, (big, 3, 8, big))
    out += generation_user(size, "BOB|15", -7, 100000, (-3 if wide else 2, 4, 16, 2))
    out += generation_user(size, "GONE", 10**9, 10**9, (9, 9, 9, 9), flags=0x02)
    out += generation_user(size, "LOCKED", 9, 9, (9, 9, 9, 9), flags=0x01)
    return out + generation_user(size, "PART", 1, 1, (1, 1, 1, 1))[:size // 2]


def generation_system(size_index, user_dir="C:\\BBS\\DATA\\", bulletin_dir="C:\\BBS\\BULL\\"):
    """RENEGADE.DAT padded to one of SYSTEM_SIZES, the directories at its generation's offsets."""
    layout = SIZE_LAYOUT[SYSTEM_SIZES[size_index]]
    data = bytearray(layout["bulletin_dir"] + 41)
    data[layout["user_file_dir"]:layout["user_file_dir"] + 41] = pstr(user_dir, 40)
    data[layout["bulletin_dir"]:layout["bulletin_dir"] + 41] = pstr(bulletin_dir, 40)
    return struct.pack("<H", 0x8000 | size_index << 12 | len(data)) + bytes(data)


def users():
    out = user("NEW USER", 999999, 999999, 9999, 9999, 9999, 9999)
    out += user("SYSOP", 888888, 888888, 8888, 8888, 8888, 8888)
    out += user("Alice", 5, 7, 3, 4, 8, 1)
    out += user("Bob %P|15\x01\x7f", 7, 5, 3, 4, 16, 2)
    out += user("Deleted", 10**9, 10**9, 65535, 65535, 65535, 65535, flags=(0x02, 0))
    out += user("Other flags", 9, -5, 65535, 1, 0, 5, flags=(0xFD, 0xFF))
    out += user("X" * 36, 2**31 - 1, -2**31, 1, 65535, 3, 65535, name_length=255)
    out += user("Carol", 5, 5, 5, 5, 200, 3)
    return out + user("Partial", 1, 1, 1, 1, 1, 1)[:500]


def length_prefixed(data, pad):
    return struct.pack("<H", len(data) | (0x8000 if pad else 0)) + data


def system(user_dir="C:\\BBS\\DATA\\", bulletin_dir="C:\\BBS\\BULL\\"):
    return pstr(user_dir, 40) + pstr(bulletin_dir, 40)


def snapshot_checksum(data, seed):
    """The checksum of ZARVINE.SNP: four lanes over little-endian 64-bit words."""
    mask = 2**64 - 1

    def step(state, word):
        mixed = ((state ^ word) * 0x9E3779B97F4A7C15) & mask
        return ((mixed << 31) | (mixed >> 33)) & mask
    padded = data + bytes(-len(data) % 32)
    lanes = [seed ^ i for i in range(4)]
    for at in range(0, len(padded), 8):
        lanes[at // 8 % 4] = step(lanes[at // 8 % 4], struct.unpack_from("<Q", padded, at)[0])
    state = len(data)
    for lane in lanes:
        state = step(state, lane)
    state ^= state >> 33
    state = (state * 0xFF51AFD7ED558CCD) & mask
    state ^= state >> 33
    state = (state * 0xC4CEB9FE1A85EC53) & mask
    return state ^ (state >> 33)


def snapshot(slots, rows, rows_per_block, dropped=0, version=1, further=()):
    """A ZARVINE.SNP (its layout is in src/stats/snapshot_file.h). slots: (kind, role, y, m, d);
    rows: per row one entry per slot, each (hash, counters) or None past that baseline's end:
    version 1's or 2's (a 48-byte header), or version 3's with its six counter columns (the
    entries' marks then in the top bits of the hash and of each counter) and the further ones,
    each (counter, bit s for each slot that holds it): an entry's counters are then the six and
    one for each of them."""
    columns = 6 + len(further)
    header = b"ZARVSNP\x1a" + struct.pack("<HBBI", version, len(slots),
                                           columns if version >= 3 else 0, rows_per_block)
    for kind, role, year, month, day in slots:
        header += struct.pack("<BBHBB", kind, role, year, month, day)
    header += bytes(6 * (4 - len(slots)))
    if version >= 3:
        named = [1, 2, 3, 4, 5, 6] + [counter | holders << 4 for counter, holders in further]
        header += bytes(named) + bytes(16 - len(named))
    out = header + struct.pack("<Q", snapshot_checksum(header, 0x534E5048))
    counts = [0] * 4
    for first in range(0, len(rows), rows_per_block):
        block = b""
        for row in rows[first:first + rows_per_block]:
            for s, entry in enumerate(row):
                if entry is None:
                    block += bytes(8 + 4 * columns)
                else:
                    counts[s] += 1
                    block += struct.pack("<Q%dI" % columns, entry[0], *entry[1])
        out += block + struct.pack("<Q", snapshot_checksum(block, first // rows_per_block))
    trailer = struct.pack("<I4IB3x", len(rows), *counts, dropped)
    return out + trailer + struct.pack("<Q", snapshot_checksum(trailer, 0x534E5054))

def write(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as file:
        file.write(data)


def main():
    # settings_fuzz: flags, cfg length, cfg bytes, pos bytes.
    def pair(flags, cfg, pos=b""):
        return bytes([flags]) + struct.pack("<H", len(cfg)) + cfg + pos
    write("settings_fuzz", "whole_pair", pair(1, config(), positions()))
    write("settings_fuzz", "no_positions", pair(0, config()))
    write("settings_fuzz", "short_positions", pair(1, config(), positions()[:7]))
    write("settings_fuzz", "long_files", pair(1, config() + b"tail" * 20, positions() + b"more"))
    write("settings_fuzz", "short_config", pair(1, config()[:424], positions()))
    write("settings_fuzz", "config_is_directory", pair(2, b""))
    write("settings_fuzz", "lengths_above_capacity",
          pair(1, bytes([255]) + config()[1:51] + bytes([200]) + config()[52:], positions()))

    # generation_fuzz: cfg, pos, system file, backgrounds, ZARVINE.INI, users.
    background = bytes((i * 7) % 256 for i in range(4000))

    def ini(text=None, bulletin_dir_missing=False):
        word = (0x4000 if bulletin_dir_missing else 0)
        if text is None:
            return struct.pack("<H", word)
        return struct.pack("<H", word | 0x8000 | len(text)) + text

    def run(cfg, system_part, present, backgrounds, user_bytes, ini_part=ini()):
        return (cfg + positions() + system_part + bytes([present]) + b"".join(backgrounds) +
                ini_part + user_bytes)
    write("generation_fuzz", "small_bbs",
          run(config(), length_prefixed(system(), True), 0x0A,
              [length_prefixed(background[:3000], False), length_prefixed(background, False)],
              users()))
    write("generation_fuzz", "padded_backgrounds",
          run(config(background=(1, 1, 1, 1, 1), counts=(25, 21, 3, 0, 255, 22, 1)),
              length_prefixed(system("", ""), True), 0x1F,
              [length_prefixed(bytes([0xB0, 0x1F]), True)] * 5, users()))
    write("generation_fuzz", "odd_styles",
          run(config(style=0, contents=(0xFF, 0x01, 0xFE, 0x00, 0x80), colors=(0x8F, 0x70, 0, 255)),
              length_prefixed(system("D" * 40, "B" * 40), True), 0, [], users()))
    write("generation_fuzz", "style_eleven",
          run(config(style=11), length_prefixed(system(), True), 0, [], users()[:3 * RECORD]))
    write("generation_fuzz", "short_system",
          run(config(), length_prefixed(system(), False), 0, [], users()))
    write("generation_fuzz", "ini_every_key",
          run(config(), length_prefixed(system(), True), 0, [], users(),
              ini(b"\xef\xbb\xbf# the BBS under DOSBox\r\n"
                  b"drive C = /srv/dosbox/c\n  Drive  d: = ../d\n"
                  b"layout = AUTO\nlayout = 562\n"
                  b"system file = bbs/RENEGADE.DAT\n"
                  b"exclude = SYSOP\nexclude = M\xc3\xbcller\n"
                  b"skip locked out = Yes\n\t\n")))
    write("generation_fuzz", "ini_bad_line",
          run(config(), length_prefixed(system(), True), 0, [], users(),
              ini(b"layout = 1567\nskip locked out = maybe\n")))
    write("generation_fuzz", "bulletin_dir_missing",
          run(config(), length_prefixed(system(), True), 0, [], users(),
              ini(b"", bulletin_dir_missing=True)))
    for size, layout in LAYOUTS.items():
        size_index = SYSTEM_SIZES.index(layout["sizes"][0])
        write("generation_fuzz", "generation_%d" % size,
              run(config(), generation_system(size_index), 0, [], generation_users(size),
                  ini(b"exclude = alice\nskip locked out = yes\n")))
    # The earliest generation's users with the second RENEGADE.DAT size of the latest one.
    later_size = SYSTEM_SIZES.index(list(LAYOUTS.values())[-1]["sizes"][1])
    write("generation_fuzz", "upgrade_half_done",
          run(config(), generation_system(later_size), 0, [], generation_users(RECORD)))
    write("generation_fuzz", "layout_named",
          run(config(), generation_system(0), 0, [], generation_users(528),
              ini(b"layout = 528\n")))
    unknown = pstr("C:\\BBS\\DATA\\", 40) + pstr("C:\\BBS\\BULL\\", 40)
    unknown += bytes(9000 - len(unknown))
    write("generation_fuzz", "unknown_size",
          run(config(), length_prefixed(unknown, False), 0, [], generation_users(RECORD)))
    # With a list on a period: a day byte and ZARVINE.SNP (a length word, bit 15: it exists).
    period_ini = ini(b"period A = week\nperiod B = last week\nperiod E = month\n"
                     b"week starts = sunday\n")
    def snp_part(day, data=None):
        if data is None:
            return bytes([day]) + struct.pack("<H", 0)
        return bytes([day]) + struct.pack("<H", 0x8000 | len(data)) + data
    week_of_users = snapshot([(1, 1, 2027, 1, 3)],
                             [[(0x9E3779B97F4A7C15 * (r + 1) % 2**64, [r, 0, 0, 0, 0, 1])]
                              for r in range(3)], 512)
    write("generation_fuzz", "periods_first_run",
          run(config(), length_prefixed(system(), True), 0, [], snp_part(5) + users(),
              period_ini))
    write("generation_fuzz", "periods_baseline",
          run(config(), length_prefixed(system(), True), 0, [],
              snp_part(12, week_of_users) + users(), period_ini))
    # A week list of minutes online, its baseline with the column of them (counter 7, slot 0).
    week_of_minutes = snapshot([(1, 1, 2027, 1, 3)],
                               [[(0x9E3779B97F4A7C15 * (r + 1) % 2**64, [r, 0, 0, 0, 0, 1, 15 * r])]
                                for r in range(3)], 512, version=3, further=[(7, 0b1)])
    write("generation_fuzz", "periods_minutes_online",
          run(config(), length_prefixed(system(), True), 0, [],
              snp_part(12, week_of_minutes) + users(),
              ini(b"list A = minutes online\nperiod A = week\nlist B = minutes online\n")))
    flipped = bytearray(week_of_users)
    flipped[60] ^= 0x01
    write("generation_fuzz", "periods_damaged",
          run(config(), length_prefixed(system(), True), 0, [],
              snp_part(4, bytes(flipped)) + users(), period_ini))
    control_names = bytearray(config(background=(1, 1, 0, 0, 0)))
    control_names[52] = 0x1B  # bulletin 1's file name "\x1bULL1"
    control_names[157 + 9] = 0x00  # bulletin 2's background name "\x00ACK2"
    write("generation_fuzz", "control_bytes",
          run(bytes(control_names), length_prefixed(system("DATA\x00\\", "C:\\BBS\\BULL\x7f\\"), True),
              0x03, [length_prefixed(background, False)] * 2, users()))

    # pipe_code_reader_fuzz: .ASC bytes.
    write("pipe_code_reader_fuzz", "example", b"@7|15|16AB|00  |15C\r\n")
    write("pipe_code_reader_fuzz", "codes",
          b"@7" + b"".join(b"|%02dX" % n for n in range(0, 100)) + b"|" + b"|9|A|\r\n")
    write("pipe_code_reader_fuzz", "long_rows",
          b"".join((b"|%02d" % (r % 24)) + b"R" * (70 + r * 3) + b"\r\n" for r in range(30)))
    write("pipe_code_reader_fuzz", "bare_line_ends", b"@7a\rb\nc\r\r\n\n\x00\xff|")

    # console_input_fuzz: mode, plan, keys.
    write("console_input_fuzz", "text_menu", bytes([0, 0b00011001]) + b"1y\rABC\r  -$7FFFFFFF\r")
    write("console_input_fuzz", "text_edit",
          bytes([0, 0b01010101]) + b"abc\x08\x7fd\x1bxyz\r\r\n" + "é€│".encode() + b"\r")
    write("console_input_fuzz", "numbers",
          bytes([0, 0b10101010]) + b"\r   \r2147483648\r-2147483647\r$FFFFFFFF\r+12 34\r$\r-\r")
    write("console_input_fuzz", "terminal_keys",
          bytes([1, 0b11100100]) + b"\x1b[A\x1b[1;5C\x1bOP\x1b[[A\x1b]0;title\x07\x1bx"
          + b"\x1b[200~pasted\x1b[201~q\r\x1b")
    write("console_input_fuzz", "terminal_timeouts",
          bytes([3, 0b01000110]) + b"\x1b\x1b[\xc3\x1bP\x1b\\ok\r\xe2\x94")
    write("console_input_fuzz", "interrupt", bytes([1, 0b01010101]) + b"abc\x03def\r")

    # snapshot_fuzz: a ZARVINE.SNP, whose bytes also drive the writer.
    week, last_week = (1, 1, 2027, 1, 11), (1, 2, 2027, 1, 4)
    month, last_month = (2, 1, 2027, 1, 1), (2, 2, 2026, 12, 1)
    def entry(n, deleted=False):
        return (0x9E3779B97F4A7C15 * (n + 1) % 2**64,
                [n * 100 | (0x80000000 if deleted else 0), 70000 + n, n, 1, 2**31 - 1, 65536])
    write("snapshot_fuzz", "one_week", snapshot([week], [[entry(0)]], 512))
    write("snapshot_fuzz", "four_baselines",
          snapshot([week, last_week, month, last_month],
                   [[entry(r), entry(r + 1, r % 3 == 0) if r < 7 else None,
                     entry(r + 2) if r < 4 else None, entry(r + 3) if r < 1 else None]
                    for r in range(9)], 4))
    write("snapshot_fuzz", "previous_dropped",
          snapshot([month, last_month], [[entry(r), entry(r)] for r in range(5)], 2, dropped=2))
    write("snapshot_fuzz", "no_rows", snapshot([week], [], 1))
    # Version 3: a plain entry; one Deleted and taken (bits 61, 63) with UploadK frozen (its top
    # bit); one stale (bit 62) with every counter frozen.
    frozen = 0x80000000
    write("snapshot_fuzz", "version_3_marks",
          snapshot([week, last_week],
                   [[(0x0123456789ABCDEF, [100, 50, 3, 4, 5, 6]),
                     ((1 << 61) | (1 << 63) | 77, [frozen | 70000, 1, 2, 3, 4, 5])],
                    [((1 << 62) | 5, [frozen | 9, frozen, frozen, frozen, frozen, frozen | 1]),
                     None]], 512, version=3))
    # Version 3 with further columns: minutes online (7) in both week baselines, feedback (9) in
    # the month's; 0 in a baseline that does not hold the column, frozen in a stale entry.
    write("snapshot_fuzz", "further_columns",
          snapshot([week, last_week, month],
                   [[(11, [1, 2, 3, 4, 5, 6, 7000, 0]), (12, [1, 2, 3, 4, 5, 6, 6000, 0]),
                     (13, [0, 0, 0, 0, 0, 1, 0, frozen | 4])],
                    [((1 << 62) | 14, [frozen] * 6 + [frozen | 90, 0]),
                     (15, [9, 9, 9, 9, 9, 9, frozen | 80, 0]), None]], 512, version=3,
                   further=[(7, 0b011), (9, 0b100)]))
    damaged = bytearray(snapshot([week, last_week], [[entry(r), entry(r)] for r in range(6)], 3))
    damaged[48 + 10] ^= 0x40
    write("snapshot_fuzz", "block_damaged", bytes(damaged))


if __name__ == "__main__":
    main()
