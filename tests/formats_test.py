#!/usr/bin/env python3
"""threads-check's results, read back by readers that are not its writers
(Python's json, xml.etree and html.parser) and held point by point against its
text report: the JSON document, JUnit XML, the CSV file, the HTML page and, for
one file, an autograder's results.json; a learner's bytes escaped in each. Then
a class merged from two halves, checked apart, against the same class checked
as one batch; and merges that cannot be made.

usage: formats_test.py THREADS_CHECK FIXTURES"""
import csv
import html.parser
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

CHECK, FIXTURES = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
FILES = {"ana.c": "class/ana.c", "cleo.cpp": "class/cleo.cpp", "dan.c": "class/dan.c", "markup.c": "hostile/markup.c"}
failures = []


def expect(condition, what):
    if not condition:
        failures.append(what)
    return condition


def run(work, *args):
    """Starts threads-check in `work`; its status, standard output and error when waited."""
    tmp = os.path.join(work, "tmp-" + str(len(os.listdir(work))))
    os.makedirs(tmp)
    env = dict(os.environ, TMPDIR=tmp, LC_ALL="C.UTF-8")
    return subprocess.Popen([CHECK, *args], cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def finish(process):
    out, err = process.communicate()
    return process.returncode, out.decode("utf-8", "surrogateescape"), err.decode("utf-8", "surrogateescape")


def reports(text):
    """The text report's files: path -> {"status": ..., "points": {name: (state, text)}, "why_not": ...}."""
    files = {}
    for block in re.split(r"\n(?=== )", text.split("\nfile ")[0].strip("\n")):
        lines = block.split("\n")
        path = lines[0][3:]
        entry = {"points": {}, "why_not": None}
        for line in lines[1:]:
            m = re.match(r"(ok|broken|not checked) ([a-z]+): (.*)$", line)
            if m:
                entry["points"][m.group(2)] = (m.group(1), m.group(3))
            elif line.startswith("not checked: "):
                entry["why_not"] = line[len("not checked: "):]
        broken = [p for p, (state, _) in entry["points"].items() if state == "broken"]
        entry["status"] = 2 if entry["why_not"] is not None else 1 if broken else 0
        files[path] = entry
    return files


def mistake_in(text):
    m = re.search(r'; this is the classic mistake "([^"]*)": (\S+)$', text)
    return (m.group(1), m.group(2)) if m else None


def check_json(doc, text_files):
    expect(doc["threads-check"] and doc["lesson"] == "pellit" and doc["sandboxed"] is True, "JSON: its header")
    expect([f["path"] for f in doc["files"]] == list(text_files), "JSON: the files, in order")
    for f in doc["files"]:
        t = text_files.get(f["path"], {"points": {}})
        expect(f["status"] == t["status"], f"JSON: {f['path']}: status")
        expect({p["name"]: (p["state"], p["text"]) for p in f["points"]} == t["points"], f"JSON: {f['path']}: points")
        named = [mistake_in(text) for _, text in t["points"].values() if mistake_in(text)]
        got = (f["mistake"]["title"], f["mistake"]["link"]) if f["mistake"] else None
        expect(got == (named[0] if named else None), f"JSON: {f['path']}: the mistake")
        if t.get("why_not"):
            expect(f["not_checked"] == t["why_not"], f"JSON: {f['path']}: why not checked")


def check_junit(root, text_files):
    expect(root.tag == "testsuites", "JUnit: testsuites")
    suites = root.findall("testsuite")
    expect([s.get("name") for s in suites] == list(text_files), "JUnit: a testsuite a file")
    for s in suites:
        t = text_files[s.get("name")]
        if t["why_not"] is not None:
            error = s.find("testcase/error")
            expect(error is not None and error.get("message") == "not checked: " + t["why_not"],
                   f"JUnit: {s.get('name')}: an error")
            continue
        cases = {c.get("name"): c for c in s.findall("testcase")}
        expect(list(cases) == list(t["points"]), f"JUnit: {s.get('name')}: a testcase a point")
        for name, (state, text) in t["points"].items():
            failure, skipped = cases[name].find("failure"), cases[name].find("skipped")
            got = ("broken", failure.get("message")) if failure is not None else \
                ("not checked", skipped.get("message")) if skipped is not None else ("ok", text)
            expect(got == (state, text), f"JUnit: {s.get('name')}: {name}")
        expect(int(s.get("failures")) == sum(st == "broken" for st, _ in t["points"].values()),
               f"JUnit: {s.get('name')}: failures")


def check_csv(text, text_files):
    rows = list(csv.reader(io.StringIO(text)))
    points = rows[0][2:]
    expect(rows[0][:2] == ["file", "status"], "CSV: its header")
    for row in rows[1:]:
        t = text_files[row[0]]
        expect(int(row[1]) == t["status"], f"CSV: {row[0]}: status")
        for name, cell in zip(points, row[2:]):
            expect(cell == (t["points"][name][0] if name in t["points"] else ""), f"CSV: {row[0]}: {name}")


class Page(html.parser.HTMLParser):
    """The page's table cells, its reports, and every element and link in it."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tags, self.links, self.cells, self.pres, self._in = set(), [], [], [], None

    def handle_starttag(self, tag, attrs):
        self.tags.add(tag)
        self.links += [v for k, v in attrs if k in ("href", "src")]
        if tag in ("td", "th", "pre"):
            self._in, self._text = tag, ""

    def handle_endtag(self, tag):
        if tag == self._in:
            (self.pres if tag == "pre" else self.cells).append(self._text)
            self._in = None

    def handle_data(self, data):
        if self._in:
            self._text += data


def check_html(text, text_files, report_text):
    page = Page()
    page.feed(text)
    expect("script" not in page.tags and all(link.startswith("#") for link in page.links),
           "HTML: no script, and nothing from elsewhere")
    expect(page.pres == [b.rstrip("\n") + "\n" for b in re.split(r"\n(?=== )", report_text)],
           "HTML: each file's report, as the text report has it")
    for path, t in text_files.items():
        expect(path in page.cells, f"HTML: {path} in the table")
        for name, (state, _) in t["points"].items():
            expect(name in page.cells and state in page.cells, f"HTML: {path}: {name} in the table")
    expect("<script>alert" not in text and "&lt;script&gt;alert" in text, "HTML: the learner's markup escaped")


def check_results(doc, t):
    expect([test["name"] for test in doc["tests"]] == list(t["points"]), "results.json: a test a point")
    for test in doc["tests"]:
        state, text = t["points"][test["name"]]
        expect(test["status"] == ("passed" if state == "ok" else "failed"), f"results.json: {test['name']}: status")
        expect(test["score"] == (1 if state == "ok" else 0), f"results.json: {test['name']}: score")
        expect(test["output"] == state + ": " + text, f"results.json: {test['name']}: output")
    expect(doc["score"] == sum(test["score"] for test in doc["tests"]), "results.json: its score")


def table_of(out):
    return out[out.index("\nfile "):] if "\nfile " in out else ""


def main():
    work = tempfile.mkdtemp(prefix="formats-")
    try:
        for name, path in FILES.items():
            shutil.copy(os.path.join(FIXTURES, path), os.path.join(work, name))
        names = list(FILES)
        outputs = ["--csv", "b.csv", "--json", "b.json", "--junit", "b.xml", "--html", "b.html"]
        batch = run(work, *outputs, "pellit", *names)
        one = run(work, "--results-json", "r.json", "pellit", "cleo.cpp")
        halves = [run(work, "--json", "a.json", "pellit", *names[:2]), run(work, "--json", "z.json", "pellit", *names[2:])]
        status, out, err = finish(batch)
        expect(status == 2, f"the batch's status: {status}, {err}")
        text_files = reports(out)
        expect(list(text_files) == names, f"the text report's files: {list(text_files)}")
        expect(text_files["markup.c"]["points"]["lines"][0] == "broken", "the markup file's lines are broken")
        read = lambda name: open(os.path.join(work, name), encoding="utf-8").read()
        check_json(json.loads(read("b.json")), text_files)
        check_junit(ET.fromstring(read("b.xml").encode()), text_files)
        check_csv(read("b.csv"), text_files)
        check_html(read("b.html"), text_files, out[:out.index("\nfile ")].strip("\n") if "\nfile " in out else out)
        expect("\\x01" in read("b.json") and "\\xff" in read("b.json"), "JSON: the control byte and non-UTF-8 escaped")
        status, one_out, _ = finish(one)
        expect(status == 1, "the one file's status")
        check_results(json.loads(read("r.json")), reports(one_out)["cleo.cpp"])

        # The class in two halves, merged: the same table and CSV as the one batch.
        for half in halves:
            expect(finish(half)[0] in (1, 2), "a half's status")
        status, merged, err = finish(run(work, "--merge", "--csv", "m.csv", "--json", "m.json", "a.json", "z.json"))
        expect(status == 2 and err == "", f"the merge's status and words: {status} {err}")
        expect(table_of(merged) == table_of(out) and table_of(out) != "", "the merged table is the one batch's")
        expect(read("m.csv") == read("b.csv"), "the merged CSV is the one batch's")
        expect(list(reports(merged)) == names, "the merged reports, each file once, in order")

        # Merges that cannot be made, and a file in two parts.
        with open(os.path.join(work, "notes.json"), "w") as f:
            f.write('{"a": 1}')
        other = json.loads(read("z.json"))
        other["lesson"] = "quadrel"
        with open(os.path.join(work, "quadrel.json"), "w") as f:
            json.dump(other, f)
        for parts, said in [(["a.json", "notes.json"], "notes.json: it is JSON, but not a document"),
                            (["a.json", "b.csv"], "b.csv: it is not JSON"),
                            (["a.json", "quadrel.json"], "quadrel.json is a check of quadrel, and a.json of pellit"),
                            (["a.json", "gone.json"], "cannot read gone.json")]:
            status, out2, err = finish(run(work, "--merge", *parts))
            expect(status == 2 and said in err and out2 == "", f"merging {parts}: {status} {err}")
        status, out2, err = finish(run(work, "--merge", "a.json", "b.json"))
        expect(list(reports(out2)) == names and "ana.c is in a.json and in b.json; its report from a.json is kept" in err,
               f"a file in two parts: {err}")
        # A result file that cannot be written: status 2, and the report whole.
        status, out2, err = finish(run(work, "--merge", "--html", "/nonexistent/page.html", "a.json"))
        expect(status == 2 and "cannot write /nonexistent/page.html" in err and list(reports(out2)) == names[:2]
               and table_of(out2) != "", f"an output that cannot be written: {status} {err}")
    finally:
        shutil.rmtree(work)
    for f in failures:
        print("FAILED:", f)
    print(f"{len(failures)} failed")
    return 1 if failures else 0


sys.exit(main())
