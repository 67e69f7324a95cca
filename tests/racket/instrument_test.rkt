#lang racket/base
;; The runner's instrumented modes over pipes: coverage, the profiler, call
;; tracing and the debugger, each against a real racket child. The runners
;; all start first and are checked one after another, so their start-ups
;; overlap on a loaded machine.
(require json racket/file racket/list racket/string rackunit "runner_client.rkt")

(define (ev? name) (lambda (e) (equal? (hash-ref e 'ev #f) name)))
(define (ready-with id) (lambda (e) (and ((ev? "ready") e) (equal? (hash-ref e 'id) id))))
(define ready-null (ready-with (json-null)))
(define (of name evs) (filter (ev? name) evs))
(define timeout 300)

(define (wait r pred) (runner-wait r pred #:timeout timeout))
(define (eval! r id source)
  (define before (length (runner-events r)))
  (runner-send! r (hasheq 'cmd "eval" 'id id 'source source))
  (drop (wait r (ready-with id)) before))
;; Waits for the n-th "paused" and returns it.
(define (nth-pause r n)
  (wait r (lambda (e) (>= (length (of "paused" (runner-events r))) n)))
  (list-ref (of "paused" (runner-events r)) (sub1 n)))
(define (debug! r action) (runner-send! r (hasheq 'cmd "debug" 'action action)))
(define (local p name)
  (for/first ([l (in-list (hash-ref p 'locals))] #:when (equal? (hash-ref l 'name) name)) (hash-ref l 'value)))
(define (pause-pos p) (hash-ref (hash-ref p 'srcloc) 'pos))

;; The text a [pos, length] pair covers.
(define (spans-text source pairs)
  (for/list ([p (in-list pairs)]) (substring source (first p) (+ (first p) (second p)))))
;; 0-based offset of the first non-blank character of 1-based line n.
(define (line-start source n)
  (define lines (string-split source "\n" #:trim? #f))
  (define start (for/sum ([l (in-list (take lines (sub1 n)))]) (add1 (string-length l))))
  (+ start (- (string-length (list-ref lines (sub1 n)))
              (string-length (string-trim (list-ref lines (sub1 n)) #:right? #f)))))

(define sign-source
  "#lang racket\n(define (sign x)\n  (if (> x 0) \"positive\" \"negative\"))\n(sign 1)\n")
(define sum-source
  "#lang racket\n(define (sum-to n)\n  (if (= n 0)\n      0\n      (+ n (sum-to (- n 1)))))\n\n(sum-to 3)\n")
(define result-source "#lang racket/base\n(define (f)\n  (list\n   (* 6 7)))\n(f)\n")
(define tick-source
  "#lang racket/base\n(define (tick i)\n  (sleep 0.01)\n  i)\n(for ([i 20000]) (tick i))\n")
(define header
  (string-append
   ";; The first three lines of this file were inserted by DrRacket. They record metadata\n"
   ";; about the language level of this file in a form that our tools can easily process.\n"
   "#reader(lib \"htdp-beginner-reader.ss\" \"lang\")((modname t) (read-case-sensitive #t)"
   " (teachpacks ()) (htdp-settings #(#t constructor repeating-decimal #f #t none #f () #f)))\n"))
(define bsl-body "(define (twice n)\n  (* 2 n))\n(twice 4)\n")
(define pet-body
  (string-append "(define-struct pet (name age))\n"
                 "(define (describe p)\n  (if (< (pet-age p) 3) \"young\" \"old\"))\n"
                 "(describe (make-pet \"Rex\" 5))\n"))

;; A program that requires a file whose open editor text differs from the disk.
(define folder (make-temporary-file "nv-instrument-~a" 'directory))
(define helper-path (path->string (build-path folder "helper.rkt")))
(define main-path (path->string (build-path folder "main.rkt")))
(display-to-file "#lang racket/base\n(provide g)\n(define (g x) (* x 2))\n" helper-path)
(define helper-edited "#lang racket/base\n(provide g)\n(define (g x)\n  (* x 3))\n")
(define main-source "#lang racket/base\n(require \"helper.rkt\")\n(g 5)\n")

(define (debug-options #:breakpoints [bps '()] #:modules [modules '()])
  (hasheq 'instrument "debug" 'breakpoints bps 'debug_modules modules))

;; name, run command, check of the runner it leaves.
(define cases
  (list
   (list "coverage marks exactly the branch that never ran; after an interaction it covers the calls"
         (module-run sign-source #:options (hasheq 'instrument "coverage"))
         (lambda (r)
           (define c (first (of "coverage" (wait r ready-null))))
           (check-equal? (spans-text sign-source (hash-ref c 'uncovered)) '("\"negative\""))
           (check-true (for/and ([p (hash-ref c 'covered)]) (>= (first p) 13)) "the #lang line is never reported")
           (check-not-false (member "(sign 1)" (spans-text sign-source (hash-ref c 'covered))))
           (define later (of "coverage" (eval! r 1 "(sign -1)")))
           (check-equal? (length later) 1)
           (check-equal? (hash-ref (first later) 'uncovered) '() "the REPL's call ran the other branch")
           ;; Code placed past any vector's reach makes the report fail: it says so, and the REPL goes on.
           (define broken
             (eval! r 2 "(eval (datum->syntax #f '(+ 1 2) (list 'unsaved-editor 1 0 4611686018427387904 5)))"))
           (check-equal? (map (lambda (e) (hash-ref e 'kind)) (of "error" broken)) '("runtime"))
           (check-equal? (length (of "value" (eval! r 3 "(sign 2)"))) 1)))
   (list "coverage leaves out the names a definition binds: a structure's fields, a function's name and parameters"
         (module-run (string-append header pet-body) #:offset (string-length header)
                     #:options (hasheq 'instrument "coverage"))
         (lambda (r)
           (define c (first (of "coverage" (wait r ready-null))))
           (check-equal? (spans-text pet-body (hash-ref c 'uncovered)) '("\"young\""))))
   (list "a program with only a #lang line reports two empty lists"
         (module-run "#lang racket/base\n" #:options (hasheq 'instrument "coverage"))
         (lambda (r)
           (define c (first (of "coverage" (wait r ready-null))))
           (check-equal? (hash-ref c 'covered) '())
           (check-equal? (hash-ref c 'uncovered) '())))
   (list "a plain run reports no coverage"
         (module-run sign-source)
         (lambda (r) (check-equal? (of "coverage" (wait r ready-null)) '())))
   (list "the profile names fib with its location, and its indexes refer only to nodes that appear"
         (module-run "#lang racket/base\n(define (fib n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2)))))\n(void (fib 30))\n"
                     #:options (hasheq 'instrument "profile"))
         (lambda (r)
           (define p (first (of "profile" (wait r ready-null))))
           (define nodes (hash-ref p 'nodes))
           (define fib (findf (lambda (n) (equal? (hash-ref n 'name) "fib")) nodes))
           (check-not-false fib)
           (check-equal? (hash-ref (hash-ref fib 'srcloc) 'line) 2)
           (check-true (flonum? (hash-ref p 'total_ms)))
           (check-true (> (hash-ref fib 'self_ms) 0))
           (for ([n nodes])
             (define s (hash-ref n 'srcloc))
             (check-false (and (hash? s) (string? (hash-ref s 'path))
                               (regexp-match? #rx"backend/runner|profile-lib" (hash-ref s 'path)))
                          "no node of the runner or the profiler")
             (for ([i (append (hash-ref n 'callers) (hash-ref n 'callees))])
               (check-true (< -1 i (length nodes)))))))
   (list "a profiled program that raises reports its error after the profile and skips its submodules"
         (module-run "#lang racket/base\n(define (f x) (car x))\n(f 5)\n(module+ main (displayln \"main ran\"))\n"
                     #:options (hasheq 'instrument "profile"))
         (lambda (r)
           (define evs (wait r ready-null))
           (define errors (of "error" evs))
           (check-equal? (length errors) 1)
           (check-regexp-match #rx"^car: contract violation" (hash-ref (first errors) 'message))
           (check-equal? (length (of "profile" evs)) 1)
           (check-false (for/or ([e (of "output" evs)]) (regexp-match? #rx"main ran|profiled thunk" (hash-ref e 'text))))))
   (list "a traced BSL program prints each call, one space deeper per level"
         (module-run "#lang htdp/bsl\n(define (fact n) (if (= n 0) 1 (* n (fact (- n 1)))))\n(fact 3)\n"
                     #:options (hasheq 'trace #t))
         (lambda (r)
           (define trace (for/list ([e (of "output" (wait r ready-null))]
                                    #:when (equal? (hash-ref e 'stream) "trace"))
                           (hash-ref e 'text)))
           (check-equal? (apply string-append trace) " (fact 3)\n  (fact 2)\n   (fact 1)\n    (fact 0)\n")))
   (list "a traced call with a long argument list is cut at 200 characters"
         (module-run "#lang racket/base\n(define (f s) 0)\n(f (make-string 500 #\\a))\n"
                     #:options (hasheq 'trace #t))
         (lambda (r)
           (define text (apply string-append
                               (for/list ([e (of "output" (wait r ready-null))]
                                          #:when (equal? (hash-ref e 'stream) "trace"))
                                 (hash-ref e 'text))))
           (check-equal? text (string-append (substring (string-append " (f \"" (make-string 500 #\a)) 0 200)
                                             " ...\n"))))
   (list "a breakpoint pauses with locals; step over, continue, then cleared breakpoints finish the run"
         (module-run sum-source #:options (debug-options #:breakpoints (list (line-start sum-source 3))))
         (lambda (r)
           (define p1 (nth-pause r 1))
           (check-equal? (local p1 "n") "3")
           (check-equal? (hash-ref (hash-ref p1 'srcloc) 'line) 3)
           (check-equal? (hash-ref p1 'result) (json-null))
           (check-equal? (hash-ref (first (hash-ref p1 'stack)) 'name) "(if (= n 0) 0 (+ n (sum-to (- n 1))))")
           (debug! r "step-over")
           (check-true (> (pause-pos (nth-pause r 2)) (pause-pos p1)))
           (debug! r "continue")
           (define p3 (nth-pause r 3))
           (check-equal? (local p3 "n") "2")
           (check-equal? (length (hash-ref p3 'stack)) 3 "the recursive call is a frame of its own")
           (runner-send! r (hasheq 'cmd "breakpoints" 'positions '()))
           (debug! r "continue")
           (define evs (wait r ready-null))
           (check-equal? (length (of "paused" evs)) 3)
           (check-equal? (hash-ref (first (of "value" evs)) 'segments) (list (hasheq 'text "6")))))
   (list "a breakpoint on a blank line snaps to the next breakable step; one past the end never fires"
         (module-run sum-source
                     #:options (debug-options #:breakpoints (list (- (line-start sum-source 7) 1)
                                                                  (+ 5 (string-length sum-source)))))
         (lambda (r)
           (define p (nth-pause r 1))
           (check-equal? (hash-ref (hash-ref p 'srcloc) 'line) 7)
           (debug! r "continue")
           (check-equal? (length (of "paused" (wait r ready-null))) 1)))
   (list "step out stops in a shallower frame"
         (module-run sum-source #:options (debug-options #:breakpoints (list (line-start sum-source 3))))
         (lambda (r)
           (for ([n 3]) (nth-pause r (add1 n)) (debug! r "continue"))
           (define deepest (nth-pause r 4))
           (check-equal? (local deepest "n") "0")
           (runner-send! r (hasheq 'cmd "breakpoints" 'positions '()))
           (debug! r "step-out")
           (define out (nth-pause r 5))
           (check-true (< (length (hash-ref out 'stack)) (length (hash-ref deepest 'stack))))
           (debug! r "continue")
           (wait r ready-null)))
   (list "stepping past an expression shows the value it returned"
         (module-run result-source #:options (debug-options #:breakpoints (list (line-start result-source 4))))
         (lambda (r)
           (check-equal? (hash-ref (nth-pause r 1) 'result) (json-null))
           (define found
             (for/or ([n (in-range 2 10)])
               (debug! r "step-into")
               (equal? (hash-ref (nth-pause r n) 'result) "42")))
           (check-true found)
           (runner-kill! r)))
   (list "a breakpoint set while the program runs fires on the next pass; an early continue answers it"
         (module-run tick-source #:options (debug-options))
         (lambda (r)
           (wait r (ev? "started"))
           (debug! r "continue")
           (runner-send! r (hasheq 'cmd "breakpoints" 'positions (list (line-start tick-source 3))))
           (wait r (ev? "resumed"))
           (define p (nth-pause r 2))
           (check-equal? (hash-ref (hash-ref p 'srcloc) 'line) 3)
           (runner-kill! r)))
   (list "a pause in a teaching file reports positions of the visible text, past its hidden header"
         (module-run (string-append header bsl-body) #:offset (string-length header)
                     #:options (debug-options #:breakpoints (list (line-start bsl-body 2))))
         (lambda (r)
           (define p (nth-pause r 1))
           (check-equal? (hash-ref (hash-ref p 'srcloc) 'line) 2)
           (check-equal? (pause-pos p) (line-start bsl-body 2))
           (check-equal? (local p "n") "4")
           (debug! r "continue")
           (wait r ready-null)))
   (list "a required open file pauses in its unsaved text"
         (module-run main-source #:path main-path
                     #:options (debug-options
                                #:modules (list (hasheq 'path helper-path 'source helper-edited 'offset 0
                                                        'breakpoints (list (line-start helper-edited 4))))))
         (lambda (r)
           (define p (nth-pause r 1))
           (check-equal? (hash-ref (hash-ref p 'srcloc) 'path) helper-path)
           (check-equal? (hash-ref (hash-ref p 'srcloc) 'line) 4)
           (debug! r "continue")
           (check-equal? (hash-ref (first (of "value" (wait r ready-null))) 'segments)
                         (list (hasheq 'text "15")) "the editor's text ran, not the file's")))
   (list "a 3,000,000-element local is shown cut to 300 characters"
         (let ([s "#lang racket/base\n(define (f l)\n  (length l))\n(f (build-list 3000000 values))\n"])
           (module-run s #:options (debug-options #:breakpoints (list (line-start s 3)))))
         (lambda (r)
           (define v (local (nth-pause r 1) "l"))
           (check-equal? (string-length v) 300)
           (check-true (string-prefix? v "'(0 1 2 3"))
           (check-true (string-suffix? v "…"))
           (debug! r "continue")
           (wait r ready-null)))))

(define started
  (for/list ([c (in-list cases)])
    (define r (start-runner))
    (runner-send! r (second c))
    r))

(for ([c (in-list cases)] [r (in-list started)])
  (test-case (first c) ((third c) r))
  (runner-kill! r))

(delete-directory/files folder)
