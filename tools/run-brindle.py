#!/usr/bin/python3
"""Runs the application with its emulated device and servers on one machine.

usage: run-brindle.py BUILD_DIR RUN_DIR [--port N] [--fresh] [--ssid NAME] [--mic WAV]

The control page's socket is bound on the host's 127.0.0.1 first (port N, or
a free one). Then the launcher enters a private user and network namespace
(nothing it starts can reach the host's network) with loopback up and the
device hotspot's address 192.168.10.1 on it, and starts there:
  - devemu at 192.168.10.1:34567, also answering the LAN search, with the
    recorded configurations of tests/sdk/runtime/fixtures/devconfig/, its
    request log in RUN_DIR/devemu.jsonl, the last channel-title bitmap
    it was sent in RUN_DIR/channeldot.pbm and the talk sound it received in
    RUN_DIR/talk.wav; its control lines (tests/peers/devemu: "media
    download-hold 25", say) go to a socket on the host's 127.0.0.1, bound
    before the namespace is entered, whose port is in RUN_DIR/devemu.port,
  - a second devemu on 127.0.0.1:34568 that only the LAN search finds (its
    serial NEW_SERIAL is in no list: add it from the add-device screens),
  - logsrv, the log server, on 127.0.0.1:9911,
  - websrv, the account web server (every account request: login,
    registration, password change, logout, binding, user information) and
    device-list server, on 127.0.0.1:8090, with one account (DEMO_USER /
    DEMO_PASSWORD below) whose device list names the serial devemu announces
    in the LAN search; it also serves the advert pictures (made by ffmpeg),
    and is the legacy info server on 127.0.0.1:15010 with the same accounts
    and devices (the SDK turns to it for good after one wrong password),
  - statussrv, the status servers (the demo devices are online) and the
    configuration server's DNS service, which names 127.0.0.1 as the demo
    camera's push, alarm-centre and alarm-picture server,
  - alarmsrv, the alarm centre, its long poll and its picture server: the
    demo camera raises a motion alarm at start and every ALARM_EVERY seconds,
    and one more for each line typed on the launcher's standard input (or
    each SIGUSR1),
  - upgradesrv, the firmware upgrade server, on 127.0.0.1:8083,
  - relaysrv, the relay, on 127.0.0.1:6604, bridging the demo camera's
    relayed links to devemu (the status servers say it is online there):
    on a mobile network the SDK reaches the camera through it,
  - nginx-light on 127.0.0.1:8080 serving "/brindle_log/" (the maker's notice
    "LogInfo.txt") and the shop's, the forum's, the company's and the
    products' pages ("/shop/", "/forum/", "/company/", "/products/"), which
    the discovery tab and About open,
  - the video square: websrv serves its start page, the comment page and the
    stream record of the demo camera, which is shared there; nginx gives the
    DSS server's answer for it and GStreamer's RTSP server (Debian's
    /usr/bin/python3, tests/peers/rtspsrv) streams its clip on port 8554,
  - cloudsrv, the cloud-storage services (file storage and the object
    store) on 127.0.0.1:8071, where the video upload to the square puts its
    video and thumbnail (its request log in RUN_DIR/cloudsrv.jsonl; the
    square's registration of the video goes to websrv),
  - the demo account's uploads on websrv: a short video and the cloud album
    "Holidays" with photos of December 2018 and January 2019, whose pictures
    nginx serves under "/album/" (the album and photo picture bases),
  - the application, serving its page on the inherited socket, its settings
    pointed at these servers and its sandbox kept under RUN_DIR/sandbox.
--fresh starts from an empty sandbox; a new sandbox has automatic login
switched on with nothing remembered, so the start shows the login screen
(log in with the account above); --ssid sets the Wi-Fi network the phone
is on at start (DEFAULT_SSID unless given, "-" for none: the phone is on its
mobile network; a camera hotspot such as "IPC_cam01" starts a direct login
to devemu; a sports camera's such as "zvjp_mov_cam01" makes devemu that
camera, --persona sports); --mic gives the phone's microphone a WAV file (8000 Hz mono
16-bit; default a 440 Hz tone). Ctrl-C ends everything.
On a sports camera's hotspot the camera's pictures are RUN_DIR/pictures
(devemu --pictures), made once per run folder; among them a burst group of
ten 1920x1080 pictures on 2017-06-18 (BURST_* below).
"""
import argparse
import calendar
import ctypes
import fcntl
import json
import os
import plistlib
import shutil
import signal
import socket
import subprocess
import sys
import tarfile
import time

