#lang racket/base
;; A runner as the IDE sees it: a racket child on pipes, command lines in,
;; event lines out, kept in arrival order.
(require json racket/port racket/runtime-path racket/list)

(provide start-runner
         runner-send!
         runner-run!
         runner-events
         runner-wait
         runner-close!
         runner-status
         runner-kill!
         module-run)

(define-runtime-path runner-path "../../backend/runner.rkt")
;; A private X server per runner, so suites run side by side never share one.
(define-runtime-path under-xvfb "../gui/run_under_xvfb.sh")

(struct runner (proc in [log #:mutable] lock done))

;; `read-delay` seconds pass after each line read: an IDE that falls behind.
(define (start-runner #:display? [display? #f] #:script [script runner-path] #:read-delay [read-delay #f])
  (define-values (proc out in err)
    (if display?
        (subprocess #f #f #f (find-executable-path "bash") (path->string under-xvfb)
                    (path->string (find-executable-path "racket")) script)
        (subprocess #f #f #f (find-executable-path "racket") script)))
  (define done (make-semaphore 0))
  (define r (runner proc in '() (make-semaphore 1) done))
  (thread (lambda () (copy-port err (open-output-nowhere))))
  (thread
   (lambda ()
     (let loop ()
       (define line (read-line out 'linefeed))
       (cond
         [(eof-object? line) (semaphore-post done)]
         [else
          (define v (with-handlers ([exn:fail? (lambda (e) #f)]) (string->jsexpr line)))
          (when (hash? v)
            (call-with-semaphore (runner-lock r)
                                 (lambda () (set-runner-log! r (cons v (runner-log r))))))
          (when read-delay (sleep read-delay))
          (loop)]))))
  r)


(define (runner-send! r msg)
  (write-bytes (jsexpr->bytes msg) (runner-in r))
  (newline (runner-in r))
  (flush-output (runner-in r)))

(define (module-run source #:path [path (json-null)] #:offset [offset 0] #:options [options (hasheq)]
                    #:language [language (hasheq 'kind "module")])
  (hasheq 'cmd "run" 'path path 'source source 'offset offset 'language language 'options options))

(define (runner-run! r source) (runner-send! r (module-run source)))

;; Events so far, oldest first; without the memory figures unless asked.
(define (all-events r [memory? #f])
  (define l (call-with-semaphore (runner-lock r) (lambda () (reverse (runner-log r)))))
  (if memory? l (filter (lambda (e) (not (equal? (hash-ref e 'ev #f) "memory"))) l)))

(define (runner-events r #:memory? [memory? #f]) (all-events r memory?))

;; Waits until `pred` holds for some event; returns the events up to and
;; including it, or raises after `timeout` seconds.
(define (runner-wait r pred #:timeout [timeout 60] #:memory? [memory? #f])
  (define deadline (+ (current-inexact-milliseconds) (* 1000 timeout)))
  (let loop ()
    (define evs (all-events r memory?))
    (define i (index-where evs pred))
    (cond
      [i (take evs (add1 i))]
      [(> (current-inexact-milliseconds) deadline)
       (error 'runner-wait "timed out; events: ~s" evs)]
      [else (sleep 0.005) (loop)])))

(define (runner-close! r) (close-output-port (runner-in r)))

;; The exit status, waiting for the process to end.
(define (runner-status r #:timeout [timeout 60])
  (unless (sync/timeout timeout (runner-proc r)) (error 'runner-status "runner did not end"))
  (semaphore-wait (runner-done r))
  (subprocess-status (runner-proc r)))

(define (runner-kill! r) (subprocess-kill (runner-proc r) #t))
