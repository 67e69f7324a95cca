#lang racket/base
;; The recorder and the annotation, in process: each program is read,
;; expanded, annotated and run the way the runner's visualize mode does it,
;; and the messages the recorder emits are checked.
(require json racket/list racket/string rackunit syntax/modread
         "../../backend/common.rkt"
         "../../backend/visualize.rkt")

(define program-path (string->path "/tmp/norvalen-visualize-test/program.rkt"))

(define (output-port-to-recorder)
  (make-output-port 'program always-evt
                    (lambda (bs start end non-blocking? breakable?)
                      (viz-note-output! (bytes->string/utf-8 (subbytes bs start end) #\?))
                      (- end start))
                    void))

(define (printer v)
  (unless (void? v)
    (viz-note-result! v)
    (viz-note-output! (format "~v\n" v))))

;; Runs `source` recorded; gives the messages in order, the raised error
;; (or #f) kept aside.
(define (record source
                #:kind [kind 'module]
                #:as-ids [as-ids #f]
                #:max-steps [max-steps 1500]
                #:emitter [wrap-emitter values]
                #:image-encoder [encoder (lambda (v) #f)])
  (define messages '())
  (define emit (wrap-emitter (lambda (m) (set! messages (cons m messages)))))
  ;; Messages come encoded; each must be what `jsexpr->bytes` writes for it
  ;; (which takes minutes over a picture's megabytes: those are left out).
  ;; Checked after the run, as the recorder catches what its emitter raises.
  (define miswritten '())
  (set-viz-emitter! (lambda (b)
                      (define m (bytes->jsexpr b))
                      (when (and (< (bytes-length b) 1048576) (not (equal? b (jsexpr->bytes m))))
                        (set! miswritten (cons b miswritten)))
                      (emit m)))
  (set-viz-image-encoder! encoder)
  (set-viz-as-ids! as-ids)
  (set-viz-max-steps! max-steps)
  (parameterize ([current-namespace (make-base-namespace)]
                 [print-mpair-curly-braces (print-mpair-curly-braces)]
                 [main-source program-path]
                 [source-offset 0]
                 [current-output-port (output-port-to-recorder)]
                 [current-print printer])
    (define in (open-input-string source))
    (port-count-lines! in)
    (case kind
      [(module)
       (define stx (with-module-reading-parameterization (lambda () (read-syntax program-path in))))
       (define ok?
         (with-handlers ([exn:fail? (lambda (e) #f)])
           (parameterize ([current-module-declare-name (make-resolved-module-path program-path)])
             (eval (viz-annotate (expand stx) program-path stx source)))
           (viz-start!)
           (dynamic-require program-path #f)
           #t))
       (viz-finish! (not ok?))]
      [(r5rs)
       ;; As the runner loads R5RS: its init writes mutable pairs as pairs.
       (namespace-require 'r5rs)
       (namespace-require 'r5rs/init)
       (viz-start!)
       (define ok?
         (with-handlers ([exn:fail? (lambda (e) #f)])
           (let loop ()
             (define stx (read-syntax program-path in))
             (unless (eof-object? stx)
               (define form (namespace-syntax-introduce stx))
               (call-with-values (lambda () (eval (viz-annotate-top (expand form) program-path stx source)))
                                 (lambda vs (for-each printer vs)))
               (loop)))
           #t))
       (viz-finish! (not ok?))]))
  (set-viz-max-steps! 1500)
  (check-equal? miswritten '())
  (reverse messages))

(define (steps ms) (filter (lambda (m) (equal? (hash-ref m 'ev) "viz-step")) ms))
(define (kinds ms) (map (lambda (m) (hash-ref m 'kind)) (steps ms)))
(define (of-kind k ms) (filter (lambda (m) (equal? (hash-ref m 'kind) k)) (steps ms)))
(define (viz-end ms) (findf (lambda (m) (equal? (hash-ref m 'ev) "viz-end")) ms))
(define (num v) (hasheq 'v v 'k "num"))
(define (v-of r) (hash-ref r 'v))
(define (text-at source m) (substring source (hash-ref m 'pos) (+ (hash-ref m 'pos) (hash-ref m 'span))))
(define (objects ms) (append-map (lambda (m) (hash-ref m 'objects)) (steps ms)))
(define (global ms name) (cadr (assoc name (hash-ref (last (steps ms)) 'globals))))
;; The frames of every step, rebuilt from the kept prefixes.
(define (full-frames ms)
  (let loop ([ss (steps ms)] [held '()] [acc '()])
    (if (null? ss)
        (reverse acc)
        (let ([now (append (take held (hash-ref (car ss) 'frame_prefix)) (hash-ref (car ss) 'frames))])
          (loop (cdr ss) now (cons now acc))))))

(define-syntax-rule (program name source check ...)
  (test-case name (let ([ms (record source)]) (check ms) ...)))

;; ---------------------------------------------------------------------------
;; Steps and snapshots

(test-case "a call and its return, with the primitive it ran and the printed result"
  (define source "#lang racket\n(define (f x) (* x 2))\n(f 3)\n")
  (define ms (record source))
  (check-equal? (kinds ms) '("define" "call" "return" "result" "end"))
  (define-values (def call ret res end) (apply values (steps ms)))
  (check-equal? (hash-ref def 'name) "f")
  (check-equal? (text-at source def) "f")
  (check-equal? (text-at source call) "(f 3)")
  (check-equal? (hash-ref ret 'value) (num "6"))
  (check-equal? (hash-ref res 'value) (num "6"))
  (check-equal? (hash-ref (car (hash-ref ret 'evals)) 'args) (list (num "3") (num "2")))
  (check-equal? (hash-ref (car (hash-ref ret 'evals)) 'value) (num "6"))
  (check-equal? (hash-ref (car (hash-ref (car (list-ref (full-frames ms) 2)) 'done)) 'value) (num "6"))
  (check-equal? (hash-ref res 'output) "")
  (check-equal? (hash-ref end 'output) "6\n")
  (check-equal? (hash-ref end 'failed) #f)
  (check-equal? (hash-ref call 'frame_prefix) 0)
  (check-equal? (length (hash-ref call 'frames)) 1)
  (check-equal? (viz-end ms) (hasheq 'ev "viz-end" 'steps 5 'truncated #f)))

(test-case "(fact 3) gives its calls, questions and returns at their depths"
  (define ms (record "#lang racket\n(define (fact n) (if (= n 0) 1 (* n (fact (- n 1)))))\n(fact 3)\n"))
  (check-equal? (map length (full-frames ms)) '(0 1 1 2 2 3 3 4 4 4 3 2 1 0 0))
  ;; The innermost return changes no frame: all four are kept.
  (check-equal? (hash-ref (list-ref (steps ms) 9) 'frame_prefix) 4)
  (check-equal? (hash-ref (list-ref (steps ms) 9) 'frames) '())
  (check-equal? (map (lambda (m) (v-of (hash-ref m 'value))) (of-kind "question" ms))
                '("#false" "#false" "#false" "#true")))

(test-case "a list is sent children first, and not again while unchanged; a cycle ends in a reference"
  (define ms (record "#lang racket\n(define xs (list 1 2))\n(define (id v) v)\n(id 0)\n(define b (box 0))\n(set-box! b b)\n(id 1)\n"))
  (define first-step (car (steps ms)))
  (define objs (hash-ref first-step 'objects))
  (check-equal? (map (lambda (o) (hash-ref o 'k)) objs) '("cons" "cons"))
  (check-true (> (hash-ref (car objs) 'id) (hash-ref (cadr objs) 'id)))
  (check-equal? (hash-ref (car objs) 'rest) (hasheq 'v "'()" 'k "empty"))
  (check-equal? (hash-ref (cadr objs) 'rest) (hasheq 'ref (hash-ref (car objs) 'id)))
  (check-equal? (global ms "xs") (hasheq 'ref (hash-ref (cadr objs) 'id)))
  (for ([m (cdr (steps ms))])
    (check-false (for/or ([o (hash-ref m 'objects)]) (memv (hash-ref o 'id) (map (lambda (o) (hash-ref o 'id)) objs)))))
  (define boxes (filter (lambda (o) (equal? (hash-ref o 'k) "box")) (objects ms)))
  (check-equal? (hash-ref (last boxes) 'items) (list (hasheq 'ref (hash-ref (last boxes) 'id)))))

(test-case "mutable pairs are written (mcons 1 2) unless the language writes them as its pairs"
  (define (pair-names ms) (for/list ([o (objects ms)] #:when (equal? (hash-ref o 'k) "cons")) (hash-ref o 'name #f)))
  (check-equal? (pair-names (record "#lang racket\n(define p (mcons 1 (mcons 2 '())))\n(define q (cons 3 4))\n"))
                '("mcons" "mcons" #f))
  (check-equal? (pair-names (record "(define p (cons 1 2))\n" #:kind 'r5rs)) '(#f)))

(test-case "a top-level form's local bindings show while it runs and hide a global of their name"
  (define ms (record (string-append "#lang racket\n(define (f y) (* y 2))\n(define c (let ([x 5]) (f x)))\n"
                                    "(let ([c 9]) (f c))\n(define d (shared ([s (cons 1 s)]) s))\n")))
  (define (names m) (map car (hash-ref m 'globals)))
  (define (value-of m name) (cadr (assoc name (hash-ref m 'globals))))
  (define-values (def-f call-x ret-x def-c call-c ret-c res def-d end) (apply values (steps ms)))
  (check-equal? (names call-x) '("f" "x"))
  (check-equal? (names def-c) '("f" "c"))
  (check-equal? (value-of call-c "c") (num "9"))
  (check-equal? (names call-c) '("f" "c"))
  (check-equal? (value-of res "c") (num "10"))
  (check-equal? (names def-d) '("f" "c" "d"))
  (check-equal? (names end) '("f" "c" "d")))

(test-case "in R5RS, set-car! on the second pair resends only that pair"
  (define ms (record "(define xs (list 1 2))\n(define (id v) v)\n(id 0)\n(set-car! (cdr xs) 9)\n(id 1)\n" #:kind 'r5rs))
  (define sent-later (hash-ref (last (of-kind "call" ms)) 'objects))
  (check-equal? (length sent-later) 1)
  (check-equal? (hash-ref (car sent-later) 'first) (num "9")))

(test-case "budgets: 600 objects, 60 items with the length, 64 arguments and a marker"
  (define long (record "#lang racket\n(define xs (build-list 700 values))\n(define v (vector 1))\n"))
  (define first-objects (hash-ref (car (steps long)) 'objects))
  (check-equal? (length first-objects) 600)
  (check-true (for/or ([o first-objects]) (equal? (hash-ref o 'rest #f) (hasheq 'v "…" 'k "more"))))
  ;; The list takes the whole budget again at the next step.
  (check-equal? (global long "v") (hasheq 'v "…" 'k "more"))
  (define ms (record "#lang racket\n(define v (make-vector 100 7))\n(define h (hash 1 2 3 4))\n"))
  (define vec (findf (lambda (o) (equal? (hash-ref o 'k) "vector")) (objects ms)))
  (check-equal? (length (hash-ref vec 'items)) 60)
  (check-equal? (hash-ref vec 'len) 100)
  (define hash-object (findf (lambda (o) (equal? (hash-ref o 'k) "hash")) (objects ms)))
  (check-equal? (hash-ref hash-object 'len) 2)
  (define plus (record "#lang racket\n(define n (+ 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38 39 40 41 42 43 44 45 46 47 48 49 50 51 52 53 54 55 56 57 58 59 60 61 62 63 64 65 66 67 68 69))\n"))
  (define args (hash-ref (car (hash-ref (car (steps plus)) 'evals)) 'args))
  (check-equal? (length args) 65)
  (check-equal? (last args) (hasheq 'v "…" 'k "more")))

(test-case "numbers: decimals exact, other fractions and inexacts marked, huge ones not printed"
  (define ms (record "#lang racket\n(define a 1/8)\n(define b 2/3)\n(define c 1+2i)\n(define d (expt 2 3000))\n(define e 2.5)\n(define f 1/10000000)\n(define g (/ 1 (expt 2 100)))\n(define h -3/4)\n"))
  (check-equal? (map (lambda (n) (v-of (global ms n))) '("a" "b" "c" "d" "e" "f" "h"))
                '("0.125" "2/3" "#i1+2i" "… [large exact number]" "#i2.5" "0.0000001" "-0.75"))
  (check-equal? (v-of (global ms "g")) (number->string (/ 1 (expt 2 100)))))

(test-case "as-ids prints true, false and empty as words"
  (define ms (record "#lang racket\n(define t (list #t #f))\n(define e '())\n" #:as-ids #t))
  (check-equal? (global ms "e") (hasheq 'v "empty" 'k "empty"))
  (check-equal? (map (lambda (o) (v-of (hash-ref o 'first))) (objects ms)) '("false" "true"))
  (check-equal? (global (record "#lang racket\n(define e '())\n") "e") (hasheq 'v "'()" 'k "empty")))

(test-case "65 nested calls stop the recording at the 65th call, without an end step"
  (define ms (record "#lang racket\n(define (down n) (if (= n 0) 0 (+ 1 (down (- n 1)))))\n(down 70)\n"))
  (check-equal? (length (of-kind "call" ms)) 64)
  (check-equal? (of-kind "end" ms) '())
  (check-true (hash-ref (viz-end ms) 'truncated)))

(test-case "1499 steps before the end make 1500 in all; one more truncates"
  ;; define, result and end, then one step per call and return.
  (define (loop-source n) (format "#lang racket\n(define (f) 0)\n(for ([i ~a]) (f))\n" n))
  (define exact (record (loop-source 748)))
  (check-equal? (length (steps exact)) 1498)
  (define fits (record (loop-source 749)))
  (check-equal? (length (steps fits)) 1500)
  (check-equal? (hash-ref (last (steps fits)) 'index) 1499)
  (check-equal? (hash-ref (last (steps fits)) 'kind) "end")
  (check-false (hash-ref (viz-end fits) 'truncated))
  (define over (record "#lang racket\n(define (f) 0)\n(for ([i 749]) (f))\n(define x 1)\n"))
  (check-equal? (length (steps over)) 1500)
  (check-equal? (of-kind "end" over) '())
  (check-true (hash-ref (viz-end over) 'truncated)))

(test-case "output: 40,000 characters are cut to 32,767 and an ellipsis; an exact fill is kept whole"
  (define ms (record "#lang racket\n(define (f) 0)\n(void (write-bytes (make-bytes 40000 97)))\n(f)\n"))
  (define out (hash-ref (car (of-kind "call" ms)) 'output))
  (check-equal? (string-length out) 32768)
  (check-equal? (substring out 32767) "…")
  (define full (record "#lang racket\n(define (f) 0)\n(void (write-bytes (make-bytes 32768 97)))\n(display \"b\")\n(f)\n"))
  (check-equal? (hash-ref (car (of-kind "call" full)) 'output) (make-string 32768 #\a)))

(test-case "map: the first call takes map's site and answers nobody; later calls the last site or the body"
  (define source "#lang racket\n(define (sq x) (* x x))\n(define ys (map sq (list 1 2 3)))\n")
  (define ms (record source))
  (define calls (of-kind "call" ms))
  (check-equal? (length calls) 3)
  (check-equal? (text-at source (car calls)) "(map sq (list 1 2 3))")
  ;; The multiplication ran since the first call began: its site is the last one noted.
  (check-equal? (text-at source (cadr calls)) "(* x x)")
  (check-equal? (hash-ref (car (steps ms)) 'top_done) '())
  (check-equal? (map (lambda (d) (text-at source d)) (hash-ref (last (of-kind "return" ms)) 'top_done))
                '("(list 1 2 3)")))

(test-case "a value worked out twice at one place keeps only the newest done entry"
  (define ms (record "#lang racket\n(define (f n) (for ([i 2]) (add1 n)) (g))\n(define (g) 1)\n(f 2)\n"))
  (define frame-at-g (car (last (filter pair? (full-frames ms)))))
  (check-equal? (length (filter (lambda (d) (equal? (hash-ref d 'value) (num "3"))) (hash-ref frame-at-g 'done))) 1))

;; ---------------------------------------------------------------------------
;; Annotation

(test-case "definitions: one step per definition at the first name; structs make none"
  (define source "#lang racket\n(define x 5)\n(define-values (a b) (values 1 2))\n(struct posn (x y) #:transparent)\n(define p (posn 3 4))\n")
  (define ms (record source))
  (check-equal? (map (lambda (m) (hash-ref m 'name)) (of-kind "define" ms)) '("x" "a, b" "p"))
  (check-equal? (text-at source (cadr (of-kind "define" ms))) "a")
  (check-equal? (map car (hash-ref (last (steps ms)) 'globals)) '("x" "a" "b" "p"))
  (define p (findf (lambda (o) (equal? (hash-ref o 'k) "struct")) (objects ms)))
  (check-equal? (hash-ref p 'name) "posn")
  (check-equal? (hash-ref p 'fields) (list (list "x" (num "3")) (list "y" (num "4")))))

(test-case "make-adder: the returned λ shows the captured n after its argument"
  (define ms (record "#lang racket\n(define (make-adder n) (lambda (m) (+ n m)))\n(define add2 (make-adder 2))\n(add2 5)\n"))
  (define inner (car (last (filter (lambda (fs) (= 1 (length fs))) (full-frames ms)))))
  (check-equal? (hash-ref inner 'name) "λ")
  (check-equal? (map car (hash-ref inner 'vars)) '("m" "n"))
  (check-equal? (hash-ref inner 'nargs) 1))

(test-case "a named let shows one frame per pass, each tail call replacing the last"
  (define ms (record "#lang racket\n(define (count-down n) (let loop ([i n]) (if (= i 0) 'done (loop (- i 1)))))\n(count-down 3)\n"))
  (define deepest (argmax length (full-frames ms)))
  (check-true (<= (length deepest) 3))
  (check-equal? (hash-ref (last deepest) 'name) "loop")
  (check-true (for/and ([fs (full-frames ms)]) (<= (length (filter (lambda (f) (hash-ref f 'replaced)) fs)) 1)))
  (check-equal? (length (of-kind "call" ms)) 5))

(test-case "set! of a program variable records the new value"
  (define source "#lang racket\n(define n 1)\n(set! n (+ n 1))\n")
  (define ms (record source))
  (define s (car (of-kind "set" ms)))
  (check-equal? (hash-ref s 'name) "n")
  (check-equal? (hash-ref s 'value) (num "2"))
  (check-equal? (text-at source s) "(set! n (+ n 1))"))

(test-case "and, or and square-bracket applications are no questions or call sites"
  (define source "#lang racket\n(define (f x) (if (and (> x 0) (< x 9)) [+ x 1] 0))\n(f 3)\n")
  (define ms (record source))
  (check-equal? (map (lambda (m) (text-at source m)) (of-kind "question" ms)) '("(> x 0)"))
  (check-false (for/or ([m (steps ms)]) (for/or ([e (hash-ref m 'evals)]) (equal? (hash-ref e 'value) (num "4"))))))

(test-case "a for loop's variable replaces its entry, and its generated tests are no questions"
  (define source "#lang racket\n(define (f) (for ([i 3]) (g i)))\n(define (g i) i)\n(f)\n")
  (define ms (record source))
  (check-equal? (of-kind "question" ms) '())
  (check-true (for/and ([fs (full-frames ms)]) (for/and ([f fs]) (<= (length (hash-ref f 'vars)) 2)))))

(test-case "a submodule is not annotated"
  (define ms (record "#lang racket\n(define (f) 1)\n(module+ test (f))\n(f)\n"))
  (check-equal? (length (of-kind "call" ms)) 1))

;; ---------------------------------------------------------------------------
;; Teaching languages and R5RS

(test-case "BSL: cond questions at the user's question, structs by their declared fields"
  (define source "#lang htdp/bsl\n(define-struct node (val next))\n(define (len l) (cond [(empty? l) 0] [else (+ 1 (len (node-next l)))]))\n(len (make-node 1 (make-node 2 empty)))\n(check-expect (len empty) 0)\n")
  (define ms (record source))
  (check-equal? (remove-duplicates (map (lambda (m) (text-at source m)) (of-kind "question" ms))) '("(empty? l)"))
  (check-equal? (map (lambda (m) (hash-ref m 'name)) (of-kind "define" ms)) '("len"))
  (define nodes (filter (lambda (o) (equal? (hash-ref o 'k) "struct")) (objects ms)))
  (check-equal? (map car (hash-ref (car nodes) 'fields)) '("val" "next"))
  (check-equal? (length (filter (lambda (m) (equal? (hash-ref m 'name) "len")) (of-kind "call" ms))) 3)
  (check-false (for/or ([m (of-kind "call" ms)]) (string-prefix? (text-at source m) "(check-expect"))))

(test-case "a library structure type, whose fields are unknown, names them field0, field1"
  (define ms (record "#lang racket\n(define p (srcloc \"f\" 1 2 3 4))\n"))
  (check-equal? (map car (hash-ref (findf (lambda (o) (equal? (hash-ref o 'k) "struct")) (objects ms)) 'fields))
                '("field0" "field1" "field2" "field3" "field4")))

(test-case "ISL+: local functions and values are the user's, lambdas are frames"
  (define source "#lang htdp/isl+\n(define (f x) (local [(define (go i) (* i x)) (define start 2)] (go start)))\n(f 5)\n(define g (lambda (y) y))\n(g 1)\n")
  (define ms (record source))
  (define names (map (lambda (m) (hash-ref m 'name)) (of-kind "call" ms)))
  (check-equal? names '("f" "go" "g"))
  (define go-frame (last (list-ref (full-frames ms) (index-where (steps ms) (lambda (m) (equal? (hash-ref m 'name) "go"))))))
  (check-equal? (map car (hash-ref go-frame 'vars)) '("i" "x"))
  ;; (go start) is a tail call: f stays below it, replaced, with its locals.
  (define f-at-go (car (list-ref (full-frames ms) (index-where (steps ms) (lambda (m) (equal? (hash-ref m 'name) "go"))))))
  (check-true (hash-ref f-at-go 'replaced))
  (check-equal? (map car (hash-ref f-at-go 'vars)) '("x" "go" "start")))

(test-case "R5RS: definitions and calls per form, lists of mutable pairs"
  (define source "(define (sq x) (* x x))\n(define xs (list 1 2))\n(sq 4)\n")
  (define ms (record source #:kind 'r5rs))
  (check-equal? (kinds ms) '("define" "define" "call" "return" "result" "end"))
  (check-equal? (text-at source (car (of-kind "call" ms))) "(sq 4)")
  (check-equal? (length (filter (lambda (o) (equal? (hash-ref o 'k) "cons")) (objects ms))) 2))

(test-case "an error ends the recording with failed and no frames"
  (define ms (record "#lang racket\n(define (f x) (car x))\n(f 1)\n"))
  (define end (last (steps ms)))
  (check-equal? (hash-ref end 'kind) "end")
  (check-true (hash-ref end 'failed))
  (check-equal? (last (full-frames ms)) '()))

;; ---------------------------------------------------------------------------
;; Mends

(test-case "nested functions are annotated once each: the code grows linearly"
  (define (nested n) (string-append "#lang racket\n(define f0 " (apply string-append (for/list ([i n]) (format "(lambda (x~a) " i))) "1" (make-string n #\)) ")\n"))
  (define (annotated-size n)
    (define source (nested n))
    (parameterize ([current-namespace (make-base-namespace)] [main-source program-path])
      (define in (open-input-string source))
      (port-count-lines! in)
      (define stx (with-module-reading-parameterization (lambda () (read-syntax program-path in))))
      (let count ([x (syntax->datum (viz-annotate (expand stx) program-path stx source))])
        (if (pair? x) (+ (count (car x)) (count (cdr x))) 1))))
  (define small (annotated-size 10))
  (define big (annotated-size 20))
  (check-true (< big (* 3 small)) (format "10 levels: ~a, 20 levels: ~a" small big)))

(test-case "images: at most 8 MiB of pictures per step, the rest as 'an image' until there is room"
  (define big (make-string (* 5 1048576) #\A))
  (define ms
    (record "#lang racket\n(define both (list (box 1) (box 2)))\n(define (f) 0)\n(f)\n"
            #:image-encoder (lambda (v) (and (box? v) (hasheq 'png big 'width 1 'height 1)))))
  (define (kinds-sent m) (sort (map (lambda (o) (hash-ref o 'k)) (hash-ref m 'objects)) string<?))
  (check-equal? (kinds-sent (car (steps ms))) '("cons" "cons" "image" "other"))
  (check-equal? (hash-ref (findf (lambda (o) (equal? (hash-ref o 'k) "other")) (hash-ref (car (steps ms)) 'objects)) 'text)
                "an image")
  (check-equal? (kinds-sent (cadr (steps ms))) '("image")))

(test-case "a step the emitter refused leaves the next one whole"
  (define refused? #f)
  (define ms
    (record "#lang racket\n(define xs (list 1))\n(define (f) xs)\n(f)\n"
            #:emitter (lambda (emit)
                        (lambda (m)
                          (if (and (not refused?) (equal? (hash-ref m 'kind #f) "call"))
                              (begin (set! refused? #t) (error "full"))
                              (emit m))))))
  (define call-step (car (of-kind "return" ms)))
  (check-equal? (hash-ref call-step 'frame_prefix) 0)
  (check-equal? (length (hash-ref call-step 'frames)) 1)
  (check-equal? (map (lambda (m) (hash-ref m 'index)) (steps ms)) (range (length (steps ms)))))
