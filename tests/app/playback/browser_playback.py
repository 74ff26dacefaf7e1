"""Plays back the device's recordings of today through the control page in
headless Chromium, on make run's demonstration: the cloud account logs in,
its camera opens into the live view (the picture moves), the live view's
playback button opens the playback screen, whose ruler shows today's
recordings while the played picture moves; a drag of the ruler seeks, and
the device is asked to play again from the sought time; the date button
opens the calendar, where today is marked, and choosing it plays the day
again from its start. Back in the live
view, its picture button opens the device's pictures of today; a tap on one
downloads it and the photo browser shows it.

usage: browser_playback.py PAGE_URL PROFILE_DIR USER PASSWORD DEVICE_LOG
Exits 0 when every step passed; prints the failing step otherwise.
"""
import json
import os
import sys
import time
import urllib.request

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.common.exceptions import NoSuchElementException, StaleElementReferenceException, TimeoutException
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)).rsplit(os.sep + "tests" + os.sep, 1)[0],
                                "tests", "support"))
from page_kit import chromium, endpoint  # noqa: E402

url, profile, user, password, device_log = sys.argv[1:6]
token, base = endpoint(url)
today = time.strftime("%Y-%m-%d")


def tree():
    req = urllib.request.Request(base + "/tree", headers={"X-Brindle-Token": token})
    with urllib.request.urlopen(req, timeout=10) as r:
        return json.loads(r.read().decode())


def views(pred):
    found = []

    def walk(v):
        if pred(v):
            found.append(v)
        for c in v.get("children", []):
            walk(c)
    walk(tree().get("window") or {})
    return found


def one(pred):
    found = views(pred)
    if not found:
        raise LookupError("no such view")
    return found[-1]


def playback_starts():
    """The StartTime of every playback start the device was asked for."""
    out = []
    with open(device_log) as f:
        for line in f:
            rec = json.loads(line)
            body = rec.get("body")
            if rec.get("msgId") != 1420 or not isinstance(body, dict):
                continue
            op = body.get("OPPlayBack") or {}
            if op.get("Action") == "Start":
                out.append(op.get("StartTime", ""))
    return out


def spans(v):
    """Colours of the ruler's recorded spans (25-point strokes that are not white)."""
    return [op["color"] for op in v.get("drawing", [])
            if op.get("op") == "stroke" and op.get("width") == 25 and op.get("color") != "#ffffffff"]


driver = chromium(profile)
wait = WebDriverWait(driver, 60, poll_frequency=0.1,
                     ignored_exceptions=(StaleElementReferenceException, NoSuchElementException, LookupError,
                                         IndexError, KeyError))
step = "start"
started = time.monotonic()


def element(pred):
    return driver.find_element(By.CSS_SELECTOR, f"[data-id='{one(pred)['id']}']")


def click(pred):
    def attempt(d):
        ActionChains(d).move_to_element(element(pred)).click().perform()
        return True
    wait.until(attempt)


def field(text):
    return [e for e in driver.find_elements(By.CSS_SELECTOR, "[data-kind=TextField]") if e.text == text][0]


def typed(text, shown):
    for i, ch in enumerate(text):
        ActionChains(driver).send_keys(ch).perform()
        wait.until(lambda d: field(shown(text[:i + 1])))


def picture_moves(pred):
    first = wait.until(lambda d: one(lambda v: pred(v) and v.get("picture"))["frames"])
    wait.until(lambda d: one(pred)["frames"] >= first + 5)


