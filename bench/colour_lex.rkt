#lang racket/base
;; Racket's own colouring lexer over one file: reads the file into a string
;; first, then times only the lexing of it, token by token to the end.
;; Prints "racket_lex_ms=<ms> tokens=<n> chars=<c>".
;; Usage: racket colour_lex.rkt FILE [REPEAT]

(require racket/port syntax-color/racket-lexer)

(define args (current-command-line-arguments))
(define file (vector-ref args 0))
(define repeat (if (> (vector-length args) 1) (string->number (vector-ref args 1)) 1))
(define text (call-with-input-file file port->string))

(define (lex-all)
  (define in (open-input-string text))
  (port-count-lines! in)
  (let loop ([n 0])
    (define-values (lexeme kind paren start end) (racket-lexer in))
    (if (eq? kind 'eof) n (loop (add1 n)))))

(define best +inf.0)
(define count 0)
(for ([_ (in-range repeat)])
  (collect-garbage)
  (define t0 (current-inexact-milliseconds))
  (set! count (lex-all))
  (set! best (min best (- (current-inexact-milliseconds) t0))))
(printf "racket_lex_ms=~a tokens=~a chars=~a\n" (real->decimal-string best 1) count (string-length text))