CLONE_NEWUSER = 0x10000000
CLONE_NEWNET = 0x40000000
HOTSPOT_DEVICE = "192.168.10.1"
WEB_PORT = 8080
LOG_PORT = 9911
ACCOUNT_WEB_PORT = 8090
ACCOUNT_INFO_PORT = 15010
DEMO_USER = "demo"
DEMO_PASSWORD = "demo1234"
DEMO_SERIAL = "b41dd1e0000de301"
NEW_SERIAL = "b41dd1e0000de302"
NEW_DEVICE_PORT = 34568
ADVERT_VERSION = 1
# One picture per phone size class; the application asks for the one of its class.
ADVERT_NAMES = ["adIpone4.jpg", "adIpone5.jpg", "adIpone6.jpg", "adIpone6p.jpg"]
SQUARE_RTSP_PORT = 8554
# The sports camera's stored pictures: (day, clock, the group folder or "" for a single picture).
PICTURE_STORE = [("2016-05-01", "09.30.00", ""), ("2016-05-01", "09.31.00", ""),
                 ("2016-05-09", "08.05.03", ""), ("2016-05-09", "08.06.10", ""), ("2016-05-09", "08.07.20", ""),
                 ("2016-05-09", "08.08.30", ""), ("2016-05-09", "08.09.40", ""),
                 ("2016-05-09", "08.10.00", "08.10.00_7[B]"), ("2016-05-09", "08.10.01", "08.10.00_7[B]"),
                 ("2016-05-09", "08.10.02", "08.10.00_7[B]")]
# A burst group of full-size pictures on a day of its own, for the burst screen's packing into an MP4: ten
# 1920x1080 4:2:2 JPEGs, one a second from the group's clock, each with its 700x486 rendering beside it
# ("<picture>.compressed", what devemu answers the preview request with).
BURST_DAY, BURST_CLOCK, BURST_PICTURES = "2017-06-18", (10, 20, 30), 10
SQUARE_SITE = f"http://127.0.0.1:{ACCOUNT_WEB_PORT}"
CLOUD_STORAGE_PORT = 8071
UPGRADE_PORT = 8083
# The relay's port: the SDK's relay link has no port setting (the namespace has it to itself).
RELAY_PORT = 6604
# The home Wi-Fi network the phone is on unless --ssid names another: LAN search and the Wi-Fi set-up find the
# emulated devices there.
DEFAULT_SSID = "HomeNet"
# The demo camera's push code (websrv hands it out, the alarm centre checks it).
DEMO_PMS_CODE = "pms-demo-b41dd1e0"
# Seconds a download of a recording takes unless --download-seconds says otherwise.
DOWNLOAD_SECONDS = 20
# Seconds between the demo camera's motion alarms.
ALARM_EVERY = 60
# Every program the launcher starts, under the build folder: the CMake target run_deps builds them all.
PROGRAMS = {"app": "app/brindle", "devemu": "tests/peers/devemu/devemu", "devstream": "tests/peers/devstream/devstream",
            "logsrv": "tests/peers/logsrv/logsrv", "websrv": "tests/peers/websrv/websrv",
            "cloudsrv": "tests/peers/cloudsrv/cloudsrv", "alarmsrv": "tests/peers/alarmsrv/alarmsrv",
            "statussrv": "tests/peers/statussrv/statussrv", "upgradesrv": "tests/peers/upgradesrv/upgradesrv",
            "relaysrv": "tests/peers/relaysrv/relaysrv"}


def fail(text):
    print("run-brindle: " + text, file=sys.stderr)
    sys.exit(1)


def enter_namespace():
    uid, gid = os.geteuid(), os.getegid()
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0:
        fail("cannot enter a private user and network namespace: " + os.strerror(ctypes.get_errno()))
    with open("/proc/self/setgroups", "w") as f:
        f.write("deny")
    with open("/proc/self/uid_map", "w") as f:
        f.write(f"0 {uid} 1")
    with open("/proc/self/gid_map", "w") as f:
        f.write(f"0 {gid} 1")
    for cmd in (["ip", "link", "set", "lo", "up"],
                ["ip", "addr", "add", HOTSPOT_DEVICE + "/32", "dev", "lo"],
                ["ip", "route", "add", "broadcast", "255.255.255.255", "dev", "lo", "table", "local"],
                ["ip", "route", "add", "224.0.0.0/4", "dev", "lo"]):
        r = subprocess.run(cmd, capture_output=True, text=True)
        if r.returncode != 0:
            fail(" ".join(cmd) + ": " + r.stderr.strip())


def media_cache(app):
    """The build's folder of made media, shared by every launch of this build."""
    return os.path.join(os.path.dirname(app), "..", "run-media")