try:
    step = "the login screen"
    driver.get(url)
    wait.until(lambda d: field("Enter the user name"))
    field("Enter the user name").click()
    typed(user, lambda t: t)
    field("Enter the password").click()
    typed(password, lambda t: "\u2022" * len(t))
    ActionChains(driver).send_keys(Keys.ENTER).perform()

    step = "the account's camera opens into the live view; its picture moves"
    wait.until(lambda d: [e for e in d.find_elements(By.CSS_SELECTOR, "[data-kind=TableView] [data-kind]")
                          if "Demo camera" in e.text])
    def open_camera(d):
        rows = [e for e in d.find_elements(By.CSS_SELECTOR, "[data-kind=TableView] [data-kind=TableViewCell]")
                if "Demo camera" in e.text]
        ActionChains(d).move_to_element(rows[0]).click().perform()
        return True
    wait.until(open_camera)
    live_button = lambda v: v.get("kind") == "Button" and v.get("image") == "func_record_normal.png"  # noqa: E731
    wait.until(lambda d: one(live_button))
    picture_moves(lambda v: v.get("kind") == "VideoView")

    step = "the playback button opens the playback screen: the ruler shows today's recordings"
    click(live_button)
    ruler = lambda v: bool(spans(v))  # noqa: E731
    wait.until(lambda d: one(ruler))

    step = "the device is asked for the day from its start, and the played picture moves"
    wait.until(lambda d: today + " 00:00:00" in playback_starts())
    picture_moves(lambda v: v.get("kind") == "VideoView")

    step = "a drag of the ruler seeks: the device plays again from the sought time"
    before = len(playback_starts())
    def drag(d):
        el = element(ruler)
        px = el.size["width"] / 320.0  # page pixels per point
        ActionChains(d).move_to_element(el).click_and_hold().move_by_offset(-60 * px, 0) \
            .move_by_offset(-60 * px, 0).release().perform()
        return True
    # The seek waits for two ticks of the screen's one-second timer after the
    # release; on a busy machine a late tick can miss it: a person drags again.
    for attempt in range(3):
        wait.until(drag)
        try:
            WebDriverWait(driver, 15, poll_frequency=0.2).until(lambda d: len(playback_starts()) > before)
            break
        except TimeoutException:
            pass
    wait.until(lambda d: len(playback_starts()) > before)
    sought = playback_starts()[-1]
    if not sought.startswith(today) or sought.endswith(" 00:00:00"):
        raise AssertionError(f"the seek asked for {sought!r}")

    step = "the date button opens the calendar, where the device's answer marks today"
    click(lambda v: v.get("kind") == "Button" and v.get("title") == time.strftime("%m-%d"))
    today_cell = lambda v: v.get("kind") == "Button" and v.get("backgroundImage") == "当日-有录像.png"  # noqa: E731
    wait.until(lambda d: one(today_cell))

    step = "choosing today closes the calendar and plays the day again from its start"
    from_start = playback_starts().count(today + " 00:00:00")
    click(today_cell)
    wait.until(lambda d: playback_starts().count(today + " 00:00:00") > from_start)
    wait.until(lambda d: one(ruler))
    step = "back in the live view, its picture button lists the device's pictures of today"
    click(lambda v: v.get("kind") == "Button" and v.get("image") == "white_back.png")
    wait.until(lambda d: one(live_button))
    click(lambda v: v.get("kind") == "Button" and v.get("image") == "func_devcapture_normal.png")
    def picture_row(d):
        return [e for e in d.find_elements(By.CSS_SELECTOR, "[data-kind=TableView] [data-kind=TableViewCell]")
                if "21:10:00" in e.text]
    wait.until(picture_row)

    step = "a tap on a picture downloads it and the photo browser shows it"
    def open_picture(d):
        ActionChains(d).move_to_element(picture_row(d)[0]).click().perform()
        return True
    wait.until(open_picture)
    shown = wait.until(lambda d: one(lambda v: v.get("kind") == "PhotoBrowser"
                                     and "DeviceCaptureImage" in v.get("picture", "")))
    if "21_10_00" not in shown["picture"]:
        raise AssertionError(f"the browser shows {shown['picture']!r}")
    print(f"browser playback: all steps passed in {time.monotonic() - started:.1f} s (sought {sought})")
except Exception as e:  # report the step, then fail
    print(f"browser playback failed at step '{step}': {e!r}")
    try:
        print(json.dumps(tree())[:20000])
    except Exception:
        pass
    sys.exit(1)
finally:
    driver.quit()
