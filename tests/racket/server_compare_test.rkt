#lang racket/base
;; The server's arrows and definitions against a plain run of Check Syntax's
;; own `show-content` over distribution files, filtered the same way: phase
;; 0, non-empty ranges, positions after the hidden header.
(require json racket/port racket/list rackunit drracket/check-syntax
         (only-in "../../backend/server.rkt" drracket-header-length)
         "server_client.rkt")

(define files
  (list "/usr/share/racket/collects/racket/list.rkt"
        "/usr/share/racket/collects/racket/port.rkt"
        "/usr/share/racket/pkgs/eopl/private/sllgen.rkt"
        "/usr/share/racket/pkgs/htdp-lib/2htdp/uchat/chatter.rkt"))

(define (shift offset p) (max 0 (- p offset)))

(define (expected file offset)
  (define arrows '())
  (define definitions '())
  (for ([v (in-list (show-content file))])
    (case (vector-ref v 0)
      [(syncheck:add-arrow/name-dup/pxpy)
       (define-values (sl sr el er actual? level require-arrow?)
         (values (vector-ref v 1) (vector-ref v 2) (vector-ref v 5) (vector-ref v 6)
                 (vector-ref v 9) (vector-ref v 10) (vector-ref v 11)))
       (when (and (eqv? level 0) (< sl sr) (< el er))
         (set! arrows (cons (list (list (shift offset sl) (shift offset sr))
                                  (list (shift offset el) (shift offset er))
                                  (if require-arrow? "imported" "lexical")
                                  (and actual? #t))
                            arrows)))]
      [(syncheck:add-tail-arrow)
       (define-values (from to) (values (vector-ref v 1) (vector-ref v 2)))
       (set! arrows (cons (list (list (shift offset from) (shift offset (add1 from)))
                                (list (shift offset to) (shift offset (add1 to)))
                                "tail" #t)
                          arrows))]
      [(syncheck:add-definition-target)
       (set! definitions (cons (list (shift offset (vector-ref v 1)) (shift offset (vector-ref v 2))
                                     (format "~a" (vector-ref v 3)))
                               definitions))]))
  (values (sort arrows datum<?) (sort definitions datum<?)))

(define (datum<? a b) (string<? (format "~s" a) (format "~s" b)))

(define s (start-server))

(for ([file (in-list files)] [id (in-naturals 1)])
  (test-case file
    (define text (call-with-input-file file port->string))
    (define offset (drracket-header-length text))
    (define r (server-ask s id "check-syntax" 'path file 'source text 'offset offset))
    (check-true (hash-ref r 'ok))
    (define result (hash-ref r 'result))
    (check-equal? (hash-ref result 'errors) '())
    (define got-arrows
      (sort (for/list ([a (hash-ref result 'arrows)])
              (list (hash-ref a 'from) (hash-ref a 'to) (hash-ref a 'kind) (hash-ref a 'actual)))
            datum<?))
    (define got-definitions
      (sort (for/list ([d (hash-ref result 'definitions)])
              (list (hash-ref d 'start) (hash-ref d 'end) (hash-ref d 'name)))
            datum<?))
    (define-values (want-arrows want-definitions) (expected file offset))
    (check-true (> (length want-arrows) 50))
    (check-equal? (length got-arrows) (length want-arrows))
    (check-equal? got-arrows want-arrows)
    (check-equal? got-definitions want-definitions)))

(test-case "chatter.rkt carries the teaching header"
  (check-true (> (drracket-header-length
                  (call-with-input-file (list-ref files 3) port->string))
                 0)))

(server-stop! s)
