#!/usr/bin/python3
# GStreamer's RTSP server on 127.0.0.1 for the RTSP client's tests: serves
# an H.264 MP4 clip at /<mount> (RTP over TCP interleaved or UDP), with the
# track's control named "trackID=0". Prints "PORT <n>" once it listens and
# runs until stdin closes or the process is killed.
#
#   rtsp_server.py CLIP [MOUNT] [PORT]     (PORT 0: chosen by the system)
#
# Run it with Debian's /usr/bin/python3 (it needs the gi bindings of
# python3-gst-1.0 and gir1.2-gst-rtsp-server-1.0).
import sys
import threading

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402


def main():
    clip = sys.argv[1]
    mount = sys.argv[2] if len(sys.argv) > 2 else "/abc.sdp"
    port = sys.argv[3] if len(sys.argv) > 3 else "0"
    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service(port)
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch(
        "( filesrc location=%s ! qtdemux ! rtph264pay name=pay0 pt=96 config-interval=1 )" % clip)
    factory.set_shared(False)

    def on_configure(_factory, media):
        for i in range(media.n_streams()):
            media.get_stream(i).set_control("trackID=%d" % i)

    factory.connect("media-configure", on_configure)
    server.get_mount_points().add_factory(mount, factory)
    loop = GLib.MainLoop()
    if server.attach(None) == 0:
        print("ERROR cannot listen", flush=True)
        return 1
    print("PORT %d" % server.get_bound_port(), flush=True)

    def wait_stdin():
        sys.stdin.read()
        GLib.idle_add(loop.quit)

    threading.Thread(target=wait_stdin, daemon=True).start()
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