def cached(cache, name, make):
    """Copies into place the file |name| of the media cache, which make(path) makes once for every
    launch of the build: ffmpeg's pictures and the encoded stream cost seconds of CPU each time, and
    page tests start many launches at once. Returns the cached file's path."""
    os.makedirs(cache, exist_ok=True)
    path = os.path.join(cache, name)
    if not os.path.exists(path):
        with open(os.path.join(cache, ".lock"), "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            if not os.path.exists(path):
                stem, ext = os.path.splitext(name)
                part = os.path.join(cache, f"{stem}.part{os.getpid()}{ext}")
                make(part)
                os.replace(part, path)
    return path


def stamp(binary):
    """What names a made file after the program that made it: a rebuilt program makes it again."""
    st = os.stat(binary)
    return f"{st.st_size:x}-{st.st_mtime_ns:x}"


# The demonstration's web sites: folder -> (title, [(link text, address)]).
SITE_PAGES = {
    "shop": ("Brindle shop", [("Home camera", "/shop/camera.html"), ("Sports camera", "/shop/sports.html"),
                              ("Smart socket", "/shop/socket.html"), ("Smart bulb", "/shop/bulb.html")]),
    "forum": ("Brindle forum", [("Getting started", "/forum/start.html"), ("Cloud storage", "/forum/cloud.html")]),
    "company": ("Brindle", [("About us", "/company/about.html"), ("Contact", "/company/contact.html")]),
    "products": ("Brindle products", [("Cameras", "/products/cameras.html"),
                                      ("Smart home", "/products/smart.html")]),
}


def make_www(run_dir, cache):
    www = os.path.join(run_dir, "www")
    folder = os.path.join(www, "brindle_log")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "LogInfo.txt"), "w") as f:
        f.write(f"Version={ADVERT_VERSION}\r\nappVersion=1.0\r\n")
    advert = cached(cache, "advert-320x568.jpg", lambda out: subprocess.run(
        ["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x568",
         "-frames:v", "1", out], check=True))
    for name in ADVERT_NAMES:
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            shutil.copyfile(advert, path)
    # The sites the discovery tab and About open (the shop, the forum, the company's and the products'
    # pages): a page each, as the maker's sites answer, not the folder listing nginx refuses (403).
    for folder_name, (title, links) in SITE_PAGES.items():
        folder = os.path.join(www, folder_name)
        os.makedirs(folder, exist_ok=True)
        items = "".join(f'<li><a href="{href}">{text}</a></li>\n' for text, href in links)
        with open(os.path.join(folder, "index.html"), "w") as f:
            f.write(f"<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>{title}</title></head>\n"
                    f"<body><h1>{title}</h1>\n<ul>\n{items}</ul></body></html>\n")
    return www


