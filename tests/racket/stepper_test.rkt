#lang racket/base
;; The stepper over pipes: a real racket child per case, "step" and "more"
;; commands in, events out.
(require json net/base64 racket/class (only-in racket/draw make-bitmap) racket/file racket/list racket/port
         racket/string rackunit "backend_copy.rkt")

;; Each case starts its own stepper, from scripts compiled once.
(define scratch (compiled-backend-copy "stepper.rkt"))
(define stepper-path (build-path scratch "stepper.rkt"))
(define test-error-path (collection-file-path "test-error.rkt" "lang"))

(struct stepper (proc in [log #:mutable] lock))

(define (start-stepper)
  (define-values (proc out in err) (subprocess #f #f #f (find-executable-path "racket") stepper-path))
  (define s (stepper proc in '() (make-semaphore 1)))
  (thread (lambda () (copy-port err (open-output-nowhere))))
  (thread
   (lambda ()
     (let loop ()
       (define line (read-line out 'linefeed))
       (unless (eof-object? line)
         (define v (with-handlers ([exn:fail? (lambda (e) #f)]) (string->jsexpr line)))
         (when (hash? v)
           (call-with-semaphore (stepper-lock s) (lambda () (set-stepper-log! s (cons v (stepper-log s))))))
         (loop)))))
  s)

(define (send! s msg)
  (write-bytes (jsexpr->bytes msg) (stepper-in s))
  (newline (stepper-in s))
  (flush-output (stepper-in s)))

(define (events s) (call-with-semaphore (stepper-lock s) (lambda () (reverse (stepper-log s)))))

(define (ev? name) (lambda (e) (equal? (hash-ref e 'ev #f) name)))
(define (of name evs) (filter (ev? name) evs))

;; The events up to the first that satisfies `pred`; raises after `timeout`.
(define (wait-for s pred #:timeout [timeout 600])
  (define deadline (+ (current-inexact-milliseconds) (* 1000 timeout)))
  (let loop ()
    (define evs (events s))
    (define i (index-where evs pred))
    (cond
      [i (take evs (add1 i))]
      [(> (current-inexact-milliseconds) deadline) (error 'wait-for "timed out; events: ~s" evs)]
      [else (sleep 0.01) (loop)])))

;; The events once `n` commands have finished.
(define (wait-finished s n #:timeout [timeout 600])
  (define deadline (+ (current-inexact-milliseconds) (* 1000 timeout)))
  (let loop ()
    (define evs (events s))
    (cond
      [(>= (length (of "finished" evs)) n) evs]
      [(> (current-inexact-milliseconds) deadline) (error 'wait-finished "timed out; events: ~s" evs)]
      [else (sleep 0.01) (loop)])))

(define (step-cmd source #:level [level "beginner"] #:settings [settings (hasheq)] #:images [images #f])
  (define base (hasheq 'cmd "step" 'path (json-null) 'source source 'level level 'settings settings
                       'teachpacks '() 'width 60))
  (if images (hash-set base 'images images) base))

;; Steps `source` to its "finished"; returns the events.
(define (step-all source #:level [level "beginner"] #:settings [settings (hasheq)] #:images [images #f])
  (define s (start-stepper))
  (send! s (step-cmd source #:level level #:settings settings #:images images))
  (begin0 (wait-for s (ev? "finished"))
          (close-output-port (stepper-in s))
          (subprocess-kill (stepper-proc s) #t)))

(define (texts exprs) (for/list ([e (in-list exprs)]) (hash-ref e 'text)))
(define (highlights exprs) (for/list ([e (in-list exprs)]) (hash-ref e 'highlights)))
(define (src e key) (let ([v (hash-ref e key)]) (if (eq? v (json-null)) #f (list (hash-ref v 'pos) (hash-ref v 'span)))))
(define (finished-count evs) (hash-ref (last evs) 'count))

(define (b64 bs) (bytes->string/latin-1 (base64-encode bs #"")))
;; Width and height from a Base64 PNG's header.
(define (png-size text)
  (define bs (base64-decode (string->bytes/latin-1 text)))
  (list (integer-bytes->integer bs #f #t 16 20) (integer-bytes->integer bs #f #t 20 24)))
(define (send-png bm o) (send bm save-file o 'png))
(define (file->string* p) (call-with-input-file p port->string))

(define countdown
  "(define (count n) (if (= n 0) 0 (count (- n 1))))\n(count 300)")

(test-case "a reduction in two steps: texts, highlights and source spans"
  (define evs (step-all "(+ (* 2 3) 4)"))
  (define steps (of "step" evs))
  (check-equal? (map (lambda (e) (texts (hash-ref e 'before))) steps) '(("(+ (* 2 3) 4)") ("(+ 6 4)")))
  (check-equal? (map (lambda (e) (texts (hash-ref e 'after))) steps) '(("(+ 6 4)") ("10")))
  (check-equal? (highlights (hash-ref (first steps) 'before)) '(((3 10))))
  (check-equal? (highlights (hash-ref (first steps) 'after)) '(((3 4))))
  (check-equal? (src (first steps) 'before_src) '(3 7))
  (check-equal? (src (second steps) 'before_src) '(0 13))
  (check-equal? (map (lambda (e) (hash-ref e 'index)) steps) '(0 1))
  (check-equal? (finished-count evs) 2))

(test-case "1,203 steps pause at 500 and 1000 and wait for more each time"
  (define s (start-stepper))
  (send! s (step-cmd countdown))
  (define first-batch (wait-for s (ev? "paused")))
  (check-equal? (hash-ref (last first-batch) 'count) 500)
  (check-equal? (length (of "step" first-batch)) 500)
  ;; Waiting: nothing more arrives until "more".
  (sleep 1)
  (check-equal? (length (events s)) (length first-batch))
  (send! s (hasheq 'cmd "more"))
  (define second-batch (wait-for s (lambda (e) (and ((ev? "paused") e) (= (hash-ref e 'count) 1000)))))
  (check-equal? (length (of "step" second-batch)) 1000)
  (send! s (hasheq 'cmd "more"))
  (define all (wait-for s (ev? "finished")))
  (check-equal? (finished-count all) 1203)
  (check-equal? (map (lambda (e) (hash-ref e 'index)) (of "step" all)) (range 1203))
  (close-output-port (stepper-in s)))

(test-case "a run-time error is the last step, and the stepper still finishes"
  (define evs (step-all "(+ 1 (/ 1 0))"))
  (check-equal? (map (lambda (e) (hash-ref e 'ev)) evs) '("step-error" "finished"))
  (check-equal? (hash-ref (first evs) 'message) "/: division by zero")
  (check-equal? (texts (hash-ref (first evs) 'before)) '("(+ 1 (/ 1 0))"))
  (check-equal? (finished-count evs) 1))

;; Programs the stepper refuses or cannot expand: one error, then finished 0.
(for ([row (in-list
            (list (list "a syntax error" "(define x)" "beginner" "define: expected an expression")
                  (list "a #lang racket program" "#lang racket\n(+ 1 2)" "module"
                        "The stepper only works with the teaching languages (How to Design Programs and DeinProgramm).")
                  (list "a level without stepper" "(+ 1 2)" "sdp-advanced"
                        "The stepper does not support the language level \"sdp-advanced\".")))])
  (test-case (format "~a: error, then finished 0" (first row))
    (define evs (step-all (second row) #:level (third row)))
    (check-equal? (map (lambda (e) (hash-ref e 'ev)) evs) '("error" "finished"))
    (check-true (string-contains? (hash-ref (first evs) 'message) (fourth row)))
    (check-equal? (finished-count evs) 0)))

(test-case "a #lang htdp/bsl program steps as Beginning Student, its positions unchanged"
  (define evs (step-all "#lang htdp/bsl\n(+ 1 2)" #:level "module"))
  (check-equal? (texts (hash-ref (first evs) 'after)) '("3"))
  (check-equal? (src (first evs) 'before_src) '(15 7))
  (check-equal? (finished-count evs) 1))

;; The `#lang` line blanked is the one the reader takes, wherever the text
;; "#lang" stands in the comments and script lines before it.
(for ([source (in-list (list ";; my #lang racket notes\n#lang htdp/bsl\n(+ 1 2)"
                             "#| #lang racket\n |#\n#lang htdp/bsl\n(+ 1 2)"
                             "#!/usr/bin/env racket #lang racket\n#lang htdp/bsl\n(+ 1 2)"
                             ";; c\n#lang htdp/bsl\r(+ 1 2)"
                             ";; c\n#!htdp/bsl\n(+ 1 2)"))])
  (test-case (format "~s steps as Beginning Student" source)
    (define evs (step-all source #:level "module"))
    (check-equal? (map (lambda (e) (hash-ref e 'ev)) evs) '("step" "finished"))
    (check-equal? (texts (hash-ref (first evs) 'after)) '("3"))
    (check-equal? (src (first evs) 'before_src) (list (- (string-length source) 7) 7))))

(test-case "Advanced Student steps too"
  (define evs (step-all "(define (f x) (* x 2))\n(f 3)" #:level "advanced"))
  (check-equal? (texts (hash-ref (last (of "step" evs)) 'after)) '("(define (f x) (* x 2))" "6")))

(test-case "check-error tests step where their expressions reduce"
  ;; The structure value (make-err "hello") at 527 is already a value: no step.
  (define text (let ([lines (string-split (file->string* test-error-path) "\n" #:trim? #f)])
                 (string-join (drop lines 3) "\n")))
  (define evs (step-all text))
  (check-equal? (map (lambda (e) (src e 'before_src)) (of "step" evs)) '((394 12))))

(test-case "tests are left out when include_tests is off"
  (define source "(check-expect (+ 1 1) 2)\n(* 2 3)")
  (define with (step-all source))
  (define without (step-all source #:settings (hasheq 'include_tests #f)))
  (check-equal? (length (of "step" with)) 2)
  (check-equal? (map (lambda (e) (texts (hash-ref e 'before))) (of "step" without)) '(("(* 2 3)"))))

(define fact
  "(define (f n) (if (= n 0) 1 (* n (f (- n 1)))))\n(f 2)")

(test-case "functional focus shows one step from call to call"
  (define plain (of "step" (step-all fact #:level "intermediate")))
  (define focused (of "step" (step-all fact #:level "intermediate" #:settings (hasheq 'functional_focus #t))))
  (check-true (< (length focused) (length plain)))
  (define calls (for/list ([e (in-list focused)] #:when (equal? (hash-ref e 'kind) "user-application"))
                  (last (texts (hash-ref e 'after)))))
  ;; From (f 2) to (f 1), and from there to (f 0), each in one step.
  (check-true (>= (length calls) 2))
  (check-equal? (last (texts (hash-ref (last focused) 'after))) "2")
  (check-equal? (last (texts (hash-ref (last plain) 'after))) "2"))

(test-case "stepping a selection: only the selected expression's reductions"
  (define source "(define a 1)\n(define b (+ 1 1))\n(+ a b)\n(* 5 5)")
  (define start (caar (regexp-match-positions #rx"\\(\\+ a b\\)" source)))
  (define evs (step-all source #:settings (hasheq 'selection (list start (+ start 7)))))
  (define befores (map (lambda (e) (texts (hash-ref e 'before))) (of "step" evs)))
  (check-equal? (map last befores) '("(+ a b)" "(+ 1 b)" "(+ 1 2)"))
  (check-false (for/or ([b (in-list befores)]) (member "(* 5 5)" b))))

;; Selections the stepper cannot use end in one error.
(for ([row (in-list (list (list "ends inside a string" "(string-length \"abc\")" '(0 17)
                                "Select complete expressions, without cutting through a token or comment.")
                          (list "is empty" "(+ 1 2)" '(3 3) "Select a nonempty range of complete expressions.")
                          (list "holds only a comment" "; x\n(+ 1 2)" '(0 3) "The selection contains no expressions.")))])
  (test-case (format "a selection that ~a" (first row))
    (define evs (step-all (second row) #:settings (hasheq 'selection (third row))))
    (check-equal? (map (lambda (e) (hash-ref e 'ev)) evs) '("error" "finished"))
    (check-equal? (hash-ref (first evs) 'message) (string-append "stepper: " (fourth row)))))

(test-case "each step numbers its own images from U+F0000"
  (define (png w h)
    (let ([bm (make-bitmap w h)] [o (open-output-bytes)])
      (send-png bm o)
      (get-output-bytes o)))
  (define (key n) (string->symbol (number->string n)))
  (define a (string (integer->char #xF0000)))
  (define b (string (integer->char #xF0001)))
  (define second-png (b64 (png 4 5)))
  (define images (hasheq (key #xF0000) (b64 (png 2 3)) (key #xF0001) second-png))
  (define evs (step-all (format "(define (pick x y) y)\n(pick ~a ~a)\n(pick ~a ~a)" a b b b)
                        #:level "intermediate" #:images images))
  (define steps (of "step" evs))
  (check-equal? (hash-count (hash-ref (first steps) 'images)) 2)
  ;; The last step shows only the second picture, now as U+F0000.
  (define last-step (last steps))
  (check-equal? (hash-keys (hash-ref last-step 'images)) (list (key #xF0000)))
  (check-equal? (png-size (hash-ref (hash-ref last-step 'images) (key #xF0000))) '(4 5))
  (check-equal? (last (texts (hash-ref last-step 'after))) a))


;; ---------------------------------------------------------------------------
;; Structures, in every teaching language: the whole step sequence, each step
;; as what changed (the texts after the part before and after share), and the
;; program as it reads after the last step. A structure is written as the
;; language writes it, and a structure value is already a value: it takes no
;; step of its own.

(define (flat text) (string-normalize-spaces text))
(define (changes before after)
  (let loop ([b (map flat (texts before))] [a (map flat (texts after))])
    (if (and (pair? b) (pair? a) (equal? (car b) (car a))) (loop (cdr b) (cdr a)) (list b a))))

;; Steps each (level source) on one stepper, one command after another.
(define (step-each rows)
  (define s (start-stepper))
  (for ([row (in-list rows)]) (send! s (step-cmd (second row) #:level (first row))))
  (define all (wait-finished s (length rows)))
  (close-output-port (stepper-in s))
  (let split ([evs all])
    (if (null? evs)
        '()
        (let-values ([(run rest) (splitf-at evs (lambda (e) (not ((ev? "finished") e))))])
          (cons (append run (list (car rest))) (split (cdr rest)))))))

(define struct-programs
  (list
   (list "beginner"
         (string-append "(define-struct pt (x y))\n(define-struct seg (a b))\n"
                        "(define s (make-seg (make-pt 1 2) (make-pt 3 4)))\n"
                        "(pt-x (seg-b s))\n(pt? (first (cons (make-pt 5 6) empty)))\n"
                        "(check-expect (seg-a s) (make-pt 1 2))")
         '((("(pt-x (seg-b s))") ("(pt-x (seg-b (make-seg (make-pt 1 2) (make-pt 3 4))))"))
           (("(pt-x (seg-b (make-seg (make-pt 1 2) (make-pt 3 4))))") ("(pt-x (make-pt 3 4))"))
           (("(pt-x (make-pt 3 4))") ("3"))
           (("(pt? (first (cons (make-pt 5 6) empty)))") ("(pt? (first (cons (make-pt 5 6) '())))"))
           (("(pt? (first (cons (make-pt 5 6) '())))") ("(pt? (make-pt 5 6))"))
           (("(pt? (make-pt 5 6))") ("#true"))
           (("(check-expect (seg-a s) (make-pt 1 2))")
            ("(check-expect (seg-a (make-seg (make-pt 1 2) (make-pt 3 4))) (make-pt 1 2))"))
           (("(check-expect (seg-a (make-seg (make-pt 1 2) (make-pt 3 4))) (make-pt 1 2))")
            ("(check-expect (make-pt 1 2) (make-pt 1 2))")))
         '("(define-struct pt (x y))" "(define-struct seg (a b))" "(define s (make-seg (make-pt 1 2) (make-pt 3 4)))"
           "3" "#true" "(check-expect (make-pt 1 2) (make-pt 1 2))"))
   ;; The size of a one-node tree by the rules: the call, node?, the true
   ;; cond clause, then for each child a selector, the call, node?, the
   ;; false clause and else (5 each), and the sum: 14 steps.
   (list "beginner-abbr"
         (string-append "(define-struct node (left key right))\n"
                        "(define (size t)\n  (cond [(node? t) (+ 1 (size (node-left t)) (size (node-right t)))]\n"
                        "        [else 0]))\n(size (make-node #false 5 #false))\n"
                        "(node-key (first (list (make-node #false 7 #false))))")
         (let* ([n "(make-node #false 5 #false)"]
                [l (format "(size (node-left ~a))" n)]
                [r (format "(size (node-right ~a))" n)]
                [body (lambda (t) (format "(+ 1 (size (node-left ~a)) (size (node-right ~a)))" t t))]
                [leaf (lambda (test) (format "(cond (~a ~a) (else 0))" test (body "#false")))])
           `(((,(format "(size ~a)" n)) (,(format "(cond ((node? ~a) ~a) (else 0))" n (body n))))
             ((,(format "(cond ((node? ~a) ~a) (else 0))" n (body n))) (,(format "(cond (#true ~a) (else 0))" (body n))))
             ((,(format "(cond (#true ~a) (else 0))" (body n))) (,(body n)))
             ((,(body n)) (,(format "(+ 1 (size #false) ~a)" r)))
             ((,(format "(+ 1 (size #false) ~a)" r)) (,(format "(+ 1 ~a ~a)" (leaf "(node? #false)") r)))
             ((,(format "(+ 1 ~a ~a)" (leaf "(node? #false)") r)) (,(format "(+ 1 ~a ~a)" (leaf "#false") r)))
             ((,(format "(+ 1 ~a ~a)" (leaf "#false") r)) (,(format "(+ 1 (cond (else 0)) ~a)" r)))
             ((,(format "(+ 1 (cond (else 0)) ~a)" r)) (,(format "(+ 1 0 ~a)" r)))
             ((,(format "(+ 1 0 ~a)" r)) ("(+ 1 0 (size #false))"))
             (("(+ 1 0 (size #false))") (,(format "(+ 1 0 ~a)" (leaf "(node? #false)"))))
             ((,(format "(+ 1 0 ~a)" (leaf "(node? #false)"))) (,(format "(+ 1 0 ~a)" (leaf "#false"))))
             ((,(format "(+ 1 0 ~a)" (leaf "#false"))) ("(+ 1 0 (cond (else 0)))"))
             (("(+ 1 0 (cond (else 0)))") ("(+ 1 0 0)"))
             (("(+ 1 0 0)") ("1"))
             (("(node-key (first (list (make-node #false 7 #false))))") ("(node-key (make-node #false 7 #false))"))
             (("(node-key (make-node #false 7 #false))") ("7"))))
         '("(define-struct node (left key right))"
           "(define (size t) (cond ((node? t) (+ 1 (size (node-left t)) (size (node-right t)))) (else 0)))"
           "1" "7"))
   (list "intermediate"
         (string-append "(define-struct pt (x y))\n(define (norm2 p) (local [(define x (pt-x p))] (* x x)))\n"
                        "(norm2 (make-pt 3 4))\n(first (rest (list (make-pt 1 2) (make-pt 3 4))))\n"
                        "(check-expect (pt-y (make-pt (list 1) 2)) 2)")
         '((("(norm2 (make-pt 3 4))") ("(local ((define x (pt-x (make-pt 3 4)))) (* x x))"))
           (("(local ((define x (pt-x (make-pt 3 4)))) (* x x))") ("(define x_0 (pt-x (make-pt 3 4)))" "(* x_0 x_0)"))
           (("(define x_0 (pt-x (make-pt 3 4)))" "(* x_0 x_0)") ("(define x_0 3)" "(* x_0 x_0)"))
           (("(* x_0 x_0)") ("(* 3 x_0)"))
           (("(* 3 x_0)") ("(* 3 3)"))
           (("(* 3 3)") ("9"))
           (("(first (rest (list (make-pt 1 2) (make-pt 3 4))))") ("(first (list (make-pt 3 4)))"))
           (("(first (list (make-pt 3 4)))") ("(make-pt 3 4)"))
           (("(check-expect (pt-y (make-pt (list 1) 2)) 2)") ("(check-expect 2 2)")))
         '("(define-struct pt (x y))" "(define (norm2 p) (local ((define x (pt-x p))) (* x x)))"
           "(define x_0 3)" "9" "(make-pt 3 4)" "(check-expect 2 2)"))
   (list "intermediate-lambda"
         (string-append "(define-struct pt (x y))\n((lambda (p) (pt-y p)) (make-pt 1 2))\n"
                        "(map pt-x (list (make-pt 1 2) (make-pt 3 4)))\n"
                        "(check-expect (make-pt 1 (list 2)) (make-pt 1 (list 2)))")
         '((("((lambda (p) (pt-y p)) (make-pt 1 2))") ("(pt-y (make-pt 1 2))"))
           (("(pt-y (make-pt 1 2))") ("2"))
           (("(map pt-x (list (make-pt 1 2) (make-pt 3 4)))") ("(list 1 3)")))
         '("(define-struct pt (x y))" "2" "(list 1 3)"))
   (list "advanced"
         (string-append "(define-struct pt (x y))\n(define p (make-pt 1 2))\n(set-pt-x! p 10)\n(pt-x p)\n"
                        "(check-expect p (make-pt 10 2))")
         '((("(set-pt-x! p 10)") ("(set-pt-x! (make-pt 1 2) 10)"))
           (("(define p (make-pt 1 2))" "(set-pt-x! (make-pt 1 2) 10)") ("(define p (make-pt 10 2))" "(void)"))
           (("(pt-x p)") ("(pt-x (make-pt 10 2))"))
           (("(pt-x (make-pt 10 2))") ("10"))
           (("(check-expect p (make-pt 10 2))") ("(check-expect (make-pt 10 2) (make-pt 10 2))")))
         '("(define-struct pt (x y))" "(define p (make-pt 10 2))" "(void)" "10"
           "(check-expect (make-pt 10 2) (make-pt 10 2))"))))

(test-case "structures step and print as each teaching language writes them"
  (for ([row (in-list struct-programs)] [evs (in-list (step-each struct-programs))])
    (define steps (of "step" evs))
    (check-equal? (map (lambda (e) (changes (hash-ref e 'before) (hash-ref e 'after))) steps) (third row) (first row))
    (check-equal? (map flat (texts (hash-ref (last steps) 'after))) (fourth row) (first row))
    (check-equal? (finished-count evs) (length (third row)) (first row))))

;; ---------------------------------------------------------------------------
;; How a stepping ends

(test-case "a stepper error names the saved file as Racket does, and an untitled one by its tab's name"
  (define folder (make-temporary-file "nv-stepper-~a" 'directory))
  (define file (path->string (build-path folder "items.rkt")))
  (define source "(define x 1)\n(define (f y) (lambda (z) z))")
  (define (message-of cmd)
    (define s (start-stepper))
    (send! s cmd)
    (begin0 (hash-ref (first (of "error" (wait-for s (ev? "finished")))) 'message)
            (close-output-port (stepper-in s))))
  (check-true (string-prefix? (message-of (hash-set (step-cmd source) 'path file))
                              "items.rkt:2:14: lambda: found a lambda that is not a function definition"))
  (check-true (string-prefix? (message-of (hash-set (step-cmd source) 'name "Untitled 2"))
                              "Untitled 2:2:14: lambda:"))
  ;; A saved teaching file holds the three-line header the editor hides; the
  ;; stepper is given the editor's text, so its lines are the editor's.
  (define body "(define (f x)\n  (+ x 1))\n\n(define (g y\n  (* y 2))\n\n(f 1)\n")
  (define read-error (message-of (hash-set (step-cmd body) 'path file)))
  (check-regexp-match #rx"^items[.]rkt:4:0: read-syntax" read-error)
  (check-regexp-match #rx"before line 7" read-error)
  (delete-directory/files folder))

(test-case "a program that exits keeps its steps, says so, and steps nothing after"
  (define evs (step-all "(define x (+ 1 2))\n(check-expect x 3)\n(exit)\n(+ 4 5)"))
  (check-equal? (map (lambda (e) (hash-ref e 'ev)) evs) '("step" "error" "finished"))
  (check-equal? (texts (hash-ref (first evs) 'after)) '("(define x 3)"))
  (check-equal? (hash-ref (second evs) 'message) "Program exited with code 0.")
  (check-equal? (finished-count evs) 1)
  ;; The process lives on for the next command.
  (define s (start-stepper))
  (send! s (step-cmd "(exit)"))
  (send! s (step-cmd "(+ 1 2)"))
  (define both (wait-finished s 2))
  (check-equal? (texts (hash-ref (first (of "step" both)) 'after)) '("3"))
  (close-output-port (stepper-in s)))

(test-case "a program that outgrows the memory limit is stopped, its steps kept"
  (define s (start-stepper))
  (send! s (hash-set (step-cmd "(define (grow s) (grow (string-append s s)))\n(grow \"ab\")") 'memory_limit_mb 32))
  ;; Without a limit the program would take the machine's memory: the
  ;; process goes whatever the outcome.
  (define evs (dynamic-wind void
                            (lambda () (wait-for s (ev? "finished") #:timeout 120))
                            (lambda () (subprocess-kill (stepper-proc s) #t))))
  (define message (hash-ref (first (of "error" evs)) 'message))
  (check-true (string-prefix? message "The stepper stopped: the program was using ") message)
  (check-true (string-suffix? message " of memory, over its 32 MB limit.") message)
  ;; Long steps come in chunks, which this reader leaves out: the count says.
  (check-true (> (finished-count evs) 10)))

(delete-directory/files scratch)
