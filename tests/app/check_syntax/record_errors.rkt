#lang racket/base
;; A Check Syntax reply for a source that does not expand: the expansion's
;; syntax error with its source locations (0-based positions, as the
;; language server sends them), every other list empty.
;;
;;   racket record_errors.rkt FILE.rkt > FILE.json
(require json racket/port)

(define file (vector-ref (current-command-line-arguments) 0))
(define name (let-values ([(dir base must-be-dir?) (split-path file)]) (path->string base)))

(define (location s)
  (hasheq 'path name 'line (srcloc-line s) 'col (srcloc-column s)
          'pos (and (srcloc-position s) (sub1 (srcloc-position s))) 'span (srcloc-span s)))

(define errors
  (with-handlers ([exn:fail:syntax?
                   (lambda (e)
                     (list (hasheq 'message (exn-message e)
                                   'srclocs (map location ((exn:srclocs-accessor e) e)))))])
    (parameterize ([current-namespace (make-base-namespace)] [read-accept-reader #t])
      (call-with-input-file file
        (lambda (in)
          (port-count-lines! in)
          (expand (read-syntax name in)))))
    '()))

(write-json (hasheq 'cache_id 'null 'arrows '() 'tooltips '() 'colors '() 'unused_requires '()
                    'docs '() 'jumps '() 'definitions '() 'require_opens '() 'errors errors))
(newline)
