// The control page: draws the screen from GET /tree and sends a person's
// clicks, keys and scrolls as actions. Every text from the tree is set with
// textContent, never parsed as markup.
namespace platform {

// A const object at namespace scope has internal linkage in C++, and the second const makes the
// pointer itself const. Declaring it extern first gives the definition below external linkage, so
// other source files can link to it; without this line the name would stay local to this one.
extern const char* const kControlPage;
const char* const kControlPage = R"PAGE(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Brindle</title>
<style>
body { font-family: "DejaVu Sans Condensed", "DejaVu Sans", "WenQuanYi Micro Hei", sans-serif; background: #ddd; margin: 16px; }
#phone { display: inline-block; padding: 12px; background: #222; border-radius: 24px; }
#screen { position: relative; width: 320px; height: 568px; overflow: hidden; background: #000;
          cursor: pointer; user-select: none; }
.v { position: absolute; box-sizing: border-box; overflow: visible; }
.t { position: absolute; left: 0; top: 0; right: 0; bottom: 0; display: flex; align-items: center;
     overflow: hidden; white-space: nowrap; }
.img { position: absolute; left: 0; top: 0; width: 100%; height: 100%; object-fit: contain; pointer-events: none; }
.t > span { white-space: inherit; }
.overlay { position: absolute; left: 0; top: 0; width: 320px; height: 568px; }
.alert { position: absolute; background: #f7f7f7; border-radius: 12px; text-align: center; }
.alert .title { font-weight: bold; font-size: 17px; padding: 20px 16px 4px; }
.alert .message { font-size: 13px; padding: 0 16px 20px; white-space: pre-wrap; }
.alert button { position: absolute; border: 0; border-top: 1px solid #ccc; background: none;
                font-size: 17px; color: #007aff; cursor: pointer; }
.hud { position: absolute; left: 85px; top: 209px; width: 150px; min-height: 100px; background: rgba(0,0,0,0.8);
       color: #fff; border-radius: 10px; display: flex; align-items: center; justify-content: center;
       text-align: center; font-size: 14px; padding: 8px; box-sizing: border-box; }
#status { font-size: 12px; color: #444; margin-top: 8px; }
@keyframes spin { to { transform: rotate(360deg); } }
</style></head>
<body>
<div id="phone"><div id="screen"></div></div>
<div id="status">connecting</div>
<script>
"use strict";
const token = new URLSearchParams(location.search).get("token") || "";
const screenEl = document.getElementById("screen");
const statusEl = document.getElementById("status");
let rev = -1, tree = null;
const sleep = ms => new Promise(r => setTimeout(r, ms));

// Actions go out one after another, so keys arrive in the order typed. The
// last 200 actions and their answers stay in window.actLog, for whoever
// needs to know what a click became (the page tests do).
let queue = Promise.resolve();
const actLog = window.actLog = [];
let actCount = 0;
function act(path, body) {
  queue = queue.then(() => send(path, body)).catch(() => ({}));
  return queue;
}

function logAct(path, body, status, answer) {
  actLog.push({n: ++actCount, path: path, body: body, status: status, answer: answer});
  if (actLog.length > 200) actLog.shift();
}

async function send(path, body) {
  let r;
  try {
    r = await fetch(path, {method: "POST", cache: "no-store",
      headers: {"X-Brindle-Token": token, "Content-Type": "application/json"}, body: JSON.stringify(body)});
  } catch (err) {
    logAct(path, body, 0, {error: String(err)});
    throw err;
  }
  const j = await r.json().catch(() => ({}));
  logAct(path, body, r.status, j);
  statusEl.textContent = path + " " + r.status + (j.error ? ": " + j.error : "");
  return j;
}

function css(hex) {
  if (!hex) return "transparent";
  const n = parseInt(hex.slice(1), 16) >>> 0;
  return "rgba(" + (n >>> 24) + "," + ((n >>> 16) & 255) + "," + ((n >>> 8) & 255) + "," + ((n & 255) / 255) + ")";
}

// Text takes the platform's measure (platform/Views.h MeasureText): an ASCII
// character is 0.5 em wide (0.55 em bold), any other 1 em. The page draws it
// in a condensed face and, where the face is still wider, narrows it to that
// width, so a label shows whole where it fits on the phone. A one-line label
// with room for its natural width (|room|, its view's width) keeps it: the
// rows of one list are drawn alike, whatever their words' letters.
const FONT = '"DejaVu Sans Condensed", "DejaVu Sans", "WenQuanYi Micro Hei", sans-serif';
const measureCtx = document.createElement("canvas").getContext("2d");
function platformWidth(str, size, bold) {
  let w = 0;
  for (const ch of str) w += ch.codePointAt(0) < 0x80 ? (bold ? 0.55 : 0.5) : 1;
  return w * size;
}
function fitText(span, str, size, bold, wrap, align, room) {
  measureCtx.font = (bold ? "bold " : "") + size + "px " + FONT;
  const longest = wrap ? str.split("\n").reduce((a, b) => (b.length > a.length ? b : a), "") : str;
  const natural = measureCtx.measureText(longest).width;
  const want = wrap || !room ? platformWidth(longest, size, bold)
      : Math.max(platformWidth(longest, size, bold), Math.min(natural, room));
  if (!(natural > want + 0.5) || !longest.length) return;
  if (wrap) {
    // Rounded down, with a hundredth to spare: a spacing rounded up leaves
    // the text a hair wider than its box, which then wraps its last word.
    span.style.letterSpacing = (Math.floor((want - natural) / [...longest].length * 100 - 1) / 100) + "px";
  } else {
    span.style.display = "inline-block";
    span.style.transformOrigin = align === "center" ? "50% 50%" : align === "right" ? "100% 50%" : "0 50%";
    span.style.transform = "scaleX(" + (want / natural).toFixed(4) + ")";
  }
}

function light(hex) {
  if (!hex) return false;
  const n = parseInt(hex.slice(1), 16) >>> 0;
  const r = n >>> 24, g = (n >>> 16) & 255, b = (n >>> 8) & 255;
  return 0.299 * r + 0.587 * g + 0.114 * b > 200;
}

function text(el, v, str, color, font, align, wrap, room) {
  const t = document.createElement("div");
  t.className = "t";
  const span = document.createElement("span");
  span.textContent = str;
  t.appendChild(span);
  t.style.color = css(color);
  const size = font && font.size ? font.size : 17, bold = !!(font && font.bold);
  t.style.fontSize = size + "px"; t.style.fontWeight = bold ? "bold" : "normal";
  t.style.lineHeight = "1.2";
  t.style.justifyContent = align === "center" ? "center" : align === "right" ? "flex-end" : "flex-start";
  if (align === "center") t.style.textAlign = "center";
  if (wrap) t.style.whiteSpace = "pre-wrap";
  // Light text over a picture (a tile's time) keeps a dark edge.
  if (light(color) && !v.bg) t.style.textShadow = "0 0 2px rgba(0,0,0,0.8)";
  fitText(span, str || "", size, bold, wrap, align, room);
  el.appendChild(t);
  return t;
}

// A new picture for an element that shows one already: loaded whole and
// decoded aside, then swapped in, so the element keeps its last picture
// until then and never shows one half loaded. A failed load keeps the last.
function loadWhole(img, src) {
  if (img.dataset.want === src) return;
  img.dataset.want = src;
  fetch(src, {cache: "no-store", headers: {"X-Brindle-Token": token}})
    .then(r => (r.ok ? r.blob() : Promise.reject(new Error("picture " + r.status))))
    .then(b => {
      const url = URL.createObjectURL(b);
      const aside = new Image();
      aside.src = url;
      return aside.decode().then(() => {
        if (img.dataset.want !== src) { URL.revokeObjectURL(url); return; }
        const last = img.dataset.blob;
        img.src = url;
        img.dataset.blob = url;
        if (last) URL.revokeObjectURL(last);
      }, () => URL.revokeObjectURL(url));
    })
    .catch(() => {});
}

// Lets go of a picture loaded whole (and of one still loading).
function dropBlob(img) {
  img.dataset.want = "";
  if (img.dataset.blob) { URL.revokeObjectURL(img.dataset.blob); delete img.dataset.blob; }
}

// Pictures: a bundle picture name is drawn as its icon (GET /icon/<name>,
// the icon table), a picture file or a decoded picture as itself (GET
// /view/<id>.png). Picture elements are kept across redraws by view and
// place (|slot|, or the source), so a redraw never blanks them; a new
// source for a kept element is swapped in once loaded.
const pictureEls = new Map();
let pictureUse = new Set();
function picture(src, role, v, slot) {
  const key = v.id + " " + (slot || src);
  let img = pictureEls.get(key);
  if (!img) {
    img = document.createElement("img");
    img.className = "img";
    img.src = src;
    img.dataset.want = src;
    img.dataset.role = role;
    img.draggable = false;
    pictureEls.set(key, img);
  } else {
    loadWhole(img, src);
  }
  pictureUse.add(key);
  return img;
}
function q() { return "token=" + encodeURIComponent(token); }
function image(el, name, v, rect) {
  let img;
  if (name.startsWith("/")) {
    img = picture("/view/" + v.id + ".png?" + q() + "&f=" + encodeURIComponent(name), "picture", v);
    img.style.objectFit = "cover";
  } else {
    img = picture("/icon/" + encodeURIComponent(name) + "?" + q(), "icon", v);
    img.dataset.name = name;
  }
  if (rect) {
    img.style.left = rect[0] + "px"; img.style.top = rect[1] + "px";
    img.style.width = rect[2] + "px"; img.style.height = rect[3] + "px";
  } else {
    img.style.left = img.style.top = "0"; img.style.width = img.style.height = "100%";
  }
  el.appendChild(img);
  return img;
}
function decoded(el, v) {
  const img = picture("/view/" + v.id + ".png?" + q() + "&s=" + v.pictureSerial, "picture", v, "decoded");
  img.style.objectFit = "cover";
  el.appendChild(img);
}

// What any view shows, whatever its kind: its picture (a decoded one, or
// its named image), its background picture, then its title or text.
function generic(el, v) {
  let main = null;
  if (Array.isArray(v.picture)) decoded(el, v);
  else if (typeof v.image === "string" && v.image) main = image(el, v.image, v, v.imageRect);
  if (typeof v.backgroundImage === "string" && v.backgroundImage) {
    // A background's gradient has no size of its own and fills the view;
    // a glyph keeps its shape.
    el.insertBefore(image(el, v.backgroundImage, v), el.firstChild);
  }
  if (typeof v.title === "string" && v.title) {
    const t = text(el, v, v.title, v.titleColor, v.font, v.titleAlign || "center", false);
    if (main && !v.imageRect) {
      // A title with an image: beside it in a wide button, under it in
      // another, both inside the button.
      const w = v.frame[2], h = v.frame[3], size = (v.font && v.font.size) || 15, line = 1.3 * size;
      if (w > h * 1.8) {
        // The picture as high as the button, narrower (down to half) where
        // the title would not fit beside it otherwise.
        const need = platformWidth(v.title, size, !!(v.font && v.font.bold)) + 8;
        const side = Math.max(h / 2, Math.min(h, w - need));
        main.style.width = side + "px";
        t.style.left = side + "px";
      } else if (h > line * 1.8) {
        main.style.height = (h - line) + "px";
        t.style.top = (h - line) + "px";
      }
    } else if (main) {
      // A picture placed at one side (its image insets): the title beside
      // it; a picture placed at the top middle: the title under it (beside
      // it, half the button's width is all a title would have).
      const r = v.imageRect, w = v.frame[2], h = v.frame[3];
      const size = (v.font && v.font.size) || 15;
      if (Math.abs(r[0] + r[2] / 2 - w / 2) < 2 && h - (r[1] + r[3]) >= size) {
        t.style.top = (r[1] + r[3]) + "px";
      } else if (r[2] < w * 0.6) {
        if (r[0] + r[2] / 2 > w / 2) t.style.right = (w - r[0]) + "px";
        else t.style.left = (r[0] + r[2]) + "px";
      }
    }
  } else if (typeof v.text === "string" && v.text) {
    text(el, v, v.text, v.color, v.font, v.align, v.lines !== 1, v.lines === 1 ? v.frame[2] : 0);
  }
  if (v.enabled === false) el.style.opacity = 0.5;
  if (v.grey === true) el.style.filter = "grayscale(1)";
}

// What a view's DrawRect drew (strokes, fills, texts in view points).
function paint(el, v) {
  const c = document.createElement("canvas");
  c.className = "drawing";
  c.width = Math.max(1, Math.ceil(v.frame[2])); c.height = Math.max(1, Math.ceil(v.frame[3]));
  c.style.position = "absolute"; c.style.left = "0"; c.style.top = "0";
  c.style.width = c.width + "px"; c.style.height = c.height + "px";
  const g = c.getContext("2d");
  for (const op of v.drawing) {
    if (op.op === "text") {
      g.fillStyle = css(op.color);
      g.font = (op.font.bold ? "bold " : "") + op.font.size + "px " + FONT;
      g.textBaseline = "middle";
      g.textAlign = op.align;
      const r = op.rect;
      const x = op.align === "center" ? r[0] + r[2] / 2 : op.align === "right" ? r[0] + r[2] : r[0];
      g.fillText(op.text, x, r[1] + r[3] / 2);
      continue;
    }
    g.beginPath();
    for (const p of op.path) {
      if (p[0] === "M") g.moveTo(p[1], p[2]);
      else if (p[0] === "L") g.lineTo(p[1], p[2]);
      else g.closePath();
    }
    if (op.op === "stroke") { g.strokeStyle = css(op.color); g.lineWidth = op.width; g.stroke(); }
    else { g.fillStyle = css(op.color); g.fill(); }
  }
  el.appendChild(c);
}

// The phone's busy indicator: twelve spokes fading round, 20 points across
// (37 for the large style), centred in its view, white or grey by its style.
// While it animates it turns a spoke at a time, a turn a second; its phase
// follows the clock, so a redraw of the screen does not set it back. Stopped
// and still shown, it stands still.
const SVG_NS = "http://www.w3.org/2000/svg";
function spinner(el, v) {
  const size = v.style === "whiteLarge" ? 37 : 20;
  const svg = document.createElementNS(SVG_NS, "svg");
  svg.setAttribute("viewBox", "-10 -10 20 20");
  svg.setAttribute("width", size);
  svg.setAttribute("height", size);
  svg.dataset.role = "spinner";
  svg.style.cssText = "position:absolute;pointer-events:none;left:" + (v.frame[2] - size) / 2 + "px;top:" +
      (v.frame[3] - size) / 2 + "px";
  const color = v.style === "gray" ? "#8e8e93" : "#ffffff";
  for (let i = 0; i < 12; i++) {
    const spoke = document.createElementNS(SVG_NS, "line");
    spoke.setAttribute("x1", "0"); spoke.setAttribute("y1", "-4.6");
    spoke.setAttribute("x2", "0"); spoke.setAttribute("y2", "-8.6");
    spoke.setAttribute("stroke", color);
    spoke.setAttribute("stroke-width", "1.9");
    spoke.setAttribute("stroke-linecap", "round");
    // The leading spoke darkest, those behind it fading.
    spoke.setAttribute("opacity", (1 - ((12 - i) % 12) * 0.07).toFixed(2));
    spoke.setAttribute("transform", "rotate(" + i * 30 + ")");
    svg.appendChild(spoke);
  }
  if (v.animating) {
    svg.style.animation = "spin 1s steps(12) infinite";
    svg.style.animationDelay = -(performance.now() % 1000) + "ms";
    svg.dataset.spinning = "1";
  }
  el.appendChild(svg);
}

// One picture element per video view, kept across redraws. A browser opens
// at most six connections to one host, and a stream holds one for as long
// as it runs: the page streams (GET /view/<id>.mjpg, each picture as the
// view shows it) only the video views that are shown, at most MAX_STREAMS
// of them (those already streaming first), so the tree's poll and the
// touches always have a connection. Any other shown video view is drawn as
// its latest picture (GET /view/<id>.png), fetched again twice a second; a
// hidden one fetches nothing. Each is drawn at the view's content mode.
const MAX_STREAMS = 3;
const videoImgs = new Map();
let videoUse = new Set();
let streaming = new Set(), shownVideos = new Set();
const FIT = {aspectFit: "contain", aspectFill: "cover", fill: "fill"};
function isVideo(v) { return v.kind === "VideoView" || ("contentMode" in v && "frames" in v); }
// The video views to stream in tree |t|: the shown ones, those streaming now first.
function pickStreams(t) {
  const shown = [];
  const walk = v => {
    if (v.hidden) return;
    if (isVideo(v)) shown.push(v.id);
    for (const c of v.children || []) walk(c);
  };
  if (t.window) walk(t.window);
  shownVideos = new Set(shown);
  const keep = shown.filter(id => streaming.has(id)).slice(0, MAX_STREAMS);
  for (const id of shown) if (keep.length < MAX_STREAMS && !keep.includes(id)) keep.push(id);
  streaming = new Set(keep);
}

// The parts of a multipart stream (RFC 2046): each part's head, then its
// body up to the next delimiter ("\r\n--" and the boundary). A part is
// handed on once the next delimiter has come (the endpoint sends the next
// part's head right after each picture). The bytes not yet handed on stay
// in one buffer that grows as needed.
const ASCII = s => Uint8Array.from(s, c => c.charCodeAt(0));
async function readParts(reader, boundary, onPart) {
  const delim = ASCII("\r\n--" + boundary), headEnd = ASCII("\r\n\r\n");
  let buf = new Uint8Array(1 << 16), len = 0, from = 0, body = -1;
  const put = bytes => {
    if (len + bytes.length > buf.length) {
      const bigger = new Uint8Array(Math.max(buf.length * 2, len + bytes.length));
      bigger.set(buf.subarray(0, len));
      buf = bigger;
    }
    buf.set(bytes, len);
    len += bytes.length;
  };
  const find = (pat, at) => {
    const have = buf.subarray(0, len);
    for (let i = have.indexOf(pat[0], at); i >= 0 && i + pat.length <= len; i = have.indexOf(pat[0], i + 1)) {
      let j = 1;
      while (j < pat.length && have[i + j] === pat[j]) j++;
      if (j === pat.length) return i;
    }
    return -1;
  };
  put(ASCII("\r\n"));  // the first delimiter has no line end before it
  for (;;) {
    const {done, value} = await reader.read();
    if (done) return;
    put(value);
    for (;;) {
      if (body < 0) {
        // Within a delimiter and the head after it.
        const d = find(delim, 0);
        if (d < 0 || d + delim.length + 2 > len) break;
        if (buf[d + delim.length] === 45 && buf[d + delim.length + 1] === 45) return;  // "--": the last
        const h = find(headEnd, d + delim.length);
        if (h < 0) break;
        body = h + headEnd.length;
        from = body;
      }
      const end = find(delim, from);
      if (end < 0) {
        from = Math.max(body, len - delim.length + 1);
        break;
      }
      onPart(buf.subarray(body, end));
      buf.copyWithin(0, end, len);
      len -= end;
      body = -1;
    }
  }
}

// A streamed picture is shown once decoded whole (the element keeps its
// last picture until then). Pictures that come while one is decoding are
// skipped but the latest, so a slow page shows the newest, never a backlog.
function showPart(img, bytes) {
  img.pending = new Blob([bytes], {type: "image/jpeg"});
  if (img.swapping) return;
  img.swapping = true;
  (async () => {
    while (img.pending && img.dataset.mode === "stream") {
      const url = URL.createObjectURL(img.pending);
      img.pending = null;
      const aside = new Image();
      aside.src = url;
      try {
        await aside.decode();
      } catch (err) {
        URL.revokeObjectURL(url);
        continue;
      }
      if (img.dataset.mode !== "stream") { URL.revokeObjectURL(url); break; }
      const last = img.dataset.blob;
      img.src = url;
      img.dataset.blob = url;
      img.dataset.frames = String(Number(img.dataset.frames || 0) + 1);
      if (last) URL.revokeObjectURL(last);
    }
    img.pending = null;
    img.swapping = false;
  })();
}

// Reads the view's stream while it is wanted. The endpoint ends a stream
// whose view it finds hidden, and a hide the page did not see (shown again
// before its next read of the tree) leaves the view streaming here: a stream
// that ends while its view is shown is opened again (at once after one that
// brought pictures, a little later after each one that brought none).
function openStream(img, id) {
  const ctl = new AbortController();
  img.stream = ctl;
  img.dataset.source = "/view/" + id + ".mjpg";
  img.dataset.opened = String(Number(img.dataset.opened || 0) + 1);
  (async () => {
    let parts = 0;
    try {
      const r = await fetch("/view/" + id + ".mjpg", {cache: "no-store", signal: ctl.signal,
                                                      headers: {"X-Brindle-Token": token}});
      const m = /boundary=(?:"([^"]+)"|([^;\s]+))/i.exec(r.headers.get("Content-Type") || "");
      if (r.ok && r.body && m) {
        await readParts(r.body.getReader(), m[1] || m[2], bytes => { parts++; showPart(img, bytes); });
      } else if (r.body) {
        await r.body.cancel();
      }
    } catch (err) {
      // Cut off, or aborted here: told apart below.
    }
    if (img.stream !== ctl || ctl.signal.aborted) return;
    img.stream = null;
    img.idle = parts ? 0 : Math.min((img.idle || 0) + 1, 6);
    setTimeout(() => {
      if (videoImgs.get(id) === img && img.dataset.mode === "stream" && !img.stream) openStream(img, id);
    }, parts ? 0 : 250 * img.idle);
  })();
}
function stopStream(img) {
  if (img.stream) { img.stream.abort(); img.stream = null; }
  img.pending = null;
}
// Ends a picture element's stream or load and leaves it blank.
function stopPicture(img) {
  stopStream(img);
  dropBlob(img);
  img.src = "";
  img.removeAttribute("src");
  delete img.dataset.source;
}
function videoPicture(v) {
  let img = videoImgs.get(v.id);
  if (!img) {
    img = document.createElement("img");
    img.style.position = "absolute"; img.style.left = "0"; img.style.top = "0";
    img.style.width = "100%"; img.style.height = "100%";
    img.style.pointerEvents = "none";
    img.draggable = false;
    img.dataset.role = "video";
    img.dataset.mode = "none";
    videoImgs.set(v.id, img);
  }
  videoUse.add(v.id);
  const mode = streaming.has(v.id) ? "stream" : shownVideos.has(v.id) ? "still" : "none";
  if (mode === "stream") {
    if (img.dataset.mode !== "stream") {
      dropBlob(img);
      img.dataset.mode = "stream";
      img.idle = 0;
      openStream(img, v.id);
    }
  } else if (mode === "still") {
    // The latest picture, swapped in once loaded (straight away where the
    // element shows nothing yet).
    stopStream(img);
    const src = "/view/" + v.id + ".png?" + q() + "&k=" + (v.frames || 0);
    if (img.dataset.mode !== "still" || img.dataset.still !== src) {
      const showing = img.complete && img.naturalWidth > 0;
      img.dataset.mode = "still";
      img.dataset.still = src;
      img.dataset.source = "/view/" + v.id + ".png";
      if (showing) loadWhole(img, src);
      else { img.dataset.want = src; img.src = src; }
    }
  } else if (img.dataset.mode !== "none") {
    img.dataset.mode = "none";
    stopPicture(img);
  }
  img.style.objectFit = FIT[v.contentMode] || "fill";
  img.style.visibility = v.picture ? "visible" : "hidden";
  return img;
}

// A shown video view drawn as its latest picture is fetched again twice a
// second (the tree does not change with each picture a video shows), the
// new picture swapped in once loaded.
setInterval(() => {
  for (const [id, img] of videoImgs)
    if (img.dataset.mode === "still" && img.complete && img.naturalWidth > 0)
      loadWhole(img, "/view/" + id + ".png?" + q() + "&t=" + Date.now());
}, 500);

// A web view shows its page's title and links; a click on a link follows it.
function webPage(el, v) {
  el.style.background = "#fff";
  el.style.overflow = "hidden";
  const box = document.createElement("div");
  box.style.position = "absolute"; box.style.left = "0"; box.style.top = "0"; box.style.right = "0";
  box.style.padding = "6px"; box.style.fontSize = "13px"; box.style.color = "#000";
  const ti = document.createElement("div");
  ti.style.fontWeight = "bold";
  ti.textContent = v.title || "";
  box.appendChild(ti);
  for (const l of v.links || []) {
    const a = document.createElement("div");
    a.className = "link";
    a.dataset.role = "link";
    a.dataset.href = l.href;
    a.textContent = l.text || l.href;
    a.style.color = "#0645ad"; a.style.textDecoration = "underline"; a.style.padding = "3px 0";
    a.addEventListener("mousedown", e => e.stopPropagation());
    a.addEventListener("click", e => { e.stopPropagation(); act("/link", {id: v.id, href: l.href}); });
    box.appendChild(a);
  }
  el.appendChild(box);
}

function node(v) {
  // A transformed view is laid out at its own size about its centre and the transform turns or
  // scales it there, once ("frame" is the box around the transformed view).
  if (v.transform && v.size && v.center)
    v = Object.assign({}, v, {frame: [v.center[0] - v.size[0] / 2, v.center[1] - v.size[1] / 2, v.size[0], v.size[1]]});
  const el = document.createElement("div");
  el.className = "v";
  el.dataset.id = v.id;
  el.dataset.kind = v.kind;
  const f = v.frame;
  el.style.left = f[0] + "px"; el.style.top = f[1] + "px";
  el.style.width = f[2] + "px"; el.style.height = f[3] + "px";
  if (v.hidden) el.style.display = "none";
  if (v.alpha !== undefined) el.style.opacity = v.alpha;
  if (v.bg) el.style.background = css(v.bg);
  if (v.clip) el.style.overflow = "hidden";
  if (v.radius) el.style.borderRadius = v.radius + "px";
  // A border as the phone draws one: inside the view's bounds over what it holds; its subviews keep
  // their places (a CSS border would move them in by its width).
  if (v.borderWidth) {
    el.style.outline = v.borderWidth + "px solid " + css(v.borderColor);
    el.style.outlineOffset = -v.borderWidth + "px";
  }
  if (v.transform) el.style.transform = "matrix(" + v.transform.join(",") + ")";
  if ("titleColor" in v && "title" in v) {
    el.dataset.button = "1";
    if (v.title || v.image || v.backgroundImage) el.dataset.declares = "1";
  }
  // A text field or a video view of a kind of its own is drawn as one.
  const kind = "placeholder" in v && !("titleColor" in v) && v.kind !== "DatePicker" ? "TextField"
      : "contentMode" in v && "frames" in v ? "VideoView" : v.kind;
  switch (kind) {
    case "TextField": {
      const shown = v.text !== "";
      const t = text(el, v, shown ? v.text : v.placeholder, shown ? v.color : v.placeholderColor, v.font, v.align, false);
      t.dataset.role = shown ? "text" : "placeholder";
      if (v.focused) el.style.outline = "2px solid #4a90e2";
      break;
    }
    case "TextView": text(el, v, v.text, v.color, v.font, "left", true).style.alignItems = "flex-start"; break;
    case "DatePicker":
      text(el, v, v.mode === "date" ? v.date : v.time + (v.typed ? "  \u2190 " + v.typed : ""), "#000000ff", {size: 28}, "center", false);
      if (v.focused) el.style.outline = "2px solid #4a90e2";
      break;
    case "RingProgress": {
      // The arc under the view's children (a ring's central view).
      const ring = document.createElement("div");
      const p = Math.max(0, Math.min(1, v.progress || 0));
      ring.style.position = "absolute";
      ring.style.inset = "0";
      ring.style.borderRadius = "50%";
      ring.style.background = "conic-gradient(" + css(v.progressColor || "#007affff") + " " + (p * 360) + "deg, " +
        css(v.trackColor || "#e5e5e5ff") + " 0deg)";
      ring.style.webkitMask = ring.style.mask = "radial-gradient(circle, transparent 62%, black 64%)";
      el.dataset.progress = String(p);
      el.appendChild(ring);
      break;
    }
    case "Slider": {
      // The track with its filled part and the thumb.
      const span = (v.maximumValue - v.minimumValue) || 1;
      const p = Math.max(0, Math.min(1, (v.value - v.minimumValue) / span));
      const track = document.createElement("div");
      track.style.cssText = "position:absolute;left:0;right:0;top:50%;height:4px;margin-top:-2px;border-radius:2px;background:linear-gradient(90deg,#007aff " + (p * 100) + "%,#b5b5b5 0)";
      const thumb = document.createElement("div");
      thumb.style.cssText = "position:absolute;top:50%;width:16px;height:16px;margin:-8px 0 0 -8px;border-radius:50%;background:#fff;box-shadow:0 0 2px #000;left:" + (p * 100) + "%";
      el.dataset.value = String(v.value);
      el.appendChild(track);
      el.appendChild(thumb);
      break;
    }
    case "Switch": {
      // The phone's switch: a rounded track in the on colour or grey, its white knob at the end of the
      // state (no word on it, which would be English on every screen).
      const d = Math.max(v.frame[3] - 4, 4);
      el.style.borderRadius = (v.frame[3] / 2) + "px";
      el.style.background = v.on ? css(v.onTint) : "#e5e5e5";
      el.dataset.on = v.on ? "1" : "0";
      const knob = document.createElement("div");
      knob.style.cssText = "position:absolute;top:2px;width:" + d + "px;height:" + d + "px;border-radius:50%;" +
        "background:#fff;box-shadow:0 1px 3px rgba(0,0,0,0.35);" + (v.on ? "right:2px" : "left:2px");
      el.appendChild(knob);
      break;
    }
    case "SegmentedControl": {
      el.style.border = "1px solid " + css(v.tint);
      el.style.display = "flex";
      v.items.forEach((title, i) => {
        const seg = document.createElement("div");
        seg.className = "seg";
        seg.dataset.index = i;
        seg.style.position = "relative";
        seg.style.flex = "1";
        seg.style.height = "100%";
        if (i > 0) seg.style.borderLeft = "1px solid " + css(v.tint);
        if (i === v.selectedIndex) { seg.style.background = css(v.tint); seg.dataset.selected = "1"; }
        text(seg, v, title, v.titleColor, {size: 13}, "center", false);
        el.appendChild(seg);
      });
      if (v.enabled === false) el.style.opacity = 0.5;
      break;
    }
    case "ActivityIndicator": spinner(el, v); break;
    case "NavigationBar": if (!v.bg) el.style.background = css(v.barTint); break;
    case "Dial":
      el.style.borderRadius = "50%";
      if (v.dot) {
        const d = document.createElement("div");
        d.className = "v";
        d.dataset.role = "dot";
        d.style.left = v.dot[0] + "px"; d.style.top = v.dot[1] + "px";
        d.style.width = v.dot[2] + "px"; d.style.height = v.dot[3] + "px";
        d.style.borderRadius = "50%"; d.style.background = "#fff"; d.style.boxShadow = "0 0 3px #000";
        el.appendChild(d);
      }
      break;
    case "VideoView": el.appendChild(videoPicture(v)); break;
    case "RefreshControl": if (v.refreshing) text(el, v, v.title || "\u21BB", "#666666ff", {size: 12}, "center", false); break;
    case "WebView": webPage(el, v); break;
    default: generic(el, v); break;
  }
  if (v.drawing) paint(el, v);
  if (v.children) {
    const inner = document.createElement("div");
    inner.style.position = "absolute";
    inner.style.left = "0"; inner.style.top = "0";
    if (v.bounds) inner.style.transform = "translate(" + (-v.bounds[0]) + "px," + (-v.bounds[1]) + "px)";
    for (const c of v.children) inner.appendChild(node(c));
    el.appendChild(inner);
  }
  // A text field's text lies over the pictures the application put in the field (its background,
  // an icon at its side), as on the phone.
  if (kind === "TextField") for (const t of [...el.children]) if (t.classList.contains("t")) el.appendChild(t);
  return el;
}

function render(t) {
  tree = t;
  pictureUse = new Set(); videoUse = new Set();
  pickStreams(t);
  const drawn = t.window ? node(t.window) : null;
  screenEl.replaceChildren();
  if (drawn) screenEl.appendChild(drawn);
  // Pictures no longer shown are let go; a video no longer shown stops its
  // stream.
  for (const [key] of pictureEls) if (!pictureUse.has(key)) pictureEls.delete(key);
  for (const [id, img] of videoImgs)
    if (!videoUse.has(id)) { videoImgs.delete(id); img.dataset.mode = "none"; stopPicture(img); }
  if (t.hud) {
    if (t.hud.mask === "black") {
      const dim = document.createElement("div");
      dim.className = "overlay";
      dim.style.background = "rgba(0,0,0,0.5)";
      screenEl.appendChild(dim);
    }
    const h = document.createElement("div");
    h.className = "hud";
    h.dataset.kind = "Progress";
    h.textContent = (t.hud.kind === "error" ? "\u2716 " : t.hud.kind === "success" ? "\u2714 " : "") + t.hud.status;
    // Turned with a screen that turns its video, it reads the way the phone is held.
    if (t.hud.transform) h.style.transform = "matrix(" + t.hud.transform.join(",") + ",0,0)";
    screenEl.appendChild(h);
  }
  for (const a of t.alerts) {
    const dim = document.createElement("div");
    dim.className = "overlay";
    dim.style.background = "rgba(0,0,0,0.4)";
    screenEl.appendChild(dim);
    const box = document.createElement("div");
    box.className = "alert";
    box.dataset.kind = "Alert";
    box.dataset.id = a.id;
    box.style.left = a.frame[0] + "px"; box.style.top = a.frame[1] + "px";
    box.style.width = a.frame[2] + "px"; box.style.height = a.frame[3] + "px";
    const ti = document.createElement("div"); ti.className = "title"; ti.textContent = a.title; box.appendChild(ti);
    const me = document.createElement("div"); me.className = "message"; me.textContent = a.message; box.appendChild(me);
    let field = null;
    if (a.field) {
      // In the row the platform keeps for it, just above the buttons.
      field = document.createElement("input");
      field.type = a.field.secure === false ? "text" : "password";
      field.dataset.role = "alertField";
      const buttonsTop = Math.min(...a.buttons.map(b => b.frame[1]), a.frame[1] + a.frame[3]) - a.frame[1];
      field.style.cssText = "position:absolute;box-sizing:border-box;left:16px;height:28px;width:" +
        (a.frame[2] - 32) + "px;top:" + (buttonsTop - 36) + "px;font-size:14px;border:1px solid #bbb;border-radius:4px";
      field.addEventListener("click", e => e.stopPropagation());
      field.addEventListener("keydown", e => e.stopPropagation());
      box.appendChild(field);
    }
    for (const b of a.buttons) {
      const btn = document.createElement("button");
      btn.textContent = b.title;
      btn.dataset.index = b.index;
      btn.style.left = (b.frame[0] - a.frame[0]) + "px"; btn.style.top = (b.frame[1] - a.frame[1]) + "px";
      btn.style.width = b.frame[2] + "px"; btn.style.height = b.frame[3] + "px";
      if (b.cancel) btn.style.fontWeight = "bold";
      btn.addEventListener("click", e => {
        e.stopPropagation();
        act("/alert", field ? {button: b.index, text: field.value} : {button: b.index});
      });
      box.appendChild(btn);
    }
    screenEl.appendChild(box);
  }
  statusEl.textContent = "rev " + t.rev + " \u00b7 " + t.app.state;
}

// A mouse press, its moves and its release are one finger's touch (a press
// released where it went down is a tap). The page times the hold itself: a
// press held within a few points of where it went down for HOLD_MS is a
// long press, sent as a "held" phase while the button is still down; a
// press released sooner is a tap, however late its requests reach the
// application (on a busy machine two requests may lie further apart than
// that). Every phase goes out through the one queue in the order it
// happened; a move waiting there takes the later moves' places until
// another phase is queued behind it.
const HOLD_MS = 1000, TAP_SLOP = 4;
let touching = false, moveSlot = null, lastPt = null, downPt = null, holdTimer = 0;
function touch(body) {
  moveSlot = null;
  return act("/touch", body);
}
function at(e) {
  const r = screenEl.getBoundingClientRect();
  return [e.clientX - r.left, e.clientY - r.top];
}
function stopHold() {
  if (holdTimer) clearTimeout(holdTimer);
  holdTimer = 0;
}
screenEl.addEventListener("mousedown", e => {
  if (e.button !== 0 || touching || e.target.closest(".alert")) return;
  touching = true;
  downPt = lastPt = at(e);
  touch({phase: "began", points: [lastPt], sendsHeld: true});
  holdTimer = setTimeout(() => {
    holdTimer = 0;
    if (touching) touch({phase: "held", points: [lastPt]});
  }, HOLD_MS);
});
window.addEventListener("mousemove", e => {
  if (!touching) return;
  lastPt = at(e);
  // A finger that moved away drags or scrolls; it no longer presses.
  if (Math.hypot(lastPt[0] - downPt[0], lastPt[1] - downPt[1]) > TAP_SLOP) stopHold();
  if (moveSlot) { moveSlot.pt = lastPt; return; }
  const slot = moveSlot = {pt: lastPt};
  queue = queue.then(() => {
    if (moveSlot === slot) moveSlot = null;
    return send("/touch", {phase: "moved", points: [slot.pt]});
  }).catch(() => ({}));
});
window.addEventListener("mouseup", e => {
  if (!touching || e.button !== 0) return;
  touching = false;
  stopHold();
  touch({phase: "ended", points: [at(e)]});
});

// The wheel scrolls a table under it; elsewhere a notch is a pinch at the
// mouse, two fingers 80 points apart going out (up) or in (down).
function pinch(p, f) {
  const d = 40, q = [[p[0] - d, p[1]], [p[0] + d, p[1]]], r = [[p[0] - d * f, p[1]], [p[0] + d * f, p[1]]];
  touch({phase: "began", points: q, sendsHeld: true});
  touch({phase: "moved", points: r});
  touch({phase: "ended", points: r});
}

screenEl.addEventListener("wheel", e => {
  const t = e.target.closest("[data-kind=TableView]");
  if (!tree) return;
  e.preventDefault();
  if (!t) {
    if (!touching && e.deltaY) pinch(at(e), e.deltaY < 0 ? 1.25 : 0.8);
    return;
  }
  const find = v => v.id == t.dataset.id ? v : (v.children || []).map(find).find(x => x);
  const v = find(tree.window);
  const y = (v && v.bounds ? v.bounds[1] : 0) + e.deltaY;
  act("/scroll", {id: Number(t.dataset.id), y: y});
}, {passive: false});

document.addEventListener("keydown", e => {
  if (e.ctrlKey || e.metaKey || e.altKey) return;
  if (e.key === "Enter") act("/key", {key: "return"});
  else if (e.key === "Backspace") act("/key", {key: "backspace"});
  else if (e.key.length === 1) act("/type", {text: e.key});
  else return;
  e.preventDefault();
});

function shape(t) {
  return JSON.stringify(t, (k, val) => (k === "frames" || k === "rev" ? undefined : val));
}

(async function poll() {
  for (;;) {
    try {
      const r = await fetch("/tree?after=" + rev, {headers: {"X-Brindle-Token": token}, cache: "no-store"});
      if (!r.ok) { statusEl.textContent = "tree " + r.status; await sleep(1000); continue; }
      const t = await r.json();
      rev = t.rev;
      // Keep a typed secret across the redraw of an unchanged alert.
      const typing = document.activeElement && document.activeElement.dataset.role === "alertField"
          && tree && JSON.stringify(tree.alerts) === JSON.stringify(t.alerts);
      // A tree that differs only in how many pictures video views have
      // shown needs no redraw: the videos stream on their own.
      const same = tree && shape(tree) === shape(t);
      if (!typing && !same) render(t); else tree = t;
      window.drawnRev = t.rev;
      await sleep(20);
    } catch (err) {
      statusEl.textContent = "disconnected";
      await sleep(1000);
    }
  }
})();
</script>
</body></html>
)PAGE";

}  // namespace platform
