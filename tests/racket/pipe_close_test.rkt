#lang racket/base
;; When the IDE dies, its pipes close: every backend script ends soon after,
;; however busy the program it runs keeps it, and a script leading its own
;; process group takes the program's children with it.
(require json racket/file racket/list racket/port racket/string rackunit "backend_copy.rkt")

(define runner-dir (compiled-backend-copy "runner.rkt"))
(define stepper-dir (compiled-backend-copy "stepper.rkt"))
(define server-dir (compiled-backend-copy "server.rkt"))

(define (script dir name) (path->string (build-path dir name)))

;; A script as the IDE starts it (the leader of a process group of its own);
;; `out-lines` collects its output lines.
(struct child (proc in out err lines))

(define (start script-path)
  (define-values (proc out in err)
    (parameterize ([subprocess-group-enabled #t])
      (subprocess #f #f #f (find-executable-path "racket") script-path)))
  (define lines (box '()))
  (define c (child proc in out err lines))
  (thread (lambda ()
            (let loop ()
              (define l (with-handlers ([exn:fail? (lambda (e) eof)]) (read-line out 'linefeed)))
              (unless (eof-object? l)
                (set-box! lines (cons l (unbox lines)))
                (loop)))))
  (thread (lambda () (with-handlers ([exn:fail? void]) (copy-port err (open-output-nowhere)))))
  c)

(define (send! c msg)
  (write-bytes (jsexpr->bytes msg) (child-in c))
  (newline (child-in c))
  (flush-output (child-in c)))

(define (wait-line c rx #:timeout [timeout 120])
  (define deadline (+ (current-inexact-milliseconds) (* 1000 timeout)))
  (let loop ()
    (cond
      [(for/or ([l (in-list (unbox (child-lines c)))]) (regexp-match? rx l)) (void)]
      [(> (current-inexact-milliseconds) deadline) (error 'wait-line "no line matching ~a" rx)]
      [else (sleep 0.02) (loop)])))

;; What the IDE's death does to the child: every pipe end the IDE held
;; closes at once.
(define (ide-dies! c)
  (close-output-port (child-in c))
  (close-input-port (child-out c))
  (close-input-port (child-err c)))

(define (pid-running? pid)
  (define stat (format "/proc/~a/stat" pid))
  (and (file-exists? stat)
       (let ([text (with-handlers ([exn:fail? (lambda (e) "")]) (file->string stat))])
         ;; The state follows the command name in parentheses; a zombie has ended.
         (define m (regexp-match #rx"[)] ([A-Za-z])" text))
         (and m (not (equal? (cadr m) "Z"))))))

(define (ends-within? c seconds)
  (and (sync/timeout seconds (child-proc c)) #t))

(define (runner-run source)
  (hasheq 'cmd "run" 'path (json-null) 'source source 'offset 0
          'language (hasheq 'kind "module") 'options (hasheq)))

(test-case "a runner whose program spins, or prints without end, ends once its pipes close"
  (for ([body (in-list '("(let loop () (loop))" "(let loop () (display \"x\") (loop))"))])
    (define c (start (script runner-dir "runner.rkt")))
    (send! c (runner-run (string-append "#lang racket/base\n" body)))
    (wait-line c #rx"\"started\"")
    (sleep 0.5)
    (ide-dies! c)
    (check-true (ends-within? c 5) body)
    (void (subprocess-kill (child-proc c) #t))))

(test-case "the runner takes the program's children with it"
  (define pid-file (make-temporary-file "nv-pid-~a"))
  (define c (start (script runner-dir "runner.rkt")))
  (send! c (runner-run
            (format (string-append
                     "#lang racket/base\n"
                     "(define-values (p o i e) (subprocess #f #f #f (find-executable-path \"sleep\") \"4323\"))\n"
                     "(with-output-to-file ~s #:exists 'truncate (lambda () (write (subprocess-pid p))))\n"
                     "(let loop () (loop))")
                    (path->string pid-file))))
  (define pid
    (let loop ([n 0])
      (define v (with-handlers ([exn:fail? (lambda (e) #f)]) (file->value pid-file)))
      (cond
        [(exact-integer? v) v]
        [(> n 6000) (error 'pid "the program did not start its child")]
        [else (sleep 0.02) (loop (add1 n))])))
  (ide-dies! c)
  (check-true (ends-within? c 5))
  (check-false (for/and ([_ (in-range 100)]) (and (pid-running? pid) (begin (sleep 0.05) #t)))
               "the program's child outlived the runner")
  (subprocess-kill (child-proc c) #t)
  (delete-file pid-file))

(test-case "a stepper paused for \"more\" ends once its pipes close"
  (define c (start (script stepper-dir "stepper.rkt")))
  (send! c (hasheq 'cmd "step" 'path (json-null) 'level "beginner" 'settings (hasheq) 'teachpacks '() 'width 60
                   'source "(define (count n) (if (= n 0) 0 (count (- n 1))))\n(count 300)"))
  (wait-line c #rx"\"paused\"")
  (ide-dies! c)
  (check-true (ends-within? c 5))
  (void (subprocess-kill (child-proc c) #t)))

(test-case "a server in the middle of a request ends once its pipes close"
  (define c (start (script server-dir "server.rkt")))
  (send! c (hasheq 'id 1 'cmd "check-syntax" 'path (json-null)
                   'source "#lang racket/base\n(begin-for-syntax (let loop () (loop)))"))
  (sleep 2)
  (ide-dies! c)
  (check-true (ends-within? c 5))
  (void (subprocess-kill (child-proc c) #t)))

(for ([d (list runner-dir stepper-dir server-dir)]) (delete-directory/files d))
