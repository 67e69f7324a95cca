#lang racket/base
;; Turns what drracket/check-syntax reports for a source file into the reply
;; JSON of a language server's "check-syntax" answer, written to standard
;; output (keys sorted): arrows with their kinds, mouse-over tooltips, and
;; empty lists for the fields the editor view does not read. Check Syntax
;; reports in no fixed order: the lists are sorted, so a recording is the
;; same every time.
;;
;;   racket record_replies.rkt FILE.rkt > FILE.json
(require drracket/check-syntax json racket/list)

(define (pair a b) (list a b))

(define (arrow-kind require-arrow) (if require-arrow "imported" "lexical"))

(define (entries file)
  (for/fold ([arrows '()] [tooltips '()] #:result (values (reverse arrows) (reverse tooltips)))
            ([v (in-list (show-content file))])
    (define tag (vector-ref v 0))
    (case tag
      [(syncheck:add-arrow/name-dup/pxpy)
       (define-values (fs fe ts te actual? require-arrow)
         (values (vector-ref v 1) (vector-ref v 2) (vector-ref v 5) (vector-ref v 6) (vector-ref v 9)
                 (vector-ref v 11)))
       (values (cons (hasheq 'from (pair fs fe) 'to (pair ts te) 'kind (arrow-kind require-arrow)
                             'actual (and actual? #t))
                     arrows)
               tooltips)]
      [(syncheck:add-tail-arrow)
       (define-values (from to) (values (vector-ref v 1) (vector-ref v 2)))
       (values (cons (hasheq 'from (pair from (add1 from)) 'to (pair to (add1 to)) 'kind "tail" 'actual #t)
                     arrows)
               tooltips)]
      [(syncheck:add-mouse-over-status)
       (values arrows
               (cons (hasheq 'start (vector-ref v 1) 'end (vector-ref v 2) 'text (vector-ref v 3)) tooltips))]
      [else (values arrows tooltips)])))

(define file (vector-ref (current-command-line-arguments) 0))
(define (arrow-key a) (append (hash-ref a 'from) (hash-ref a 'to) (list (hash-ref a 'kind))))
(define (tooltip-key t) (list (hash-ref t 'start) (hash-ref t 'end) (hash-ref t 'text)))
(define (key<? a b)
  (cond [(null? a) #f]
        [(equal? (car a) (car b)) (key<? (cdr a) (cdr b))]
        [(string? (car a)) (string<? (car a) (car b))]
        [else (< (car a) (car b))]))
(define-values (arrows tooltips)
  (let-values ([(arrows tooltips) (entries file)])
    (values (sort arrows key<? #:key arrow-key) (sort tooltips key<? #:key tooltip-key))))
(write-json (hasheq 'cache_id 'null 'arrows arrows 'tooltips tooltips 'colors '() 'unused_requires '()
                    'docs '() 'jumps '() 'definitions '() 'require_opens '() 'errors '()))
(newline)
