#!/usr/bin/env python3
"""Writes on-phone device lists in the three older record layouts.

Usage: make_old_devlists.py OUTPUT_FOLDER

Writes old204.txt, old236.txt and old268.txt: a record file ("StructDB_FILE\\r\\n\\0",
a 40-byte block with the record size and count, then the records) whose
records have the layout of an older version. The device tests open them with
the local device server and check the converted 300-byte records.
"""
import os
import struct
import sys


def text(value, size):
    raw = value.encode()
    return raw[:size].ljust(size, b"\0")


def put(rec, offset, value, size):
    rec[offset:offset + size] = text(value, size)


def put_int(rec, offset, value):
    rec[offset:offset + 4] = struct.pack("<i", value)


def write_db(path, rec_size, records):
    head = b"StructDB_FILE\r\n\0"
    block = struct.pack("<ii", 0, rec_size) + struct.pack("<i", len(records)) + b"\0" * 28
    with open(path, "wb") as f:
        f.write(head + block + b"".join(bytes(r) for r in records))


def rec204(mac, name, user, psw, port):
    # mac[32] name[128] user[16] psw[16] port, 8 spare bytes
    r = bytearray(204)
    put(r, 0, mac, 32)
    put(r, 32, name, 128)
    put(r, 160, user, 16)
    put(r, 176, psw, 16)
    put_int(r, 192, port)
    return r


def rec236(mac, name, user, psw, port):
    # mac[64] name[128] user[16] psw[16] port, 8 spare bytes
    r = bytearray(236)
    put(r, 0, mac, 64)
    put(r, 64, name, 128)
    put(r, 192, user, 16)
    put(r, 208, psw, 16)
    put_int(r, 224, port)
    return r


def rec268(serial, name, addr, port_text, user, psw, port):
    # serial[32] name[128] addr[32..64] port text[32] user[16] psw[16] port, 8 spare bytes
    r = bytearray(268)
    put(r, 0, serial, 32)
    put(r, 32, name, 128)
    put(r, 160, addr, 32)
    put(r, 192, port_text, 32)
    put(r, 224, user, 16)
    put(r, 240, psw, 16)
    put_int(r, 256, port)
    return r


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    write_db(os.path.join(out, "old204.txt"), 204, [
        rec204("0123456789abcdef", "Front door", "admin", "pw204", 34567),
        rec204("192.168.1.20", "Garage", "guest", "", 34568),
    ])
    write_db(os.path.join(out, "old236.txt"), 236, [
        rec236("0123456789abcdef", "Front door", "admin", "pw236a", 34567),
        rec236("cam.example.net", "Yard", "admin", "pw236b", 8000),
        rec236("abcdefghij0123456789", "Hall " + "x" * 200, "admin", "p" * 40, 34569),
    ])
    write_db(os.path.join(out, "old268.txt"), 268, [
        rec268("0123456789abcdef", "Front door", "", "", "admin", "pw268", 34567),
        rec268("ignored", "Shed", "10.0.0.7", "8000", "admin", "", 34570),
        rec268("ignored", "Porch", "10.0.0.8", "", "admin", "", 34571),
    ])
    return 0


if __name__ == "__main__":
    sys.exit(main())
