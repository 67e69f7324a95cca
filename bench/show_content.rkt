#lang racket/base
;; Times Check Syntax's own show-content in one racket: for each run, the
;; milliseconds of one show-content of the file, one line each.
(require drracket/check-syntax)
(define args (current-command-line-arguments))
(define file (vector-ref args 0))
(define runs (string->number (vector-ref args 1)))
(for ([i runs])
  (define start (current-inexact-monotonic-milliseconds))
  (void (show-content file))
  (printf "~a\n" (- (current-inexact-monotonic-milliseconds) start))
  (flush-output))