def nginx_conf(run_dir, www):
    tmp = os.path.join(run_dir, "nginx")
    os.makedirs(tmp, exist_ok=True)
    temps = "".join(f"  {t}_temp_path {tmp}/{t};\n" for t in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
    conf = (f"daemon off;\nuser root;\nworker_processes 1;\npid {tmp}/nginx.pid;\n"
            f"error_log {tmp}/error.log;\nevents {{ worker_connections 64; }}\n"
            f"http {{\n  access_log {tmp}/access.log;\n{temps}"
            f"  server {{\n    listen 127.0.0.1:{WEB_PORT};\n    root {www};\n  }}\n}}\n")
    path = os.path.join(tmp, "nginx.conf")
    with open(path, "w") as f:
        f.write(conf)
    return tmp, path


def seed_defaults(sandbox):
    """A new sandbox starts with automatic login on and no remembered account."""
    prefs = os.path.join(sandbox, "Library", "Preferences")
    path = os.path.join(prefs, "com.brindle.app.plist")
    if os.path.exists(path):
        return
    os.makedirs(prefs, mode=0o700, exist_ok=True)
    for d in (sandbox, os.path.join(sandbox, "Library"), prefs):
        os.chmod(d, 0o700)
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(fd, "wb") as f:
        plistlib.dump({"MZ_AUTO_LOGIN": True}, f)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("build_dir")
    p.add_argument("run_dir")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--fresh", action="store_true")
    p.add_argument("--ssid", default=DEFAULT_SSID)
    p.add_argument("--mic", default="")
    # More of today's recordings in the device's file store (short ones
    # before 03:00, one every 15 minutes), for lists long enough to page.
    p.add_argument("--more-today", type=int, default=0)
    # Seconds a recording's download takes (the device paces its data): a
    # test that holds the download where it looks needs no more than a few.
    p.add_argument("--download-seconds", type=int, default=DOWNLOAD_SECONDS)
    a = p.parse_args()
    if a.ssid == "-":
        a.ssid = ""
    build, run_dir = os.path.abspath(a.build_dir), os.path.abspath(a.run_dir)
    programs = {name: os.path.join(build, path) for name, path in PROGRAMS.items()}
    missing = [path for path in programs.values() if not os.access(path, os.X_OK)]
    if missing:
        fail("not built: " + ", ".join(missing) + f" (cmake --build {a.build_dir} --target run_deps builds them)")
    app, devemu, logsrv, websrv = programs["app"], programs["devemu"], programs["logsrv"], programs["websrv"]
    nginx = shutil.which("nginx") or "/usr/sbin/nginx"

    # The page's socket, on the host's loopback.
    page = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    page.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    page.bind(("127.0.0.1", a.port))
    page.listen(16)
    page.set_inheritable(True)
    # The device's control socket, on the host's loopback too.
    device_control = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    device_control.bind(("127.0.0.1", 0))
    device_control.listen(4)
    device_control.set_inheritable(True)

    enter_namespace()

    os.makedirs(run_dir, exist_ok=True)
    with open(os.path.join(run_dir, "devemu.port"), "w") as f:
        f.write(str(device_control.getsockname()[1]))
    sandbox = os.path.join(run_dir, "sandbox")
    if a.fresh and os.path.exists(sandbox):
        shutil.rmtree(sandbox)
    www = make_www(run_dir, media_cache(app))
    seed_defaults(sandbox)
    nginx_dir, conf = nginx_conf(run_dir, www)
    loopback = "127.0.0.1"
    config = {
        "net": {"ssid": a.ssid},
        "settings": {
            # Account requests go to websrv, which also serves the advert pictures.
            "webServerHost": "127.0.0.1", "webServerPort": ACCOUNT_WEB_PORT,
            "upgradeServerHost": "127.0.0.1", "upgradeServerPort": UPGRADE_PORT, "clientMessageServerPort": WEB_PORT,
            # No other host named anywhere: the rest of the services' hosts are loopback too.
            "serviceDomain": loopback, "natServerHost": loopback, "natServiceDomain": loopback,
            "nameServerAddr1": loopback, "nameServerAddr2": loopback, "natQueryServerAddr1": loopback,
            "natQueryServerAddr2": loopback, "natFallbackAddr": loopback, "authServerAddr": loopback,
            "relayServerHost": loopback, "dssHlsServerHost": loopback, "dssTestServerHost": loopback,
            "serviceHlsHost": loopback, "pushServerHost": loopback, "pushTestServerHost": loopback,
            "productCheckHost": loopback, "wifiCfgServerHost": loopback, "wifiCfgServerFallback": loopback,
            "demoDeviceHost": loopback, "pushDefaultHost": loopback, "alarmPicHost": loopback,
            "internetProbeHost": loopback, "verificationSiteUrl": f"http://127.0.0.1:{WEB_PORT}",
            "companySiteUrl": f"http://127.0.0.1:{WEB_PORT}/company/",
            "productSiteUrl": f"http://127.0.0.1:{WEB_PORT}/products/",
            "forumSiteUrl": f"http://127.0.0.1:{WEB_PORT}/forum/", "shopUrl": f"http://127.0.0.1:{WEB_PORT}/shop/",
            "logServerHost": "127.0.0.1", "logServerPort": LOG_PORT,
            "lanSearchBroadcastAddr": "255.255.255.255",
            "deviceListServerHost": "127.0.0.1", "deviceListServerPort": ACCOUNT_WEB_PORT,
            "accountServerHosts": "127.0.0.1", "accountServerPort": ACCOUNT_INFO_PORT,
            "squareServerHost": "127.0.0.1", "squareServerPort": ACCOUNT_WEB_PORT,
            "squareSiteUrl": SQUARE_SITE, "webLinkSquarePrefix": SQUARE_SITE + "/sq",
            "dssServerHost": "127.0.0.1", "dssServerPort": WEB_PORT, "squareKeepAlivePort": WEB_PORT,
            "squareRtspPort": SQUARE_RTSP_PORT,
            "cssServerHost": "127.0.0.1", "cssServerPort": CLOUD_STORAGE_PORT,
            "cloudStorageServerHost": "127.0.0.1", "cloudStorageServerPort": CLOUD_STORAGE_PORT,
            "objectStoreServerHost": "127.0.0.1", "objectStoreServerPort": CLOUD_STORAGE_PORT,
            "albumPictureServerUrl": UPLOAD_PICTURE_BASE, "squarePictureServerUrl": UPLOAD_PICTURE_BASE,
        },
    }
    config_path = os.path.join(run_dir, "config.json")

    children = []

    def start(args, log_name, **kw):
        log = open(os.path.join(run_dir, log_name), "w")
        kw.setdefault("stdin", subprocess.DEVNULL)
        child = subprocess.Popen(args, stdout=log, stderr=subprocess.STDOUT, **kw)
        children.append(child)
        return child

    def stop_all(*_):
        for child in reversed(children):
            if child.poll() is None:
                child.terminate()
        for child in children:
            try:
                child.wait(timeout=10)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait()

    # SIGTERM ends the run like Ctrl-C: the handler only interrupts the wait
    # below, and the children are stopped on the way out.
    def on_term(*_):
        raise KeyboardInterrupt()

    signal.signal(signal.SIGTERM, on_term)
    try:
        code = run_children(a, run_dir, sandbox, conf, nginx_dir, config, config_path, page, programs, nginx, start,
                            device_control)
    except KeyboardInterrupt:
        code = 0
    finally:
        stop_all()
    sys.exit(code)


LIVE_SECONDS = 10


def make_live_stream(run_dir, devstream, cache):
    """The device's live stream: 10 s of ffmpeg's testsrc2 at 640x360, H.264 in the device's format."""
    h264 = os.path.join(run_dir, "live.h264")
    out = os.path.join(run_dir, "live.stream")
    if not os.path.exists(out):
        made = cached(cache, "live.h264", lambda part: subprocess.run(
            ["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
             f"testsrc2=size=640x360:rate=25:duration={LIVE_SECONDS}", "-c:v", "libx264", "-preset", "veryfast",
             "-bf", "0", "-g", "25", "-pix_fmt", "yuv420p", "-f", "h264", part], check=True))
        shutil.copyfile(made, h264)
        stream = cached(cache, f"live-{stamp(devstream)}.stream", lambda part: subprocess.run(
            [devstream, "--fps", "25", "--size", "640x360", "-o", part, made], check=True))
        shutil.copyfile(stream, out)
    return out


PLAYBACK_HOURS = (3, 9, 15, 21)
PLAYBACK_MARKS = "RAMH"


def make_playback_stream(run_dir, devstream, cache):
    """Today's recordings the device plays back: the live clip stamped at
    each of PLAYBACK_HOURS, one after the other; and the file store's
    entries for them (half an hour each, kinds in turn) with a picture ten
    minutes into each, and the JPEG its thumbnails and downloads send."""
    today = time.strftime("%Y-%m-%d")
    out = os.path.join(run_dir, f"playback-{today}.stream")
    def make(path):
        with open(path, "wb") as f:
            for h in PLAYBACK_HOURS:
                part = f"{path}.{h:02d}"
                subprocess.run([devstream, "--fps", "25", "--size", "640x360", "--start", f"{today} {h:02d}:00:00",
                                "-o", part, os.path.join(run_dir, "live.h264")], check=True)
                with open(part, "rb") as p:
                    f.write(p.read())
                os.remove(part)
    if not os.path.exists(out):
        shutil.copyfile(cached(cache, f"playback-{today}-{stamp(devstream)}.stream", make), out)
    files = []
    for i, h in enumerate(PLAYBACK_HOURS):
        files += ["--file", f"0 {today}T{h:02d}:00:00 {today}T{h:02d}:30:00 {PLAYBACK_MARKS[i % 4]}"]
        # A picture of each kind in every recording.
        files += ["--picture", f"0 {today}T{h:02d}:10:00 {PLAYBACK_MARKS[i % 4]}"]
    # What thumbnails and picture downloads send: ffmpeg's test picture.
    picture = os.path.join(run_dir, "device-picture.jpg")
    if not os.path.exists(picture):
        shutil.copyfile(cached(cache, "device-picture.jpg", lambda part: subprocess.run(
            ["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=640x360", "-frames:v", "1",
             part], check=True)), picture)
    files += ["--picture-file", picture]
    return out, files


def make_picture_store(run_dir, cache):
    """The sports camera's pictures (devemu --pictures): ffmpeg's test pictures under camera-style
    paths in May 2016, a burst "[B]" folder among them, and the full-size burst group of June 2017.
    Made once per run folder, so that what the gallery deletes stays deleted."""
    store = os.path.join(run_dir, "pictures")
    if os.path.isdir(store):
        return store
    part = store + ".part"
    shutil.rmtree(part, ignore_errors=True)
    frames = os.path.join(part, "frames")
    os.makedirs(frames)
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=640x360:rate=1",
                    "-frames:v", str(len(PICTURE_STORE)), os.path.join(frames, "%d.jpg")], check=True)
    for i, (date, clock, group) in enumerate(PICTURE_STORE):
        folder = os.path.join(part, "DCIM", "01", date, "001")
        if group:
            folder = os.path.join(folder, group)
        os.makedirs(folder, exist_ok=True)
        os.replace(os.path.join(frames, f"{i + 1}.jpg"), os.path.join(folder, f"{clock}_{i}.jpg"))
    shutil.rmtree(frames)
    add_burst_group(part, cache)
    os.replace(part, store)
    return store


