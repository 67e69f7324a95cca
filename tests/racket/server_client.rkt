#lang racket/base
;; The language server as the IDE sees it: a racket child on pipes, request
;; lines in, reply lines out, matched by id.
(require json racket/port racket/runtime-path racket/string)

(provide start-server
         server-send!
         server-ask
         server-wait
         server-lines-for
         server-stop!
         server-rss-kb)

(define-runtime-path server-path "../../backend/server.rkt")

(struct server (proc in out err replies lock) #:mutable)

(define (start-server)
  (define-values (proc out in err)
    (subprocess #f #f #f (find-executable-path "racket") server-path))
  (define s (server proc in out err '() (make-semaphore 1)))
  ;; Standard error is drained so the child never blocks on it.
  (thread (lambda () (copy-port err (open-output-nowhere))))
  (thread
   (lambda ()
     (let loop ()
       (define line (read-line out 'linefeed))
       (unless (eof-object? line)
         (define v (with-handlers ([exn:fail? (lambda (e) #f)]) (string->jsexpr line)))
         (when (hash? v)
           (call-with-semaphore (server-lock s)
                                (lambda () (set-server-replies! s (append (server-replies s) (list v))))))
         (loop)))))
  s)

(define (server-send! s msg)
  (write-bytes (jsexpr->bytes msg) (server-in s))
  (newline (server-in s))
  (flush-output (server-in s)))

(define (server-lines-for s id)
  (call-with-semaphore (server-lock s)
                       (lambda () (for/list ([r (in-list (server-replies s))]
                                             #:when (equal? (hash-ref r 'id #f) id))
                                    r))))

;; The first reply with this id, waiting up to `timeout` seconds.
(define (server-wait s id [timeout 120])
  (define deadline (+ (current-inexact-milliseconds) (* 1000 timeout)))
  (let loop ()
    (define rs (server-lines-for s id))
    (cond
      [(pair? rs) (car rs)]
      [(> (current-inexact-milliseconds) deadline)
       (error 'server-wait "no reply for id ~a" id)]
      [else (sleep 0.02) (loop)])))

(define (server-ask s id cmd . fields)
  (server-send! s (apply hasheq 'id id 'cmd cmd fields))
  (server-wait s id))

(define (server-stop! s)
  (close-output-port (server-in s))
  (unless (sync/timeout 10 (server-proc s))
    (subprocess-kill (server-proc s) #t)))

(define (server-rss-kb s)
  (define status (format "/proc/~a/status" (subprocess-pid (server-proc s))))
  (for/or ([line (in-list (file->lines* status))])
    (define m (regexp-match #px"^VmRSS:\\s+([0-9]+)" line))
    (and m (string->number (cadr m)))))

(define (file->lines* p) (call-with-input-file p port->lines))
