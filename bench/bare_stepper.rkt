#lang racket/base
;; The teaching languages' stepper model alone, the baseline of the stepper
;; benchmarks: `racket bare_stepper.rkt FILE first|all` steps FILE (a
;; Beginning Student program without a #lang line) and exits at the model's
;; first result ("first") or after its last, printing the number of results.
(require racket/port
         mzlib/pconvert
         stepper/private/model
         stepper/private/model-settings
         lang/run-teaching-program
         htdp/bsl/runtime
         (only-in test-engine/racket-tests test-execute))

(define args (current-command-line-arguments))
(define file (vector-ref args 0))
(define first-only? (equal? (vector-ref args 1) "first"))

(define ns (make-base-namespace))
(namespace-attach-module (current-namespace) 'test-engine/racket-tests ns)
(parameterize ([current-namespace ns]) (namespace-require 'test-engine/racket-tests))

(define results 0)
(define (done!)
  (printf "~a\n" results)
  (exit 0))

(parameterize ([current-namespace ns]
               [current-output-port (open-output-nowhere)]
               [read-decimal-as-inexact #f]
               [print-as-expression #f])
  (configure/settings (sl-runtime-settings 'constructor 'repeating-decimal #f #t #f #f #f #f))
  (define (to-string v)
    (define o (open-output-string))
    (sl-render-value/format v o 'infinity)
    (get-output-string o))
  (define render (get-render-settings to-string print-convert #t #t #f))
  (define in (open-input-file file))
  (port-count-lines! in)
  (define next (expand-teaching-program in read-syntax '(lib "htdp-beginner.ss" "lang") '()))
  (call-with-continuation-prompt
   (lambda ()
     (go (lambda (init iter)
           (init)
           (current-print void)
           (let loop () (iter (next) loop)))
         void
         (lambda (result)
           (unless (eq? result 'finished-stepping)
             (set! results (add1 results))
             (when first-only? (parameterize ([current-output-port (current-output-port)]) (done!)))))
         render))
   (default-continuation-prompt-tag)
   void))
(done!)
