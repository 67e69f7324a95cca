#!/usr/bin/env python3
"""Rebuilds the seed corpora in fuzz/corpus/ from the repository's own test
fixtures and golden files and a few files of the installed Racket
distribution. Seeds found by fuzzing (named crash-*) are kept as they are.

Usage: fuzz/make_seeds.py   (from anywhere; writes fuzz/corpus/<target>/)
"""
import base64, glob, hashlib, json, os, re, subprocess

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(ROOT, "fuzz", "corpus")
MAX_SEED = 8192


def raw_strings(paths):
    """The contents of the C++ raw string literals R"d(...)d" in the files."""
    out = []
    for p in paths:
        text = open(p, encoding="utf-8", errors="surrogateescape").read()
        for m in re.finditer(r'R"([^(\s]{0,16})\(', text):
            end = text.find(")" + m.group(1) + '"', m.end())
            if end > 0:
                out.append(text[m.end():end])
    return out


def string_literals(paths, prefix):
    """Plain "..." literals of the files that start with `prefix`."""
    out = []
    for p in paths:
        text = open(p, encoding="utf-8", errors="surrogateescape").read()
        for m in re.finditer(r'"((?:[^"\\\n]|\\.)*)"', text):
            s = m.group(1)
            if s.startswith(prefix):
                try:
                    out.append(bytes(s, "utf-8", "surrogateescape").decode("unicode_escape").encode("latin-1").decode("utf-8", "surrogateescape"))
                except (UnicodeError, ValueError):
                    pass
    return out


def tests(*patterns):
    return sorted(p for pat in patterns for p in glob.glob(os.path.join(ROOT, "tests", pat)))


def write(target, seeds):
    d = os.path.join(CORPUS, target)
    os.makedirs(d, exist_ok=True)
    for f in os.listdir(d):
        if not f.startswith("crash-"):
            os.remove(os.path.join(d, f))
    seen = set()
    for s in seeds + DEEP.get(target, []):
        b = s if isinstance(s, bytes) else s.encode("utf-8", "surrogateescape")
        if not b or len(b) > MAX_SEED or b in seen:
            continue
        seen.add(b)
        name = hashlib.sha1(b).hexdigest()[:16]
        open(os.path.join(d, name), "wb").write(b)


def read(path):
    return open(path, "rb").read()


def deep(prefix, opener, closer="", levels=4000, suffix=""):
    """Nesting far past any reader's depth limit, within the seed size."""
    return prefix + opener * levels + closer * levels + suffix


# Deep-nesting seeds, which once ran readers out of stack (or, for quoting,
# the lexer's datum pass into quadratic time).
HEADER_LINES = ";; a\n;; b\n#reader"
DEEP = {
    "json": [deep("", "["), deep("", "[", "]"), deep("", '{"a":', levels=1500)],
    "config": [deep('{"vim_mode": ', "[", "]"), deep('{"projects": ', "[")],
    "theme": [deep('{"themes": ', "[", "]")],
    "automation": [deep('{"steps": ', "[", "]"), deep('{"steps": [{"log": ', "[")],
    "wire": [deep('{"ev": "out", "text": ', "[", "]", suffix="}")],
    "metadata_header": [deep(HEADER_LINES, "("), deep(HEADER_LINES, "(", ")", suffix="\n"),
                        deep(HEADER_LINES + '(lib "htdp-beginner-reader.ss" "lang")', "#(", levels=3000)],
    "lexer": [deep("", "'", suffix="x"), deep("", "`(a `", ")", levels=1000), deep("", "`,", levels=2000)],
}


def racket_collects():
    try:
        out = subprocess.run(["racket", "-e", "(display (find-system-path 'collects-dir))"],
                             capture_output=True, text=True, check=True).stdout
        return os.path.realpath(out)
    except (OSError, subprocess.CalledProcessError):
        return "/usr/share/racket/collects"


def chunked(message, size):
    """A message as the Racket scripts send a large one: Base64 chunk lines."""
    data = base64.b64encode(message.encode()).decode()
    parts = [data[i:i + size] for i in range(0, len(data), size)] or [""]
    return "".join('{"chunk":"%s","last":%s}\n' % (p, "true" if i == len(parts) - 1 else "false")
                   for i, p in enumerate(parts))


