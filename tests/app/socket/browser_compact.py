"""The socket's compact settings list through the control page in headless Chromium.

usage: browser_compact.py PAGE_URL PROFILE_DIR DEVEMU_LOG
The list shows its rows with the motion switch off (the socket's "MotionTurnON" 0). The switch is
turned on: devemu logs one "PowerSocket.Light" write with "MotionTurnON" true. The QR row opens the
QR code screen, which fetches the picture from our WeChat peer over https: the page's image view
shows a PNG file. Exits 0 when every step passed; prints the failing step otherwise.
"""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)).rsplit(os.sep + "tests" + os.sep, 1)[0],
                                "tests", "support"))
from page_kit import Page, chromium, kind_text, placed, tr  # noqa: E402

url, profile, devemu_log = sys.argv[1:4]
LIGHT = "PowerSocket.Light"


def light_writes():
    out = []
    with open(devemu_log) as f:
        for line in f:
            rec = json.loads(line)
            body = rec.get("body")
            if rec.get("msgId") == 1040 and isinstance(body, dict) and body.get("Name") == LIGHT:
                out.append(body)
    return out


driver = chromium(profile, 500, 900)
page = Page(driver, url)
step = "start"
try:
    def no_hud():
        return not page.tree().get("hud")

    def motion_switch(v):
        return v.get("kind") == "Switch" and not v.get("hidden")

    def qr_picture(v):
        return v.get("kind") == "ImageView" and (v.get("image") or "").endswith(".png") and \
            "TDCode" in (v.get("image") or "")

    step = "the compact list shows with the motion switch off, its title beside the switch"
    driver.get(url)
    page.wait(lambda: page.has(kind_text("TableViewCell", tr("夜灯动态感应"))) and page.has(motion_switch) and no_hud())
    assert not page.view(motion_switch).get("on"), page.view(motion_switch)
    # The row's title is drawn beside its switch, not under it.
    _, title, _ = placed(page.window(), kind_text("Label", tr("夜灯动态感应")))[0]
    _, switch, _ = placed(page.window(), motion_switch)[0]
    assert title[0] + title[2] <= switch[0], (title, switch)

    step = "the motion switch turned on: one night-light write with MotionTurnON true"
    page.tap(motion_switch, done=lambda: len(light_writes()) >= 1)
    page.wait(lambda: len(light_writes()) == 1 and no_hud())
    inner = light_writes()[0][LIGHT]
    assert inner == {"MotionTurnON": True}, inner

    step = "the QR row shows the peer's picture"
    page.tap(kind_text("TableViewCell", tr("插座微信二维码")), done=lambda: page.has(qr_picture))
    page.wait(lambda: page.has(qr_picture) and no_hud())
    path = page.view(qr_picture)["image"]
    with open(path, "rb") as f:
        assert f.read(8) == b"\x89PNG\r\n\x1a\n", path
    print("browser_compact: all steps passed")
except Exception as e:  # report the step, then fail
    print(f"browser_compact: step failed: {step}: {e!r}", file=sys.stderr)
    print(page.dump(), file=sys.stderr)
    sys.exit(1)
finally:
    driver.quit()
