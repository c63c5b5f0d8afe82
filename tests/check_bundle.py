#!/usr/bin/env python3
"""Checks a collected QXDIAG folder from outside the tool, as support would.

    check_bundle.py QXDIAG_FOLDER [SCREENSHOT.png]
    check_bundle.py --layout FOLDER     only the layout of FOLDER/index.html

manifest.json must parse as JSON and list every file of the tree but the run
log and itself, each with the size and SHA-256 that the file really has, and
nothing that is not there. index.html must be one self-contained page (no
script, nothing fetched) naming every step and failure of the manifest. With
SCREENSHOT, the page is rendered in headless Chromium and the picture must
show more than a blank page, and at 1200 px, and at 760 px as on a printed
page, nothing may stick out of the page or its box or be cut off in a box of
its own (measured in a copy of the page with a measuring script added). Prints what is wrong and exits 1, else exits 0.
"""
import hashlib
import html as html_text
import json
import os
import re
import subprocess
import sys
import tempfile

problems = []


def problem(text):
    problems.append(text)


def check_manifest(folder):
    with open(os.path.join(folder, "manifest.json"), "rb") as f:
        raw = f.read()
    if raw.startswith(b"\xef\xbb\xbf"):
        problem("manifest.json starts with a BOM")
    manifest = json.loads(raw.decode("utf-8"))
    listed = {}
    for entry in manifest["files"]:
        path = entry["path"].replace("\\", "/")
        listed[path] = entry
        full = os.path.join(folder, path)
        if not os.path.isfile(full):
            problem("listed but missing: " + path)
            continue
        with open(full, "rb") as f:
            data = f.read()
        if entry.get("size") != len(data):
            problem("size of %s: %r listed, %d real" % (path, entry.get("size"), len(data)))
        if entry.get("sha256") != hashlib.sha256(data).hexdigest():
            problem("sha256 of %s does not match" % path)
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.relpath(os.path.join(root, name), folder).replace(os.sep, "/")
            if path in ("QXDIAG.log", "manifest.json"):
                continue
            if path not in listed:
                problem("in the tree but not listed: " + path)
    for key in ("tool", "created", "os", "request", "steps", "failures"):
        if key not in manifest:
            problem("manifest has no " + key)
    for failure in manifest["failures"]:
        if not isinstance(failure.get("error"), int) or not failure.get("text", "").startswith(str(failure["error"])):
            problem("failure without its code and text: %r" % failure)
    return manifest


def check_report(folder, manifest):
    with open(os.path.join(folder, "index.html"), encoding="utf-8") as f:
        html = f.read()
    for needle in ("<html lang=\"ja\">", "概要", "端末", "製品の現在の設定", "ファイル一覧"):
        if needle not in html:
            problem("index.html lacks " + needle)
    for forbidden in ("<script", "http://", "https://", "<link", "@import"):
        if forbidden in html:
            problem("index.html holds " + forbidden)
    # The report speaks Japanese: the manifest's step names and outcomes in its words.
    steps = {"system": "システム情報", "event": "イベントログ", "debug": "デバッグログ", "dump": "クラッシュダンプ",
             "dump log": "ダンプログ", "registry": "レジストリ", "vorlix": "Vorlixファイル"}
    outcomes = {"done": "完了", "none": "対象なし", "copy error": "コピーエラー", "timeout": "時間切れ",
                "skipped": "スキップ", "cancel": "キャンセル"}
    for step in manifest["steps"]:
        if ">%s<" % steps.get(step["name"], step["name"]) not in html:
            problem("index.html does not name the step " + step["name"])
    for failure in manifest["failures"]:
        if outcomes.get(failure["outcome"], failure["outcome"]) not in html:
            problem("index.html does not show the failure " + failure["outcome"])
    if manifest["request"]["items"].get("event") and any(
            f["path"] == "event\\summary.json" for f in manifest["files"]):
        with open(os.path.join(folder, "event", "summary.json"), encoding="utf-8") as f:
            summary = json.load(f)
        for needle in ("イベントログの概要", "<svg class=\"timeline\"", "製品の最近のエラーと障害"):
            if needle not in html:
                problem("index.html lacks " + needle)
        for log in summary["logs"]:
            for event in log["productFailures"][:3]:
                if str(event["id"]) not in html:
                    problem("index.html does not show the event %s of %s" % (event["id"], log["channel"]))


