"""make run's demonstration of the cloud account, by clicking the control page in headless Chromium: a wrong
password (a clear error), then the right one (the device list, the demo camera online); the password changed
in the personal centre and a login with the new one; the discovery tab and its shop page; the alarm list with the camera's motion alarm; the
alarm push switched on; the logout (the account server logs it) and the login screen's password field empty.
Every tap first checks that the screen shows no bundle key in place of a text.

usage: browser_demo.py PAGE_URL PROFILE_DIR RUN_DIR USER PASSWORD NEW_PASSWORD [SHOTS_DIR]
Exits 0 when every step passed; prints the failing step otherwise.
"""
import json
import os
import sys
import time

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)).rsplit(os.sep + "tests" + os.sep, 1)[0],
                                "tests", "support"))
from page_kit import (Page, check_translated, chromium, covering, kind_text, mark_contrast, over,  # noqa: E402
                      pictures_off_screen, texts, views)

url, profile, run_dir, user, password, new_password = sys.argv[1:7]
shots = sys.argv[7] if len(sys.argv) > 7 else ""

driver = chromium(profile, 500, 900)
page = Page(driver, url)
wait = page.wait
step = "start"
started = time.monotonic()
shot_number = [0]


def shot(name):
    """A screenshot of the screen reached, once the page has drawn it, and the bundle-key check over it."""
    check_translated(page)
    if shots:
        shot_number[0] += 1
        driver.save_screenshot(os.path.join(shots, f"{shot_number[0]:02d}-{name}.png"))


def shown(text):
    return page.has(lambda v: not v.get("hidden") and text in texts(v) and not v.get("children"))


SHOP_BAG = "legacy/system-software-install"  # the shop's picture: a shopping bag, not the likes' heart


def alerts():
    return page.tree().get("alerts") or []


def focused(check):
    return lambda: any(check(v) for v in page.find(lambda v: v.get("kind") == "TextField" and v.get("focused")))


def password_field(v):
    return v.get("kind") == "TextField" and v.get("secure")


def type_password(text):
    """Empties the password field and types |text| into it, one key at a time."""
    page.tap(password_field, done=focused(lambda v: v.get("secure")))
    field = page.view(password_field)
    ActionChains(driver).send_keys(Keys.BACKSPACE * (len(field.get("text") or "") + 2)).perform()
    wait(lambda: not page.view(password_field).get("text"))
    for i, ch in enumerate(text):
        ActionChains(driver).send_keys(ch).perform()
        wait(lambda: len(page.view(password_field).get("text") or "") == i + 1)


def log_in(name, secret):
    def account(v):
        return v.get("kind") == "TextField" and v.get("tag") == 1001
    if (page.view(account).get("text") or "") != name:
        page.tap(account, done=focused(lambda v: v.get("tag") == 1001))
        ActionChains(driver).send_keys(Keys.BACKSPACE * 40 + name).perform()
        wait(lambda: page.view(account).get("text") == name)
    type_password(secret)
    ActionChains(driver).send_keys(Keys.ENTER).perform()


def websrv_log():
    with open(os.path.join(run_dir, "websrv.jsonl")) as f:
        return [json.loads(line) for line in f if line.strip()]


