#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (tests/fuzz/corpus/<target>/).

Each seed is a small valid input built from the protocol's layout or from the
device configuration fixtures, in the input format the target's comment
describes. Run it again after changing a layout; the seeds are kept in the
tree. The picture and media seeds are made with ffmpeg.
"""
import base64
import json
import os
import struct
import subprocess
import tempfile
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
FIXTURES = os.path.join(HERE, "..", "sdk", "runtime", "fixtures", "devconfig")


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def fixture(name):
    with open(os.path.join(FIXTURES, name + ".json"), "rb") as f:
        return f.read()


# ---- device protocol: 20-byte header, then the body ----

def packet(msg_id, body=b"", seq=0, session=0x1A2B, channel=0, end_mark=0):
    if isinstance(body, str):
        body = body.encode() + b"\0"
    head = struct.pack("<BBBBIIBBHI", 0xFF, 1, 0, 0, session, seq, channel, end_mark, msg_id, len(body))
    return head + body


LOGIN_ANSWER = packet(1001, json.dumps({"Ret": 100, "SessionID": "0x00001A2B", "ChannelNum": 4,
                                        "ExtraChannel": 0, "DeviceType ": "IPC"}), seq=8)
KEEPALIVE = packet(1007, json.dumps({"Name": "KeepAlive", "Ret": 100, "SessionID": "0x00001A2B"}))
CONFIG = packet(1043, fixture("General.General").decode().strip(), seq=16)
MEDIA = packet(1412, bytes([0, 0, 1, 0xFC, 9]) + bytes(range(40)), channel=2, end_mark=1)
ALARM = packet(1504, json.dumps({"Name": "AlarmInfo", "AlarmInfo": {"Channel": 0, "Event": "VideoMotion",
                                                                  "Status": "Start"}}))


def http(body, head="HTTP/1.1 200 OK\r\nSrcUuid: RELAYDEV0123456\r\n"):
    return (head + "Content-Length: %d\r\n\r\n" % len(body)).encode() + body


def chunked(body, size=7, head="HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n"):
    out = (head + "\r\n").encode()
    for i in range(0, len(body), size):
        piece = body[i:i + size]
        out += b"%x\r\n" % len(piece) + piece + b"\r\n"
    return out + b"0\r\n\r\n"


def seeds_device_protocol():
    write("devptl_stream", "login-keepalive-whole", bytes([0, 0]) + LOGIN_ANSWER + KEEPALIVE)
    write("devptl_stream", "config-bytewise", bytes([0, 1]) + CONFIG)
    write("devptl_stream", "media-alarm-pieces", bytes([0, 9]) + MEDIA + ALARM + KEEPALIVE)
    write("devptl_stream", "variant1", bytes([1, 3]) + LOGIN_ANSWER + MEDIA)
    write("devptl_stream", "bad-first-byte", bytes([0, 0]) + b"\x01" + KEEPALIVE + KEEPALIVE)


def seeds_relay():
    write("relay_stream", "two-messages", bytes([0]) + http(LOGIN_ANSWER) + http(KEEPALIVE))
    write("relay_stream", "chunked-pieces", bytes([5]) + chunked(CONFIG[:300]))
    write("relay_stream", "empty-then-split", bytes([2]) + http(b"") + http(MEDIA[:30]) + http(MEDIA[30:]))
    write("relay_stream", "chunk-bytes", bytes([1]) + chunked(KEEPALIVE, size=1))


def seeds_http():
    body = b'{"code": 10001, "msg": "ok", "data": {"uuid": "0a1b2c3d4e5f6071"}}'
    write("http_reply", "length", bytes([0, 0]) + http(body, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"))
    write("http_reply", "chunked-mode1", bytes([1, 4]) + chunked(body, 16))
    write("http_reply", "close-delimited", bytes([8, 6]) + b"HTTP/1.0 200 OK\r\nServer: x\r\n\r\n" + body)
    write("http_reply", "no-content", bytes([0, 0]) + b"HTTP/1.1 204 No Content\r\nContent-Length: 9\r\n\r\n")
    write("http_reply", "head", bytes([4, 0]) + b"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n")
    write("http_reply", "download", bytes([3, 3]) + http(bytes(range(256)) * 4, "HTTP/1.1 200 OK\r\n"))
    write("http_reply", "download-chunked", bytes([3, 2]) + chunked(bytes(range(200)), 33))
    write("http_reply", "not-found", bytes([2, 0]) + http(b"<html>missing</html>", "HTTP/1.1 404 Not Found\r\n"))


def net_common(sn="0a1b2c3d4e5f6071", broken=False):
    net = {"HostName": "LocalHost", "HostIP": "0x0A01A8C0", "Submask": "0x00FFFFFF", "GateWay": "0x0101A8C0",
           "HttpPort": 80, "TCPPort": 34567, "SSLPort": 8443, "UDPPort": 34568, "TCPMaxConn": 10,
           "MonMode": "TCP", "MaxBps": 0, "UseHSDownLoad": False, "MAC": "00:11:22:33:44:55", "SN": sn,
           "DeviceType": 1, "ChannelNum": 1}
    text = json.dumps({"Name": "NetWork.NetCommon", "NetWork.NetCommon": net, "Ret": 100,
                       "SessionID": "0x00000000"}, indent="\t")
    if broken:
        text = text.replace('"DeviceType": 1,', '"DeviceType" : 00,')
    return text


def seeds_lan_and_wifi():
    write("lan_search", "answer", packet(1531, net_common(), session=0))
    write("lan_search", "answer-device-type-00", packet(1531, net_common(broken=True), session=0))
    write("lan_search", "answer-no-serial", packet(1531, net_common(sn=""), session=0))
    write("lan_search", "request", packet(1530, b"", session=0))
    write("wifi_answer", "datagram", bytes([0, 0]) + net_common().encode())
    write("wifi_answer", "config-server", bytes([1, 0]) + struct.pack("<Ii", 0x80022015, 0) + net_common().encode())
    write("wifi_answer", "tcp-pieces", bytes([2, 11]) + net_common(broken=True).encode())
    write("wifi_answer", "zero-serial", bytes([0, 0]) + net_common(sn="0000000000000000").encode())


def seeds_channel_titles():
    # Result byte, the "SystemInfo" answer, a NUL, the titles answer.
    info = json.dumps({"Name": "SystemInfo", "Ret": 100, "SystemInfo": {"VideoInChannel": 4, "DigChannel": 2}})
    titles = {"Name": "ChannelTitle", "Ret": 100, "ChannelTitle": ["CAM%d" % i for i in range(4)]}
    write("channel_titles", "four", b"\0" + info.encode() + b"\0" + json.dumps(titles).encode())
    titles["ChannelTitle"] = ["L" * 70, "", 7, None, {"a": 1}, "\u4e2d\u6587"] + ["T%d" % i for i in range(40)]
    write("channel_titles", "long-and-odd", b"\0" + info.encode() + b"\0" + json.dumps(titles).encode())
    write("channel_titles", "no-titles", b"\0" + json.dumps({"Name": "ChannelTitle", "Ret": 100}).encode())
    write("channel_titles", "refused", b"\x05" + info.encode() + b"\0" + json.dumps(titles).encode())
    # Channel counts a device should not send: negative, and past an int when added.
    for name, counts in (("counts-negative", (-3, 1)), ("counts-overflow", (2147483647, 1))):
        odd = json.dumps({"Name": "SystemInfo", "SystemInfo": {"VideoInChannel": counts[0], "DigChannel": counts[1]}})
        write("channel_titles", name, b"\0" + odd.encode() + b"\0" + json.dumps({"ChannelTitle": ["A"]}).encode())


def seeds_json():
    for name in sorted(os.listdir(FIXTURES)):
        if name.endswith(".json"):
            write("json_records", name[:-5], fixture(name[:-5]))


# ---- NAT traversal: little-endian words, NUL-padded text fields ----

def word(msg_id, cls):
    return (msg_id << 16) | cls


NORMAL, SLEEP, UUID = 0x2012, 0x2014, 0x2015


def text(s, size):
    b = s.encode()[:size - 1]
    return b + b"\0" * (size - len(b))


def uuid_answer(status, uuid, server="192.168.1.20", port=8765, nat=3):
    d = struct.pack("<Ii", word(0xB001, UUID), status) + text(uuid, 100)
    if status == 1:
        d += text(server, 20) + struct.pack("<iii", port, nat, 0)
    return d


def zvip(seq, flags, payload=b"", count=1):
    return b"ZVIP" + struct.pack("<IBBH", seq, count, flags, 0) + payload


def framed(*datagrams):
    return b"".join(struct.pack("<H", len(d)) + d for d in datagrams)


def seeds_nat():
    write("nat_datagrams", "wanip-rsp", struct.pack("<I", word(1001, NORMAL)) + text("203.0.113.7", 16)
          + struct.pack("<i", 40000))
    write("nat_datagrams", "register-req", struct.pack("<I", word(1002, NORMAL)) + b"DEVUUID01\0"
          + struct.pack("<Ii", 1700000000, 3))
    req = (struct.pack("<Ii", word(1004, NORMAL), 7) + text("PHONE01", 100) + text("DEVUUID01", 96)
           + struct.pack("<i", 0) + text("203.0.113.7", 16) + struct.pack("<HH", 40000, 40001)
           + text("192.168.1.5,10.0.0.2", 100) + struct.pack("<i", 9) + text("198.51.100.4", 16)
           + struct.pack("<iIi", 8000, 1700000000, 0))
    write("nat_datagrams", "connect-req", req)
    write("nat_datagrams", "connect-rsp", struct.pack("<Iii", word(1005, NORMAL), 7, 1))
    servers = [text(s, 20) for s in ("198.51.100.1", "198.51.100.2")]
    write("nat_datagrams", "server-list", struct.pack("<Ii", word(1521, NORMAL), 2) + b"".join(servers))
    write("nat_datagrams", "server-list-overcount", struct.pack("<Ii", word(1521, NORMAL), 40) + servers[0])
    write("nat_datagrams", "p2p-data", struct.pack("<IHHI", word(2003, NORMAL), 0, 5, 0) + b"hello")
    write("nat_datagrams", "uuid-registered", uuid_answer(1, "DEVUUID01"))
    write("nat_datagrams", "zvip-data", zvip(0, 0x02 | 0x04 | 0x08, b"abc"))
    write("uuid_answer", "registered", framed(uuid_answer(1, "FUZZDEV0001")))
    write("uuid_answer", "offline-then-registered", framed(uuid_answer(-3, "0a1b2c3d4e5f6071"),
                                                           uuid_answer(1, "0a1b2c3d4e5f6071")))
    write("uuid_answer", "registered-bad-address", framed(uuid_answer(1, "FUZZDEV0001", server="not-an-ip")))
    write("uuid_answer", "short", framed(uuid_answer(1, "FUZZDEV0001")[:60]))
    msg = bytes(range(256)) * 10
    slices = [zvip(10 + i, 0x02 | (0x04 if i == 0 else 0) | (0x08 if i == 2 else 0), msg[i * 900:(i + 1) * 900])
              for i in range(3)]
    write("rudp_recv", "one-slice", framed(zvip(0, 0x02 | 0x04 | 0x08, b"ping")))
    write("rudp_recv", "three-slices-out-of-order", framed(slices[2], slices[0], slices[1]))
    write("rudp_recv", "acks", framed(zvip(0, 0x01, count=3), zvip(3, 0x01, count=1)))
    write("rudp_recv", "plain-data", framed(b"not a slice", zvip(1, 0x02 | 0x04 | 0x08, b"x")))


def seeds_text_and_files():
    write("text_decoders", "url", bytes([64]) + b"a%20b%2Fc%zz%4")
    write("text_decoders", "base64", bytes([32]) + b"aGVsbG8gd29ybGQ=")
    write("text_decoders", "gb18030", bytes([16]) + "中文设备".encode("gb18030"))
    write("text_decoders", "utf8", bytes([5]) + "中文设备".encode())
    write("text_decoders", "share", bytes([255]) + b"A1b2C3d4E5f6G7h8")
    write("keyvalue_file", "config", b'ip=192.168.1.10\r\nport = 34567\r\nname="cam";\nnoequals\n=empty\n')
    write("keyvalue_file", "keys", b"0a1b2c3d4e5f6071=tps-code,\r\n")
    write("language_file", "zh", "OK=确定\nCancel=取消\r\nMulti=line\\nnext\\ttab\\\\\\\\x\r\n".encode())


# ---- platform: control endpoint, property lists, URL answers, pictures ----

def seeds_platform():
    write("endpoint_request", "get", b"GET /tree?token=abc&rev=3 HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n")
    write("endpoint_request", "post", b"POST /action/tap?token=abc HTTP/1.1\r\nHost: 127.0.0.1\r\n"
          b"Content-Length: 40\r\n\r\n" + json.dumps({"id": 12, "text": "a\u00e9", "x": [1.5, True, None]}).encode())
    write("endpoint_request", "bad", b"GET  /x HTTP/1.1\r\nHost:\r\n: v\r\n\r\n[[[[{}]]]]")

    import plistlib
    value = {"name": "cam", "port": 34567, "ratio": 0.5, "on": True, "data": b"\x00\x01",
             "list": [1, "two", {"three": 3}], "when": __import__("datetime").datetime(2020, 1, 2, 3, 4, 5)}
    write("plist", "xml", plistlib.dumps(value, fmt=plistlib.FMT_XML))
    write("plist", "binary", plistlib.dumps(value, fmt=plistlib.FMT_BINARY))
    archive = {"$archiver": "BrindleKeyedArchive", "$version": 1,
               "$objects": [{"$class": "DeviceRecord", "fields": {"serial": "0a1b2c3d4e5f6071", "channels": 4}},
                            {"$class": "Folder", "fields": {}}]}
    write("plist", "archive", plistlib.dumps(archive, fmt=plistlib.FMT_BINARY))
    # A device name in GB 2312 as an older writer left it in an XML list.
    write("plist", "gb-text", b'<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>'
          b"<key>name</key><string>" + "\u8bbe\u5907".encode("gb2312") + b"</string></dict></plist>\n")
    # Arrays that each refer twice to the next: a few bytes standing for 2^20 values.
    objects = [bytes([0xA2, i + 1, i + 1]) for i in range(20)] + [b"\x10\x00"]
    body, offsets = b"bplist00", []
    for o in objects:
        offsets.append(len(body))
        body += o
    table = len(body)
    body += b"".join(struct.pack(">H", o) for o in offsets)
    write("plist", "shared-arrays", body + bytes(6) + bytes([2, 1]) + struct.pack(">QQQ", len(objects), 0, table))

    write("url_reply", "length", bytes([0, 4]) + b"http://127.0.0.1:8080/a/b?c=d\n"
          b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello")
    write("url_reply", "chunked", bytes([1, 1]) + b"http://[::1]/x\n"
          b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\n2\r\nde\r\n0\r\nT: v\r\n\r\n")
    write("url_reply", "close", bytes([3, 0]) + b"http://user@host:99999/\n"
          b"HTTP/1.0 404 Not Found\r\nServer: x\r\n\r\nbody to the end")

    with tempfile.TemporaryDirectory() as tmp:
        for ext in ("png", "jpg"):
            out = os.path.join(tmp, "p." + ext)
            subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=16x12", "-frames:v", "1",
                            "-pix_fmt", "rgba" if ext == "png" else "yuvj420p", out], check=True)
            with open(out, "rb") as f:
                write("image", ext, f.read())


# ---- stored files: record files, the device list, JSON databases ----

def struct_db(rec_size, records, count=None):
    head = b"StructDB_FILE\r\n\0"
    block = struct.pack("<iii", 0, rec_size, len(records) if count is None else count) + b"\0" * 28
    return head + block + b"".join(records)


def seeds_stores():
    import importlib.util
    found = importlib.util.spec_from_file_location(
        "old_devlists", os.path.join(HERE, "..", "sdk", "device", "make_old_devlists.py"))
    old = importlib.util.module_from_spec(found)
    found.loader.exec_module(old)
    dev300 = bytes(old.text("0123456789abcdef", 64)) + bytes(old.text("robot_cam_01", 128)) + bytes(108)
    write("struct_db", "today", bytes([0]) + struct_db(300, [dev300, dev300]))
    write("struct_db", "older", bytes([0]) + struct_db(204, [bytes(old.rec204("0123456789abcdef", "door", "admin",
                                                                              "pw", 34567))]))
    write("struct_db", "small", bytes([1]) + struct_db(8, [b"abcdefgh", b"ijklmnop", b"qrst"]))
    write("struct_db", "any-size", bytes([2]) + struct_db(16, [b"0123456789abcdef"] * 2))
    write("struct_db", "damaged-size", bytes([0]) + struct_db(0x7FFFFFFF, [dev300], count=1))
    write("device_list", "old204", bytes([0]) + struct_db(204, [
        bytes(old.rec204("0123456789abcdef", "Front door", "admin", "pw204", 34567)),
        bytes(old.rec204("192.168.1.20", "Garage", "guest", "", 34568))]))
    write("device_list", "old268", bytes([0]) + struct_db(268, [
        bytes(old.rec268("0123456789abcdef", "Front door", "", "", "admin", "pw268", 34567)),
        bytes(old.rec268("x", "Shed", "10.0.0.7", "8000", "admin", "", 0))]))
    write("device_list", "hotspot", bytes([1]) + struct_db(300, [dev300]))
    write("device_list", "hotspot-damaged", bytes([1]) + struct_db(0x7FFFFFFF, [dev300], count=1))
    write("json_db", "devices", json.dumps({
        "0123456789abcdef": {"name": "cam", "buildTime": "2016-07-05 13:26:16", "version": "V4.02",
                             "type": 7, "isAPModel": 1, "ChnCount": 4},
        "robot_cam_01": {"name": "robot"}}, indent=1))
    write("json_db", "firmware", json.dumps({
        "IPC_X": {"FileName": "General.bin", "DevID": "IPC_X", "Date": "2017-3-9", "FileSize": 5,
                  "FileLevel": "1", "ChangeLog": "fixes"}}))
    write("json_db", "broken", b'{"SN1": {"name": "ca')


# ---- media: the device stream, MP4 recording, DSS chunks ----

def dev_key(payload, fps=25, w=64, h=48, codec=2):
    return (b"\x00\x00\x01\xfc" + bytes([codec, fps, w // 8, h // 8]) + struct.pack("<I", 0x5105A9E) +
            struct.pack("<I", len(payload))[:3] + b"\x00" + payload)


def dev_p(payload):
    return b"\x00\x00\x01\xfd" + struct.pack("<I", len(payload))[:3] + b"\x00" + payload


def dev_audio(payload, codec=14, rate=0):
    return b"\x00\x00\x01\xfa" + bytes([codec, rate]) + struct.pack("<H", len(payload)) + payload


def access_units(annexb):
    """The access units of an H.264 Annex B stream: parameter sets and SEI go with the next slice."""
    starts = [i for i in range(len(annexb) - 3) if annexb[i:i + 3] == b"\x00\x00\x01"]
    units, pending = [], b""
    for k, i in enumerate(starts):
        begin = i - 1 if i > 0 and annexb[i - 1] == 0 else i
        end = starts[k + 1] if k + 1 < len(starts) else len(annexb)
        if k + 1 < len(starts) and annexb[end - 1] == 0:
            end -= 1
        nal = annexb[begin:end]
        pending += nal
        if annexb[i + 3] & 0x1F in (1, 5):
            units.append(pending)
            pending = b""
    return units


def ffmpeg(tmp, name, *args):
    out = os.path.join(tmp, name)
    subprocess.run(["ffmpeg", "-v", "error", "-y"] + list(args) + [out], check=True)
    with open(out, "rb") as f:
        return f.read()


def seeds_media():
    with tempfile.TemporaryDirectory() as tmp:
        h264 = ffmpeg(tmp, "v.h264", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=5", "-frames:v", "3",
                      "-pix_fmt", "yuv420p", "-c:v", "libx264", "-profile:v", "baseline", "-g", "3", "-f", "h264")
        adts = ffmpeg(tmp, "a.aac", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000", "-t", "0.3",
                      "-c:a", "aac", "-b:a", "16k", "-f", "adts")
        ts = ffmpeg(tmp, "s.ts", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=5", "-frames:v", "3",
                    "-pix_fmt", "yuv420p", "-c:v", "libx264", "-profile:v", "baseline", "-g", "3", "-f", "mpegts")
    aus = access_units(h264)
    alaw = bytes((0xD5 ^ (i * 7)) & 0xFF for i in range(320))
    stream = dev_key(aus[0]) + dev_audio(alaw) + b"".join(dev_p(a) for a in aus[1:]) + dev_audio(adts[:400], 15, 0)
    write("media_stream", "mixed", bytes([0]) + stream)
    write("media_stream", "pieces", bytes([3]) + dev_p(b"x" * 9) + stream + b"\x00\x00\x01\xfb" + stream[:40])
    write("mp4_writer", "video-audio", bytes([0]) + stream)
    write("mp4_writer", "aac-pieces", bytes([5]) + dev_key(aus[0]) + dev_audio(adts[:600], 15, 0) + dev_p(aus[1]))
    # Pictures shown in another order than they are decoded in (B-frames).
    with tempfile.TemporaryDirectory() as tmp:
        bframes = ffmpeg(tmp, "b.h264", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=5", "-frames:v", "9",
                         "-pix_fmt", "yuv420p", "-c:v", "libx264", "-bf", "3", "-g", "9", "-f", "h264")
    baus = access_units(bframes)
    write("mp4_writer", "b-frames", bytes([0]) + dev_key(baus[0]) + b"".join(dev_p(a) for a in baus[1:]))
    write("h264_order", "b-frames", bytes([0]) + bframes)
    write("h264_order", "unit-by-unit", bytes([9]) + bframes)
    write("mp4_writer", "h265-key", bytes([0]) + dev_key(b"\x00\x00\x00\x01\x40\x01\x0c" + aus[0][4:], codec=3))

    def chunk(data, marks):
        data = bytearray(data)
        data[180:184] = bytes(marks)
        return struct.pack("<H", len(data)) + bytes(data)

    pieces = [ts[i:i + 188 * 8] for i in range(0, len(ts), 188 * 8)]
    write("demuxer", "ts-plain", b"".join(chunk(p, [0xFF, 0xFF, 5, 0]) for p in pieces if len(p) >= 564))
    write("demuxer", "ts-marked", b"".join(chunk(p, [0x12, 0x34, 30, 0xEE]) for p in pieces[:2]) + b"\x10\x00short")


# ---- account services ----

def info_reply(msg_id, result, xml, nul=True):
    body = xml.encode() + (b"\0" if nul else b"")
    return struct.pack("<iiii", 101, msg_id, len(xml.encode()), result) + body


def seeds_account():
    login = ("<LoginMessage><Device><DeviceID>0a1b2c3d4e5f6071</DeviceID><Alias>door</Alias>"
             "<LoginName>admin</LoginName><LoginPsw>x</LoginPsw><DeviceIP>10.0.0.2</DeviceIP>"
             "<TcpPort>34567</TcpPort><DeviceType>1</DeviceType></Device><Device><DeviceID>b</DeviceID>"
             "</Device></LoginMessage>\n")
    write("info_server", "login", bytes([0, 0]) + info_reply(5031, 0, login))
    write("info_server", "login-pieces", bytes([0, 2]) + info_reply(5031, 0, "<!-- c --><a b='>'><![CDATA[<x>]]></a>"))
    update = ("<UpdateMessage><AppUpdate><AppSignUpdate>1</AppSignUpdate><AppVision>V2</AppVision>"
              "<AppDownPath>http://h/a.apk</AppDownPath><AppUpdateTip>a;b</AppUpdateTip></AppUpdate>"
              "<PicUpdate PicCount=\"9\"><Pic><PicName>p0.jpg</PicName><PicSignUpdate>1</PicSignUpdate>"
              "<PicTime>2020</PicTime><PicDownPath>http://h/p0.jpg</PicDownPath></Pic><Pic><PicName>p1.jpg"
              "</PicName></Pic></PicUpdate></UpdateMessage>")
    write("info_server", "update", bytes([1 | 2 << 2, 0]) + info_reply(5111, 1, update, nul=False))
    write("info_server", "simple", bytes([2, 1]) + info_reply(5131, -1, ""))

    server = struct.pack("<IiI", 0x800D << 16 | 0x2014, 0, 2) + b"10.0.0.1".ljust(16, b"\0") + struct.pack(
        "<i", 7000) + b"10.0.0.2".ljust(16, b"\0") + struct.pack("<i", 7001)
    key = struct.pack("<Ii", 0x8013 << 16 | 0x2014, 0) + b"css-key-123\0"
    peer = (struct.pack("<Ii", 0xB003 << 16 | 0x2015, 1) + b"0123456789abcdef".ljust(100, b"\0") +
            b"".join(t.ljust(20, b"\0") for t in (b"10.0.0.3", b"a", b"10.0.0.4", b"b", b"10.0.0.5", b"c")) +
            struct.pack("<i", 9))

    def grams(*gs):
        return b"".join(struct.pack("<H", len(g)) + g for g in gs)

    write("auth_replies", "server-info", bytes([0]) + grams(b"\x01\x02", server))
    write("auth_replies", "key", bytes([1]) + grams(key))
    write("auth_replies", "peer", bytes([4]) + grams(peer))
    write("auth_replies", "peer-v2", bytes([5]) + grams(peer, peer[:8] + b"fedcba9876543210"))

    devices = {"code": 10001, "USERID": "42", "data": [
        {"ip": "10.0.0.2", "name": "door", "mac": "0a1b2c3d4e5f6071", "username": "admin", "password": "",
         "port": "34567", "type": "1", "css": "c", "dss": "d", "p2p": "p", "pms": "m", "tps": "t", "alc": "a"}]}
    write("web_replies", "devlist", bytes([0, 0]) + base64.b64encode(json.dumps(devices).replace("/", "\\/").encode()))
    write("web_replies", "code", bytes([1, 0]) + b'{"code":"10001","data":"x\\"y","url":"http:\\/\\/h"}')
    codes = {"code": 10001, "data": {"dss": "dss-code-1", "pms": "pms-code-1", "tps": "t", "css": "", "p2p": "p"}}
    write("web_replies", "c9311", bytes([2, 0]) + base64.b64encode(json.dumps(codes).encode()))
    write("web_replies", "c933", bytes([3, 2]) + base64.b64encode(json.dumps(codes).encode()))
    rs = {"code": 2000, "data": [{"uuid": "0123456789abcdef", "css": "c", "dss": "d", "p2p": "p", "pms": "m"}]}
    write("web_replies", "rs", bytes([5, 0]) + urllib.parse.quote(json.dumps(rs)).encode())

    write("client_message", "notice", b"VideoFile=ad.mp4\r\nNO_VideoFile=\"1.0;2.0\",\nTip = hello ;\n=x\nnoeq\n")

    app = b"V1.0".ljust(32, b"\0") + b"http://h/a".ljust(128, b"\0") + b"tip".ljust(1028, b"\0")
    pic = struct.pack("<i", 0) + b"p.jpg".ljust(64, b"\0") + b"2020".ljust(32, b"\0") + b"x" * 1024
    weblogin = b'{"code":"10001","url":"http:\\/\\/bbs.kivcloud.net\\/a?b=\\"c\\"","m":"http://m.kivcloud.net"}'
    write("server_payload", "weblogin", bytes([8]) + weblogin)
    write("server_payload", "records", bytes([10]) + struct.pack("<i", 0) + app + pic + pic)


def seeds_edit_and_shell():
    # Talk audio of a device: 00 00 01 FA, codec, rate code, length, payload.
    write("talk_frame", "alaw.bin", bytes([0, 0, 1, 0xFA, 14, 2, 16, 0]) + bytes(range(16)))
    write("talk_frame", "pcm16k.bin", bytes([0, 0, 1, 0xFA, 16, 4, 8, 0]) + bytes(8))
    with tempfile.TemporaryDirectory() as tmp:
        write("clip_reader", "small.mp4",
              ffmpeg(tmp, "small.mp4", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=0.5",
                     "-f", "lavfi", "-i", "sine=duration=0.5", "-c:v", "libx264", "-preset", "ultrafast",
                     "-c:a", "aac", "-b:a", "16k", "-shortest", "-movflags", "+faststart"))
    # A "video" that is a playlist or a concatenation list naming a local
    # file: the readers must refuse it rather than open what it names.
    playlist = ("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nsmall.ts\n"
                "#EXT-X-ENDLIST\n")
    concat = "ffconcat version 1.0\nfile 'small.mp4'\n"
    for target in ("clip_reader", "asset_image"):
        write(target, "playlist.m3u8", playlist)
        write(target, "list.ffconcat", concat)
    # Byte 0 picks the reader: even JSON, odd device text.
    answer = {"Name": "OPMonitor", "Ret": 100, "SessionID": "0x1", "OPMonitor": {"Action": "Start"}}
    write("shell_text", "answer.json", b"\x00" + json.dumps(answer).encode())
    write("shell_text", "gb18030.txt", b"\x01Camera " + "摄像机".encode("gb18030"))
    write("shell_text", "utf8.txt", b"\x01" + "摄像".encode())
    # The timed tasks of a socket output: byte 0 even, an answer; odd, typed times.
    tasks = {"Name": "PowerSocket.AutoSwitch", "Ret": 100, "SessionID": "0x1",
             "PowerSocket.AutoSwitch": [{"Enable": True, "TimeStart": 730, "TimeStop": 2200, "DayStart": 31,
                                         "DayStop": 31}, {"Enable": 0, "TimeStart": 5, "TimeStop": 2359,
                                                          "DayStart": 131, "DayStop": 128}]}
    write("socket_tasks", "answer.json", b"\x00" + json.dumps(tasks).encode())
    write("socket_tasks", "not_array.json", b'\x00{"PowerSocket.AutoLight": 7, "PowerSocket.AutoUsb": [1, "x"]}')
    write("socket_tasks", "typed.txt", b"\x0107:15x2400\x00081")
    # A search answer of the alarm list: byte 0 the record count, then the
    # records, each ended by a NUL.
    record = {"ID": "4294967297", "AlarmInfo": {"Event": "MotionDetect", "StartTime": "2016-05-04 08:00:01",
              "Status": "Start", "Channel": "0", "Pic": "http://p:8082/download/c/s/1.jpeg"}, "picSize": "2048"}
    notice = {"ID": "5", "AlarmInfo": {"Event": "VideoLoss"}, "Vadezazorezo.PushInfo": {"Type": "Notification"}}
    write("alarm_list", "three", b"\x03" + json.dumps(record).encode() + b"\0" + json.dumps(notice).encode()
          + b"\0not json\0")
    write("alarm_list", "short_count", b'\x05{"ID":"1"}')


def seeds_cloud():
    info = {"code": 0, "info": {"kss_port": 80, "kss_bucket": "b1", "kss_accesskey": "AK1", "kss_host": "kss.h"}}
    write("cloud_replies", "cfs_info", bytes([0, 0]) + json.dumps(info).encode())
    write("cloud_replies", "cfs_sig", bytes([1, 0]) + b'{"sig":"c2lnbmF0dXJl"}')
    square = b'{"code":10001,"url":"http:\\/\\/h\\/v.mp4","msg":"a\\"b"}'
    write("cloud_replies", "square", bytes([2, 0]) + square)
    write("cloud_replies", "mask", bytes([3, 0]) + b'{"sig":{"objs":[{"auth":"x]}"}]},"param":{"sigstring":"a"}}')
    write("cloud_replies", "css", bytes([4, 2]) + b'{"code":0,"segs":[{"id":"s1","objs":["10-00-00"]}]}')
    write("cloud_replies", "cfs_both", bytes([5, 1]) + json.dumps(dict(info, sig="c2ln")).encode())
    write("cloud_replies", "get", bytes([6, 3]) + b"object bytes")
    write("cloud_replies", "publish", bytes([7, 0]) + base64.b64encode(square))


def seeds_cloud_directory():
    streams = {"streams": [{"name": "ch01mainNormal", "mark": "n", "dates": ["2024-03-05", "2024-03-06"]},
                           {"name": "ch01subMark", "mark": "m", "dates": []}]}
    write("cloud_directory", "streams", bytes([0]) + json.dumps(streams).encode())
    write("cloud_directory", "dates", bytes([1]) + b'{"dates":["2024-03-05","2024-03-06"]}')
    segs = {"segs": [{"id": "s1", "time": {"begin": "01-00-00", "end": "01-00-59"}},
                     {"id": "s2", "time": {"begin": "02-00", "end": "x"}}]}
    write("cloud_directory", "segs", bytes([2]) + json.dumps(segs).encode())
    write("cloud_directory", "location", bytes([3]) + b'{"sig":{"host":"127.0.0.1","port":8080,"bucket":"b1"}}')
    write("cloud_directory", "sig_common", bytes([4]) + b'{"sig":["KSS AK:c2ln"]}')
    write("cloud_directory", "sig_get",
          bytes([5]) + b'{"sig":{"time":"Tue, 05 Mar 2024 10:11:12 GMT","objs":[{"auth":"KSS AK:eA=="}]}}')
    write("cloud_directory", "file_list", bytes([6]) + b'["01-00-00","01-00-20",7,{"a":1}]')
    write("cloud_directory", "time", bytes([7]) + b"10-15-30")


def seeds_cloud_status():
    header = {"Version": "1.0", "CSeq": "1", "MessageType": "MSG_STATUS_MULTIQUERY_RSP", "ErrorNum": 200}
    status = {"StatusProtocol": {"Header": header, "Body": [
        {"SerialNumber": "0123456789abcdef", "Status": "Online", "ServerIP": "10.0.0.7", "ServerPort": 8765,
         "NatType": 3},
        {"SerialNumber": "1111222233334444", "Status": "Online", "StreamStatus": "1:0:-1:0"},
        {"SerialNumber": "5555666677778888", "Status": "NotAllowed", "ServerPort": "6604"}]}}
    write("cloud_status", "status", bytes([0]) + json.dumps(status, indent="\t").encode())
    write("cloud_status", "status-error", bytes([0]) + b'{"StatusProtocol":{"Header":{"ErrorNum":"503"}}}')
    dns = {"CfgProtocol": {"Header": dict(header, MessageType="MSG_ZV_DNS_MULTIQUERY_RSP"), "Body": [
        {"SerialNumber": "0123456789abcdef", "ServerIP": "10.0.0.8"},
        {"SerialNumber": "1111222233334444", "ServerIP": "not found"}]}}
    write("cloud_status", "dns", bytes([1]) + json.dumps(dns).encode())
    upgrade = {"FileName": "../fw.bin", "DevID": "0001", "Date": "2024-05-06", "FileSize": 1024,
               "FileLevel": "1", "ChangeLog": "fixes"}
    write("cloud_status", "upgrade", bytes([2]) + json.dumps(upgrade).encode())


def seeds_alarm_replies():
    element = {"AlarmID": "17", "AlarmMsg": "door", "AlarmTime": "2026-12-14 10:00:00", "AuthCode": "code",
               "SerialNumber": "0123456789abcdef", "Channel": "00", "Status": "Start",
               "AlarmEvent": "MotionDetect:2048"}
    query = {"AlarmCenter": {"Header": {"ErrorNum": 200, "ErrorString": "OK"},
                             "Body": {"AlarmTotal": 2, "AlarmArray": [element, {"AlarmEvent": ":9"}]}}}
    write("alarm_replies", "query", bytes([0, 0]) + json.dumps(query, indent="\t").encode())
    write("alarm_replies", "query-refused", bytes([0, 0]) + b'{"AlarmCenter":{"Header":{"ErrorNum":404}}}')
    body = json.dumps(element).encode()
    reply = b"HTTP/1.1 200 OK\r\nContent-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body
    write("alarm_replies", "stream-two", bytes([1, 0]) + reply + reply)
    write("alarm_replies", "stream-trickled", bytes([1, 3]) + reply)
    write("alarm_replies", "stream-chunked",
          bytes([1, 2]) + b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
          format(len(body), "x").encode() + b"\r\n" + body + b"\r\n0\r\n\r\n" + reply)
# ---- RTSP stream (answers and interleaved RTP), DSS look-up replies ----

def seeds_rtsp():
    def rtp(payload, marker):
        return struct.pack(">BBHII", 0x80, (0x80 if marker else 0) | 96, 1, 0, 0x1234) + payload

    def inter(channel, packet):
        return b"$" + bytes([channel]) + struct.pack(">H", len(packet)) + packet

    sdp = b"v=0\r\nm=video 0 RTP/AVP 96\r\na=control:trackID=0\r\n"
    stream = (b"RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Length: %d\r\n\r\n" % len(sdp) + sdp +
              b"RTSP/1.0 200 OK\r\nCSeq: 3\r\nSession: 12ab;timeout=60\r\n\r\n" +
              b"RTSP/1.0 200 OK\r\nCSeq: 4\r\n\r\n" +
              inter(0, rtp(b"\x67\x42\x00\x1e", False)) +
              inter(0, rtp(b"\x7c\x85" + b"A" * 40, False)) + inter(0, rtp(b"\x7c\x45" + b"B" * 8, True)) +
              inter(1, b"\x80\xc8" + b"\0" * 26))
    write("rtsp_stream", "play", bytes([0]) + stream)
    write("rtsp_stream", "play_trickled", bytes([7]) + stream)
    write("rtsp_stream", "dss_lookup", bytes([0]) + b"#EXTM3U\nhttp://10.0.0.5:8081/download/3.ts\n")
    write("rtsp_stream", "etag", bytes([0]) + b"HTTP/1.1 304 Not Modified\r\nETag: \"5f-1\"\r\n\r\n")



def seeds_settings():
    # Byte 0: odd = the clock text; even = capability NUL encode record
    # (bits 4-7 the device kind).
    write("settings_answers", "clock.txt", b"\x01" + b"2024-03-05 10:12:40")
    both = fixture("EncodeCapability") + b"\0" + fixture("Simplify.Encode")
    write("settings_answers", "encode.bin", b"\x08" + both)
    write("settings_answers", "sports.bin", b"\x80" + both)

def seeds_day_marks():
    """fuzz_day_marks: a calendar answer, a cloud-date record, a lock list."""
    cal = {"Name": "OPSCalendar", "Ret": 100, "SessionID": "0x00000001", "OPSCalendar": {"Mask": 5}}
    write("day_marks", "calendar", b"\x00\x1e" + json.dumps(cal).encode())
    record = bytearray(2092)
    record[0:8] = b"SERIAL01"
    struct.pack_into("<i", record, 40, 3)
    for i, day in enumerate((b"2024-03-05", b"2024-04-17", b"2023-12-31")):
        record[44 + 16 * i:44 + 16 * i + len(day)] = day
    write("day_marks", "cloud_dates", b"\x01\xff" + bytes(record))
    lock = {"FileNum": 2, "FileNameList": [
        {"FileName": "/mnt/sd/2024-03-05/001/10.00.00-10.10.00[R][@1a][0].h264", "Flag": True, "StrmType": 0},
        {"FileName": "/mnt/sd/2024-03-05/001/11.00.00-11.05.00[R][@1a][0].h264", "Flag": "0", "StrmType": 0}]}
    write("day_marks", "mark_file", b"\x02\x00" + json.dumps(lock).encode())


def seeds_peer_requests():
    # Byte 0: how the bytes are cut into reads; byte 1: head limit (low
    # nibble, 64-byte steps) and body limit (high nibble, KiB).
    form = b"key=a%2Fb&acl=public-read"
    write("peer_requests", "post-form", bytes([0, 0x2F]) +
          b"POST /api/app.php?action=sys_login HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n"
          b"Content-Type: application/x-www-form-urlencoded\r\nContent-Length: %d\r\n\r\n" % len(form) + form)
    write("peer_requests", "keep-alive", bytes([1, 0x1F]) +
          b"GET /list HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\n"
          b"GET http://127.0.0.1:9000/cfs_info HTTP/1.1\r\ncontent-length: 2\r\n\r\n{}")
    write("peer_requests", "expect-continue", bytes([3, 0x4F]) +
          b"POST / HTTP/1.1\r\nHost: b.127.0.0.1\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\nhello")
    write("peer_requests", "odd-lines", bytes([2, 0x10]) +
          b"BREW  /pot HTTP/1.1 x\r\nNoColon\r\nContent-Length:  3\r\nContent-Length: 1\r\n\r\nab")


if __name__ == "__main__":
    seeds_device_protocol()
    seeds_relay()
    seeds_http()
    seeds_lan_and_wifi()
    seeds_channel_titles()
    seeds_json()
    seeds_nat()
    seeds_text_and_files()
    seeds_stores()
    seeds_platform()
    seeds_media()
    seeds_account()
    seeds_edit_and_shell()
    seeds_cloud()
    seeds_cloud_status()
    seeds_cloud_directory()
    seeds_alarm_replies()
    seeds_rtsp()
    seeds_settings()
    seeds_day_marks()
    seeds_peer_requests()
