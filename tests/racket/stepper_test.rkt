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

(test-case "Advanced Student steps too"
  (define evs (step-all "(define (f x) (* x 2))\n(f 3)" #:level "advanced"))
  (check-equal? (texts (hash-ref (last (of "step" evs)) 'after)) '("(define (f x) (* x 2))" "6")))

(test-case "check-error tests step where their expressions reduce"
  (define text (let ([lines (string-split (file->string* test-error-path) "\n" #:trim? #f)])
                 (string-join (drop lines 3) "\n")))
  (define evs (step-all text))
  (check-equal? (map (lambda (e) (src e 'before_src)) (of "step" evs)) '((394 12) (527 18))))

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

(delete-directory/files scratch)