def burst_clock(i):
    h, m, s = BURST_CLOCK
    t = (h * 60 + m) * 60 + s + i
    return f"{t // 3600:02d}.{t // 60 % 60:02d}.{t % 60:02d}"


def add_burst_group(store, cache):
    """The full-size burst group (BURST_*) into the picture store |store|; ffmpeg makes its pictures once
    for every launch of the build (a tar of the media cache)."""
    def make(out):
        work = out + ".d"
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc2=size=1920x1080:rate=1", "-frames:v", str(BURST_PICTURES), "-pix_fmt", "yuvj422p",
                        os.path.join(work, "%d.jpg")], check=True)
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", os.path.join(work, "%d.jpg"), "-vf",
                        "scale=700:486", "-pix_fmt", "yuvj422p", os.path.join(work, "%d.small.jpg")], check=True)
        with tarfile.open(out, "w") as tar:
            for name in sorted(os.listdir(work)):
                tar.add(os.path.join(work, name), arcname=name)
        shutil.rmtree(work)
    made = cached(cache, f"burst-{BURST_PICTURES}-1920x1080.tar", make)
    group = os.path.join(store, "DCIM", "01", BURST_DAY, "001", burst_clock(0) + "_0[B]")
    os.makedirs(group)
    with tarfile.open(made) as tar:
        for i in range(BURST_PICTURES):
            picture = os.path.join(group, f"{burst_clock(i)}_{i}.jpg")
            for member, path in ((f"{i + 1}.jpg", picture), (f"{i + 1}.small.jpg", picture + ".compressed")):
                with tar.extractfile(member) as src, open(path, "wb") as dst:
                    shutil.copyfileobj(src, dst)


