#lang racket/base
;; The runner's side of the visualizer boundary: a stand-in visualize.rkt
;; reports each call it gets as an event, so the test sees which names the
;; runner calls, with what, and where among the program's own events.
(require json racket/file racket/list racket/string rackunit "backend_copy.rkt" "runner_client.rkt")

(define fake-visualize #<<END
#lang racket/base
(require json "common.rkt")
(provide set-viz-emitter! set-viz-image-encoder! set-viz-max-steps! set-viz-as-ids!
         viz-annotate viz-annotate-top viz-start! viz-finish! viz-note-output! viz-note-result!)
(define emitter emit)
(define (note! call [arg (json-null)]) (emitter (hasheq 'ev "fake-viz" 'call call 'arg arg)))
(define (set-viz-emitter! p) (set! emitter p) (note! "set-viz-emitter!"))
(define (set-viz-image-encoder! p) (note! "set-viz-image-encoder!" (procedure? p)))
(define (set-viz-max-steps! n) (note! "set-viz-max-steps!" n))
(define (set-viz-as-ids! on?) (note! "set-viz-as-ids!" (and on? #t)))
(define (viz-annotate expanded source read-form text) (note! "viz-annotate" (syntax? expanded)) expanded)
(define (viz-annotate-top expanded source read-form text) (note! "viz-annotate-top" (syntax? expanded)) expanded)
(define (viz-start!) (note! "viz-start!"))
(define (viz-finish! failed?) (note! "viz-finish!" failed?))
(define (viz-note-output! text) (note! "viz-note-output!" text))
(define (viz-note-result! v) (note! "viz-note-result!" (format "~s" v)))
END
  )

(define folder (compiled-backend-copy "runner.rkt" #:replace (hash "visualize.rkt" fake-visualize)))
(define runner-path (build-path folder "runner.rkt"))

(define (ev? name) (lambda (e) (equal? (hash-ref e 'ev #f) name)))
(define (fake? e) ((ev? "fake-viz") e))
(define ready-null (lambda (e) (and ((ev? "ready") e) (eq? (hash-ref e 'id) (json-null)))))
(define (calls evs) (for/list ([e (in-list evs)] #:when (fake? e)) (hash-ref e 'call)))
(define (call-arg evs name) (for/first ([e (in-list evs)] #:when (and (fake? e) (equal? (hash-ref e 'call) name)))
                              (hash-ref e 'arg)))
(define (index-of-first evs pred) (index-where evs pred))

(define visualize (hasheq 'instrument "visualize"))
(define toplevel (hasheq 'kind "toplevel" 'init "r5rs"))

;; name, run command, the calls expected (without the output and result
;; notes), viz-finish!'s failure flag.
(define cases
  (list
   (list "a module program"
         (module-run "#lang racket/base\n(displayln \"hi\")\n(+ 1 2)\n" #:options visualize)
         '("set-viz-emitter!" "set-viz-image-encoder!" "set-viz-as-ids!" "viz-annotate" "viz-start!" "viz-finish!")
         #f)
   (list "a module program that fails at run time"
         (module-run "#lang racket/base\n(displayln \"hi\")\n(car 5)\n" #:options visualize)
         '("set-viz-emitter!" "set-viz-image-encoder!" "set-viz-as-ids!" "viz-annotate" "viz-start!" "viz-finish!")
         #t)
   (list "a top-level program, annotated form by form"
         (module-run "(display \"hi\")\n(+ 1 2)\n" #:options visualize #:language toplevel)
         '("set-viz-emitter!" "set-viz-image-encoder!" "set-viz-as-ids!"
           "viz-start!" "viz-annotate-top" "viz-annotate-top" "viz-finish!")
         #f)))

(define started
  (for/list ([c (in-list cases)])
    (define r (start-runner #:script runner-path))
    (runner-send! r (second c))
    r))

(for ([c (in-list cases)] [r (in-list started)])
  (test-case (first c)
    (define evs (runner-wait r ready-null #:timeout 300))
    (define notes '("viz-note-output!" "viz-note-result!"))
    (check-equal? (filter (lambda (c) (not (member c notes))) (calls evs)) (third c))
    (check-equal? (call-arg evs "set-viz-image-encoder!") #t "the encoder is a procedure")
    (check-equal? (call-arg evs "viz-annotate") (and (member "viz-annotate" (third c)) #t))
    ;; The recording starts before the program's first output and ends with
    ;; the run, after its error when it failed.
    (define start (index-of-first evs (lambda (e) (and (fake? e) (equal? (hash-ref e 'call) "viz-start!")))))
    (define finish (index-of-first evs (lambda (e) (and (fake? e) (equal? (hash-ref e 'call) "viz-finish!")))))
    (define output (index-of-first evs (ev? "output")))
    (check-true (< start output))
    (check-true (< output finish))
    (check-equal? (call-arg evs "viz-finish!") (fourth c))
    (when (fourth c) (check-true (< (index-of-first evs (ev? "error")) finish)))
    (check-true (string-contains? (string-append* (for/list ([e evs] #:when (and (fake? e) (equal? (hash-ref e 'call) "viz-note-output!")))
                                                    (hash-ref e 'arg)))
                                  "hi")
                "the program's output is noted"))
  (runner-kill! r))

(test-case "a plain run calls no recording name"
  (define r (start-runner #:script runner-path))
  (runner-send! r (module-run "#lang racket/base\n(displayln \"hi\")\n"))
  (define evs (runner-wait r ready-null #:timeout 300))
  (check-equal? (calls evs) '("set-viz-as-ids!"))
  (void (runner-kill! r)))

(delete-directory/files folder)
