"""The live view's tools through the control page in headless Chromium, in
make run's demonstration (cloud login, the emulated device streaming, the
phone's microphone reading a 1000 Hz tone): a swipe up on the picture steps
the camera up and stops it; holding the talk button 2 s pauses the device's
sound upload, carries the tone to the device's talk sink and resumes the
upload; a snapshot (after the tip, ticked away) lists a JPEG; a recording of
5 s lists an H.264 MP4 of about that length.

usage: browser_live.py PAGE_URL PROFILE_DIR RUN_DIR
Exits 0 when every step passed; prints the failing step otherwise.
"""
import json
import os
import plistlib
import re
import subprocess
import sys
import time
import urllib.request

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.common.exceptions import StaleElementReferenceException, TimeoutException
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)).rsplit(os.sep + "tests" + os.sep, 1)[0],
                                "tests", "support"))
from page_kit import chromium, endpoint  # noqa: E402

url, profile, run_dir = sys.argv[1:4]
token, base = endpoint(url)
docs = os.path.join(run_dir, "sandbox", "Documents")


def tree():
    req = urllib.request.Request(base + "/tree", headers={"X-Brindle-Token": token})
    with urllib.request.urlopen(req, timeout=10) as r:
        return json.loads(r.read().decode())


def find(node, pred):
    out = [node] if pred(node) else []
    for c in node.get("children", []):
        out += find(c, pred)
    return out


def view(pred):
    found = find(tree().get("window") or {}, pred)
    if not found:
        raise LookupError("no such view")
    return found[0]


def requests(msg_id):
    """Bodies of the device's logged requests of one id."""
    out = []
    with open(os.path.join(run_dir, "devemu.jsonl")) as f:
        for line in f:
            r = json.loads(line)
            if r["msgId"] == msg_id:
                out.append(r["body"])
    return out


def path_list(name):
    path = os.path.join(docs, name)
    if not os.path.exists(path):
        return []
    with open(path, "rb") as f:
        return plistlib.load(f)


def probe(path, entries):
    return subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", entries, "-of",
                           "default=noprint_wrappers=1:nokey=1", path], capture_output=True, text=True).stdout.split()


driver = chromium(profile)
wait = WebDriverWait(driver, 60, poll_frequency=0.1,
                     ignored_exceptions=(StaleElementReferenceException, LookupError, IndexError, OSError,
                                         ValueError))
