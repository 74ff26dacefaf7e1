"""Device to page latency, split at the application's own picture, for bench_page_live: in make
run's demonstration (RUN_DIR), the emulated device streams one of two 640x360 H.264 streams, A and
B, alike but for a 160x160 block at the top left (dark in A, bright in B). Every picture is a key
picture padded with filler to one size, so both streams have their pictures at the same byte
offsets and devemu, told to change source (its control socket's "media live"), goes on at the same
offset in the other: the block changes at a known time. The script logs in (LOGIN "cloud": typed
on the login screen; "hotspot": the phone on the camera's hotspot, whose direct login opens the
live view by itself), makes A the live source, opens the live view, then SWITCHES times changes
the source and keeps the time, while
  - the page, on every frame it paints, reads the block's grey level of its video picture, and
  - a watcher of the video view's own stream (GET /view/<id>.mjpg beside the page's) keeps every
    picture with the time the view got it (the stamp in the picture's comment segment): the
    application's own picture, as the view holds it.

The reference, in the same run: ffmpeg (one decoding thread, no input buffering) reads the same
pictures from a TCP socket, sent at 25 a second by this script, which changes the source between
two pictures at a known time; its first picture of the other source is timed as it comes out.

Prints one JSON line: {"page": [ms, ...], "app": [ms, ...], "ffmpeg": [ms, ...]}: for each change,
device to page, device to the application's picture, and ffmpeg's latency (the page's share of a
change is its "page" less its "app"). A change is sent within one picture time (40 ms) after the
time kept for the device: the device's figures are upper bounds by that much.

usage: page_latency_sampler.py PAGE_URL PROFILE_DIR RUN_DIR DEVSTREAM SWITCHES LOGIN
"""
import json
import os
import re
import socket
import subprocess
import sys
import threading
import time
import urllib.parse


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)).rsplit(os.sep + "bench" + os.sep, 1)[0],
                                "tests", "support"))
from page_kit import Page, chromium, endpoint, log_in_by_typing, texts  # noqa: E402

FPS = 25
SECONDS = 10
DARK, BRIGHT = 0x28, 0xD8

SAMPLER = """
window.samples = []; window.sampling = true;
const c = document.createElement("canvas");
c.width = 1; c.height = 1;
const g = c.getContext("2d", {willReadFrequently: true});
let last = -1;
function picture() {
  let best = null, area = 0;
  for (const i of document.querySelectorAll("#screen img[data-role=video]")) {
    const r = i.getBoundingClientRect();
    if (i.naturalWidth > 0 && i.offsetParent && r.width * r.height > area) { best = i; area = r.width * r.height; }
  }
  return best;
}
function tick() {
  if (!window.sampling) return;
  const now = performance.timeOrigin + performance.now();
  const img = picture();
  if (img) {
    g.drawImage(img, img.naturalWidth / 16, img.naturalHeight / 9, 1, 1, 0, 0, 1, 1);
    const grey = g.getImageData(0, 0, 1, 1).data[0];
    if (grey !== last) { last = grey; window.samples.push([now, grey]); }
  }
  requestAnimationFrame(tick);
}
requestAnimationFrame(tick);
"""


def access_units(data):
    """The access units of an Annex B stream that starts each with an access unit delimiter."""
    starts = [m.start() for m in re.finditer(b"\x00\x00\x00\x01\x09", data)]
    return [data[s:e] for s, e in zip(starts, starts[1:] + [len(data)])]


def make_streams(folder, devstream):
    """A and B: (padded Annex B file, device stream file) each."""
    raw = {}
    for name, grey in (("A", DARK), ("B", BRIGHT)):
        path = os.path.join(folder, name + ".raw.h264")
        subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        f"testsrc2=size=640x360:rate={FPS}:duration={SECONDS}", "-vf",
                        f"drawbox=x=0:y=0:w=160:h=160:color=0x{grey:02x}{grey:02x}{grey:02x}@1:t=fill",
                        "-c:v", "libx264", "-preset", "veryfast", "-x264-params", "keyint=1:repeat-headers=1",
                        "-bf", "0", "-pix_fmt", "yuv420p", "-bsf:v", "h264_metadata=aud=insert", "-f", "h264", path],
                       check=True)
        with open(path, "rb") as f:
            raw[name] = access_units(f.read())
    assert len(raw["A"]) == len(raw["B"]) == FPS * SECONDS, {k: len(v) for k, v in raw.items()}
    size = max(len(au) for aus in raw.values() for au in aus) + 16
    out = {}
    for name, aus in raw.items():
        # A filler unit after each picture brings every access unit to one size.
        padded = [au + b"\x00\x00\x00\x01\x0c" + b"\xff" * (size - len(au) - 6) + b"\x80" for au in aus]
        h264 = os.path.join(folder, name + ".h264")
        with open(h264, "wb") as f:
            f.write(b"".join(padded))
        stream = os.path.join(folder, name + ".stream")
        subprocess.run([devstream, "--fps", str(FPS), "--size", "640x360", "-o", stream, h264], check=True)
        out[name] = (padded, stream)
    assert os.path.getsize(out["A"][1]) == os.path.getsize(out["B"][1])
    return out