CHROMIUM = ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync", "--hide-scrollbars"]

# Added to a copy of the report only: the report itself holds no script.
MEASURE = """<script>
(function () {
  var width = document.documentElement.clientWidth, found = [];
  function name(e) { return e.tagName.toLowerCase() + (e.className && e.className.baseVal === undefined ?
      "." + e.className : "") + " " + (e.textContent || "").replace(/\\s+/g, " ").slice(0, 60); }
  if (document.documentElement.scrollWidth > width)
    found.push("the page is " + document.documentElement.scrollWidth + " px wide");
  document.querySelectorAll("body *").forEach(function (e) {
    if (e.closest("svg") && e.tagName.toLowerCase() !== "svg") return;
    var box = e.getBoundingClientRect();
    if (box.width > 0 && box.right > width + 0.5) found.push("sticks out (" + Math.round(box.right) + " px): " + name(e));
    if (e.clientWidth > 0 && e.scrollWidth > e.clientWidth + 1)
      found.push((/auto|hidden|scroll/.test(getComputedStyle(e).overflowX) ? "cut off in its box: " :
          "runs out of its box: ") + name(e));
  });
  var out = document.createElement("pre");
  out.id = "layout-problems";
  out.textContent = found.slice(0, 20).join("\\n");
  document.body.appendChild(out);
})();
</script>"""


def check_layout(folder, width):
    with open(os.path.join(folder, "index.html"), encoding="utf-8") as f:
        page = f.read()
    with tempfile.TemporaryDirectory() as scratch:
        copy = os.path.join(scratch, "index.html")
        with open(copy, "w", encoding="utf-8") as f:
            f.write(page.replace("</body>", MEASURE + "</body>"))
        profile = os.path.join(scratch, "profile")
        dom = subprocess.run(CHROMIUM + ["--user-data-dir=" + profile, "--window-size=%d,2400" % width,
                                         "--dump-dom", "file://" + copy],
                             check=True, capture_output=True, text=True, timeout=120).stdout
    found = re.search(r'<pre id="layout-problems">(.*?)</pre>', dom, re.S)
    if found is None:
        problem("the layout of index.html could not be measured")
        return
    for line in html_text.unescape(found.group(1)).splitlines():
        problem("at %d px, %s" % (width, line))


def render(folder, screenshot):
    with tempfile.TemporaryDirectory() as profile:
        subprocess.run(
            CHROMIUM + ["--user-data-dir=" + profile, "--window-size=1200,2400",
             "--screenshot=" + screenshot, "file://" + os.path.abspath(os.path.join(folder, "index.html"))],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    if not os.path.isfile(screenshot) or os.path.getsize(screenshot) < 10000:
        problem("the screenshot is missing or blank")
        return
    colours = subprocess.run(["identify", "-format", "%k", screenshot], check=True, capture_output=True,
                             text=True).stdout.strip()
    if int(colours or 0) < 50:
        problem("the screenshot shows hardly anything: %s colours" % colours)


def main():
    if sys.argv[1] == "--layout":
        for width in (1200, 760):
            check_layout(sys.argv[2], width)
    else:
        folder = sys.argv[1]
        manifest = check_manifest(folder)
        check_report(folder, manifest)
        if len(sys.argv) > 2:
            render(folder, sys.argv[2])
            for width in (1200, 760):
                check_layout(folder, width)
    for text in problems:
        print(text)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
