#!/usr/bin/env python3
"""Emulated WeChat public-platform interface over HTTPS, on 127.0.0.1.

Answers the three requests of a socket's QR code, checking each strictly:
  GET  /cgi-bin/token?grant_type=client_credential&appid=<id>&secret=<secret>
       -> {"access_token": <token>, "expires_in": 7200}
  POST /cgi-bin/qrcode/create?access_token=<token> with the body
       {"action_name":"QR_LIMIT_STR_SCENE","action_info":{"scene":{"scene_str":<scene>}}}
       (compact, in this order) -> {"ticket": <ticket>, "expire_seconds": 0, "url": ...}
  GET  /cgi-bin/showqrcode?ticket=<ticket, percent-encoded>  -> the PNG picture
Anything else is answered 400 with {"errcode": 40001, "errmsg": <why>}.

Usage: wechat_peer.py --cert server.pem --key server.key --appid ID --secret S
                      --scene TEXT --picture file.png [--token T] [--ticket T]
                      [--token-reply JSON|@notjson] [--picture-reply-size N]
Events go to descriptor 3 as lines: "port <n>", then "req <json>" for every
request (method, target, body, ok, why). A line "quit" on stdin ends it.
"""
import argparse
import json
import os
import ssl
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import unquote_to_bytes

events = os.fdopen(3, "w", buffering=1) if os.path.exists("/proc/self/fd/3") else sys.stdout
lock = threading.Lock()


def emit(line):
    with lock:
        events.write(line + "\n")
        events.flush()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--appid", required=True)
    ap.add_argument("--secret", required=True)
    ap.add_argument("--scene", required=True)
    ap.add_argument("--picture", required=True)
    ap.add_argument("--token", default="TOKEN-ab+/=1")
    ap.add_argument("--ticket", default="gQH47joAAAAAAAAAASxodHRwOi8v+/d2VpeGluLnFxLmNvbS9x==")
    ap.add_argument("--token-reply", default="")
    args = ap.parse_args()
    picture = open(args.picture, "rb").read()

    def query(target, path):
        if not target.startswith(path + "?"):
            return None
        pairs = []
        for part in target[len(path) + 1:].split("&"):
            if "=" not in part:
                return None
            k, v = part.split("=", 1)
            pairs.append((k, unquote_to_bytes(v).decode("utf-8", "replace")))
        return pairs

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def reply(self, status, body, ctype):
            self.send_response(status)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)
            self.close_connection = True

        def record(self, body, ok, why):
            emit("req " + json.dumps({"method": self.command, "target": self.path,
                                      "body": body.decode("utf-8", "replace"), "ok": ok, "why": why,
                                      "host": self.headers.get("Host", "")}))

        def fail(self, body, why):
            self.record(body, False, why)
            self.reply(400, json.dumps({"errcode": 40001, "errmsg": why}).encode(), "application/json")

        def handle_one(self):
            n = int(self.headers.get("Content-Length", "0") or "0")
            body = self.rfile.read(n) if n > 0 else b""
            if not self.headers.get("Host"):
                return self.fail(body, "no Host")
            t = self.path
            if self.command == "GET" and t.startswith("/cgi-bin/token?"):
                q = query(t, "/cgi-bin/token")
                want = [("grant_type", "client_credential"), ("appid", args.appid), ("secret", args.secret)]
                if q != want or body:
                    return self.fail(body, "token query")
                self.record(body, True, "")
                if args.token_reply == "@notjson":
                    return self.reply(200, b"<html>busy</html>", "text/html")
                text = args.token_reply or json.dumps({"access_token": args.token, "expires_in": 7200})
                return self.reply(200, text.encode(), "application/json")
            if self.command == "POST" and t.startswith("/cgi-bin/qrcode/create?"):
                q = query(t, "/cgi-bin/qrcode/create")
                if q != [("access_token", args.token)]:
                    return self.fail(body, "access token")
                want = ('{"action_name":"QR_LIMIT_STR_SCENE","action_info":{"scene":{"scene_str":%s}}}'
                        % json.dumps(args.scene, ensure_ascii=False, separators=(",", ":")))
                if body != want.encode("utf-8"):
                    return self.fail(body, "create body")
                self.record(body, True, "")
                return self.reply(200, json.dumps({"ticket": args.ticket, "expire_seconds": 0,
                                                   "url": "http://weixin.qq.com/q/x"}).encode(),
                                  "application/json")
            if self.command == "GET" and t.startswith("/cgi-bin/showqrcode?"):
                raw = t[len("/cgi-bin/showqrcode?"):]
                if not raw.startswith("ticket=") or "&" in raw:
                    return self.fail(body, "picture query")
                enc = raw[len("ticket="):]
                # Reserved characters of the ticket must come percent-encoded.
                if any(c in enc for c in "+/=") or unquote_to_bytes(enc).decode() != args.ticket or body:
                    return self.fail(body, "ticket")
                self.record(body, True, "")
                return self.reply(200, picture, "image/png")
            return self.fail(body, "unknown request")

        def do_GET(self):
            self.handle_one()

        def do_POST(self):
            self.handle_one()

    srv = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)
    srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
    threading.Thread(target=srv.serve_forever, daemon=True).start()
    emit("port %d" % srv.server_address[1])
    for line in sys.stdin:
        if line.strip() == "quit":
            break
    srv.shutdown()


if __name__ == "__main__":
    main()
