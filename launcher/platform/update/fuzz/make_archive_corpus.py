#!/usr/bin/env python3
"""Writes the seed inputs of archive_extract_fuzzer into corpus/archive_extract/.

Each seed is a small zip archive: plain files, directories and links with unix
modes and extended timestamps, stored and deflated data, and the hostile shapes
the extractor refuses (absolute names, "..", links that leave, writing through a
link, a link chain that resolves outside, sizes that lie, its temporary-file
prefix, another name in the local header), modes of 0, a FIFO entry and zip64
sizes.
Run again after changing a seed; the files are kept in the repository.
"""
import hashlib
import io
import os
import stat
import struct
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "archive_extract")


def info(name, mode, kind=stat.S_IFREG, method=zipfile.ZIP_DEFLATED, mtime=1600000000):
    zi = zipfile.ZipInfo(name, date_time=(2020, 9, 13, 12, 26, 40))
    zi.create_system = 3
    zi.external_attr = (kind | mode) << 16
    if kind == stat.S_IFDIR:
        zi.external_attr |= 0x10
    zi.compress_type = method
    zi.extra = struct.pack("<HHBi", 0x5455, 5, 1, mtime)
    return zi


def archive(entries):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        for e in entries:
            name, data = e[0], e[1]
            kind = e[2] if len(e) > 2 else stat.S_IFREG
            method = e[3] if len(e) > 3 else zipfile.ZIP_DEFLATED
            mode = 0o777 if kind == stat.S_IFLNK else (0o755 if kind == stat.S_IFDIR else 0o644)
            z.writestr(info(name, mode, kind, method), data)
    return buf.getvalue()


LINK = stat.S_IFLNK
DIR = stat.S_IFDIR
STORED = zipfile.ZIP_STORED

SEEDS = {
    "plain": archive([("Resources/", b"", DIR), ("Resources/a.txt", b"hello " * 50),
                      ("Resources/b.bin", bytes(range(256)) * 4, stat.S_IFREG, STORED)]),
    "links": archive([("real/", b"", DIR), ("real/file", b"x"), ("alias", b"real", LINK),
                      ("real/self", b"file", LINK)]),
    "image": archive([("ZEVO-V1.2.3.image", b"\0image" * 100), ("ZEVO-V1.2.3.changes", b"changes")]),
    "absolute": archive([("/tmp/zevo-absolute", b"owned")]),
    "dotdot": archive([("a/../../escape", b"owned")]),
    "link_out": archive([("up", b"../outside", LINK)]),
    "link_abs": archive([("abs", b"/etc/passwd", LINK)]),
    "through_link": archive([("d/", b"", DIR), ("l", b"d", LINK), ("l/file", b"owned")]),
    "chain": archive([("d/", b"", DIR), ("d/l1", b"..", LINK), ("l2", b"d/l1/../canary", LINK)]),
    "overwrite": archive([("x", b"first"), ("x", b"second"), ("x", b"target", LINK)]),
}

# An entry whose directory announces fewer bytes than it holds.
lie = bytearray(archive([("big", b"B" * 4000)]))
for sig in (b"PK\x03\x04", b"PK\x01\x02"):
    at = lie.find(sig)
    size_at = at + (22 if sig == b"PK\x03\x04" else 24)
    lie[size_at:size_at + 4] = struct.pack("<I", 10)
SEEDS["size_lie"] = bytes(lie)

SEEDS["temp_prefix"] = archive([("d/", b"", DIR), ("d/.zevo-unpack-seed", b"taken")])
SEEDS["fifo"] = archive([("piped", b"from a pipe", stat.S_IFIFO)])


def with_mode(name, mode, kind):
    zi = info(name, 0, kind)
    zi.external_attr = (kind | mode) << 16
    return zi


buf = io.BytesIO()
with zipfile.ZipFile(buf, "w") as z:
    z.writestr(with_mode("locked/", 0, DIR), b"")
    z.writestr(with_mode("locked/file", 0, stat.S_IFREG), b"mode 0")
SEEDS["mode_zero"] = buf.getvalue()

# Sizes as zip64 writers give them: 0xffffffff in both headers, the values in a
# zip64 extra field (id 1) of each.
data = b"zip64 sized " * 20
buf = io.BytesIO()
with zipfile.ZipFile(buf, "w") as z:
    zi = info("zip64.txt", 0o644, method=STORED)
    zi.extra += struct.pack("<HHQQ", 1, 16, len(data), len(data))
    z.writestr(zi, data)
    z.writestr(info("after", 0o644), b"after")
zip64 = bytearray(buf.getvalue())
for sig, size_at in ((b"PK\x03\x04", 18), (b"PK\x01\x02", 20)):
    at = zip64.find(sig)
    zip64[at + size_at:at + size_at + 8] = b"\xff" * 8
SEEDS["zip64_sizes"] = bytes(zip64)

# Another name in the local header than in the directory.
renamed = bytearray(archive([("name", b"data")]))
renamed[30:34] = b"NAME"
SEEDS["local_name"] = bytes(renamed)

os.makedirs(OUT, exist_ok=True)
for name, data in SEEDS.items():
    digest = hashlib.sha1(data).hexdigest()
    with open(os.path.join(OUT, digest), "wb") as f:
        f.write(data)
    print(digest, name)
