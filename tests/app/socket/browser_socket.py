"""The socket's energy statistics and password change through the control page in headless Chromium.
The demonstration loads the English texts (tr() finds a key's text).

usage: browser_socket.py PAGE_URL PROFILE_DIR DEVEMU_LOG
The socket's settings list shows; its energy row opens the statistics, whose total energy reads
1.500000 (the socket's 90000). The power row's pop-up takes "12.7": the socket gets one work-record
write with "DevicePower" 12 and the statistics show 12. Back on the list, the password row opens the
password change; the old (empty) password and a new one twice are typed and saved: the socket gets
one "ModifyPassword" for admin, accepts it, and the screen closes. Exits 0 when every step passed;
prints the failing step otherwise.
"""
import json
import os
import sys

from selenium.webdriver.common.action_chains import ActionChains

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)).rsplit(os.sep + "tests" + os.sep, 1)[0],
                                "tests", "support"))
from page_kit import Page, alike_pictures, chromium, cut_texts, kind_text, tr  # noqa: E402

url, profile, devemu_log = sys.argv[1:4]
RECORD = "PowerSocket.WorkRecord"
NEW_PASSWORD = "Plug-2026"


def logged(msg_id):
    """The requests of one message id that devemu logged, in order."""
    out = []
    with open(devemu_log) as f:
        for line in f:
            rec = json.loads(line)
            if rec.get("msgId") == msg_id:
                out.append(rec)
    return out


def record_writes():
    return [r["body"] for r in logged(1040) if isinstance(r["body"], dict) and r["body"].get("Name") == RECORD]


driver = chromium(profile, 500, 900)
page = Page(driver, url)
step = "start"
try:
    def no_hud():
        return not page.tree().get("hud")

    def label_starting(prefix):
        return lambda v: v.get("kind") == "Label" and (v.get("text") or "").startswith(prefix)

    step = "the settings list shows, no description cut, each row with its own icon"
    driver.get(url)
    page.wait(lambda: page.has(kind_text("TableViewCell", tr("workrecord"))) and no_hud())
    page.settle()
    assert not cut_texts(page), f"cut texts: {cut_texts(page)}"
    icons = [v["id"] for v in page.find(lambda v: v.get("kind") == "ImageView" and v.get("image"))
             if page.find(lambda c, i=v["id"]: c.get("kind") == "TableViewCell"
                          and any(x.get("id") == i for x in c.get("children", [])))]
    assert len(icons) == 6 and not alike_pictures(page, icons), (icons, alike_pictures(page, icons))

    step = "the energy row opens the statistics: total energy 1.500000"
    page.tap(kind_text("TableViewCell", tr("workrecord")), done=lambda: page.has(label_starting("1.500000")))
    page.wait(lambda: no_hud() and page.has(label_starting("1.500000" + tr("degree"))))

    step = "12.7 typed into the power pop-up: one write of 12, read again"
    # The middle of each row is its cell's update button (no action): the hint under it takes the tap.
    page.tap(kind_text("Label", tr("power_tip_content")), done=lambda: page.has(kind_text("Button", tr("Confirm"))))

    def power_field(v):
        return v.get("kind") == "TextField" and v.get("placeholder") == tr("DevicePowerUnit")
    page.tap(power_field, done=lambda: page.view(power_field).get("focused"))
    ActionChains(driver).send_keys("12.7").perform()
    page.wait(lambda: page.view(power_field).get("text") == "12.7")
    page.tap(kind_text("Button", tr("Confirm")), done=lambda: not page.has(power_field))
    page.wait(lambda: len(record_writes()) == 1 and no_hud() and page.has(label_starting("12" + tr("degree"))))
    inner = record_writes()[0][RECORD]
    assert inner["DevicePower"] == 12 and inner["DeviceType"] == 0 and inner["SetDefault"] is False, inner

    step = "back to the list; the password row opens the password change"

    def back_button(v):
        return v.get("kind") == "Button" and v["frame"][2] == 80 and v["frame"][3] == 40
    page.tap(back_button, done=lambda: page.has(kind_text("TableViewCell", tr("Change_Device_PW1"))))
    page.wait(no_hud)
    page.tap(kind_text("TableViewCell", tr("Change_Device_PW1")), done=lambda: page.has(kind_text("Button", tr("Save"))))

    step = "a new password typed twice and saved: one change for admin, accepted, the screen closes"
    for tag in (11, 12):
        def field(v, t=tag):
            return v.get("kind") == "TextField" and v.get("tag") == t
        page.tap(field, done=lambda f=field: page.view(f).get("focused"))
        ActionChains(driver).send_keys(NEW_PASSWORD).perform()
        page.wait(lambda f=field: len(page.view(f).get("text", "")) == len(NEW_PASSWORD))
    assert NEW_PASSWORD not in json.dumps(page.tree()), "a password shown in the clear"
    page.tap(kind_text("Button", tr("Save")), done=lambda: not page.has(kind_text("Button", tr("Save"))))
    changes = logged(1488)
    assert len(changes) == 1, changes
    body = changes[0]["body"].get("ModifyPassword", changes[0]["body"])
    assert body["UserName"] == "admin" and body["EncryptType"] == "MD5", body
    assert body["NewPassWord"] == "***" and body["PassWord"] == "***", body
    page.wait(lambda: page.has(kind_text("TableViewCell", tr("Change_Device_PW1"))))
    print("browser_socket: all steps passed")
except Exception as e:  # report the step, then fail
    print(f"browser_socket: step failed: {step}: {e!r}", file=sys.stderr)
    print(page.dump(), file=sys.stderr)
    sys.exit(1)
finally:
    driver.quit()
