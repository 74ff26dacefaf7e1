#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (tests/fuzz/corpus/<target>/).

Each seed is a small valid input built from the protocol's layout or from the
device configuration fixtures, in the input format the target's comment
describes. Run it again after changing a layout; the seeds are kept in the
tree.
"""
import json
import os
import struct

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


if __name__ == "__main__":
    seeds_device_protocol()
    seeds_relay()
    seeds_http()
    seeds_lan_and_wifi()
    seeds_json()
    seeds_nat()
    seeds_text_and_files()