def make_square(run_dir, www, cache):
    """The video square: its start page with the demo camera's live link, the
    comment page, the camera's stream record, the DSS server's answer (served
    by nginx) and the clip the RTSP server streams."""
    folder = os.path.join(run_dir, "square")
    os.makedirs(folder, exist_ok=True)
    pages = {
        "/nativeApp.xhtm": ("<html><head><title>Video square</title></head><body>"
                            f"<a href=\"/video/20/{DEMO_SERIAL}\">Demo camera live</a></body></html>"),
        "/player/mobile/review.jsp": "<html><head><title>Comments</title></head><body>No comments yet</body></html>",
    }
    args = []
    for i, (path, body) in enumerate(pages.items()):
        name = os.path.join(folder, f"page{i}.html")
        with open(name, "w") as f:
            f.write(body)
        args += ["--page", path, name]
    record = os.path.join(folder, "record.json")
    with open(record, "w") as f:
        json.dump({"title": "Demo camera", "description": "The demo camera's live picture",
                   "reportQuantity": 1, "praiseQuantity": 0, "userName": DEMO_USER}, f)
    args += ["--play-record", DEMO_SERIAL, record, f"http://127.0.0.1:{WEB_PORT}/live/{DEMO_SERIAL}.m3u8"]
    live = os.path.join(www, "live")
    os.makedirs(live, exist_ok=True)
    with open(os.path.join(live, f"{DEMO_SERIAL}.m3u8"), "w") as f:
        f.write(f"ok http://127.0.0.1:{WEB_PORT}/hls/square.m3u8")
    clip = cached(cache, "square.mp4", lambda part: subprocess.run(
        ["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
         "testsrc2=size=640x360:rate=25:duration=60", "-c:v", "libx264", "-preset", "veryfast",
         "-bf", "0", "-g", "25", "-pix_fmt", "yuv420p", part], check=True))
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "peers", "rtspsrv",
                          "rtsp_server.py")
    return {"websrv": args, "clip": clip, "rtsp_script": script}


# The demo account's uploads: (picture name, title, day at noon UTC) of the album "Holidays".
UPLOAD_PICTURE_BASE = f"http://127.0.0.1:{WEB_PORT}/album"
UPLOAD_PHOTOS = [("snow.jpg", "Snow", "2018-12-20"), ("eve.jpg", "Eve", "2018-12-24"),
                 ("newyear.jpg", "New year", "2019-01-05")]


def make_uploads(run_dir, www, cache):
    """The demo account's uploads for websrv --uploads, with their pictures under www/album/."""
    folder = os.path.join(www, "album", "photos")
    os.makedirs(folder, exist_ok=True)
    picture = cached(cache, "upload-160x90.jpg", lambda out: subprocess.run(
        ["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x90",
         "-frames:v", "1", out], check=True))
    base = UPLOAD_PICTURE_BASE

    def noon_ms(day):
        return calendar.timegm(time.strptime(day + " 12", "%Y-%m-%d %H")) * 1000

    photos = []
    for name, title, day in UPLOAD_PHOTOS:
        shutil.copyfile(picture, os.path.join(folder, name))
        photos.append({"imageUrl": "/photos/" + name, "title": title, "description": title + " at home",
                       "location": "Park Road", "updateTime": noon_ms(day), "reportQuantity": 3,
                       "praiseQuantity": 2, "reviewQuantity": 1})
    shutil.copyfile(picture, os.path.join(folder, "harbour.jpg"))
    uploads = {"albums": [{"owner": DEMO_USER, "name": "Holidays", "coverPic": "/photos/snow.jpg",
                           "updateTime": noon_ms("2019-01-05"), "photos": photos}],
               "videos": [{"owner": DEMO_USER, "title": "Harbour", "description": "Boats",
                           "updateTime": "2019-01-06 10:00:00", "imageUrl": base + "/photos/harbour.jpg",
                           "url": base + "/videos/harbour.mp4", "praiseQuantity": 12345, "playQuantity": 7,
                           "reviewQuantity": 0}]}
    path = os.path.join(run_dir, "uploads.json")
    with open(path, "w") as f:
        json.dump(uploads, f, indent=2)
    return ["--uploads", path]


def wait_line(run_dir, log_name, prefix, seconds=30):
    """The first line of the log |log_name| that starts with |prefix|, once there (a peer prints its ports)."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        with open(os.path.join(run_dir, log_name), errors="replace") as f:
            for line in f:
                if line.startswith(prefix):
                    return line.split()
        time.sleep(0.05)
    fail(f"{log_name}: no \"{prefix}\" line; see {os.path.join(run_dir, log_name)}")


def make_alarm_pictures(cache):
    """The picture and thumbnail of every alarm: ffmpeg's test picture."""
    full = cached(cache, "alarm-640x480.jpg", lambda out: subprocess.run(
        ["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=640x480",
         "-frames:v", "1", out], check=True))
    thumb = cached(cache, "alarm-176x144.jpg", lambda out: subprocess.run(
        ["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=176x144",
         "-frames:v", "1", out], check=True))
    return full, thumb


class Alarms:
    """The demo camera's motion alarms, written to alarmsrv's standard input: one at start, one every
    ALARM_EVERY seconds, and one for each raise() (a line typed on the launcher's input, or SIGUSR1)."""

    def __init__(self, alarmsrv):
        import threading
        self.alarmsrv = alarmsrv
        self.lock = threading.Lock()
        self.last = 0
        self.wake = threading.Event()

    def raise_one(self):
        with self.lock:
            # Ids grow with the time, also across launches on one sandbox.
            self.last = max(self.last + 1, int(time.time()))
            try:
                self.alarmsrv.stdin.write(f"{DEMO_SERIAL} {self.last} MotionDetect\n".encode())
                self.alarmsrv.stdin.flush()
            except (BrokenPipeError, ValueError, OSError):
                pass

    def start(self):
        import threading

        def every():
            while True:
                self.raise_one()
                if self.wake.wait(ALARM_EVERY):
                    return

        def typed():
            try:
                for _ in sys.stdin:
                    self.raise_one()
            except (OSError, ValueError):
                pass
        threading.Thread(target=every, daemon=True).start()
        if sys.stdin and not sys.stdin.closed:
            threading.Thread(target=typed, daemon=True).start()
        signal.signal(signal.SIGUSR1, lambda *_: threading.Thread(target=self.raise_one, daemon=True).start())