def main():
    jsonish = lambda s: s.lstrip().startswith(("{", "["))
    themes = [read(p) for p in sorted(glob.glob(os.path.join(ROOT, "assets", "themes", "*.json")))]
    golden = [read(p) for p in sorted(glob.glob(os.path.join(ROOT, "tests", "config", "golden", "*")))]

    json_seeds = [s for s in raw_strings(tests("util/*.cpp", "config/*.cpp", "theme/*.cpp")) if jsonish(s)]
    write("json", json_seeds + golden + themes[:2] + ['{"a":1,"a":2}', "[[[[[[[[[[]]]]]]]]]]", '"\\ud83d\\ude00"'])

    config_seeds = [s for s in raw_strings(tests("config/*.cpp")) if jsonish(s)]
    write("config", config_seeds + golden)

    theme_seeds = [s for s in raw_strings(tests("theme/*.cpp", "config/zed_import_test.cpp")) if jsonish(s)]
    write("theme", theme_seeds + themes)

    automation = [s for s in raw_strings(tests("app/automation*.cpp", "gui/cases/*.sh", "gui/*.sh")) if jsonish(s)]
    for sh in tests("gui/cases/*.sh"):
        for m in re.finditer(r"<<'?(\w+)'?\n(.*?)\n\1\n", open(sh).read(), re.S):
            if jsonish(m.group(2)):
                automation.append(m.group(2))
    write("automation", automation)

    wire_msgs = [s for s in raw_strings(tests("racket/*.cpp")) if jsonish(s) and "\n" not in s.strip()]
    wire = list(wire_msgs)
    for i in range(0, len(wire_msgs), 8):
        wire.append("\n".join(wire_msgs[i:i + 8]) + "\n")
    for m in wire_msgs[:20]:
        wire.append(chunked(m, 16))
    wire.append('{"ev":"viz-start"}\n{"ev":"viz-step","frames":[{"a":1}]}\n'
                '{"ev":"viz-step","frame_prefix":1,"frames":[{"b":2}]}\n')
    wire.append(chunked('{"ev":"value","segments":[{"text":"1"},{"png":"iVBO","width":1,"height":1}]}', 12))
    write("wire", wire)

    collects = racket_collects()
    rkt = sorted(glob.glob(os.path.join(collects, "racket", "private", "*.rkt")) +
                 glob.glob(os.path.join(collects, "racket", "*.rkt")))
    small = [read(p) for p in rkt if 300 < os.path.getsize(p) <= 4096][:60]
    lexer_extra = ['#lang racket\n(define (f x) #| block |# (string-append "a\\n" #\\space))\n',
                   "#lang at-exp racket\n@foo{bar}\n", '#<<END\nhere\nEND\n', "#rx\"[a-z]+\" #px#\"\\\\d\" #hash((a . 1))",
                   "(let ([x 1.5e3] [y #x1F] [z #e1/2]) `(,x ,@y #'z #;(gone)))", "λ (\u3000) #:kw |a b| \\x",
                   "(a] [b) {c (d]} ((e) f", "(quote a (b c) #;(quote d) 'e `(f ,g ,@(h 'i) #,j)) #; #; (k) (l) (quote)", "(define (f) (+ 1 2)) ((((\n(g ;(\n #| ) |# ))"]
    write("lexer", small + lexer_extra + raw_strings(tests("editor/lexer_test.cpp"))[:40])

    metadata = [s for s in raw_strings(tests("racket/*.cpp", "app/*.cpp")) if "#reader" in s]
    metadata += string_literals(tests("racket/*.cpp", "app/*.cpp"), ";; ")
    # Teaching-language files of the distribution, with DrRacket's header.
    teach = []
    pkgs = os.path.join(os.path.dirname(collects), "pkgs")
    try:
        found = subprocess.run(["grep", "-rl", "--include=*.rkt", "^#reader(lib", pkgs],
                               capture_output=True, text=True, timeout=60).stdout.split()
    except (OSError, subprocess.TimeoutExpired):
        found = []
    for p in sorted(found)[:12]:
        b = read(p)
        teach.append(b[:2048])
    header = (";; The first three lines of this file were inserted by DrRacket. They record metadata\n"
              ";; about the language level of this file in a form that our tools can easily process.\n"
              '#reader(lib "htdp-beginner-reader.ss" "lang")((modname ex) (read-case-sensitive #t) '
              '(teachpacks ((lib "image.rkt" "teachpack" "2htdp"))) (htdp-settings #(#t constructor '
              'repeating-decimal #f #t none #f ((lib "image.rkt" "teachpack" "2htdp")) #f)))\n(define x 1)\n')
    sdp = (";; Die ersten drei Zeilen dieser Datei wurden von DrRacket eingef\u00fcgt. Sie enthalten Metadaten\n"
           ";; \u00fcber die Sprachebene dieser Datei in einer Form, die DrRacket verarbeiten kann.\n"
           '#reader(lib "vanilla-reader.rkt" "deinprogramm" "sdp")((modname |a b|) (read-case-sensitive #f) '
           '(teachpacks ()) (deinprogramm-settings #(#f write repeating-decimal #f #t none explicit #f ())))\n'
           "(: f (natural -> natural))\n")
    write("metadata_header", metadata + teach + [header, sdp, "\x01\x03\x07ex\x00none\x00(lib \"image.rkt\" \"teachpack\" \"2htdp\")"])

    ignore = [read(p) for p in [os.path.join(ROOT, ".gitignore")] if os.path.exists(p)]
    ignore += ["compiled/\n*.zo\n!keep.zo\n/build\n**/doc/*.html\n\\#x\n[a-c]?.rkt\n\0a/b\ncompiled/x.zo\ndoc/a/b.html\n",
               "**/**/**/**/**/**/**/**/x\n\0a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q/r/s/t/u/v/w/y\n",
               "*a*a*a*a*a*a*a*a*a*b\n\0aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n",
               "[[:alpha:]][[:digit:]]*\n[!a]\n[^/]\nfoo\\ \n# comment\n\0a1\nb\nfoo \n"]
    ignore += [s for s in raw_strings(tests("workspace/*.cpp"))]
    write("ignore", ignore)

    codec = small[:10] + [b"\xef\xbb\xbf#lang racket\r\n(+ 1 2)\r\n", b"a\r\nb\nc\r\nd", b"a\r\r\nb\r",
                          b"bad \xff\xfe bytes\n", b"nul\x00inside\n", b"\xed\xa0\x80surrogate", b"\xf0\x9f\x98\x80\r\n"]
    write("text_codec", codec)


if __name__ == "__main__":
    main()