try:
    step = "the login screen"
    driver.get(url)
    wait(lambda: page.has(kind_text("TextField", "Enter the user name")))
    shot("login")

    step = "a wrong password: a clear error"
    log_in(user, password + "x")
    wait(lambda: alerts())
    shot("wrong-password")
    assert alerts()[-1]["message"] == "Wrong password.", alerts()[-1]
    page.alert("Cancel")

    step = "the right password: the device list, the demo camera online"
    log_in(user, password)
    wait(lambda: shown("Device1(Demo camera)") and shown("Online"), 90)
    shot("device-list")

    step = "the personal centre's password change"
    page.tap(kind_text("Button", "MZ_Person.png"), done=lambda: page.has(kind_text("Button", "Change password")))
    shot("personal-centre")
    wait(lambda: page.drawn_as("shopping2.png", SHOP_BAG))
    # The header as a person reads it: the password change's picture inside the screen and its button,
    # its dark texts readable on the header's picture.
    page.settle()
    assert not pictures_off_screen(page), pictures_off_screen(page)
    button = page.view(kind_text("Button", "Change password"))
    picture = views(button, lambda v: v.get("image") == "changePW.png")[0]
    assert picture["frame"][0] + picture["frame"][2] <= button["frame"][2], (picture, button["frame"])
    for label in ("Change password", user):
        # A small text's strokes are thinner than a pixel in places: its measure comes out lower than its
        # colour's (100/100/100 on the header's light blue: about 4.5; on the earlier dark blue: 1.3).
        seen = mark_contrast(page, page.view(kind_text("Label", label))["id"])
        assert seen >= 2.5, f"{label!r} stands out from the header by {seen:.2f} only"
    page.tap(kind_text("Button", "Change password"), done=lambda: page.has(kind_text("TextField", "Old password")))
    wait(lambda: alerts())
    shot("password-rules")
    page.alert("OK")

    def fill(placeholder, text, index=0):
        pred = lambda v: v.get("kind") == "TextField" and v.get("placeholder") == placeholder  # noqa: E731
        page.tap(pred, index=index, done=lambda: page.find(pred)[index].get("focused"))
        for i, ch in enumerate(text):
            ActionChains(driver).send_keys(ch).perform()
            wait(lambda: len(page.find(pred)[index].get("text") or "") == i + 1)
    fill("Old password", password)
    fill("New password", new_password, 0)
    fill("New password", new_password, 1)
    shot("password-typed")
    page.tap(kind_text("Button", "Change"), done=lambda: alerts())
    wait(lambda: alerts()[-1]["message"] == "Password changed")
    shot("password-changed")
    page.alert("OK")
    wait(lambda: page.has(kind_text("Button", "Log out")))

    def log_out():
        page.tap(kind_text("Button", "Log out"), done=lambda: page.has(kind_text("TextField", "Enter the user name")))
        wait(lambda: page.has(kind_text("Button", "Log in")) and not page.has(kind_text("Button", "Log out")))

    step = "log out: the login screen's password field is empty"
    log_out()
    shot("logged-out")
    assert not page.view(password_field).get("text"), page.view(password_field)

    step = "the old password no longer logs in"
    log_in(user, password)
    wait(lambda: alerts())
    assert alerts()[-1]["message"] == "Wrong password.", alerts()[-1]
    page.alert("Cancel")

    step = "the new password logs in"
    log_in(user, new_password)
    wait(lambda: shown("Device1(Demo camera)") and shown("Online"), 90)
    shot("device-list-again")

    step = "the tab bar opens the discovery tab, whose shop tile opens the demo's shop page"
    # A finger on a tab's caption: the tab bar's button under it takes the touch.
    shop_tile = lambda v: v.get("image") in ("enNewZvsc.png", "newzvsc.png")  # noqa: E731
    page.tap(wait(lambda: over(page, kind_text("Label", "Discover"))), done=lambda: page.has(shop_tile))
    shot("discover")
    wait(lambda: page.drawn_as(page.view(shop_tile)["image"], SHOP_BAG))
    web = lambda v: v.get("kind") == "WebView"  # noqa: E731
    page.tap(wait(lambda: over(page, shop_tile)), done=lambda: page.has(web))
    wait(lambda: alerts() or page.view(web).get("title") == "Brindle shop", 60)
    assert not alerts(), alerts()
    assert [link["text"] for link in page.view(web)["links"]][:2] == ["Home camera", "Sports camera"], page.view(web)
    shot("shop")
    back = wait(lambda: covering(page, 30, 40, lambda v: v.get("kind") == "Button"))  # the bar's left button
    page.tap(back, done=lambda: page.has(shop_tile) and not page.has(web))
    page.tap(wait(lambda: over(page, kind_text("Label", "Devices"))),
             done=lambda: page.has(kind_text("Label", "Device1(Demo camera)")))

    step = "the alarm list shows the demo camera's motion alarm"
    page.tap(lambda v: v.get("kind") == "MZDeviceListButton", index=1,
             done=lambda: not page.has(kind_text("Label", "Device1(Demo camera)")))
    wait(lambda: alerts() or page.has(lambda v: v.get("kind") == "Switch"))
    assert not alerts(), alerts()
    shot("alarm-screen")

    step = "the alarm push switched on"
    switch = lambda v: v.get("kind") == "Switch"  # noqa: E731
    page.tap(switch, done=lambda: page.view(switch).get("on") or alerts())
    wait(lambda: alerts() or page.view(switch).get("on"))
    assert not alerts(), alerts()
    shot("push-on")

    step = "the alarm list shows the demo camera's motion alarm"
    # The camera raised a motion alarm at start; its row names the alarm's kind.
    wait(lambda: alerts() or page.has(lambda v: v.get("kind") == "TableViewCell" and any(
        "Motion" in t for t in texts(v))), 60)
    assert not alerts(), alerts()
    shot("alarm-list")

    step = "back on the device list, the personal centre logs out"
    back = wait(lambda: covering(page, 30, 40, lambda v: v.get("kind") == "Button"))  # the bar's left button
    page.tap(back, done=lambda: page.has(kind_text("Button", "MZ_Person.png")))
    page.tap(kind_text("Button", "MZ_Person.png"), done=lambda: page.has(kind_text("Button", "Log out")))
    log_out()
    shot("logged-out-again")
    assert not page.view(password_field).get("text"), page.view(password_field)

    step = "the account server logged the logout"
    wait(lambda: [e for e in websrv_log() if e.get("kind") == "app" and e.get("name") == "sys_logout"
                  and not e.get("error")])
    print(f"browser demo: all steps passed in {time.monotonic() - started:.1f} s")
except Exception as e:  # report the step, then fail
    print(f"browser demo failed at step '{step}': {e!r}")
    print(page.dump())
    sys.exit(1)
finally:
    driver.quit()