def run_children(a, run_dir, sandbox, conf, nginx_dir, config, config_path, page, programs, nginx, start,
                 device_control):
    app, devemu, logsrv, websrv = programs["app"], programs["devemu"], programs["logsrv"], programs["websrv"]
    # The device answers its configurations as the recorded device does,
    # logs what it receives, and streams ffmpeg's test picture.
    fixtures = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "sdk", "runtime", "fixtures",
                            "devconfig")
    live = make_live_stream(run_dir, programs["devstream"], media_cache(app))
    # Channel 0's overlay configuration is read by channel; its title
    # bitmaps are kept as a picture in the run folder. Today's recordings
    # are in its file store and played back from a stream of their hours.
    with open(os.path.join(fixtures, "AVEnc.VideoWidget.json")) as f:
        widget = json.dumps(json.load(f)["AVEnc.VideoWidget"], separators=(",", ":"))
    playback, stored = make_playback_stream(run_dir, programs["devstream"], media_cache(app))
    # A download of a recording sends the live clip over --download-seconds;
    # the stored recordings report its length (kilobytes), so that the
    # download's progress runs to its end. Yesterday holds two recordings too.
    record_kb = os.path.getsize(live) // 1024 + 1
    stored = [f"{x} {record_kb}" if i > 0 and stored[i - 1] == "--file" else x for i, x in enumerate(stored)]
    yesterday = time.strftime("%Y-%m-%d", time.localtime(time.time() - 86400))
    for h, marks in ((8, "R"), (18, "A")):
        stored += ["--file", f"0 {yesterday}T{h:02d}:00:00 {yesterday}T{h:02d}:30:00 {marks} {record_kb}"]
    today = time.strftime("%Y-%m-%d")
    for i in range(max(0, min(a.more_today, 12))):
        m = 15 * i
        stored += ["--file", f"0 {today}T{m // 60:02d}:{m % 60:02d}:00 {today}T{m // 60:02d}:{m % 60 + 10:02d}:00 R "
                             f"{record_kb}"]
    rate = max(1, os.path.getsize(live) // max(1, a.download_seconds))
    stored += ["--record-download", live, "--record-download-rate", str(rate)]
    # On a sports camera's hotspot the device is that camera (its status and uploads).
    sports = ["--persona", "sports"] if a.ssid.startswith(("zvjp_mov", "zvjp_spt")) else []
    if sports:
        # Its pictures, for the gallery.
        sports += ["--pictures", make_picture_store(run_dir, media_cache(app))]
    start([devemu, "--bind", HOTSPOT_DEVICE, "--port", "34567", "--lan-search", "--sn", DEMO_SERIAL,
           "--host-ip", HOTSPOT_DEVICE, "--config-dir", fixtures, "--log", os.path.join(run_dir, "devemu.jsonl"),
           "--live", live, "--live-rate", str(os.path.getsize(live) // LIVE_SECONDS),
           "--config", "AVEnc.VideoWidget.[0]=" + widget,
           "--channeldot-pbm", os.path.join(run_dir, "channeldot.pbm"),
           "--talk-wav", os.path.join(run_dir, "talk.wav"), "--playback", playback,
           "--control-fd", str(device_control.fileno())] + stored + sports,
          "devemu.log", pass_fds=(device_control.fileno(),))
    device_control.close()
    start([devemu, "--bind", "127.0.0.1", "--port", str(NEW_DEVICE_PORT), "--lan-search", "--sn", NEW_SERIAL,
           "--mac", "00:12:34:56:78:9b", "--host-name", "newcam", "--host-ip", "127.0.0.1",
           "--config-dir", fixtures], "devemu-new.log")
    start([logsrv, "--bind", "127.0.0.1", "--port", str(LOG_PORT), "--log", os.path.join(run_dir, "logsrv.jsonl")],
          "logsrv.log")
    # The status servers say the demo camera is online through the relay, so the relay is there too: off the
    # home Wi-Fi (a mobile network) the SDK reaches the camera through it. Its auth code is the one websrv opens
    # for the camera's "tps" service.
    start([programs["relaysrv"], "--bind", "127.0.0.1", "--port", str(RELAY_PORT),
           f"{DEMO_SERIAL}={HOTSPOT_DEVICE}:34567,tps-opened-{DEMO_SERIAL}"], "relaysrv.log")
    square = make_square(run_dir, os.path.join(run_dir, "www"), media_cache(app))
    uploads = make_uploads(run_dir, os.path.join(run_dir, "www"), media_cache(app))
    adverts = []
    for name in ADVERT_NAMES:
        adverts += ["--page", "/brindle_log/" + name, os.path.join(run_dir, "www", "brindle_log", name)]
    start([websrv, "--bind", "127.0.0.1", "--port", str(ACCOUNT_WEB_PORT), "--info-port", str(ACCOUNT_INFO_PORT),
           "--log", os.path.join(run_dir, "websrv.jsonl"), f"{DEMO_USER}:{DEMO_PASSWORD}:uid-demo",
           "--device", f"{DEMO_USER}:{DEMO_SERIAL}:Demo camera:admin:", "--pms-code", f"{DEMO_SERIAL}:{DEMO_PMS_CODE}"]
          + square["websrv"] + uploads + adverts, "websrv.log")
    start(["/usr/bin/python3", square["rtsp_script"], square["clip"], "/square.sdp", str(SQUARE_RTSP_PORT)],
          "rtspsrv.log", stdin=subprocess.PIPE)
    start([programs["cloudsrv"], "--bind", "127.0.0.1", "--port", str(CLOUD_STORAGE_PORT), "--log",
           os.path.join(run_dir, "cloudsrv.jsonl")], "cloudsrv.log")
    start([programs["upgradesrv"], "--bind", "127.0.0.1", "--port", str(UPGRADE_PORT)], "upgradesrv.log")
    # The status servers know the demo devices online; the DNS service names loopback as the demo camera's
    # push, alarm-centre and alarm-picture server (its domains are loopback too, should it not answer).
    statuses = []
    for serial in (DEMO_SERIAL, NEW_SERIAL):
        statuses += [x for role in ("p2p", "tps", "dss") for x in ("--status", f"{role}:{serial}:Online")]
    dns = [x for domain in ("127.0.0.1",) for x in ("--dns", f"{domain}:{DEMO_SERIAL}:127.0.0.1")]
    start([programs["statussrv"], "--bind", "127.0.0.1", "--log", os.path.join(run_dir, "statussrv.jsonl")]
          + statuses + dns, "statussrv.log")
    full, thumb = make_alarm_pictures(media_cache(app))
    alarmsrv = start([programs["alarmsrv"], "--bind", "127.0.0.1", "--code", f"{DEMO_SERIAL}:{DEMO_PMS_CODE}",
                      "--pictures", full, thumb, "--zero-answers-all"], "alarmsrv.log", stdin=subprocess.PIPE)
    status_ports = wait_line(run_dir, "statussrv.log", "statussrv p2p")
    alarm_ports = wait_line(run_dir, "alarmsrv.log", "alarmsrv centre")
    config["settings"].update({
        "statusP2PServerHost": "127.0.0.1", "statusP2PServerPort": int(status_ports[2]),
        "statusTpsServerHost": "127.0.0.1", "statusTpsServerPort": int(status_ports[4]),
        "statusDssServerHost": "127.0.0.1", "statusDssServerPort": int(status_ports[6]),
        "serviceConfigHost": "127.0.0.1", "serviceConfigPort": int(status_ports[8]),
        "pushServiceDomain": "127.0.0.1", "alarmPicDomain": "127.0.0.1", "alarmCenterDomain": "127.0.0.1",
        "alarmCenterPort": int(alarm_ports[2]), "alarmPollPort": int(alarm_ports[4]),
        "alarmPicPort": int(alarm_ports[6]),
    })
    with open(config_path, "w") as f:
        json.dump(config, f, indent=2)
    alarms = Alarms(alarmsrv)
    alarms.start()
    start([nginx, "-p", nginx_dir, "-c", conf, "-e", os.path.join(nginx_dir, "error.log")], "nginx.log")
    # Give the servers a moment to listen; the application retries anyway,
    # but a direct login to the hotspot's device is tried once at start:
    # the devices must listen first (each prints its port once it does).
    deadline = time.time() + 10
    while time.time() < deadline:
        try:
            socket.create_connection(("127.0.0.1", WEB_PORT), timeout=1).close()
            break
        except OSError:
            time.sleep(0.05)
    deadline = time.time() + 30
    for log_name in ("devemu.log", "devemu-new.log"):
        while time.time() < deadline:
            with open(os.path.join(run_dir, log_name), errors="replace") as f:
                if "devemu port" in f.read():
                    break
            time.sleep(0.05)
    mic = ["--mic", os.path.abspath(a.mic)] if a.mic else []
    app_proc = start([app, "--sandbox", sandbox, "--control-fd", str(page.fileno()), "--config", config_path] + mic,
                     "brindle.log", pass_fds=(page.fileno(),))
    page.close()
    print(f"Logs and sandbox: {run_dir}")
    # The application prints the page's address into its log: show it.
    url = ""
    deadline = time.time() + 180
    while not url and time.time() < deadline and app_proc.poll() is None:
        with open(os.path.join(run_dir, "brindle.log"), errors="replace") as f:
            for line in f:
                if "Control page:" in line:
                    url = line.split("Control page:", 1)[1].strip()
        time.sleep(0.1)
    if url:
        print(f"Brindle is running. Control page: {url}", flush=True)
        print(f"Cloud account: {DEMO_USER} / {DEMO_PASSWORD}", flush=True)
        print(f"Wi-Fi network: {a.ssid}" if a.ssid else "Wi-Fi network: none (the phone is on its mobile network)",
              flush=True)
        print(f"The demo camera raises a motion alarm every {ALARM_EVERY} s; press Enter here for one more.",
              flush=True)
    else:
        print("run-brindle: the application did not start; see brindle.log", file=sys.stderr)
    return app_proc.wait()


if __name__ == "__main__":
    main()
