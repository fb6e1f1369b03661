#!/usr/bin/env python3
"""Writes the seed inputs of link_fuzzer into fuzz/corpus/link/.

An input is a sequence of reads: a header byte (the read's length, 0-127) and then
the read's bytes; a header preceded by the byte 0xff has the read delivered many
times over.
Run again after changing a seed; the files are kept in the repository.
"""
import os

HELLO = b"ZEVO-CLIENT-HELLO\r"
REPEAT = True


def reads(*chunks):
    out = bytearray()
    for c in chunks:
        repeat = False
        if isinstance(c, tuple):
            c, repeat = c
        for i in range(0, len(c), 127):
            part = c[i:i + 127]
            if repeat:
                out.append(0xFF)
            out.append(len(part))
            out += part
    return bytes(out)


SEEDS = {
    "greeting": reads(HELLO),
    "greeting_split": reads(b"ZEVO-CLI", b"ENT-HELLO", b"\r"),
    "info_lines": reads(
        HELLO,
        b"#INFO|version|ZEVO 2.4.1 (build 77)\r",
        b"#INFO|currentLoc|visible|Acme Ltd|Lobby\r",
        b"#INFO|orgs|Acme Ltd#Active|Globex\r#INFO|zevrooms|Lobby|Atrium\r",
        b"#INFO|users|alice|bob\r#INFO|orgs\r"),
    "crlf": reads(HELLO[:-1] + b"\r\n#INFO|version|ZEVO 2.4.1\r\n#INFO|users|carol\r\n"),
    "utf8_split": reads(
        HELLO,
        "#INFO|users|Zoë|".encode()[:-2], "#INFO|users|Zoë|".encode()[-2:],
        "Łukasz|".encode()[:1], "Łukasz|".encode()[1:],
        "🙂\r".encode()[:2], "🙂\r".encode()[2:3], "🙂\r".encode()[3:]),
    "invalid_utf8": reads(
        b"\xc3\x28 not a greeting\r", HELLO,
        b"#INFO|users|\xed\xa0\x80\r", b"#INFO|users|\xf4\x90\x80\x80\r",
        b"#INFO|users|\xc0\xaf\r", b"#INFO|users|ok\r"),
    "prefix_walk": reads(
        HELLO, b"#INFO\r", b"\r\r", b"#INFO_version|direct\r", b"ZNCommandHandler|INFO|orgs|x\r",
        b"#NOPE|one|two\r", b"plain|words\r", b"#INFO|#Active|x\r"),
    "handshake_errors": reads(
        b"zevo-client-hello\r", b"ZEVO-CLIENT-HELLO \r", b"#INFO|version|early\r", HELLO, HELLO),
    # A browser's request whose body holds the greeting, then the real client.
    "http_post": reads(
        b"POST / HTTP/1.1\r\nHost: 127.0.0.1:55555\r\nContent-Length: 40\r\n\r\n",
        b"\rZEVO-CLIENT-HELLO\r#INFO|orgs|Page#Active\r", HELLO, b"#INFO|orgs|Real\r"),
    "late_greeting": reads(b"\r", HELLO, b"ZEVO-CLIENT-HELL", b"X\r", HELLO, b"#INFO|users|a\r"),
    # 100 bytes x 16384: over the incomplete-line limit, then a new client.
    "long_line": reads(HELLO, (b"x" * 100, REPEAT), HELLO, b"#INFO|version|after\r"),
    "many_lines": reads(HELLO, *[b"#INFO|users|" + bytes([65 + i]) * 40 + b"\r" for i in range(20)]),
}

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "link")
os.makedirs(here, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
