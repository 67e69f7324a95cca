#lang racket/base
;; Reads two WXME files through `wxme` and checks that the second holds the
;; first one's text with `appended` added at the end and the same pictures
;; pixel for pixel. Only decodes: nothing the files name is read or run.
;; Usage: racket wxme_compare.rkt ORIGINAL SAVED APPENDED
(require racket/class racket/draw wxme wxme/image)

(define (contents path)
  (parameterize ([read-accept-reader #f] [read-accept-lang #f])
    (call-with-input-file path
      (lambda (in)
        (define port (wxme-port->port in #t))
        (define text (open-output-string))
        (let loop ([images '()])
          (define c (read-char-or-special port))
          (cond
            [(eof-object? c) (values (get-output-string text) (reverse images))]
            [(char? c) (write-char c text) (loop images)]
            [(is-a? c image%)
             (write-char #\uFFFC text)
             (loop (cons (pixels (send c get-data)) images))]
            [else (write-string "<special>" text) (loop images)]))))))

(define (pixels data)
  (define bm (read-bitmap (open-input-bytes data)))
  (define w (send bm get-width))
  (define h (send bm get-height))
  (define buf (make-bytes (* 4 w h)))
  (send bm get-argb-pixels 0 0 w h buf)
  (list w h buf))

(module+ main
  (define args (current-command-line-arguments))
  (define-values (text images) (contents (vector-ref args 0)))
  (define-values (saved-text saved-images) (contents (vector-ref args 1)))
  (define expected (string-append text (vector-ref args 2)))
  (unless (equal? saved-text expected)
    (eprintf "text differs:\n--- expected tail ~s\n--- saved tail ~s\n"
             (substring expected (max 0 (- (string-length expected) 200)))
             (substring saved-text (max 0 (- (string-length saved-text) 200))))
    (exit 1))
  (unless (and (pair? images) (equal? images saved-images))
    (eprintf "pictures differ: ~a before, ~a after\n" (length images) (length saved-images))
    (exit 1))
  (printf "same text plus the edit, ~a picture(s) alike\n" (length images)))
