// The desktop in this page: its screen in the canvas, as the web viewer
// sends it, and this browser's keyboard and mouse as the desktop's own.
"use strict";

const canvas = document.getElementById("screen");
const status = document.getElementById("status");
// Drawn to the screen as soon as a frame is put, not held for the page's
// next composited frame: the desktop's pointer and a dragged window keep up
// with the hand.
const ctx = canvas.getContext("2d", { alpha: false, desynchronized: true });
let socket = null;
// How many frames the page has drawn, and an event after each: tests and
// the benchmark watch them.
window.velmarFrames = 0;

function say(text) { status.textContent = text; }

function send(text) {
  if (socket && socket.readyState === WebSocket.OPEN) socket.send(text);
}

// One image a part size, its pixels written in place for each part of that
// size: a drag sends parts of the same few sizes step after step. Parts of
// many sizes (windows of many sizes dragged) start the set again.
const images = new Map();
function imageOf(w, h) {
  const key = w + "x" + h;
  let image = images.get(key);
  if (!image) {
    if (images.size >= 64) images.clear();
    const data = new ImageData(w, h);
    image = { data, words: new Uint32Array(data.data.buffer), bytes: data.data };
    images.set(key, image);
  }
  return image;
}

// One part's stretches into its image, from the byte `at` of the message;
// answers where the next part's begin. A run is one colour word, filled; a
// stretch of rows is copied from a row up, a row at a time; a literal's
// pixels are copied as they are. The colour words keep their bytes in the
// canvas's order whatever this machine's byte order.
function decodePart(view, words, bytes, at, image, w, pixels) {
  for (let p = 0; p < pixels;) {
    const word = view.getUint32(at, true), n = word & 0x3fffffff;
    at += 4;
    if (n === 0 || n > pixels - p) throw new Error("a stretch past its part");
    if (word & 0x80000000) {
      image.words.fill(words[at >> 2], p, p + n);
      at += 4;
    } else if (word & 0x40000000) {
      if (p < w) throw new Error("rows with no row above");
      for (let end = p + n; p < end;) {
        const k = Math.min(w, end - p);
        image.words.copyWithin(p, p - w, p - w + k);
        p += k;
      }
      continue;
    } else {
      if (at + n * 4 > bytes.length) throw new Error("a literal past the frame");
      image.bytes.set(bytes.subarray(at, at + n * 4), p * 4);
      at += n * 4;
    }
    p += n;
  }
  return at;
}

// One frame: the screen's size, its changed parts, their coded pixels (see
// the viewer's FrameMessage.h for the layout).
function draw(buffer) {
  const view = new DataView(buffer), words = new Uint32Array(buffer), bytes = new Uint8Array(buffer);
  const cx = view.getUint32(0, true), cy = view.getUint32(4, true), count = view.getUint32(8, true);
  if (canvas.width !== cx || canvas.height !== cy) {
    canvas.width = cx;
    canvas.height = cy;
  }
  let at = 12 + count * 16;
  for (let i = 0; i < count; ++i) {
    const part = 12 + i * 16;
    const x = view.getUint32(part, true), y = view.getUint32(part + 4, true);
    const w = view.getUint32(part + 8, true), h = view.getUint32(part + 12, true);
    if (w === 0 || h === 0) continue;
    const image = imageOf(w, h);
    at = decodePart(view, words, bytes, at, image, w, w * h);
    ctx.putImageData(image.data, x, y);
  }
  window.velmarFrames++;
  window.dispatchEvent(new Event("velmarframe"));
  // Only now is the next frame asked for: a page that falls behind gets the
  // newest screen, not a queue of old ones.
  send("drawn");
}

function connect() {
  const scheme = location.protocol === "https:" ? "wss:" : "ws:";
  socket = new WebSocket(scheme + "//" + location.host + "/socket");
  socket.binaryType = "arraybuffer";
  socket.onopen = () => { say(""); canvas.focus(); };
  socket.onmessage = (event) => {
    if (!(event.data instanceof ArrayBuffer)) return;
    try {
      draw(event.data);
    } catch (e) {
      say("A frame could not be read (" + e.message + "). Reload the page to look again.");
    }
  };
  socket.onclose = () => { say("The desktop has ended, or the viewer stopped. Reload the page to look again."); };
}

// ---- the keyboard ----------------------------------------------------------

// Every key goes to the desktop, the browser's own shortcuts (Tab, F1, F5,
// Ctrl+W where the browser lets a page have it) included.
function key(event, down) {
  event.preventDefault();
  event.stopPropagation();
  if (event.code) send((down ? "key down " : "key up ") + event.code);
}
window.addEventListener("keydown", (e) => key(e, true), true);
window.addEventListener("keyup", (e) => key(e, false), true);
// Keys held when the page loses the keyboard are let go on the desktop.
window.addEventListener("blur", () => send("blur"));
document.addEventListener("visibilitychange", () => { if (document.hidden) send("blur"); });

// ---- the mouse -------------------------------------------------------------

function place(event) {
  const r = canvas.getBoundingClientRect();
  const x = Math.floor((event.clientX - r.left) * canvas.width / r.width);
  const y = Math.floor((event.clientY - r.top) * canvas.height / r.height);
  return [Math.min(Math.max(x, 0), canvas.width - 1), Math.min(Math.max(y, 0), canvas.height - 1)];
}
// Moves as the mouse reports them, not held back to the browser's next
// animation frame: the raw pointer event where the browser has it (in a
// secure context, such as the loopback address), else the mouse's own. Only
// the last place of a burst matters (the desktop folds moves), so the
// coalesced points between are not sent.
const rawMoves = "onpointerrawupdate" in window;
canvas.addEventListener(rawMoves ? "pointerrawupdate" : "mousemove", (e) => {
  if (rawMoves && e.pointerType === "touch") return;  // as before: a touch is no mouse move
  const [x, y] = place(e);
  send("move " + x + " " + y);
});
// A drag goes on outside the canvas until the button comes up: the pointer
// is captured, and the mouse's events follow it.
canvas.addEventListener("pointerdown", (e) => canvas.setPointerCapture(e.pointerId));
canvas.addEventListener("mousedown", (e) => {
  e.preventDefault();
  canvas.focus();
  const [x, y] = place(e);
  if (e.button <= 2) send("button down " + e.button + " " + x + " " + y);
});
canvas.addEventListener("mouseup", (e) => {
  const [x, y] = place(e);
  if (e.button <= 2) send("button up " + e.button + " " + x + " " + y);
});
canvas.addEventListener("contextmenu", (e) => e.preventDefault());
// The desktop counts its own double clicks from the two clicks.
canvas.addEventListener("dblclick", (e) => e.preventDefault());
let wheelRest = 0;
canvas.addEventListener("wheel", (e) => {
  e.preventDefault();
  // A notch as most mice turn it: 100 pixels, or 3 lines.
  const perNotch = e.deltaMode === 1 ? 3 : e.deltaMode === 2 ? 1 : 100;
  wheelRest += e.deltaY / perNotch;
  const notches = Math.trunc(wheelRest);
  if (notches === 0) return;
  wheelRest -= notches;
  const [x, y] = place(e);
  send("wheel " + Math.max(-10, Math.min(10, notches)) + " " + x + " " + y);
}, { passive: false });

connect();
