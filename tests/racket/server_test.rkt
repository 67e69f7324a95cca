#lang racket/base
;; The language server over pipes: request threads and cancellation, Check
;; Syntax and its caches, blue boxes, and the commands that need no display.
(require json net/base64 racket/class racket/draw racket/file racket/list racket/string rackunit
         "server_client.rkt")

(define s (start-server))

(define (result r)
  (unless (hash-ref r 'ok #f) (error 'result "failed reply: ~s" r))
  (hash-ref r 'result))

(define (check-of id path source [offset 0])
  (server-ask s id "check-syntax" 'path path 'source source 'offset offset))

(define small "#lang racket/base\n(define (f x) (+ x 1))\n(f 2)\n")

;; Slow enough to still be running when the next request arrives.
(define slow (string-append "#lang racket\n"
                            (string-join (for/list ([i 300]) (format "(define (g~a x) (map add1 x))" i))
                                         "\n")))

(define (sorted-ranges l) (sort l < #:key car))

(define teaching-header
  (string-append
   ";; The first three lines of this file were inserted by DrRacket. They record metadata\n"
   ";; about the language level of this file in a form that our tools can easily process.\n"
   "#reader(lib \"htdp-beginner-reader.ss\" \"lang\")((modname t) (read-case-sensitive #t) "
   "(teachpacks ()) (htdp-settings #(#t constructor repeating-decimal #f #t none #f () #f)))\n"))

(test-case "a newer check of the same path cancels the running one"
  (server-send! s (hasheq 'id 1 'cmd "check-syntax" 'path "/tmp/nv-same.rkt" 'source slow 'offset 0))
  (sleep 0.3)
  (server-send! s (hasheq 'id 2 'cmd "check-syntax" 'path "/tmp/nv-same.rkt" 'source small 'offset 0))
  (check-equal? (server-wait s 1) (hasheq 'id 1 'ok #f 'error "cancelled"))
  (check-true (hash-ref (server-wait s 2) 'ok))
  ;; Nothing more comes for the cancelled id.
  (check-equal? (length (server-lines-for s 1)) 1))

(test-case "unsaved documents share one key: one's check cancels another's"
  (server-send! s (hasheq 'id 3 'cmd "check-syntax" 'path (json-null) 'source slow 'offset 0))
  (sleep 0.3)
  (server-send! s (hasheq 'id 4 'cmd "check-syntax" 'path (json-null) 'source small 'offset 0))
  (check-equal? (hash-ref (server-wait s 3) 'error) "cancelled")
  (check-equal? (hash-ref (result (server-wait s 4)) 'cache_id) 4))

(test-case "a cancel for a finished or unknown id produces no line; cancel stops a running request"
  (check-of 5 "/tmp/nv-five.rkt" small)
  (server-send! s (hasheq 'cmd "cancel" 'id 5))
  (server-send! s (hasheq 'cmd "cancel" 'id 999))
  (server-send! s (hasheq 'id 6 'cmd "check-syntax" 'path "/tmp/nv-six.rkt" 'source slow 'offset 0))
  (sleep 0.3)
  (server-send! s (hasheq 'cmd "cancel" 'id 6))
  (check-equal? (hash-ref (server-wait s 6) 'error) "cancelled")
  ;; A request sent after the cancels is answered after them: the pipe is in order.
  (result (server-ask s 7 "completions" 'language "racket/base"))
  (check-equal? (length (server-lines-for s 5)) 1)
  (check-equal? (server-lines-for s 999) '())
  (check-equal? (length (server-lines-for s 6)) 1))

(test-case "requests without an id are dropped; unknown commands fail by name"
  (server-send! s (hasheq 'cmd "frob"))
  (check-equal? (server-ask s 8 "frob")
                (hasheq 'id 8 'ok #f 'error "server: unknown command: frob")))

(test-case "Check Syntax of a small module"
  (define r (result (check-of 10 (json-null) small)))
  (check-equal? (hash-ref r 'cache_id) 10)
  (check-equal? (hash-ref r 'errors) '())
  (check-equal? (hash-ref r 'definitions) (list (hasheq 'start 27 'end 28 'name "f")))
  (define arrows (hash-ref r 'arrows))
  ;; f's parameter x to its use; f's definition to the call; + imported.
  (check-not-false (member (hasheq 'from '(29 30) 'to '(35 36) 'kind "lexical" 'actual #t) arrows))
  (check-not-false (member (hasheq 'from '(27 28) 'to '(42 43) 'kind "lexical" 'actual #t) arrows))
  (check-not-false (member (hasheq 'from '(6 17) 'to '(33 34) 'kind "imported" 'actual #t) arrows))
  (check-true (for/or ([a arrows]) (equal? (hash-ref a 'kind) "tail")))
  (define plus-doc (for/first ([d (hash-ref r 'docs)] #:when (= (hash-ref d 'start) 33)) d))
  (check-regexp-match #rx"generic-numbers.html$" (hash-ref plus-doc 'path))
  (check-false (hash-has-key? plus-doc 'tag))
  (check-true (for/or ([c (hash-ref r 'colors)]) (equal? (hash-ref c 'style) "imported"))))

(define (match-error r prefix pos span)
  (define e (car (hash-ref r 'errors)))
  (check-true (string-prefix? (hash-ref e 'message) prefix) (hash-ref e 'message))
  (define loc (car (hash-ref e 'srclocs)))
  (check-equal? (hash-ref loc 'pos) pos)
  (check-equal? (hash-ref loc 'span) span))

(test-case "read and expansion errors are the result's errors, with srclocs in visible text"
  (define empty (result (check-of 11 "/tmp/nv-empty.rkt" "")))
  (check-equal? (hash-ref empty 'errors)
                (list (hasheq 'message "check-syntax: the program is empty" 'srclocs '())))
  (for ([k '(arrows tooltips colors unused_requires docs jumps definitions require_opens)])
    (check-equal? (hash-ref empty k) '() (symbol->string k)))
  (define unbound (result (check-of 12 "/tmp/nv-unbound.rkt" "#lang racket/base\nnope\n")))
  (match-error unbound "nope: unbound identifier" 18 4)
  (define unread (result (check-of 13 "/tmp/nv-unread.rkt" "#lang racket/base\n(define x")))
  (check-equal? (length (hash-ref unread 'errors)) 1)
  (check-equal? (hash-ref unread 'arrows) '()))

(test-case "an image character with data reads as one value, positions counting it as one"
  (define png (let ([out (open-output-bytes)])
                (send (make-bitmap 2 2) save-file out 'png)
                (get-output-bytes out)))
  (define src "#lang racket/base\n(define img \U0F0000)\nimg\n")
  (define r (result (server-ask s 17 "check-syntax" 'path (json-null) 'source src 'offset 0
                                'images (hasheq '|983040| (bytes->string/latin-1 (base64-encode png #""))))))
  (check-equal? (hash-ref r 'errors) '())
  (check-not-false (member (hasheq 'from '(26 29) 'to '(33 36) 'kind "lexical" 'actual #t)
                           (hash-ref r 'arrows))))

(test-case "unused requires are reported as ranges"
  (define r (result (check-of 14 "/tmp/nv-unused.rkt" "#lang racket/base\n(require racket/list)\n1\n")))
  (check-equal? (hash-ref r 'unused_requires) '((27 38)))
  (check-true (for/or ([c (hash-ref r 'colors)]) (equal? (hash-ref c 'style) "unused-require"))))

(test-case "positions are shifted past the hidden header; those inside it are clamped to 0"
  (define header "#lang racket/base\n")
  (define r (result (check-of 15 "/tmp/nv-offset.rkt" (string-append header "(define x 1)\nx\n")
                              (string-length header))))
  (check-equal? (hash-ref r 'definitions) (list (hasheq 'start 8 'end 9 'name "x")))
  (check-not-false (member (hasheq 'from '(8 9) 'to '(13 14) 'kind "lexical" 'actual #t)
                           (hash-ref r 'arrows)))
  ;; The import arrow starts at "racket/base", inside the header.
  (check-true (for/or ([a (hash-ref r 'arrows)]) (equal? (hash-ref a 'from) '(0 0))))
  ;; A real teaching header: errors count lines and positions after it.
  (define t (result (check-of 16 "/tmp/nv-bsl.rkt" (string-append teaching-header "(define y 1)\n(+ y z)\n")
                              (string-length teaching-header))))
  (check-equal? (hash-ref t 'definitions) '())
  (define loc (car (hash-ref (car (hash-ref t 'errors)) 'srclocs)))
  (check-equal? (hash-ref loc 'pos) 18)
  (check-equal? (hash-ref loc 'line) 2))

(test-case "blue boxes: cached, by position, by name; the 33rd check id empties the hover cache"
  (define src "#lang racket/base\n(map add1 '(1 2))\n'(filter)\n")
  (result (check-of 100 "/tmp/nv-blue.rkt" src))
  (define by-cache (result (server-ask s 101 "bluebox-cached" 'cache_id 100 'pos 19)))
  (check-equal? (hash-ref by-cache 'kind) "procedure")
  (check-true (string-prefix? (car (hash-ref by-cache 'lines)) "(map proc lst ...+)"))
  (check-regexp-match #rx"pairs.html$" (hash-ref (hash-ref by-cache 'doc) 'path))
  (check-false (for/or ([l (hash-ref by-cache 'lines)]) (string-contains? l "\u00A0")))
  ;; Inside a quoted list "filter" has no documentation entry, but is bound
  ;; in the module's language.
  (define quoted (result (server-ask s 102 "bluebox" 'path "/tmp/nv-blue.rkt" 'source src 'offset 0
                                     'pos 39 'name (json-null))))
  (check-true (string-prefix? (car (hash-ref quoted 'lines)) "(filter pred lst)"))
  (check-equal? (result (server-ask s 106 "bluebox" 'path "/tmp/nv-blue.rkt" 'source src 'offset 0
                                    'pos 39 'name ""))
                quoted)
  (define named (result (server-ask s 103 "bluebox" 'path (json-null) 'source "" 'offset 0
                                    'pos (json-null) 'name "string-append")))
  (check-true (string-prefix? (car (hash-ref named 'lines)) "(string-append str ...)"))
  (check-equal? (result (server-ask s 104 "bluebox" 'path (json-null) 'source src 'offset 0
                                    'pos 200 'name (json-null)))
                (json-null))
  (check-equal? (result (server-ask s 105 "bluebox" 'path (json-null) 'source "" 'offset 0
                                    'pos (json-null) 'name (json-null)))
                (json-null))
  ;; 32 more check ids: the cache holds 100 plus ids already used above, so
  ;; it fills and is emptied before one of these is stored.
  (for ([i 32])
    (result (check-of (+ 200 i) (format "/tmp/nv-fill-~a.rkt" i) "#lang racket/base\n(if 1 2 3)\n")))
  (check-equal? (server-ask s 300 "bluebox-cached" 'cache_id 100 'pos 19)
                (hasheq 'id 300 'ok #f 'error "bluebox: cache-miss"))
  (check-equal? (hash-ref (result (server-ask s 301 "bluebox-cached" 'cache_id 231 'pos 19)) 'kind)
                "syntax"))

;; The start of the nth (from 0) occurrence of `needle` in `text`.
(define (nth-position text needle n)
  (car (list-ref (regexp-match-positions* (regexp-quote needle) text) n)))

(test-case "a name bound in the file has no library's blue box, by position or from the cache"
  (define src (string-append "#lang racket/base\n"
                             "(define (total list) (length list))\n"
                             "(define (count n) n)\n"
                             "(count (list 1))\n"))
  (result (check-of 320 "/tmp/nv-local.rkt" src))
  (define next-id 320)
  (define (ask . fields)
    (set! next-id (add1 next-id))
    (result (apply server-ask s next-id fields)))
  (define (box-at pos)
    (ask "bluebox" 'path "/tmp/nv-local.rkt" 'source src 'offset 0 'pos pos 'name (json-null)))
  (define (cached-box-at pos) (ask "bluebox-cached" 'cache_id 320 'pos pos))
  (for* ([look (list box-at cached-box-at)]
         [place (list '("list" 0) '("list" 1) '("count" 0) '("count" 1))])
    (check-equal? (look (nth-position src (car place) (cadr place))) (json-null) (format "~s" place)))
  ;; Outside the parameter's scope `list` is the library's again.
  (for ([look (list box-at cached-box-at)])
    (check-true (string-prefix? (car (hash-ref (look (nth-position src "list" 2)) 'lines)) "(list v ...)"))
    (check-true (string-prefix? (car (hash-ref (look (nth-position src "length" 0)) 'lines)) "(length lst)"))))

(test-case "documentation search ranks exact, core, shorter first"
  (define (names r) (map (lambda (h) (hash-ref h 'name)) (result r)))
  (define hits (result (server-ask s 400 "docs-search" 'query "  MaP " 'limit 400)))
  (define first-hit (car hits))
  (check-equal? (hash-ref first-hit 'name) "map")
  (check-not-false (member "racket/base" (hash-ref first-hit 'libs)))
  (check-equal? (hash-ref first-hit 'kind) "procedure")
  (check-regexp-match #rx"[.]html$" (hash-ref first-hit 'path))
  (define ns (map (lambda (h) (hash-ref h 'name)) hits))
  (define (index-of* n) (for/first ([x ns] [i (in-naturals)] #:when (equal? x n)) i))
  ;; A non-core exact "map" comes before every prefix hit, and prefix hits
  ;; before substring hits.
  (check-equal? (list-ref ns 1) "map")
  (check-true (< (index-of* "map-in-order") (index-of* "ormap") (index-of* "filter-map")))
  ;; Equal ranks (here: the non-core prefix hits), shorter names first.
  (define prefix-lengths
    (for/list ([h hits] #:when (and (string-prefix? (string-downcase (hash-ref h 'name)) "map")
                                    (not (equal? (hash-ref h 'name) "map"))))
      (string-length (hash-ref h 'name))))
  (check-true (> (length prefix-lengths) 5))
  (check-equal? prefix-lengths (sort prefix-lengths <))
  (check-equal? (result (server-ask s 401 "docs-search" 'query "   " 'limit 5)) '())
  (for ([limit (list 0 -3 1.5 "ten")] [id (in-naturals 402)])
    (check-equal? (length (result (server-ask s id "docs-search" 'query "a" 'limit limit))) 50))
  (check-equal? (length (names (server-ask s 410 "docs-search" 'query "map" 'limit 3))) 3))

(test-case "completions list a language's phase-0 exports, racket for what is no module path"
  (define bsl (result (server-ask s 500 "completions" 'language "lang/htdp-beginner")))
  (check-not-false (member "check-expect" bsl))
  (check-false (member "set!" bsl))
  (check-equal? bsl (sort (remove-duplicates bsl) string<?))
  (define lst (result (server-ask s 501 "completions" 'language "(lib \"racket/list\")")))
  (check-not-false (member "first" lst))
  (check-false (member "map" lst))
  (define fallback (result (server-ask s 502 "completions" 'language "((")))
  (check-equal? fallback (result (server-ask s 503 "completions" 'language "racket")))
  (check-not-false (member "for/list" fallback))
  (check-false (hash-ref (server-ask s 504 "completions" 'language "no/such/module") 'ok)))

(test-case "macro steps: standard hiding unless the policy is exactly all"
  (define src "#lang racket/base\n(define-syntax-rule (twice e) (begin e e))\n(twice (displayln 1))\n")
  (define (steps id policy)
    (result (server-ask s id "macro-steps" 'path (json-null) 'source src 'offset 0
                        'width 60 'policy policy)))
  (define standard (steps 600 "standard"))
  (define all (steps 601 "all"))
  (check-equal? (steps 602 "ALL") standard)
  (check-true (> (length all) (length standard)))
  (define twice (for/first ([st standard] #:when (string-contains? (hash-ref st 'before) "(twice")) st))
  (check-equal? (hash-ref twice 'name) "Macro transformation")
  (check-regexp-match #rx"begin" (hash-ref twice 'after))
  (for ([st all])
    (for ([r (hash-ref st 'foci_before)])
      (check-true (<= 0 (first r) (second r) (string-length (hash-ref st 'before))))))
  (check-false (hash-ref (server-ask s 603 "macro-steps" 'path (json-null) 'source "#lang racket/base\n(" 'offset 0)
                         'ok))
  ;; A transformer that raises a plain value fails its step with that value.
  (define raised (result (server-ask s 604 "macro-steps" 'path (json-null) 'offset 0
                                     'source (string-append "#lang racket/base\n(require (for-syntax racket/base))\n"
                                                            "(define-syntax (m s) (raise 42))\n(m)\n"))))
  (check-equal? (map (lambda (st) (list (hash-ref st 'type) (hash-ref st 'name))) raised)
                '(("error" "uncaught exception: 42"))))

(define tmp (make-temporary-file "nv-server-~a" 'directory))

(test-case "module graph: from disk for an empty source, unsaved-editor for an unsaved one"
  (define a (build-path tmp "a.rkt"))
  (define b (build-path tmp "b.rkt"))
  (display-to-file "#lang racket/base\n(require \"b.rkt\")\n" a)
  (display-to-file "#lang racket/base\n(provide v)\n(define v 1)\n" b)
  (define g (result (server-ask s 700 "module-graph" 'path (path->string a) 'source "" 'include_libs #f)))
  (check-equal? (hash-ref g 'nodes)
                (list (hasheq 'path (path->string a) 'label "a.rkt" 'lib #f)
                      (hasheq 'path (path->string b) 'label "b.rkt" 'lib #f)))
  (check-equal? (hash-ref g 'edges) '((0 1)))
  (define with-libs (result (server-ask s 701 "module-graph" 'path (path->string a) 'source ""
                                        'include_libs #t)))
  (check-true (for/or ([n (hash-ref with-libs 'nodes)]) (hash-ref n 'lib)))
  (define unsaved (result (server-ask s 702 "module-graph" 'path (json-null)
                                      'source (format "#lang racket/base\n(require (file ~s))\n"
                                                      (path->string b))
                                      'include_libs #f)))
  (check-equal? (car (hash-ref unsaved 'nodes)) (hasheq 'path (json-null) 'label "unsaved-editor" 'lib #f))
  (check-equal? (hash-ref unsaved 'edges) '((0 1)))
  (check-equal? (server-ask s 703 "module-graph" 'path (json-null) 'source "" 'include_libs #f)
                (hasheq 'id 703 'ok #f 'error "module-graph: no file")))

(test-case "jump target: position and line after the teaching header"
  (define f (build-path tmp "taught.rkt"))
  (display-to-file (string-append teaching-header "(define (f x) x)\n\n(define yy 2)\n") f)
  (check-equal? (result (server-ask s 800 "jump-target" 'path (path->string f) 'name "yy"))
                (hasheq 'pos 26 'header_length (string-length teaching-header) 'line 3))
  (check-equal? (result (server-ask s 801 "jump-target" 'path (path->string f) 'name "nope")) (json-null))
  (check-equal? (hash-ref (server-ask s 802 "jump-target" 'path "/no/such.rkt" 'name "x") 'error)
                "jump-target: no such file: /no/such.rkt"))

(define (errors-of r) (hash-ref (result r) 'errors))

(test-case "a program's macros reach neither the command pipe nor the server's exit"
  ;; Were the macro reading the server's own input, the check after it
  ;; would be consumed and never answered.
  (server-send! s (hasheq 'id 900 'cmd "check-syntax" 'path "/tmp/nv-stdin.rkt" 'offset 0
                          'source "#lang racket/base\n(require (for-syntax racket/base))\n(begin-for-syntax (read-line) (display \"noise\"))\n"))
  (check-equal? (errors-of (check-of 901 "/tmp/nv-after.rkt" small)) '())
  (check-equal? (errors-of (server-wait s 900 30)) '())
  (define exited (errors-of (check-of 902 "/tmp/nv-exit.rkt"
                                      "#lang racket/base\n(require (for-syntax racket/base))\n(begin-for-syntax (exit 0))\n")))
  (check-equal? (map (lambda (e) (hash-ref e 'message)) exited)
                '("exit: the program called (exit 0) while it was being expanded"))
  (check-equal? (hash-ref (car exited) 'srclocs)
                (list (hasheq 'path "/tmp/nv-exit.rkt" 'line 1 'col 0 'pos 0 'span 17)))
  (define steps (result (server-ask s 903 "macro-steps" 'path (json-null) 'offset 0
                                    'source "#lang racket/base\n(require (for-syntax racket/base))\n(define-syntax (m s) (exit 3))\n(m)\n")))
  (check-equal? (map (lambda (st) (list (hash-ref st 'type) (hash-ref st 'name))) steps)
                '(("error" "exit: the program called (exit 3) while it was being expanded")))
  (check-equal? (errors-of (check-of 904 "/tmp/nv-alive.rkt" small)) '()))

(test-case "a #lang that does not exist is an error on its own line"
  (define e (car (errors-of (check-of 910 "/tmp/nv-nolang.rkt" "\n#lang no-such-language-here\n(f)\n"))))
  (check-regexp-match #rx"collection not found" (hash-ref e 'message))
  (check-equal? (hash-ref e 'srclocs)
                (list (hasheq 'path "/tmp/nv-nolang.rkt" 'line 2 'col 0 'pos 1 'span 27))))

(test-case "unused binders are coloured unused-identifier, exported definitions are not"
  (define src (string-append "#lang racket/base\n(provide g)\n"
                             "(define (g a b) (let ([u 1] [v 2]) v))\n"
                             "(define (h) 1)\n(define k 2) k\n(define-values (w) (values 1))\n"))
  (define (at name) (let ([i (car (regexp-match-positions (regexp (string-append "[ (\\[]" name "[ )]")) src))])
                      (list (add1 (car i)) (+ 1 (car i) (string-length name)))))
  (define unused (for/list ([c (hash-ref (result (check-of 920 "/tmp/nv-unused.rkt" src)) 'colors)]
                            #:when (equal? (hash-ref c 'style) "unused-identifier"))
                   (list (hash-ref c 'start) (hash-ref c 'end))))
  (check-equal? (sorted-ranges unused) (sorted-ranges (map at '("a" "b" "u" "h" "w")))))

(test-case "the server ends with status 0 when its input ends"
  (check-equal? (server-stop! s) 0))

(delete-directory/files tmp)
