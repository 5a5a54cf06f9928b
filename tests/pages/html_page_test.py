#!/usr/bin/env python3
"""The page that threads-check --html writes, in a real browser (Chromium,
headless): a screenshot 1280 pixels wide, no message on the browser's console,
every file and every point in the page's text, and each file's timeline with a
mark at the second that its run's JSON document gives each line, and the first
difference marked where it came.

usage: html_page_test.py THREADS_CHECK FIXTURES CHROMIUM [SCREENSHOT]
(SCREENSHOT: where to keep the screenshot, to see it)"""
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

CHECK, FIXTURES, CHROMIUM = (os.path.abspath(a) if a else a for a in sys.argv[1:4])
KEEP = sys.argv[4] if len(sys.argv) > 4 else None
FILES = {"ana.c": "class/ana.c", "cleo.cpp": "class/cleo.cpp", "markup.c": "hostile/markup.c"}
WIDTH, HEIGHT = 1280, 3000
# The band above a plot's first row, on which nothing is drawn; a row's height,
# and where in it each run's marks are (threads-check's check/timeline.hpp).
BAND, ROW, FILE_LANE, LESSON_LANE = 8, 30, 21, 10
BLUE, GREY, RED = (9, 105, 218), (140, 149, 159), (207, 34, 46)
failures = []


def expect(condition, what):
    if not condition:
        failures.append(what)
    return condition


def chromium(work, *args):
    command = [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--hide-scrollbars", "--force-device-scale-factor=1", "--enable-logging=stderr", "--v=0",
               "--user-data-dir=" + os.path.join(work, "profile"), *args]
    done = subprocess.run(command, capture_output=True, timeout=120)
    return done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")


def pixels(path):
    """An 8-bit RGB or RGBA PNG, non-interlaced, as rows of (r, g, b)."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat, width = 8, b"", 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0, (depth, colour, interlace)
            step = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw, rows, previous = zlib.decompress(idat), [], bytearray(width * step)
    stride = width * step
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - step] if x >= step else 0
            b, c = previous[x], previous[x - step] if x >= step else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x:x + 3]) for x in range(0, stride, step)])
        previous = line
    return rows


def box_of(rows, colour, widest=300):
    """The box (left, top, right, bottom) of the runs of exactly this colour that
    are at least `widest` pixels long: a plot's background, not a pixel of text
    that happens to be of its colour."""
    found = []
    for y, row in enumerate(rows):
        x = 0
        while x < len(row):
            end = x
            while end < len(row) and row[end] == colour:
                end += 1
            if end - x >= widest:
                found.append((x, end, y))
            x = max(end, x + 1)
    if not found:
        return None
    return min(f[0] for f in found), min(f[2] for f in found), max(f[1] for f in found), max(f[2] for f in found) + 1


def near(rows, x, y, colour, reach=2):
    """Whether a pixel of about this colour is within `reach` of (x, y)."""
    for dy in range(-reach, reach + 1):
        for dx in range(-reach, reach + 1):
            if 0 <= y + dy < len(rows) and 0 <= x + dx < len(rows[0]):
                if all(abs(a - b) <= 40 for a, b in zip(rows[y + dy][x + dx], colour)):
                    return True
    return False


def check_timeline(rows, k, f):
    """File k's marks where its document's times put them, in its plot."""
    box = box_of(rows, (248, 249, 250 - k % 50))
    if not expect(box is not None, f"{f['path']}: its timeline's plot is not on the screenshot"):
        return
    left, top, right, _ = box
    top += BAND
    lesson, learner = f["timeline"]["lesson"], f["timeline"]["learner"]
    texts = []
    for line in lesson + learner:
        if line["text"] not in texts:
            texts.append(line["text"])
    last = max([1] + [l["at"] for l in lesson + learner] + ([f["timeline"]["mark"]["at"]] if f["timeline"]["mark"] else []))
    per_second = (right - left) / (math.ceil(last) + 1)
    mark = f["timeline"]["mark"]
    for lane, run, colour in [(LESSON_LANE, lesson, GREY), (FILE_LANE, learner, BLUE)]:
        for i, line in enumerate(run):
            x, y = round(left + line["at"] * per_second), top + texts.index(line["text"]) * ROW + lane
            apart = colour == BLUE and mark and mark["line"] == i + 1
            expect(near(rows, x, y, RED if apart else colour),
                   f"{f['path']}: no mark of line {i + 1} ({line['text'][:30]}) at {line['at']} s, ({x}, {y})")
    if mark:
        x = round(left + mark["at"] * per_second)
        expect(near(rows, x, top + 3, RED), f"{f['path']}: the first difference is not marked at {mark['at']} s")


def main():
    work = tempfile.mkdtemp(prefix="html-page-")
    try:
        for name, path in FILES.items():
            shutil.copy(os.path.join(FIXTURES, path), os.path.join(work, name))
        os.makedirs(os.path.join(work, "tmp"))
        done = subprocess.run([CHECK, "--json", "page.json", "--html", "page.html", "pellit", *FILES], cwd=work,
                              env=dict(os.environ, TMPDIR=os.path.join(work, "tmp")), capture_output=True)
        expect(done.returncode == 1, f"the batch's status: {done.returncode}")
        doc = json.load(open(os.path.join(work, "page.json")))
        page = "file://" + os.path.join(work, "page.html")
        dom, log = chromium(work, "--dump-dom", page)
        expect(not re.search(r":CONSOLE", log), "messages on the console: " + "\n".join(
            l for l in log.split("\n") if ":CONSOLE" in l))
        outside = [link for link in re.findall(r'(?:href|src)="([^"]*)"', dom) if not link.startswith("#")]
        expect(not outside and "<script" not in dom, f"the page takes something from elsewhere: {outside}")
        text = re.sub(r"<[^>]*>", " ", dom)
        for f in doc["files"]:
            expect(f["path"] in text, f"{f['path']} is not in the page's text")
            for p in f["points"]:
                expect(re.search(r"\b" + p["name"] + r"\b", text), f"{f['path']}: {p['name']} is not in the page")
        _, log = chromium(work, f"--window-size={WIDTH},{HEIGHT}", "--screenshot=" + os.path.join(work, "page.png"),
                          page)
        rows = pixels(os.path.join(work, "page.png"))
        expect(len(rows[0]) == WIDTH, f"the screenshot is {len(rows[0])} pixels wide")
        for k, f in enumerate(doc["files"]):
            check_timeline(rows, k, f)
        if KEEP:
            shutil.copy(os.path.join(work, "page.png"), KEEP)
    finally:
        shutil.rmtree(work)
    for f in failures:
        print("FAILED:", f)
    print(f"{len(failures)} failed")
    return 1 if failures else 0


sys.exit(main())
