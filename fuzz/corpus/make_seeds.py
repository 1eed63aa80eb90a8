#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (fuzz/corpus/<target>/).

Run it again after changing a seed here; the files are kept in the
repository so that a fuzz run needs nothing but them. The ZIP seeds serve
both zip_reader and runtime_unpack (fuzz/corpus/zip).
"""
import base64
import json
import random
import shutil
import struct
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
ID = "0123456789abcdef0123456789abcdef"
UPDATE_ORIGIN = "https://localhost:18443"  # scripts/configure.sh


def write(target, seeds):
    folder = HERE / target
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    for name, data in seeds.items():
        (folder / name).write_bytes(data if isinstance(data, bytes) else data.encode())


def joined(*parts):
    return b"\0".join(p if isinstance(p, bytes) else p.encode() for p in parts)


def minisign_key_file(key_id, key):
    line = base64.b64encode(b"Ed" + key_id + key).decode()
    text = "untrusted comment: minisign public key %s\n%s\n" % (key_id[::-1].hex().upper(), line)
    return base64.b64encode(text.encode())


# ZIP archives --------------------------------------------------------------

def archive(items, comment=b""):
    """items: (name, data, deflate) with names as raw bytes, written as given."""
    files, directory = b"", b""
    for name, data, deflate in items:
        packed = data
        if deflate:
            packer = zlib.compressobj(9, zlib.DEFLATED, -15)
            packed = packer.compress(data) + packer.flush()
        method = 8 if deflate else 0
        crc = zlib.crc32(data)
        if name.endswith(b"/") or name.endswith(b"\\"):
            attributes = 0o40755 << 16 | 0x10
        elif name.startswith(b"python"):
            attributes = 0o100755 << 16
        else:
            attributes = 0o100644 << 16
        offset = len(files)
        files += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, method, 0, 0x21, crc, len(packed),
                             len(data), len(name), 0) + name + packed
        directory += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x0314, 20, 0, method, 0, 0x21, crc,
                                 len(packed), len(data), len(name), 0, 0, 0, 0, attributes, offset) + name
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(items), len(items), len(directory), len(files),
                      len(comment))
    return files + directory + end + comment


def with_zip64_records(data):
    """The same archive with a zip64 end record and locator, and the plain
    end record's fields set to the zip64 markers."""
    end = data.rfind(b"PK\x05\x06")
    entries, size, offset = struct.unpack("<HII", data[end + 10:end + 20])
    record = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, entries, entries, size, offset)
    locator = struct.pack("<IIQI", 0x07064B50, 0, end, 1)
    plain = bytearray(data[end:])
    plain[8:20] = struct.pack("<HHII", 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF)
    return data[:end] + record + locator + bytes(plain)