step = "start"
started = time.monotonic()
try:
    def field(text):
        return [e for e in driver.find_elements(By.CSS_SELECTOR, "[data-kind=TextField]") if e.text == text][0]

    def typed(text):
        for ch in text:
            ActionChains(driver).send_keys(ch).perform()
        time.sleep(0)

    def press_and_hold(pred):
        """The mouse goes down on the page's element of a view (the page redraws often: tried again
        until the element holds still long enough)."""
        def go(d):
            found = d.find_elements(By.CSS_SELECTOR, f"[data-id='{view(pred)['id']}']")
            if not found or not found[0].is_displayed():
                return False
            ActionChains(d).move_to_element(found[0]).click_and_hold().perform()
            return True
        wait.until(go)

    step = "the cloud login opens the account's device list"
    driver.get(url)
    wait.until(lambda d: field("Enter the user name"))
    field("Enter the user name").click()
    wait.until(lambda d: view(lambda v: v.get("kind") == "TextField" and v.get("focused")))
    typed("demo")
    wait.until(lambda d: field("demo"))
    field("Enter the password").click()
    wait.until(lambda d: view(lambda v: v.get("kind") == "TextField" and v.get("focused") and v.get("secure")))
    typed("demo1234")
    wait.until(lambda d: field("\u2022" * 8))
    ActionChains(driver).send_keys(Keys.ENTER).perform()

    step = "the device row opens the live view, whose picture moves"
    def row(d):
        return [e for e in d.find_elements(By.CSS_SELECTOR, "[data-kind=TableView] [data-kind]")
                if "Demo camera" in e.text and "\n" in e.text][-1]
    wait.until(row)
    row(driver).click()
    wait.until(lambda d: view(lambda v: v.get("kind") == "VideoView").get("frames", 0) > 5)

    step = "a swipe up on the picture steps the camera up and stops it"
    press_and_hold(lambda v: v.get("kind") == "VideoView")
    ActionChains(driver, duration=50).move_by_offset(5, -30).move_by_offset(5, -30).release().perform()
    wait.until(lambda d: len(requests(1400)) >= 2)
    ptz = [(b["OPPTZControl"]["Command"], b["OPPTZControl"]["Parameter"]["Preset"]) for b in requests(1400)]
    assert ptz == [("DirectionUp", 65535), ("DirectionDown", -1)], ptz

    step = "holding the talk button 2 s carries the microphone's tone to the device"
    press_and_hold(lambda v: v.get("kind") == "Button" and v.get("image", "").startswith("voice_mail_talk"))
    ActionChains(driver).pause(2).release().perform()  # the user holds the button for 2 s
    def actions(d):
        return [b["OPTalk"]["Action"] for b in requests(1430)
                if isinstance(b, dict) and b.get("OPTalk", {}).get("Action", "").endswith("Upload")]
    wait.until(lambda d: actions(d) == ["PauseUpload", "ResumeUpload"])
    talk_wav = os.path.join(run_dir, "talk.wav")
    wait.until(lambda d: os.path.getsize(talk_wav) > 44 + 16000)  # more than a second of sound
    stat = subprocess.run(["sox", talk_wav, "-n", "stat"], capture_output=True, text=True).stderr
    freq = int(re.search(r"Rough\s+frequency:\s+(\d+)", stat).group(1))
    assert abs(freq - 1000) < 50, stat

    step = "a snapshot, after the tip (ticked away), lists a JPEG"
    def click_view(pred):
        """Clicks the page's element of the first view for which pred holds, once the page shows it."""
        def go(d):
            v = view(pred)
            found = d.find_elements(By.CSS_SELECTOR, f"[data-id='{v['id']}']")
            if not found or not found[0].is_displayed():
                return False
            found[0].click()
            return v
        return wait.until(go)

    def click_until(pred, done, tries=4):
        """Clicks the view until done() holds: a touch that came while a passing progress notice
        covered the screen is refused, as it is for a user, who taps again."""
        def held():
            try:
                return done()
            except wait._ignored_exceptions:
                return False
        for _ in range(tries):
            if held():
                return
            click_view(pred)
            try:
                WebDriverWait(driver, 15, poll_frequency=0.1, ignored_exceptions=wait._ignored_exceptions).until(
                    lambda d: held())
                return
            except TimeoutException:
                pass
        wait.until(lambda d: done())

    def shown(pred):
        return bool(find(tree().get("window") or {}, pred))

    def button(image):
        return lambda v: v.get("kind") == "Button" and v.get("image") == image

    def box(selected):
        name = "MZ_Login_Selected.png" if selected else "MZ_Login_Unselected.png"
        return lambda v: v.get("kind") == "Button" and v.get("backgroundImage") == name

    def ok(v):
        return v.get("kind") == "Button" and v.get("title") == "OK" and v.get("bg") == "#fb7b7eff"

    click_until(button("new_monitor_cap_normal.png"), lambda: shown(ok))
    click_until(box(False), lambda: shown(box(True)))
    click_until(ok, lambda: not shown(ok))
    wait.until(lambda d: len(path_list("picture.plist")) == 1)
    assert probe(path_list("picture.plist")[0], "stream=codec_name,width,height") == ["mjpeg", "640", "360"]

    step = "a recording of 5 s lists an H.264 movie of about that length"
    record = view(button("new_record_normal.png"))
    def title():
        return view(lambda v: v.get("id") == record["id"]).get("title")
    click_until(lambda v: v.get("id") == record["id"], lambda: title() in ("0'", "1'", "2'", "3'", "4'", "5'"))
    wait.until(lambda d: view(lambda v: v.get("id") == record["id"]).get("title") == "5'")
    click_until(lambda v: v.get("id") == record["id"], lambda: len(path_list("moive.plist")) == 1)
    movie = path_list("moive.plist")[0]
    assert probe(movie, "stream=codec_name") == ["h264"], probe(movie, "stream=codec_name")
    seconds = float(subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                                    movie], capture_output=True, text=True).stdout)
    # At least the five ticks; frames the player still held when the recording began (a slow
    # software decoder under the sanitizers) may add some seconds.
    assert 4 <= seconds <= 15, (seconds, probe(movie, "stream=nb_frames,avg_frame_rate"))
    print(f"browser live: all steps passed in {time.monotonic() - started:.1f} s")
except Exception as e:  # report the step, then fail
    print(f"browser live failed at step '{step}': {e!r}")
    try:
        print(json.dumps(tree())[:20000])
    except Exception:
        pass
    sys.exit(1)
finally:
    driver.quit()