class DeviceControl:
    """devemu's control socket (on the host's loopback, its port in the run folder's devemu.port),
    reached by a small helper that keeps the time each line is sent."""
    HELPER = ("import socket,sys,time\n"
              "c=socket.create_connection((sys.argv[1],int(sys.argv[2])))\n"
              "f=c.makefile('rb')\n"
              "for line in sys.stdin:\n"
              "  t=time.time()*1000\n"
              "  c.sendall(line.encode())\n"
              "  a=f.readline().decode().strip()\n"
              "  print(t,a,flush=True)\n")

    def __init__(self, run_dir):
        with open(os.path.join(run_dir, "devemu.port")) as f:
            port = int(f.read().strip())
        self.proc = subprocess.Popen(["/usr/bin/python3", "-c", self.HELPER, "127.0.0.1", str(port)],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def send(self, line):
        """The wall time in ms at which the line went."""
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        t, answer = self.proc.stdout.readline().split(" ", 1)
        assert answer.startswith("OK"), answer
        return float(t)

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


class StreamWatcher:
    """Reads a video view's picture stream as the page does and keeps each picture with the time
    the view got it (the "shown=<microseconds>" comment of the picture)."""

    def __init__(self, url, view_id):
        token, base = endpoint(url)
        netloc = urllib.parse.urlsplit(base).netloc
        host, port = netloc.rsplit(":", 1)
        self.sock = socket.create_connection((host, int(port)))
        self.sock.sendall(f"GET /view/{view_id}.mjpg?token={token} HTTP/1.1\r\nHost: {netloc}\r\n\r\n".encode())
        self.parts = []  # (shown ms, jpeg bytes)
        self.stopping = False
        self.thread = threading.Thread(target=self._read)
        self.thread.start()

    def _read(self):
        delimiter = b"\r\n--brindleframe\r\n"
        buf = b""
        while not self.stopping:
            try:
                chunk = self.sock.recv(1 << 16)
            except OSError:
                break
            if not chunk:
                break
            buf += chunk
            while True:
                head = buf.find(b"\r\n\r\n")
                end = buf.find(delimiter, head + 4) if head >= 0 else -1
                if end < 0:
                    break
                body = buf[head + 4:end]
                buf = buf[end + 2:]
                if body.startswith(b"\xff\xd8"):
                    shown = self.stamp(body)
                    if shown is not None:
                        self.parts.append((shown, body))

    @staticmethod
    def stamp(jpeg):
        """The time in ms of the picture's "shown=" comment, or None."""
        at = 2
        while at + 4 <= len(jpeg) and jpeg[at] == 0xFF and jpeg[at + 1] != 0xDA:
            length = int.from_bytes(jpeg[at + 2:at + 4], "big")
            if jpeg[at + 1] == 0xFE and jpeg[at + 4:at + 10] == b"shown=":
                return int(jpeg[at + 10:at + 2 + length]) / 1000.0
            at += 2 + length
        return None

    def stop(self):
        self.stopping = True
        self.sock.shutdown(socket.SHUT_RDWR)
        self.thread.join()
        self.sock.close()

    def greys(self):
        """(shown ms, grey level at the point the page reads) of each picture."""
        if not self.parts:
            return []
        out = subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-f", "jpeg_pipe", "-i", "-",
                              "-vf", "crop=16:16:32:32,format=gray", "-fps_mode", "passthrough",
                              "-f", "rawvideo", "-"],
                             input=b"".join(jpeg for _, jpeg in self.parts), capture_output=True, check=True).stdout
        blocks = [out[i:i + 256] for i in range(0, len(out), 256)]
        assert len(blocks) == len(self.parts), (len(blocks), len(self.parts))
        return [(shown, sum(b) / 256) for (shown, _), b in zip(self.parts, blocks)]