def zip_seeds():
    text = b"print('hello')\n" * 20
    normal = archive([(b"python/", b"", False), (b"python/python.exe", b"#!/bin/sh\n", False),
                      (b"browsers/", b"", False), (b"lib/site.py", text, True)])
    bad_crc = bytearray(archive([(b"a.txt", b"0123456789abcdef", False)]))
    at = bad_crc.find(b"0123456789")
    bad_crc[at] = ord("X")
    return {
        "normal.zip": normal,
        "dot-dot.zip": archive([(b"ok.txt", b"ok", False), (b"../evil.txt", b"evil", False)]),
        "inner-dot-dot.zip": archive([(b"a/../b.txt", b"b", False), (b"a/../../b.txt", b"x", False)]),
        "absolute.zip": archive([(b"/abs.txt", b"x", False)]),
        "backslash.zip": archive([(b"python\\python.exe", b"x", False), (b"..\\evil.txt", b"x", False)]),
        "drive.zip": archive([(b"C:/x.txt", b"x", False), (b"c:x.txt", b"x", False)]),
        "unc.zip": archive([(b"\\\\server\\share\\x.txt", b"x", False), (b"//?/C:/x", b"x", False)]),
        "nul-in-name.zip": archive([(b"evil\0name.txt", b"x", False)]),
        "truncated.zip": normal[: len(normal) // 2],
        "zip64.zip": with_zip64_records(archive([(b"a.txt", b"zip64", False)])),
        "comment.zip": archive([(b"a.txt", b"x", False)], comment=b"a comment"),
        "end-record-in-comment.zip": archive([(b"a.txt", b"x", False)], comment=b"PK\x05\x06 a comment"),
        "prefix-bytes.zip": b"#!/bin/sh\nexit 0\n" + normal,
        "bad-crc.zip": bytes(bad_crc),
        "duplicate-names.zip": archive([(b"a.txt", b"first", False), (b"a.txt", b"second", True)]),
        "file-folder-clash.zip": archive([(b"a", b"file", False), (b"a/b.txt", b"x", False)]),
        "own-pack.zip": archive([(b".pack", b"other id", False), (b"python/python.exe", b"", False)]),
        "empty.zip": archive([]),
    }


# Everything else -----------------------------------------------------------

def seeds():
    key_id, key = bytes(range(1, 9)), bytes(range(32, 64))
    lock = {"id": "0123456789abcdef", "url": UPDATE_ORIGIN + "/releases/runtime/0123456789abcdef.zip",
            "sha256": "ab" * 32, "size": 123456}
    manifest = {"version": "0.3.27", "notes": "修正", "pub_date": "2026-01-05T00:00:00Z",
                "url": UPDATE_ORIGIN + "/download/setup.exe", "signature": "c2lnbmF0dXJl"}
    platforms = {"version": "v1.0.0-rc.1", "platforms": {"windows-x86_64": {"url": "https://x/s.exe",
                                                                         "signature": "c2ln"}}}
    screen = {"type": "plenovar-ai-open-screen", "id": ID, "screen": "month", "date": "2026-01-05"}
    settings = {"base_url": "http://127.0.0.1:8768/", "read_only": False, "auth": {"token": "t" * 24}}
    return {
        "content_range": {
            "plain": "bytes 0-99/100", "star": "bytes 100-199/*", "plus": "bytes +5-9/10",
            "largest": "bytes 18446744073709551615-0/1", "too-large": "bytes 18446744073709551616-1/2",
            "no-start": "bytes -5", "other-unit": "bits 0-1/2", "control": "bytes 0-1/2\x01",
        },
        "semver": {
            "plain": "0.3.26", "full": "1.0.0-rc.1+build.5", "pair": joined("0.3.27", "0.3.26"),
            "pre-pair": joined("1.0.0-alpha", "1.0.0-alpha.1"), "leading-zero": "01.2.3",
            "pre-zero": "1.2.3-01", "largest": "4294967295.0.0", "build-pair": joined("1.2.3+b", "1.2.3+c"),
            "hyphens": joined("1.0.0-a-b.1", "1.0.0-a.b.c"), "numbers": joined("1.0.0-beta.9", "1.0.0-beta.10"),
        },
        "glob": {
            "star": joined("*", "anything"), "question": joined("a?c", "abc"), "dots": joined("*.*", "a.b"),
            "stars": joined("**a*", "xxaxx"), "label": joined("allow-*", "allow-action"), "empty": joined("", ""),
            "backtrack": joined("*a*b*c*d", "aabbccddx" * 4),
        },
        "minisign_key": {
            "key": minisign_key_file(key_id, key),
            "crlf": base64.b64encode(base64.b64decode(minisign_key_file(key_id, key)).replace(b"\n", b"\r\n")),
            "short": base64.b64encode(b"untrusted comment: x\n" + base64.b64encode(b"Ed" + key_id)),
            "other-algorithm": base64.b64encode(b"untrusted comment: x\n" + base64.b64encode(b"EX" + key_id + key)),
            "not-base64": "untrusted comment: x",
        },
        "minisign_signature": {
            "valid": joined("update package", "update package", ""),
            "other-data": joined("update package", "update packagf", ""),
            "legacy": joined("a", "a", "\x01"),
            "empty": joined("", "", ""),
            "edited-comment": joined("data", "data", b"\x00\x80\x00X"),
            "edited-line-end": joined("data", "data", b"\x00\x35\x00\r"),
        },
        "runtime_lock": {
            "valid": json.dumps(lock), "upper-digest": json.dumps({**lock, "sha256": "AB" * 32}),
            "zero-size": json.dumps({**lock, "size": 0}), "float-size": json.dumps({**lock, "size": 1.5}),
            "other-url": json.dumps({**lock, "url": "https://example.com/x.zip"}),
            "pack-text": "\u3000 0123456789abcdef\u2028\n",
        },
        "safe_entry_path": {
            "plain": "python/python.exe", "backslash": "python\\python.exe", "dot-dot": "../evil.txt",
            "absolute": "/abs.txt", "drive": "C:/x.txt", "unc": "\\\\server\\share\\x", "inner": "a/../b.txt",
            "inner-escape": "a/../../b.txt", "nul": "evil\0name", "dots": "./a/./b/", "folder": "browsers/",
        },
        "update_manifest": {
            "flat": json.dumps(manifest, ensure_ascii=False), "platforms": json.dumps(platforms),
            "older": json.dumps({**manifest, "version": "0.3.25"}),
            "no-signature": json.dumps({k: v for k, v in manifest.items() if k != "signature"}),
        },
        "screen_move_request": {
            "valid": json.dumps(screen), "named": joined(ID + ".json", json.dumps(screen)),
            "other-id": json.dumps({**screen, "id": ID[::-1]}),
            "too-big": json.dumps({**screen, "padding": "x" * 600}), "upper-id": ID.upper() + ".json",
        },
        "approval_request": {
            "valid": json.dumps({"summary": "ファイルを削除", "detail": {"path": "C:/x"}}, ensure_ascii=False),
            "named": joined(ID + ".json", "{}"), "not-utf8": b"{\"summary\": \"\xff\"}", "array": "[]",
            "bom": b"\xef\xbb\xbf{}",
        },
        "connection_settings": {
            "valid": json.dumps(settings), "read-only": json.dumps({**settings, "read_only": True}),
            "short-token": json.dumps({**settings, "auth": {"token": "short"}}),
            "other-service": json.dumps({**settings, "base_url": "https://example.com"}),
            "newline-token": json.dumps({**settings, "auth": {"token": "t" * 20 + "\n"}}),
        },
        "office_local_settings": {
            "on": '{"enabled": true}', "off": '{"enabled": false}', "number": '{"enabled": 1}',
            "duplicate": '{"enabled": true, "enabled": false}', "bare": "true",
        },
        "url": {
            "cloud": "https://schedule.example.jp/ui/#/month", "office": "http://127.0.0.1:8768/ui/#/month",
            "ai": "http://127.0.0.1:8767/#date=2026-01-05&session=1767571200000000000&embedded=1",
            "bridge": "http://127.0.0.1:8766/bridge?#", "app": "plenovar://localhost/index.html",
            "blob": "blob:https://schedule.example.jp/0b6d2a52", "ipv6": "http://[1:0:0:2::3]:8080/",
            "user": "https://user:pw@example.com/", "backslash": "https://evil.example\\@example.com/",
            "ipv4-hex": "http://0x7f.1/", "file": "file:///C:/x", "about": "about:blank",
            "data": "data:text/html;charset=utf-8,%3Cp%3E", "dots": "http://a/b/%2e%2E/c",
            "blob-with-host": "blob://127.",
        },
        "url_pattern": {
            "cloud": joined("https://schedule.example.jp/*", "https://schedule.example.jp/ui/#/month"),
            "ai": joined("http://127.0.0.1:8767/", "http://127.0.0.1:8767/#date=2026-01-05"),
            "path": joined("http://127.0.0.1:8768/ui/*?x=*", "http://127.0.0.1:8768/ui/a?x=1"),
            "app": joined("plenovar://localhost/*", "plenovar://localhost/index.html"),
            "app-http": joined("http://plenovar.localhost/*", "http://plenovar.localhost/index.html"),
        },
        "page_call_request": {
            "call": json.dumps({"id": 1, "command": "desktop_action", "args": {"name": "console"}}),
            "no-args": '{"id":"a","command":"desktop_token"}', "null-args": '{"id":2,"command":"x","args":null}',
            "nested": '{"id":3,"command":"x","args":{"a":' + "[" * 300 + "]" * 300 + "}}",
            "surrogate": '{"id":4,"command":"x","args":{"name":"\\ud800"}}',
            "huge-number": '{"id":5,"command":"x","args":{"n":1e999}}',
            "nul-after": b'{"id":6,"command":"x","args":{}}\x00junk', "not-json": "{\"id\":7,",
            "array-args": '{"id":8,"command":"x","args":[]}',
        },
        "zip": zip_seeds(),
        # The round trip reads its entries from the bytes (names, data,
        # method, mode), so any bytes serve; a few of several lengths.
        "zip_round_trip": {"bytes-%d" % size: random.Random(size).randbytes(size) for size in (64, 700, 5000)},
        # One byte of depth limit (1 + b % 8), one of size limit (b * 8, 255: none), the text.
        "bounded_json": {
            "object": b"\x03\xff" + b'{"summary":"\xe9\x80\x81\xe4\xbf\xa1","detail":[1,2.5,null,true]}',
            "at-depth": b"\x02\xff" + b"[[1]]", "over-depth": b"\x02\xff" + b"[[[1]]]",
            "over-size": b"\x07\x01" + b'"0123456789"', "escaped-quote": b"\x01\xff" + b'["\\"[["]',
            "bom": b"\x07\xff\xef\xbb\xbf{}", "nul-after": b"\x07\xff{}\x00{}",
            "no-utf8": b'\x07\xff["\xff"]', "deep": b"\x07\xff" + b"[" * 2000 + b"]" * 2000,
        },
        # One byte of limit (b * 4), then the file's bytes.
        "outside_files": {
            "within": b"\x04" + b"true", "at-limit": b"\x01" + b"true", "over": b"\x01" + b"false",
            "empty": b"\x00", "binary": b"\x40" + bytes(range(256)),
        },
    }


if __name__ == "__main__":
    for target, target_seeds in seeds().items():
        write(target, target_seeds)
