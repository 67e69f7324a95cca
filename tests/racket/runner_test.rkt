#lang racket/base
;; The runner over pipes: one real racket child per program.
(require json racket/file racket/list racket/string rackunit "runner_client.rkt")

(define (ev? name) (lambda (e) (equal? (hash-ref e 'ev #f) name)))
(define (ready-with id) (lambda (e) (and ((ev? "ready") e) (equal? (hash-ref e 'id) id))))
(define ready-null (ready-with (json-null)))
(define (of name evs) (filter (ev? name) evs))
(define (outputs evs) (for/list ([e (of "output" evs)]) (cons (hash-ref e 'stream) (hash-ref e 'text))))

;; Runs `source` as a module program and returns its events up to the first "ready".
(define (run-to-ready source #:path [path (json-null)] #:offset [offset 0])
  (define r (start-runner))
  (runner-send! r (module-run source #:path path #:offset offset))
  (values r (runner-wait r ready-null)))

(define (eval! r id source)
  (define before (length (runner-events r)))
  (runner-send! r (hasheq 'cmd "eval" 'id id 'source source))
  (drop (runner-wait r (ready-with id)) before))

(define module-language-text
  (string-append "Module Language: only a module expression is allowed, either\n"
                 "    #lang <language-name>\n or\n    (module <name> <language> ...)"))

;; One row per behaviour: a program, and a check of the runner it leaves.
(define cases
  (list
   (list "out, err, out make three output events in order"
         "#lang racket/base\n(display \"a\")(eprintf \"b\")(display \"c\")"
         (lambda (r evs)
           (check-equal? (outputs evs) '(("out" . "a") ("err" . "b") ("out" . "c")))))
   (list "70,000 characters in one write arrive whole before ready"
         "#lang racket/base\n(write-string (make-string 70000 #\\x))"
         (lambda (r evs)
           (check-equal? (apply string-append (map cdr (outputs evs))) (make-string 70000 #\x))))
   (list "a UTF-8 character split across two writes arrives whole"
         "#lang racket/base\n(write-bytes (bytes #xC3))(flush-output)(sleep 0.05)(write-bytes (bytes #xA9))"
         (lambda (r evs) (check-equal? (outputs evs) '(("out" . "é")))))
   (list "many short writes arrive whole, in order, in few events; then err and out keep their places"
         "#lang racket/base\n(for ([i 30000]) (displayln i))\n(eprintf \"e\")(display \"z\")"
         (lambda (r evs)
           (define got (outputs evs))
           (check-equal? (apply string-append (map cdr (drop-right got 2)))
                         (apply string-append (for/list ([i 30000]) (format "~a\n" i))))
           (check-true (< (length got) 30))
           (check-equal? (take-right got 2) '(("err" . "e") ("out" . "z")))))
   (list "an image written to the output goes out in order between its text"
         (string-append
          "#lang racket/base\n(require file/convertible)\n"
          "(struct pic () #:property prop:convertible\n"
          "  (lambda (v kind default)\n"
          "    (if (eq? kind 'png-bytes)\n"
          "        (bytes-append #\"\\211PNG\\r\\n\\32\\n\\0\\0\\0\\rIHDR\" (integer->integer-bytes 7 4 #f #t)\n"
          "                      (integer->integer-bytes 5 4 #f #t))\n"
          "        default)))\n"
          "(display \"a\")(display (pic))(write-special (pic))(display \"b\")")
         (lambda (r evs)
           (define out (of "output" evs))
           (check-equal? (map (lambda (e) (hash-ref e 'text)) out) '("a" "" "" "b"))
           (for ([e (in-list (list (second out) (third out)))])
             (check-equal? (hash-ref (hash-ref e 'image) 'width) 7)
             (check-equal? (hash-ref (hash-ref e 'image) 'height) 5))))
   (list "a second run is ignored"
         "#lang racket/base\n(display 1)"
         (lambda (r evs)
           (runner-run! r "#lang racket/base\n(display 2)")
           (define later (eval! r 1 "(display 3)"))
           (check-equal? (length (of "started" (runner-events r))) 1)
           (check-equal? (outputs (runner-events r)) '(("out" . "1") ("out" . "3")))))
   (list "closing standard input ends the runner with status 0"
         "#lang racket/base\n(define x 1)"
         (lambda (r evs) (runner-close! r) (check-equal? (runner-status r) 0)))
   (list "one input-wanted per empty read until the next input"
         "#lang racket/base\n"
         (lambda (r evs)
           (runner-send! r (hasheq 'cmd "eval" 'id 1 'source "(read-line)"))
           (runner-wait r (ev? "input-wanted"))
           (runner-send! r (hasheq 'cmd "input" 'text "abc\n"))
           (runner-wait r (ready-with 1))
           (check-equal? (length (of "input-wanted" (runner-events r))) 1)
           (runner-send! r (hasheq 'cmd "eval" 'id 2 'source "(list (read-line) (read-line))"))
           (runner-wait r (lambda (e) (= 2 (length (of "input-wanted" (runner-events r))))))
           (sleep 0.2)
           (check-equal? (length (of "input-wanted" (runner-events r))) 2)
           (runner-send! r (hasheq 'cmd "input" 'text "p\n"))
           (runner-wait r (lambda (e) (= 3 (length (of "input-wanted" (runner-events r))))))
           (runner-send! r (hasheq 'cmd "input-eof"))
           (define evs (runner-wait r (ready-with 2)))
           (check-equal? (hash-ref (last (of "value" evs)) 'segments)
                         (list (hasheq 'text "'(\"p\" #<eof>)")))))
   (list "the 5,001st warning is dropped and long messages are cut"
         (string-append "#lang racket/base\n(log-warning (make-string 3000 #\\m))\n"
                        "(for ([i 5000]) (log-warning \"w~a\" i))")
         (lambda (r evs)
           (define logs (of "log" evs))
           (check-equal? (length logs) 5000)
           (check-equal? (hash-ref (first logs) 'message) (string-append (make-string 1999 #\m) "…"))
           (check-equal? (hash-ref (first logs) 'level) "warning")
           (check-equal? (hash-ref (last logs) 'message) "w4998")))
   (list "a 250-frame stack reports at most 100 frames"
         "#lang racket/base\n(define (deep n) (if (= n 0) (car n) (+ 1 (deep (- n 1)))))\n(deep 250)"
         (lambda (r evs)
           (define e (first (of "error" evs)))
           (check-equal? (hash-ref e 'kind) "runtime")
           (check-true (<= 50 (length (hash-ref e 'stack)) 100))))
   (list "two plain forms give the module-language error, then a racket/base REPL"
         "(define x 1)\n(+ x 2)"
         (lambda (r evs)
           (define e (first (of "error" evs)))
           (check-equal? (hash-ref e 'kind) "syntax")
           (check-true (string-contains? (hash-ref e 'message) module-language-text))
           (check-equal? (hash-ref (first (hash-ref e 'srclocs)) 'line) 2)
           (check-equal? (hash-ref (first (of "value" (eval! r 1 "(+ 1 2)"))) 'segments)
                         (list (hasheq 'text "3")))))
   (list "an empty program is a plain failure"
         ""
         (lambda (r evs)
           (define e (first (of "error" evs)))
           (check-equal? (hash-ref e 'kind) "runtime")
           (check-equal? (hash-ref e 'message) (string-append module-language-text "\n"))))
   (list "an unbalanced #lang racket program reads as an error, the REPL is racket"
         "#lang racket\n(define (f x)"
         (lambda (r evs)
           (check-equal? (hash-ref (first (of "error" evs)) 'kind) "read")
           (check-equal? (hash-ref (first (of "value" (eval! r 1 "(first '(7 8))"))) 'segments)
                         (list (hasheq 'text "7")))))
   (list "a raised non-exception is an uncaught exception"
         "#lang racket/base\n(raise 42)"
         (lambda (r evs)
           (check-equal? (hash-ref (first (of "error" evs)) 'message) "uncaught exception: 42")))
   (list "main runs before test; a missing submodule is no error"
         "#lang racket/base\n(module+ test (display \"t\"))\n(module+ main (display \"m\"))"
         (lambda (r evs)
           (check-equal? (outputs evs) '(("out" . "mt")))
           (check-equal? (of "error" evs) '())))
   (list "a check-expect at the prompt reports tests, then ready"
         "#lang htdp/bsl\n(check-expect 1 1)"
         (lambda (r evs)
           (define later (eval! r 1 "(check-expect (+ 1 1) 3)"))
           (define t (first (of "tests" later)))
           (check-equal? (hash-ref (last later) 'ev) "ready")
           (check-equal? (length (hash-ref t 'failures)) 1)))))

(for ([c (in-list cases)])
  (test-case (first c)
    (define-values (r evs) (run-to-ready (second c)))
    (dynamic-wind void (lambda () ((third c) r evs)) (lambda () (void (runner-kill! r))))))

(test-case "output keeps its place before a wait for input and before an error"
  (define r (start-runner))
  (runner-run! r "#lang racket/base\n(display (make-string 5000 #\\p))\n(read-line)\n(display \"x\")\n(car 1)")
  (define waiting (runner-wait r (ev? "input-wanted")))
  (check-equal? (outputs waiting) (list (cons "out" (make-string 5000 #\p))))
  (runner-send! r (hasheq 'cmd "input" 'text "line\n"))
  (define evs (drop (runner-wait r ready-null) (length waiting)))
  (check-equal? (map (lambda (e) (hash-ref e 'ev)) (filter (lambda (e) (member (hash-ref e 'ev) '("output" "error"))) evs))
                '("output" "error"))
  (check-equal? (outputs evs) '(("out" . "x")))
  (void (runner-kill! r)))

(test-case "exit 300 reports code 0 and ends with status 0"
  (define r (start-runner))
  (runner-run! r "#lang racket/base\n(display \"bye\")(exit 300)")
  (check-equal? (runner-status r) 0)
  (define all (runner-events r))
  (check-equal? (outputs all) '(("out" . "bye")))
  (check-equal? (hash-ref (last all) 'ev) "exit")
  (check-equal? (hash-ref (last all) 'code) 0))


(test-case "an error in a saved file points at the expression, and the REPL sees its definitions"
  (define dir (make-temporary-file "nv-runner-~a" 'directory))
  (define path (path->string (build-path dir "first.rkt")))
  (define source "#lang racket\n(define (first-of x) (car x))\n(+ 1 (first-of 5))\n")
  (call-with-output-file path (lambda (o) (write-string source o)))
  (define-values (r evs) (run-to-ready source #:path path))
  (define e (first (of "error" evs)))
  (check-equal? (first (hash-ref e 'srclocs))
                (hasheq 'path path 'line 2 'col 21 'pos 34 'span 7))
  (check-equal? (length (hash-ref e 'stack)) 2)
  (check-equal? (hash-ref (first (of "value" (eval! r 1 "(first-of '(9))"))) 'segments)
                (list (hasheq 'text "9")))
  (runner-kill! r)
  (delete-directory/files dir)
  (void))

(test-case "the distribution's test-error.rkt reports 9 tests, 2 failures on their visible lines"
  (define path (path->string (collection-file-path "test-error.rkt" "lang")))
  (define source (file->string path))
  (define header-end (for/fold ([pos 0]) ([i 3]) (add1 (caar (regexp-match-positions #rx"\n" source pos)))))
  (define-values (r evs) (run-to-ready source #:path path #:offset header-end))
  (define t (first (of "tests" evs)))
  (check-equal? (hash-ref t 'total) 9)
  (check-equal? (hash-ref t 'passed) 7)
  (check-equal? (for/list ([f (hash-ref t 'failures)]) (hash-ref (hash-ref f 'srcloc) 'line)) '(7 8))
  ;; Each failure says what the check got, without the test engine's own stack.
  (for ([f (hash-ref t 'failures)])
    (check-regexp-match #rx"^check-error encountered" (hash-ref f 'message))
    (check-false (regexp-match? #rx"context[.][.][.]:" (hash-ref f 'message)) (hash-ref f 'message)))
  (void (runner-kill! r)))

(test-case "a read error names its lines as the editor numbers them, without the hidden header"
  (define dir (make-temporary-file "nv-lines-~a" 'directory))
  (define path (path->string (build-path dir "pets.rkt")))
  (define header
    (string-append
     ";; The first three lines of this file were inserted by DrRacket. They record metadata\n"
     ";; about the language level of this file in a form that our tools can easily process.\n"
     "#reader(lib \"htdp-beginner-reader.ss\" \"lang\")((modname pets) (read-case-sensitive #t)"
     " (teachpacks ()) (htdp-settings #(#t constructor repeating-decimal #f #t none #f () #t)))\n"))
  (define source (string-append header "(define (f x)\n  (+ x 1))\n\n(define (g y\n  (* y 2))\n\n(f 1)\n"))
  (with-output-to-file path (lambda () (write-string source)))
  (define-values (r evs) (run-to-ready source #:path path #:offset (string-length header)))
  (define e (first (of "error" evs)))
  (define message (hash-ref e 'message))
  (check-equal? (hash-ref (first (hash-ref e 'srclocs)) 'line) 4)
  (check-regexp-match #rx"^read-syntax: expected a `[)]` to close `[(]`" message)
  (check-regexp-match #rx"before line 7" message)
  (runner-kill! r)
  (delete-directory/files dir)
  (void))

(test-case "a memory limit pauses the program; memory-continue resumes to the new limit"
  (define r (start-runner))
  (runner-send! r (module-run (string-append "#lang racket/base\n(define keep '())\n"
                                "(let loop ([i 0]) (set! keep (cons (make-bytes 1000000) keep))"
                                " (printf \"~a\\n\" i) (loop (add1 i)))")
               #:options (hasheq 'memory_limit_mb 64)))
  (define first-pause (last (runner-wait r (ev? "memory-limit"))))
  (check-equal? (hash-ref first-pause 'limit) 64)
  (check-true (> (hash-ref first-pause 'mb) 64))
  (define count-then (length (of "output" (runner-events r))))
  (sleep 0.3)
  (check-equal? (length (of "output" (runner-events r))) count-then)
  (runner-send! r (hasheq 'cmd "memory-continue" 'limit_mb 128))
  (runner-wait r (lambda (e) (= 2 (length (of "memory-limit" (runner-events r))))))
  (define second-pause (last (of "memory-limit" (runner-events r))))
  (check-equal? (hash-ref second-pause 'limit) 128)
  (check-true (> (hash-ref second-pause 'mb) 128))
  (check-true (> (length (of "output" (runner-events r))) count-then))
  (void (runner-kill! r)))

(test-case "break stops an endless loop, then the REPL is ready"
  (define r (start-runner))
  (runner-run! r "#lang racket/base\n(let loop () (loop))")
  (runner-wait r (ev? "started"))
  (sleep 0.3)
  (runner-send! r (hasheq 'cmd "break"))
  (define evs (runner-wait r ready-null))
  (check-equal? (hash-ref (first (of "error" evs)) 'kind) "break")
  (check-equal? (hash-ref (first (of "value" (eval! r 1 "(+ 1 2)"))) 'segments) (list (hasheq 'text "3")))
  (void (runner-kill! r)))

(test-case "completions come from the program's namespace"
  (define-values (r evs) (run-to-ready "#lang racket/base\n(define zebra-one 1)\n(define zebra-two 2)"))
  (runner-send! r (hasheq 'cmd "complete" 'id 5 'prefix "zebra"))
  (define c (last (runner-wait r (ev? "completions"))))
  (check-equal? (hash-ref c 'items) '("zebra-one" "zebra-two"))
  (check-equal? (hash-ref c 'id) 5)
  (void (runner-kill! r)))

(test-case "an R5RS program runs form by form and its REPL sees its definitions"
  (define r (start-runner))
  (runner-send! r (module-run "(define x 2)\n(* x 3)\n(car 1)"
                              #:language (hasheq 'kind "toplevel" 'init "r5rs")))
  (define evs (runner-wait r ready-null))
  (check-equal? (hash-ref (first (of "started" evs)) 'language) "toplevel")
  (check-equal? (hash-ref (first (of "value" evs)) 'segments) (list (hasheq 'text "6")))
  (check-equal? (hash-ref (first (hash-ref (first (of "error" evs)) 'srclocs)) 'line) 3)
  (check-equal? (hash-ref (first (of "value" (eval! r 1 "(+ x 1)"))) 'segments) (list (hasheq 'text "3")))
  (void (runner-kill! r)))

;; Pretty Big loads the GUI libraries, so its runner gets a display of its own.
(test-case "a Pretty Big program runs at the top level and its REPL sees its definitions"
  (define r (start-runner #:display? #t))
  (runner-send! r (module-run "(define x 5)\n(* x 2)\n"
                              #:language (hasheq 'kind "toplevel" 'init "lang/plt-pretty-big")))
  (define evs (runner-wait r ready-null))
  (check-equal? (hash-ref (first (of "started" evs)) 'language) "toplevel")
  (check-equal? (of "error" evs) '())
  (check-equal? (hash-ref (first (of "value" evs)) 'segments) (list (hasheq 'text "10")))
  (check-equal? (hash-ref (first (of "value" (eval! r 1 "(+ x 1)"))) 'segments) (list (hasheq 'text "6")))
  ;; Closing its input ends the runner and then its X server; a kill would
  ;; reach only the wrapper and leave both behind.
  (runner-close! r)
  (void (runner-status r)))

;; After a run that failed, the REPL still has its language's runtime: its
;; error messages, its printing and its test reports. One runner per row,
;; all started at once.
(test-case "a teaching REPL keeps its language after a read, a syntax and a runtime error"
  (define (header reader settings)
    (string-append ";; a\n;; b\n#reader" reader "((modname t) (read-case-sensitive #t) (teachpacks ()) "
                   settings ")\n"))
  (define htdp-settings "(htdp-settings #(#t constructor repeating-decimal #f #t none #f () #f))")
  ;; level, reader, settings, the message of (string-append "a" 5), the printed (list 1 2)
  (define languages
    (list (list "beginner" "(lib \"htdp-beginner-reader.ss\" \"lang\")" htdp-settings
                "string-append: expects a string, given 5" "(cons 1 (cons 2 '()))")
          (list "intermediate-lambda" "(lib \"htdp-intermediate-lambda-reader.ss\" \"lang\")" htdp-settings
                "string-append: expects a string, given 5" "(list 1 2)")
          (list "sdp" "(lib \"vanilla-reader.rkt\" \"deinprogramm\" \"sdp\")"
                "(deinprogramm-settings #(#f write repeating-decimal #f #t none explicit #f ()))"
                "string-append: Zeichenkette erwartet, 5 bekommen" "#<list 1 2>")))
  (define failures
    (list (cons "read" "(define (f x)\n  (+ x 1)\n")
          (cons "syntax" "(define x 1)\n(g 3)\n")
          (cons "runtime" "(define x 1)\n(first empty)\n")))
  (define rows
    (for*/list ([l (in-list languages)] [f (in-list failures)])
      (define h (header (second l) (third l)))
      (define r (start-runner))
      (runner-send! r (module-run (string-append h (cdr f)) #:offset (string-length h)
                                  #:options (hasheq 'teaching (hasheq 'level (first l)))))
      (list l f r)))
  (for ([row (in-list rows)])
    (define-values (l f r) (apply values row))
    (define what (format "~a after a ~a error" (first l) (car f)))
    (define evs (runner-wait r ready-null))
    (check-equal? (map (lambda (e) (hash-ref e 'kind)) (of "error" evs)) (list (car f)) what)
    (check-equal? (map (lambda (e) (hash-ref e 'message)) (of "error" (eval! r 1 "(string-append \"a\" 5)")))
                  (list (fourth l)) what)
    (check-equal? (map (lambda (e) (hash-ref e 'segments)) (of "value" (eval! r 2 "(list 1 2)")))
                  (list (list (hasheq 'text (fifth l)))) what)
    (define tests (of "tests" (eval! r 3 "(check-expect 1 2)")))
    (check-equal? (map (lambda (t) (list (hash-ref t 'total) (hash-ref t 'passed))) tests) '((1 0)) what)
    (runner-kill! r)))
