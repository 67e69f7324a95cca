#lang racket/base
;; How a visualized run ends when the program does not finish, over pipes.
;; An exit ends the recording before the runner goes. Break: a program
;; records steps as fast as it can while the IDE reads slowly, so the
;; recorder mostly waits for the writer when the Break lands; the Break
;; stops the program, every time, and the recording still ends with its
;; "end" step and "viz-end".
(require json racket/file racket/list rackunit "backend_copy.rkt" "runner_client.rkt")

(define folder (compiled-backend-copy "runner.rkt"))
(define runner-path (build-path folder "runner.rkt"))

(define (ev? name) (lambda (e) (equal? (hash-ref e 'ev #f) name)))
(define (break-error? e) (and ((ev? "error") e) (equal? (hash-ref e 'kind #f) "break")))

;; Each step resends a vector of 60 long strings; once the step limit is
;; reached the loop runs on unrecorded, so a swallowed Break never ends it.
(define program #<<END
#lang racket/base
(define v (make-vector 60 ""))
(define (fill! i)
  (vector-set! v (modulo i 60) (make-string 200 (integer->char (+ 65 (modulo i 26)))))
  i)
(let loop ([i 0]) (fill! i) (loop (add1 i)))
END
  )

(test-case "an exit inside a call ends the recording with the output and globals it had, then exits"
  (define r (start-runner #:script runner-path))
  (runner-send! r (module-run (string-append "#lang racket/base\n(define y 3)\n"
                                             "(define (f x) (displayln \"bye\") (exit 7))\n(f y)\n")
                              #:options (hasheq 'instrument "visualize")))
  (define evs (runner-wait r (ev? "exit")))
  (define steps (filter (ev? "viz-step") evs))
  (define end (last steps))
  (check-equal? (map (lambda (s) (hash-ref s 'kind)) steps) '("define" "define" "call" "end"))
  (check-equal? (hash-ref end 'failed) #f)
  (check-equal? (hash-ref end 'output) "bye\n")
  (check-equal? (hash-ref end 'frames) '() "the call the exit left is not running")
  (check-equal? (hash-ref end 'frame_prefix) 0)
  (check-equal? (map car (hash-ref end 'globals)) '("y" "f"))
  (define tail (member "viz-end" (map (lambda (e) (hash-ref e 'ev)) evs)))
  (check-equal? (and tail (filter (lambda (e) (member e '("viz-end" "exit"))) tail)) '("viz-end" "exit"))
  (check-equal? (hash-ref (last evs) 'code) 7)
  (check-equal? (runner-status r) 7))

(define runs 20)

(test-case "Break stops a fast-recording program within 1 s, 20 times out of 20"
  (define slow
    (for/list ([k (in-range runs)])
      (define r (start-runner #:script runner-path #:read-delay 0.002))
      (runner-send! r (module-run program #:options (hasheq 'instrument "visualize")))
      (runner-wait r (lambda (e) (and ((ev? "viz-step") e) (>= (hash-ref e 'index) 30))))
      (define sent-at (current-inexact-milliseconds))
      (runner-send! r (hasheq 'cmd "break"))
      (define stopped?
        (with-handlers ([exn:fail? (lambda (e) #f)])
          (runner-wait r break-error? #:timeout 1)
          #t))
      (define took (- (current-inexact-milliseconds) sent-at))
      (when stopped?
        ;; The recording settles: its last step is the failed "end".
        (define evs (runner-wait r (ev? "viz-end") #:timeout 10))
        (define last-step (last (filter (ev? "viz-step") evs)))
        (check-equal? (hash-ref last-step 'kind) "end")
        (check-equal? (hash-ref last-step 'failed) #t)
        (check-false (hash-ref (last evs) 'truncated)))
      (runner-kill! r)
      (and (not stopped?) (list k (round took)))))
  (check-equal? (filter values slow) '() "runs whose Break did not stop the program within 1 s"))

(delete-directory/files folder)