def ffmpeg_latencies(streams, switches):
    """Latency of each change of source for ffmpeg reading the pictures from TCP."""
    server = socket.create_server(("127.0.0.1", 0))
    port = server.getsockname()[1]
    ff = subprocess.Popen(["ffmpeg", "-nostdin", "-loglevel", "error", "-threads", "1", "-fflags", "nobuffer",
                           "-flags", "low_delay", "-probesize", "32", "-analyzeduration", "0", "-f", "h264",
                           "-i", f"tcp://127.0.0.1:{port}", "-vf", "crop=16:16:48:32,format=gray",
                           "-f", "rawvideo", "-"], stdout=subprocess.PIPE)
    conn, _ = server.accept()
    changes = []  # send time of the first picture of each new source

    seen = []  # (time, bright)

    def send():
        source, i, start = "A", 0, time.monotonic()
        due_switch = None  # two seconds after ffmpeg's first picture (its start-up probes the input)
        try:
            while due_switch is None or len(changes) < switches or i < due_switch + FPS:
                time.sleep(max(0.0, start + i / FPS - time.monotonic()))  # the pictures' pace
                if due_switch is None and seen:
                    due_switch = i + 2 * FPS
                if i == due_switch and len(changes) < switches:
                    source = "B" if source == "A" else "A"
                    changes.append((time.time() * 1000, source))
                    due_switch += int(1.2 * FPS)
                conn.sendall(streams[source][0][i % (FPS * SECONDS)])
                i += 1
        finally:
            conn.close()

    sender = threading.Thread(target=send)
    sender.start()
    while True:
        block = ff.stdout.read(256)
        if len(block) < 256:
            break
        bright = sum(block) / 256 > 128
        if not seen or seen[-1][1] != bright:
            seen.append((time.time() * 1000, bright))
    sender.join()
    ff.wait()
    server.close()
    out = []
    for t, source in changes:
        after = [s for s, b in seen if s >= t and b == (source == "B")]
        if after:
            out.append(after[0] - t)
    return out


def arrivals(changes, samples):
    """For each change (time, source) in order, the time its source's block first shows in the samples
    [(time, grey), ...], or None. A change is matched with the first switch of the block to its
    source's that comes after both the change and the switch matched with the change before it: a
    latency longer than the time between changes (the decoder's queue may hold up to two seconds)
    then still pairs each change with its own switch, not with an earlier one that showed the same
    block."""
    switches, state = [], None
    for t, grey in samples:
        bright = grey > 128
        if state is not None and bright != state:
            switches.append((t, bright))
        state = bright
    out, after = [], 0.0
    for t, source in changes:
        found = next((s for s, bright in switches if s >= max(t, after) and bright == (source == "B")), None)
        out.append(found)
        if found is not None:
            after = found
    return out


def main():
    url, profile, run_dir, devstream, switches, login = sys.argv[1:7]
    switches = int(switches)
    assert login in ("cloud", "hotspot"), login
    folder = os.path.join(run_dir, "latency")
    os.makedirs(folder, exist_ok=True)
    streams = make_streams(folder, devstream)
    rate = os.path.getsize(streams["A"][1]) // SECONDS
    reference = ffmpeg_latencies(streams, switches)

    driver = chromium(profile, 500, 900)
    page = Page(driver, url, scenario="bench-page_latency")
    wait = page.wait
    device = DeviceControl(run_dir)
    watcher = None
    try:
        def row(v):
            return v.get("kind") == "TableViewCell" and any("Demo camera" in t for t in texts(v))

        def video(v):
            return v.get("kind") == "VideoView" and not v.get("hidden")

        if login == "cloud":
            log_in_by_typing(page, url, "demo", "demo1234")
            wait(lambda: page.has(row))
            device.send(f"media live {rate} 8192 {streams['A'][1]}")
            page.tap(row, done=lambda: page.has(video))
        else:  # the direct login opens the live view by itself
            device.send(f"media live {rate} 8192 {streams['A'][1]}")
            driver.get(url)
            wait(lambda: page.has(video))
        wait(lambda: page.view(video).get("frames", 0) > 2 * FPS)  # the live view has settled
        watcher = StreamWatcher(url, page.view(video)["id"])
        driver.execute_script(SAMPLER)
        wait(lambda: driver.execute_script("return window.samples.length > 0") and watcher.parts)
        changes, source = [], "A"
        for _ in range(switches):
            time.sleep(1.2)  # the time between changes, as for ffmpeg
            source = "B" if source == "A" else "A"
            changes.append((device.send(f"media live {rate} 8192 {streams[source][1]}"), source))
        time.sleep(3)  # the last change reaches the page
        samples = driver.execute_script("window.sampling = false; return window.samples;")
        watcher.stop()
        pictures = watcher.greys()
        watcher = None
        to_page, to_app = [], []
        for (t, _), shown, painted in zip(changes, arrivals(changes, pictures), arrivals(changes, samples)):
            if shown is not None and painted is not None:
                to_app.append(shown - t)
                to_page.append(painted - t)
        print(json.dumps({"page": to_page, "app": to_app, "ffmpeg": reference}), flush=True)
        return 0
    finally:
        if watcher:
            watcher.stop()
        device.close()
        driver.quit()


if __name__ == "__main__":
    sys.exit(main())
