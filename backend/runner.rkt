#lang racket/base
;; Program runner: runs one program the way Run does, then serves the
;; Interactions REPL in its namespace until standard input closes.
(require json
         racket/async-channel
         ffi/unsafe/atomic
         racket/list
         racket/port
         racket/pretty
         racket/string
         net/base64
         syntax/modread
         setup/dirs
         errortrace/errortrace-lib
         errortrace/errortrace-key
         file/convertible
         "common.rkt"
         "teaching.rkt"
         "visualize.rkt")

(provide main)

(define mib 1048576)
(define output-send-threshold 65536)
(define log-budget 5000)
(define log-message-limit 2000)
(define error-message-limit 32768)
(define value-text-limit 262144)
(define value-image-limit 16777216)
(define completion-limit 200)

(define runner-folder
  (let-values ([(dir name dir?) (split-path (variable-reference->module-source (#%variable-reference)))])
    (if (path? dir) (path->string (simplify-path* dir)) "")))

;; ---------------------------------------------------------------------------
;; Output coalescing. The queue holds, newest first, output runs (a stream
;; name and a growing buffer of its UTF-8 bytes) and whole messages. It is
;; changed only in atomic mode, so a producer suspended at the memory limit or
;; killed never holds anything the writer needs.

(struct run (stream [buffer #:mutable] [length #:mutable]))

(define queue '())
(define open-run #f)
(define queued-chars 0)

(define (take-queue!)
  (start-atomic)
  (define items (reverse queue))
  (set! queue '())
  (set! open-run #f)
  (set! queued-chars 0)
  (end-atomic)
  items)

(define (output-event-bytes r)
  (bytes-append #"{\"ev\":\"output\",\"stream\":" (json-string-bytes (string->bytes/utf-8 (run-stream r)))
                #",\"text\":" (json-string-bytes (run-buffer r) (run-length r)) #"}"))

;; The visualizer's events come already encoded.
(define (send-queued!)
  (for ([item (in-list (take-queue!))])
    (cond
      [(run? item) (emit-encoded (output-event-bytes item))]
      [(bytes? item) (emit-encoded item)]
      [else (emit item)])))

(define (submit-send!) (protocol-submit send-queued!))

;; Only the visualize mode records output; elsewhere no text is made for it.
(define note-output? #f)
;; The visualize mode: the program is annotated and its run recorded.
(define visualizing? #f)

;; `bs` from `start` to `end` is whole UTF-8 text of `chars` characters. A
;; write costs one copy into the open run's buffer, which grows by doubling,
;; so a program printing line by line pays little per line.
(define (add-output-bytes! stream bs start end chars)
  (when (< start end)
    (when note-output? (viz-note-output! (bytes->string/utf-8 bs #\uFFFD start end)))
    (define n (- end start))
    (start-atomic)
    (unless (and open-run (equal? (run-stream open-run) stream))
      (set! open-run (run stream (make-bytes (max 4096 n)) 0))
      (set! queue (cons open-run queue)))
    (define used (run-length open-run))
    (define buffer (run-buffer open-run))
    (when (> (+ used n) (bytes-length buffer))
      (define bigger (make-bytes (max (* 2 (bytes-length buffer)) (+ used n))))
      (bytes-copy! bigger 0 buffer 0 used)
      (set-run-buffer! open-run bigger))
    (bytes-copy! (run-buffer open-run) used bs start end)
    (set-run-length! open-run (+ used n))
    (set! queued-chars (+ queued-chars chars))
    (define over? (> queued-chars output-send-threshold))
    (end-atomic)
    ;; The protocol queue is bounded: a program printing forever waits here.
    (when over? (submit-send!))))

(define (add-output! stream text)
  (define b (string->bytes/utf-8 text))
  (add-output-bytes! stream b 0 (bytes-length b) (string-length text)))

;; Every event other than output keeps its place among the output.
(define (emit* message)
  (start-atomic)
  (set! queue (cons message queue))
  (set! open-run #f)
  (end-atomic)
  (submit-send!))

(define (emit-written* message)
  (emit* message)
  (protocol-drain!))

;; ---------------------------------------------------------------------------
;; Images and number markup

(define image-cache (make-weak-hasheq))

(define (png-dimension png at)
  (if (< (bytes-length png) 24) 0 (integer-bytes->integer png #f #t at (+ at 4))))

(define (png->jsexpr png)
  (hasheq 'png (bytes->string/latin-1 (base64-encode png #""))
          'width (png-dimension png 16)
          'height (png-dimension png 20)))

(define (value->image v)
  (cond
    [(or (string? v) (bytes? v) (number? v) (symbol? v) (boolean? v) (null? v) (pair? v)) #f]
    [else
     (define cached (hash-ref image-cache v 'unknown))
     (cond
       [(not (eq? cached 'unknown)) cached]
       [else
        (define image
          (with-handlers ([not-break? (lambda (e) #f)])
            ;; The program's namespace has the runner's own instance of
            ;; file/convertible attached, so these are the program's.
            (and (convertible? v)
                 (let ([b (convert v 'png-bytes)])
                   (and (bytes? b) (png->jsexpr b))))))
        (hash-set! image-cache v image)
        image])]))

(define number-markup? (lambda (v) #f))
(define number-markup-number values)
;; Decimal unless the language's runtime turned exact decimals off.
(define fraction-decimal? #t)

(define (number-text n decimal?)
  (or (and decimal? (exact? n) (rational? n) (not (integer? n))
           (rational->decimal-string n))
      (number->string n)))

(define (special-text v)
  (if (number-markup? v)
      (number-text (number-markup-number v) fraction-decimal?)
      (format "~a" v)))

;; ---------------------------------------------------------------------------
;; User output ports

;; Length of the longest prefix of `b` that does not end inside a UTF-8
;; sequence.
(define (utf8-complete-length b)
  (define n (bytes-length b))
  (let loop ([i (- n 1)] [seen 0])
    (cond
      [(or (< i 0) (= seen 4)) n]
      [else
       (define c (bytes-ref b i))
       (cond
         [(< c #x80) n]
         [(< c #xC0) (loop (- i 1) (+ seen 1))]
         [else
          (define need (cond [(>= c #xF0) 4] [(>= c #xE0) 3] [else 2]))
          (if (< (- n i) need) i n)])])))

(define (make-user-port stream)
  (define pending #"")
  (define (write-out bs start end non-blocking? breakable?)
    (cond
      ;; The common case: nothing left over and an ASCII last byte; the
      ;; bytes go in as they are and decode the same way later.
      [(and (zero? (bytes-length pending)) (< start end) (< (bytes-ref bs (- end 1)) #x80))
       (add-output-bytes! stream bs start end (bytes-utf-8-length bs #\uFFFD start end))]
      [else
       (define all (bytes-append pending (subbytes bs start end)))
       (define cut (utf8-complete-length all))
       (set! pending (subbytes all cut))
       (add-output! stream (bytes->string/utf-8 (subbytes all 0 cut) #\uFFFD))])
    (- end start))
  (define (write-special v non-blocking? breakable?)
    (define image (value->image v))
    (if image
        (emit* (hasheq 'ev "output" 'stream stream 'text "" 'image image))
        (add-output! stream (special-text v)))
    #t)
  (define port
    (make-output-port (string->symbol stream) always-evt write-out void write-special))
  (define (image-handler default)
    (lambda (v p)
      (if (value->image v) (write-special v #f #f) (default v p))))
  (port-display-handler port (image-handler (port-display-handler port)))
  (port-write-handler port (image-handler (port-write-handler port)))
  (port-print-handler port (let ([default (port-print-handler port)])
                             (lambda (v p [depth 0])
                               (if (value->image v) (write-special v #f #f) (default v p depth)))))
  port)

;; ---------------------------------------------------------------------------
;; Standard input: a pipe, with one "input-wanted" per empty read until the
;; next "input".

(define-values (stdin-in stdin-out) (make-pipe))
(define input-wanted? #f)

(define user-stdin
  (make-input-port
   'stdin
   (lambda (bs)
     (define n (read-bytes-avail!* bs stdin-in))
     (cond
       [(and (number? n) (zero? n))
        (unless input-wanted?
          (set! input-wanted? #t)
          (emit* (hasheq 'ev "input-wanted")))
        (wrap-evt stdin-in (lambda (_) 0))]
       [else n]))
   #f
   void))

(define (feed-input! text)
  (set! input-wanted? #f)
  (unless (port-closed? stdin-out)
    (write-string text stdin-out)))

;; ---------------------------------------------------------------------------
;; Log forwarding

(define log-flush-requests (make-channel))

(define (start-log-forwarder!)
  (define receiver (make-log-receiver (current-logger) 'warning))
  (define sent 0)
  (define (forward! entry)
    (when (< sent log-budget)
      (set! sent (add1 sent))
      (define topic (vector-ref entry 3))
      (emit* (hasheq 'ev "log"
                     'level (symbol->string (vector-ref entry 0))
                     'topic (if topic (format "~a" topic) (json-null))
                     'message (truncate-string (format "~a" (vector-ref entry 1)) log-message-limit)))))
  (thread
   (lambda ()
     (let loop ()
       (sync (handle-evt receiver forward!)
             (handle-evt log-flush-requests
                         (lambda (ack)
                           (let drain ()
                             (define entry (sync/timeout 0 receiver))
                             (when entry (forward! entry) (drain)))
                           (semaphore-post ack))))
       (loop)))))

(define (flush-logs!)
  (define ack (make-semaphore 0))
  (channel-put log-flush-requests ack)
  (semaphore-wait ack))

;; ---------------------------------------------------------------------------
;; Memory limit

(define memory-limit #f)
(define paused-threads #f)
(define memory-lock (make-semaphore 1))

(define (limit-bytes v)
  (and (exact-positive-integer? v) (* v mib)))

(define (custodian-threads cust super)
  (let walk ([c cust])
    (append*
     (for/list ([x (in-list (with-handlers ([exn:fail? (lambda (e) '())])
                              (custodian-managed-list c super)))])
       (cond
         [(thread? x) (list x)]
         [(custodian? x) (walk x)]
         [else '()])))))

(define (start-memory-monitor! cust super limit-mb)
  (set! memory-limit (limit-bytes limit-mb))
  (define baseline (current-memory-use))
  (define (use) (max 0 (- (current-memory-use) baseline)))
  (define last-mb #f)
  (define last-time -inf.0)
  (thread
   (lambda ()
     (let loop ()
       (sleep 0.025)
       (call-with-semaphore
        memory-lock
        (lambda ()
          (define now (current-inexact-milliseconds))
          (define over?
            (and memory-limit (not paused-threads) (> (use) memory-limit)
                 (begin (collect-garbage) (> (use) memory-limit))))
          (cond
            [over?
             (define running (filter thread-running? (custodian-threads cust super)))
             (for-each thread-suspend running)
             (set! paused-threads running)
             (emit* (hasheq 'ev "memory-limit"
                            'mb (quotient (+ (use) mib -1) mib)
                            'limit (quotient memory-limit mib)))]
            [else
             (define mb (quotient (use) mib))
             (when (and (not (equal? mb last-mb)) (> (- now last-time) 400))
               (set! last-mb mb)
               (set! last-time now)
               (emit* (hasheq 'ev "memory" 'mb mb)))])))
       (loop)))))

(define (memory-continue! limit-mb)
  (call-with-semaphore
   memory-lock
   (lambda ()
     (set! memory-limit (limit-bytes limit-mb))
     (when paused-threads
       (for-each thread-resume paused-threads)
       (set! paused-threads #f)))))

;; ---------------------------------------------------------------------------
;; Errors

(define (internal-prefixes)
  (define (dir->text d)
    (with-handlers ([exn:fail? (lambda (e) #f)])
      (and d (path->string (simplify-path* d)))))
  (filter (lambda (s) (and s (positive? (string-length s))))
          (map dir->text
               (append (list runner-folder (find-collects-dir) (find-pkgs-dir) (find-user-pkgs-dir)
                             (find-system-path 'collects-dir))
                       (current-library-collection-paths)))))

(define internal-prefix-list #f)

(define (internal-source? source)
  (unless internal-prefix-list (set! internal-prefix-list (internal-prefixes)))
  (and (or (path? source) (string? source))
       (let ([text (if (path? source) (path->string (simplify-path* source)) source)])
         (for/or ([p (in-list internal-prefix-list)]) (string-prefix? text p)))))

(define (window l)
  (if (> (length l) 100) (append (take l 50) (take-right l 50)) l))

(define errortrace-on? #f)

(define (frame name source line col pos span)
  (hash-set (srcloc->jsexpr (srcloc source line col pos span)) 'name name))

(define (stack-of marks)
  (define traced
    (if errortrace-on?
        (for/list ([m (in-list (continuation-mark-set->list marks errortrace-key))]
                   #:when (and (pair? m) (list? m) (= (length m) 6)))
          (cons (bounded-format (car m) 80) (cdr m)))
        '()))
  (define raw
    (if (pair? traced)
        traced
        (for/list ([entry (in-list (continuation-mark-set->context marks))]
                   #:when (srcloc? (cdr entry)))
          (define s (cdr entry))
          (list (if (car entry) (bounded-format (car entry) 80 'display) (json-null))
                (srcloc-source s) (srcloc-line s) (srcloc-column s)
                (srcloc-position s) (srcloc-span s)))))
  (for/list ([f (in-list (window raw))] #:unless (internal-source? (cadr f)))
    (apply frame f)))

(define rewrite-error-message #f)

(define (error-message e)
  (define plain (exn-message e))
  (truncate-string
   (if rewrite-error-message
       (with-handlers ([not-break? (lambda (x) plain)])
         (let ([m (rewrite-error-message e)]) (if (string? m) m plain)))
       plain)
   error-message-limit))

(define (error->jsexpr v)
  (cond
    [(exn? v)
     (define kind (cond [(exn:fail:read? v) "read"]
                        [(exn:fail:syntax? v) "syntax"]
                        [(exn:break? v) "break"]
                        [else "runtime"]))
     (define stack (if (member kind '("read" "syntax")) '() (stack-of (exn-continuation-marks v))))
     (define located (if (exn:srclocs? v) (filter srcloc? ((exn:srclocs-accessor v) v)) '()))
     (define own (map srcloc->jsexpr (if (> (length located) 100) (take located 100) located)))
     (hasheq 'ev "error" 'message (editor-message (error-message v) located (exn:fail:read? v)) 'kind kind
             'srclocs (cond [(pair? own) own]
                            [(pair? stack) (list (hash-remove (car stack) 'name))]
                            [else '()])
             'stack stack)]
    [else
     (hasheq 'ev "error" 'kind "runtime" 'srclocs '() 'stack '()
             'message (uncaught-message v error-message-limit))]))

(define (report-error! v) (emit* (error->jsexpr v)))

;; Runs `thunk`, reporting anything raised (a Break becomes the error of
;; kind "break"); #t when it worked.
(define (guarded thunk)
  (with-handlers ([(lambda (e) #t) (lambda (e) (report-error! e) #f)])
    (thunk)
    #t))

;; ---------------------------------------------------------------------------
;; Value printer

(define default-print (current-print))
(define print-width 80)

;; Collects printed text and images into value segments within the limits.
(define (capture-print print-call)
  (define segments '())
  (define text (open-output-bytes))
  (define text-bytes 0)
  (define image-chars 0)
  (define (close-text!)
    (define b (get-output-bytes text #t))
    (when (positive? (bytes-length b))
      (set! segments (cons (hasheq 'text (bytes->string/utf-8 b #\?)) segments))))
  (let/ec stop
    (define port
      (make-output-port
       'value
       always-evt
       (lambda (bs start end non-blocking? breakable?)
         (define n (- end start))
         (cond
           [(<= (+ text-bytes n) value-text-limit)
            (write-bytes bs text start end)
            (set! text-bytes (+ text-bytes n))]
           [else
            (write-bytes bs text start (+ start (- value-text-limit text-bytes)))
            (write-string "… [value truncated]" text)
            (stop (void))])
         n)
       void
       (lambda (v non-blocking? breakable?)
         (define image (value->image v))
         (cond
           [image
            (define size (string-length (hash-ref image 'png)))
            (when (> (+ image-chars size) value-image-limit)
              (write-string "… [images truncated]" text)
              (stop (void)))
            (set! image-chars (+ image-chars size))
            (close-text!)
            (set! segments (cons image segments))]
           [else (write-string (special-text v) text)])
         #t)))
    (print-call port))
  (close-text!)
  (define in-order (reverse segments))
  ;; One trailing line feed is the printer's, not the value's.
  (if (and (pair? in-order) (hash-has-key? (last in-order) 'text))
      (let* ([t (hash-ref (last in-order) 'text)]
             [t (if (string-suffix? t "\n") (substring t 0 (sub1 (string-length t))) t)])
        (if (string=? t "")
            (drop-right in-order 1)
            (append (drop-right in-order 1) (list (hasheq 'text t)))))
      in-order))

(define (make-value-printer language-print)
  (lambda (v)
    (unless (void? v)
      (viz-note-result! v)
      (define image (value->image v))
      (define segments
        (if image
            (list image)
            (capture-print
             (lambda (port)
               (parameterize ([pretty-print-columns print-width]
                              [pretty-print-size-hook
                               (let ([h (pretty-print-size-hook)])
                                 (lambda (x display? p)
                                   (if (and (port-writes-special? p) (value->image x)) 1 (h x display? p))))]
                              [pretty-print-print-hook
                               (let ([h (pretty-print-print-hook)])
                                 (lambda (x display? p)
                                   (if (and (port-writes-special? p) (value->image x))
                                       (write-special x p)
                                       (h x display? p))))])
                 (cond
                   [(not (eq? language-print default-print))
                    (parameterize ([current-output-port port]) (language-print v))]
                   [(eq? (global-port-print-handler) default-global-print-handler)
                    (pretty-print v port)]
                   [else (print v port)]))))))
      (viz-note-output!
       (string-append (apply string-append
                             (for/list ([s (in-list segments)])
                               (hash-ref s 'text "[image]")))
                      "\n"))
      (emit* (hasheq 'ev "value" 'segments segments)))))

(define default-global-print-handler (global-port-print-handler))

(define (install-printer! ns)
  (parameterize ([current-namespace ns])
    (define language-print (current-print))
    (current-print (make-value-printer (if (eq? language-print default-print) default-print language-print)))))

;; ---------------------------------------------------------------------------
;; Test engine hook

(define test-hook #f)

(define (namespace-value ns mod name)
  (with-handlers ([exn:fail? (lambda (e) #f)])
    (parameterize ([current-namespace ns])
      (and (module-declared? mod #f) (dynamic-require mod name (lambda () #f))))))

(define (hook-tests! ns)
  (when (with-handlers ([exn:fail? (lambda (e) #f)])
          (parameterize ([current-namespace ns]) (module-declared? 'test-engine/test-markup #f)))
    (define (tm n) (namespace-value ns 'test-engine/test-markup n))
    (define (te n) (namespace-value ns 'test-engine/test-engine n))
    (define (md n) (namespace-value ns 'simple-tree-text-markup/data n))
    (define names
      (for/hasheq ([n (in-list '(current-test-object test-object-tests test-object-failed-checks
                                 test-object-copy test-object=? run-tests! failed-check-reason
                                 fail-reason-srcloc unexpected-error? unexpected-error-exn))])
        (values n (te n))))
    (define markup
      (for/hasheq ([n (in-list '(empty-markup? horizontal-markup? horizontal-markup-markups
                                 vertical-markup? vertical-markup-markups srcloc-markup?
                                 srcloc-markup-srcloc srcloc-markup-markup framed-markup?
                                 framed-markup-markup image-markup? image-markup-alt-markup
                                 number-markup? number-markup-number number-markup-fraction-view))])
        (values n (md n))))
    (define display-param (tm 'display-test-results-parameter))
    (define rewrite (tm 'get-rewritten-error-message))
    (when rewrite (set! rewrite-error-message rewrite))
    (set! test-hook (hash-set* names 'display-test-results! (namespace-value ns 'test-engine/syntax 'test-display-results!)))
    (when (and display-param (hash-ref names 'current-test-object) (hash-ref markup 'vertical-markup?))
      (display-param (lambda (m) (report-tests! m names markup))))))

(define (report-tests! m names markup)
  (define (f n) (hash-ref names n))
  (define (k n) (or (hash-ref markup n) (lambda (x) #f)))
  (define obj ((f 'current-test-object)))
  (define total (length ((f 'test-object-tests) obj)))
  (define failed (reverse ((f 'test-object-failed-checks) obj)))
  (define (markup->text x)
    (cond
      [(string? x) x]
      [((k 'empty-markup?) x) ""]
      [((k 'horizontal-markup?) x)
       (apply string-append (map markup->text ((hash-ref markup 'horizontal-markup-markups) x)))]
      [((k 'vertical-markup?) x)
       (string-join (map markup->text ((hash-ref markup 'vertical-markup-markups) x)) "\n")]
      [((k 'srcloc-markup?) x)
       (define s ((hash-ref markup 'srcloc-markup-srcloc) x))
       (define j (srcloc->jsexpr s))
       (define (show v) (if (eq? v (json-null)) "?" v))
       (define where (format "line ~a, column ~a" (show (hash-ref j 'line)) (show (hash-ref j 'col))))
       (if (path? (srcloc-source s))
           (let-values ([(dir name dir?) (split-path (srcloc-source s))])
             (format "in ~a, ~a" name where))
           (format "at ~a" where))]
      [((k 'framed-markup?) x) (markup->text ((hash-ref markup 'framed-markup-markup) x))]
      [((k 'image-markup?) x) (markup->text ((hash-ref markup 'image-markup-alt-markup) x))]
      [((k 'number-markup?) x)
       (number-text ((hash-ref markup 'number-markup-number) x)
                    (eq? ((hash-ref markup 'number-markup-fraction-view) x) 'decimal))]
      [else (format "~a" x)]))
  (define (link? x)
    (or ((k 'srcloc-markup?) x)
        (and ((k 'horizontal-markup?) x)
             (let ([parts ((hash-ref markup 'horizontal-markup-markups) x)])
               (and (pair? parts) ((k 'srcloc-markup?) (car parts)))))))
  (define texts '())
  (define collected '())
  (define (scan-part! x)
    (cond
      [(link? x)
       (set! texts (cons (string-join (map (lambda (c) (string-trim (markup->text c))) (reverse collected)) "\n")
                         texts))
       (set! collected '())]
      [(or (string? x) ((k 'empty-markup?) x) (string=? (string-trim (markup->text x)) ""))
       (set! collected '())]
      [else (set! collected (cons x collected))]))
  (define (scan! x)
    (cond
      [((k 'vertical-markup?) x) (for-each scan-part! ((hash-ref markup 'vertical-markup-markups) x))]
      [((k 'horizontal-markup?) x) (for-each scan! ((hash-ref markup 'horizontal-markup-markups) x))]
      [else (void)]))
  (scan! m)
  ;; An error shown by the test engine carries Racket's "context...:" lines:
  ;; the stack of the test engine itself, which says nothing of the check.
  (define (strip-context t)
    (define m (regexp-match-positions #rx"\n[ \t]*context[.][.][.]:" t))
    (if m (string-trim (substring t 0 (caar m)) #:left? #f) t))
  (define failure-texts (map strip-context (reverse texts)))
  (define paired? (= (length failure-texts) (length failed)))
  (define failures
    (for/list ([c (in-list failed)] [i (in-naturals)])
      (define text (and paired? (list-ref failure-texts i)))
      (define reason ((f 'failed-check-reason) c))
      (define loc (with-handlers ([exn:fail? (lambda (e) (json-null))])
                    (srcloc->jsexpr ((f 'fail-reason-srcloc) reason))))
      (define message
        (cond
          [(and (f 'unexpected-error?) ((f 'unexpected-error?) reason))
           (define e ((f 'unexpected-error-exn) reason))
           (define first-line
             (if text
                 (string-trim (car (string-split (string-append text "\n") "\n" #:trim? #f)))
                 "check encountered the following error instead of the expected value."))
           (string-append first-line "\n:: "
                          (if (exn? e) (error-message e) (format "~a" e)))]
          [text text]
          [else "Check failed."]))
      (hasheq 'message message 'srcloc loc)))
  (emit* (hasheq 'ev "tests" 'total total 'passed (max 0 (- total (length failed)))
                 'text (markup->text m) 'failures failures)))

(define (test-snapshot)
  (and test-hook (hash-ref test-hook 'current-test-object) (hash-ref test-hook 'test-object-copy)
       (with-handlers ([exn:fail? (lambda (e) #f)])
         ((hash-ref test-hook 'test-object-copy) ((hash-ref test-hook 'current-test-object))))))

(define (rerun-tests-if-changed! before)
  (when (and before test-hook (hash-ref test-hook 'test-object=?) (hash-ref test-hook 'run-tests!)
             (hash-ref test-hook 'display-test-results!))
    (define now ((hash-ref test-hook 'current-test-object)))
    (unless ((hash-ref test-hook 'test-object=?) before now)
      (guarded (lambda ()
                 ((hash-ref test-hook 'run-tests!))
                 ((hash-ref test-hook 'display-test-results!)))))))

;; ---------------------------------------------------------------------------
;; Instrumentation: coverage, profiling, call tracing and the debugger. The
;; debugger and the trace annotator load on first use, so a plain run pays
;; nothing for them; the profiler, small, loads while the runner waits.

(define instrument-mode 'errortrace)
;; The program's own source name and text; reports after an interaction
;; are of the program, never of the REPL text.
(define program-source #f)
(define program-text "")

;; Tooling lives in the runner's own namespace, shared by every evaluation.
(define runner-namespace (variable-reference->namespace (#%variable-reference)))
(define (runner-require mod name)
  (parameterize ([current-namespace runner-namespace]) (dynamic-require mod name)))

(define (on-first-use mod name)
  (define v #f)
  (lambda () (unless v (set! v (runner-require mod name))) v))

;; Annotated code refers to the tool's own instances (its mark key), so the
;; program's namespace shares them. Done before the program loads anything:
;; afterwards a library both declare could clash, and the program then keeps
;; its own instance.
(define (share-with-program! mod)
  (with-handlers ([exn:fail? void])
    (namespace-attach-module runner-namespace mod repl-namespace)))

;; -- coverage --

;; Raw position where the module's body begins, so that the #lang line and
;; the hidden header are never reported; a module without body forms
;; reports nothing.
(define coverage-body-start 0)

;; The names a definition binds: a function's name and parameters, a
;; structure's name and fields, a variable's name, a lambda's parameters.
;; Instrumentation may report them as expressions, but they never run.
;; Raw (start . end) pairs, from the program as read.
(define coverage-names (hash))

(define (definition-names stx)
  (define out (make-hash))
  (define (add! id)
    (when (and (identifier? id) (syntax-position id) (syntax-span id))
      (hash-set! out (cons (syntax-position id) (+ (syntax-position id) (syntax-span id))) #t)))
  ;; A parameter list: names, [name default] pairs, keywords, a rest name.
  (define (add-formals! f)
    (let loop ([f f])
      (define e (if (syntax? f) (syntax-e f) f))
      (cond
        [(symbol? e) (add! f)]
        [(pair? e)
         (define x (car e))
         (define xs (and (syntax? x) (syntax->list x)))
         (cond
           [(and (syntax? x) (identifier? x)) (add! x)]
           [(and xs (pair? xs) (identifier? (car xs))) (add! (car xs))])
         (loop (cdr e))]
        [else (void)])))
  ;; A function header: (name param ...), or a curried ((name a) b).
  (define (add-header! h)
    (define l (syntax->list h))
    (cond
      [(identifier? h) (add! h)]
      [(pair? (syntax-e h))
       (define head (car (syntax-e h)))
       (if (identifier? head) (add! head) (add-header! head))
       (add-formals! (cdr (syntax-e h)))]
      [l (void)]))
  (let walk ([s stx])
    (define l (syntax->list s))
    (when (and l (pair? l))
      (define head (and (identifier? (car l)) (syntax-e (car l))))
      (case head
        [(define define-values)
         (when (>= (length l) 2)
           (if (eq? head 'define) (add-header! (cadr l)) (add-formals! (cadr l))))]
        [(define-struct struct)
         (when (>= (length l) 3)
           (define name (cadr l))
           (define nl (syntax->list name))
           (add! (if (and nl (pair? nl)) (car nl) name))
           (add-formals! (caddr l)))]
        [(lambda λ)
         (when (>= (length l) 2) (add-formals! (cadr l)))]
        [else (void)])
      (for-each walk l)))
  out)

(define (module-body-start stx)
  (define parts (syntax->list stx))
  (cond
    [(or (not parts) (< (length parts) 4)) +inf.0]
    [else
     (define body
       (let ([b (cdddr parts)])
         (if (and (= (length b) 1)
                  (let ([inner (syntax->list (car b))])
                    (and inner (pair? inner) (identifier? (car inner))
                         (eq? (syntax-e (car inner)) '#%module-begin))))
             (cdr (syntax->list (car b)))
             b)))
     (define starts (filter values (map syntax-position body)))
     (cond [(null? body) +inf.0] [(null? starts) 0] [else (apply min starts)])]))

;; Maximal runs of `want` cells of `cells` as [pos, length] pairs.
(define (cell-runs cells lo want)
  (define n (vector-length cells))
  (let loop ([i 0] [out '()])
    (cond
      [(>= i n) (reverse out)]
      [(eq? (vector-ref cells i) want)
       (define j (let scan ([j i]) (if (and (< j n) (eq? (vector-ref cells j) want)) (scan (add1 j)) j)))
       (loop j (cons (list (adjust-pos program-source (+ lo i)) (- j i)) out))]
      [else (loop (add1 i) out)])))

;; A character's coverage is that of the innermost instrumented expression
;; holding it. Definitions never run themselves: they count as covered when
;; anything inside them ran.
(define (coverage-report all executed)
  (define (keep l)
    (for/list ([e (in-list l)]
               #:when (and (list? e) (= (length e) 3)
                           (same-source? (car e) program-source)
                           (exact-integer? (cadr e)) (exact-integer? (caddr e))
                           (< (cadr e) (caddr e))
                           (>= (cadr e) coverage-body-start)))
      (cons (cadr e) (caddr e))))
  (define exprs (filter (lambda (e) (not (hash-ref coverage-names e #f))) (keep all)))
  (cond
    [(null? exprs) (hasheq 'ev "coverage" 'covered '() 'uncovered '())]
    [else
     (define ran (keep executed))
     (define lo (apply min (map car exprs)))
     (define hi (apply max (map cdr exprs)))
     ;; min-end[i]: the smallest end of an executed expression starting at
     ;; lo + i or later; an expression holds one when that end is within it.
     (define min-end (make-vector (+ (- hi lo) 2) +inf.0))
     (for ([r (in-list ran)] #:when (and (>= (car r) lo) (<= (cdr r) hi)))
       (define i (- (car r) lo))
       (vector-set! min-end i (min (vector-ref min-end i) (cdr r))))
     (for ([i (in-range (- hi lo) -1 -1)])
       (vector-set! min-end i (min (vector-ref min-end i) (vector-ref min-end (add1 i)))))
     (define cells (make-vector (- hi lo) #f))
     (for ([e (in-list (sort exprs > #:key (lambda (e) (- (cdr e) (car e)))))])
       (define mark (if (<= (vector-ref min-end (- (car e) lo)) (cdr e)) 'yes 'no))
       (for ([i (in-range (- (car e) lo) (- (cdr e) lo))]) (vector-set! cells i mark)))
     (hasheq 'ev "coverage" 'covered (cell-runs cells lo 'yes) 'uncovered (cell-runs cells lo 'no))]))

(define (report-coverage!)
  (define-values (all executed) (get-coverage))
  (emit* (parameterize ([main-source program-source]) (coverage-report all executed))))

;; -- profiling --

(define profile-thunk* (on-first-use 'profile 'profile-thunk))
;; The analyzer's accessors, looked up once per report rather than per node.
(define profile-accessors
  (let ([names '(profile-nodes profile-total-time node-id node-src node-self node-total
                 node-callers node-callees edge-caller edge-callee)]
        [table #f])
    (lambda ()
      (unless table
        (set! table (for/hasheq ([n (in-list names)]) (values n (runner-require 'profile/analyzer n)))))
      table)))

;; The runner's frames, and the profiler's own (its sampler and the thunk
;; it wraps), are tooling, never the program.
(define profiler-folder
  (with-handlers ([exn:fail? (lambda (e) #f)])
    (let-values ([(dir name dir?) (split-path (collection-file-path "main.rkt" "profile"))])
      (path->string (simplify-path* dir)))))

(define (tooling-source? src)
  (define s (and (srcloc? src) (srcloc-source src)))
  (and (or (path? s) (string? s))
       (let ([text (if (path? s) (path->string (simplify-path* s)) s)])
         (for/or ([folder (in-list (list runner-folder profiler-folder))])
           (and folder (positive? (string-length folder)) (string-prefix? text folder))))))

(define (profile-event prof)
  (define accessors (profile-accessors))
  (define (a name) (hash-ref accessors name))
  (define nodes (filter (lambda (n) (not (tooling-source? ((a 'node-src) n)))) ((a 'profile-nodes) prof)))
  (define index (for/hasheq ([n (in-list nodes)] [i (in-naturals)]) (values n i)))
  (define (ends edges end)
    (for*/list ([e (in-list edges)] [i (in-value (hash-ref index (end e) #f))] #:when i) i))
  (hasheq 'ev "profile"
          'total_ms (exact->inexact ((a 'profile-total-time) prof))
          'nodes
          (for/list ([n (in-list nodes)])
            (define id ((a 'node-id) n))
            (define src ((a 'node-src) n))
            (hasheq 'name (if id (format "~a" id) "???")
                    'srcloc (if (srcloc? src) (srcloc->jsexpr src) (json-null))
                    'self_ms (exact->inexact ((a 'node-self) n))
                    'total_ms (exact->inexact ((a 'node-total) n))
                    'callers (ends ((a 'node-callers) n) (a 'edge-caller))
                    'callees (ends ((a 'node-callees) n) (a 'edge-callee))))))

;; profile-thunk catches whatever the program raises and only prints it, so
;; the program's failure (or a Stop) is held here and raised again after the
;; report: it then fails the load step like any other run's.
(define (profiled thunk)
  (define raised #f)
  ((profile-thunk*) (lambda ()
                      (with-handlers ([(lambda (e) #t) (lambda (e) (set! raised (box e)))])
                        (thunk)))
                    #:delay 0.001
                    #:render (lambda (prof order) (emit* (profile-event prof))))
  (when raised (raise (unbox raised))))

;; -- call tracing --

(define trace-line-limit 200)

(define (trace-name name)
  (define v (if (syntax? name) (syntax-e name) name))
  (and (symbol? v) v))

;; Writes into a port that stops a little past `limit` characters, so a
;; huge argument costs no more than a short one.
(define (bounded-text write-to limit)
  (define out (open-output-string))
  (define used 0)
  (let/ec stop
    (define port
      (make-output-port
       'bounded always-evt
       (lambda (bs start end non-blocking? breakable?)
         (write-bytes bs out start end)
         (set! used (+ used (- end start)))
         (when (> used (* 4 (add1 limit))) (stop (void)))
         (- end start))
       void))
    (write-to port)
    (flush-output port))
  (get-output-string out))

(define (print-call-trace name original? source args improper? depth)
  (define n (trace-name name))
  (when n
    (define text
      (bounded-text
       (lambda (port)
         (write-string (make-string depth #\space) port)
         (write-string "(" port)
         (write-string (symbol->string n) port)
         (define count (length args))
         (for ([v (in-list args)] [i (in-naturals 1)])
           (write-string (if (and improper? (= i count)) " . " " ") port)
           (write-string (format "~v" v) port))
         (write-string ")" port))
       trace-line-limit))
    (define line (if (> (string-length text) trace-line-limit)
                     (string-append (substring text 0 trace-line-limit) " ...")
                     text))
    (add-output! "trace" (string-append line "\n"))))

;; The stack-trace unit is invoked in a submodule of its own, loaded on the
;; first traced run; its key is a quoted fresh uninterned symbol.
(module trace-annotator racket/base
  (require racket/unit trace/stacktrace)
  (provide make-trace-annotate)
  (define (make-trace-annotate printer)
    (define key #`(quote #,(string->uninterned-symbol "calltrace")))
    (define t:calltrace-key key)
    (define t:print-call-trace printer)
    (define-values/invoke-unit stacktrace@
      (import (prefix t: stacktrace-imports^))
      (export stacktrace^))
    annotate))

(define trace-annotate #f)
(define (trace-annotate!)
  (unless trace-annotate
    (define make (runner-require (module-path-index-join '(submod "." trace-annotator)
                                                         (variable-reference->module-path-index
                                                          (#%variable-reference)))
                                 'make-trace-annotate))
    (set! trace-annotate (make print-call-trace))
    (share-with-program! 'trace/stacktrace))
  trace-annotate)

;; -- the debugger --

(define debug-value-limit 300)
(define frame-label-limit 60)

(define annotate-for-stepping (on-first-use 'gui-debugger/annotator 'annotate-for-single-stepping))
(define debug-key* (on-first-use 'gui-debugger/marks 'debug-key))
(define mark-source* (on-first-use 'gui-debugger/marks 'mark-source))
(define mark-bindings* (on-first-use 'gui-debugger/marks 'mark-bindings))
(define mark-binding-binding* (on-first-use 'gui-debugger/marks 'mark-binding-binding))
(define mark-binding-value* (on-first-use 'gui-debugger/marks 'mark-binding-value))

;; 'run, 'step-into, 'pause, (over . depth) or (out . depth). "pause" sets it
;; from the command reader; the next breakable step of any program thread
;; sees it.
(define debug-mode 'run)
;; source key -> box of an immutable hasheqv of active Racket positions. A
;; box per key lets the break test read it without locking.
(define active-breakpoints (make-hash))
(define requested-breakpoints (make-hash))
;; source key -> ascending vector of breakable positions.
(define break-positions (make-hash))
;; (identifier . getter) of the user's top-level variables, newest first.
(define top-level-vars '())
;; simplified path -> (text . offset) of the other open files to debug.
(define debug-modules (make-hash))
(define debug-actions (make-async-channel))
(define main-debug-key #f)

(define (source-key source) (if (path? source) (simplify-path* source) source))

(define (breakpoint-box key)
  (hash-ref! active-breakpoints key (lambda () (box (hasheqv)))))

;; Simplifying a path asks the file system: the box of each source object
;; is looked up once, not at every step.
(define source-boxes (make-weak-hasheq))
(define (source-box source)
  (hash-ref! source-boxes source (lambda () (breakpoint-box (source-key source)))))

(define (key-offset key)
  (cond
    [(equal? key main-debug-key) (source-offset)]
    [(hash-ref debug-modules key #f) => cdr]
    [else 0]))

(define (key-text key)
  (cond
    [(equal? key main-debug-key) program-text]
    [(hash-ref debug-modules key #f) => car]
    [else #f]))

;; The smallest breakable position at or after the requested one, or the
;; requested one itself when there is none.
(define (snap-position key p)
  (define r (+ p 1 (key-offset key)))
  (define v (hash-ref break-positions key #f))
  (or (and v (for/first ([x (in-vector v)] #:when (>= x r)) x)) r))

(define (apply-breakpoints! key)
  (set-box! (breakpoint-box key)
            (for/hasheqv ([p (in-list (hash-ref requested-breakpoints key '()))])
              (values (snap-position key p) #t))))

(define (request-breakpoints! key positions)
  (hash-set! requested-breakpoints key (filter exact-nonnegative-integer? positions))
  (apply-breakpoints! key))

(define (short-text v)
  (truncate-string
   (with-handlers ([not-break? (lambda (e) "#<unprintable>")])
     (bounded-text (lambda (port)
                     (parameterize ([print-graph #f] [pretty-print-columns 'infinity])
                       (print v port)))
                   debug-value-limit))
   debug-value-limit))

(define (within-text? stx text)
  (define pos (syntax-position stx))
  (define span (syntax-span stx))
  (and pos span text (>= pos 1) (<= (+ pos span -1) (string-length text))))

(define (main-program? stx) (same-source? (syntax-source stx) program-source))

(define (user-code? stx)
  (and (syntax? stx)
       (or (and (main-program? stx) (within-text? stx program-text))
           (let ([s (syntax-source stx)])
             (and (path? s) (hash-ref debug-modules (simplify-path* s) #f) #t)))))

;; Languages introduce identifiers that borrow the location of the form
;; behind them; only those whose text is their own name count.
(define (user-written? id)
  (and (user-code? id)
       (or (not (main-program? id))
           (let ([pos (syntax-position id)] [span (syntax-span id)])
             (equal? (substring program-text (sub1 pos) (+ pos span -1))
                     (symbol->string (syntax-e id)))))))

(define (frame-label stx)
  (define text
    (if (and (main-program? stx) (within-text? stx program-text))
        (let ([pos (syntax-position stx)])
          (substring program-text (sub1 pos) (+ pos (syntax-span stx) -1)))
        (bounded-format (syntax->datum stx) 4096)))
  (truncate-string (regexp-replace* #px"\\s+" text " ") frame-label-limit))

(define (mode-matches? depth)
  (define m debug-mode)
  (cond
    [(memq m '(step-into pause)) #t]
    [(and (pair? m) (eq? (car m) 'over)) (<= depth (cdr m))]
    [(and (pair? m) (eq? (car m) 'out)) (< depth (cdr m))]
    [else #f]))

(define (debug-pause! marks values-list)
  (define top (car marks))
  (define top-stx ((mark-source*) top))
  (define locals
    (append
     (for/list ([b (in-list ((mark-bindings*) top))])
       (hasheq 'name (format "~a" (syntax-e ((mark-binding-binding*) b)))
               'value (short-text ((mark-binding-value*) b))))
     (for/list ([v (in-list (reverse top-level-vars))])
       (hasheq 'name (format "~a" (syntax-e (car v)))
               'value (with-handlers ([exn:fail? (lambda (e) "#<undefined>")])
                        (short-text ((cdr v))))))))
  (define stack
    (for/list ([m (in-list marks)]
               #:when (or (eq? m top) (user-code? ((mark-source*) m))))
      (define stx ((mark-source*) m))
      (hasheq 'name (frame-label stx) 'srcloc (syntax->srcloc-jsexpr stx))))
  (emit* (hasheq 'ev "paused"
                 'srcloc (syntax->srcloc-jsexpr top-stx)
                 'locals locals
                 'stack stack
                 'result (if values-list
                             (string-join (map short-text values-list) " ")
                             (json-null))))
  (define action (async-channel-get debug-actions))
  (define depth (length marks))
  (set! debug-mode (case action
                     [("step-into") 'step-into]
                     [("step-over") (cons 'over depth)]
                     [("step-out") (cons 'out depth)]
                     [else 'run]))
  (emit* (hasheq 'ev "resumed")))

(define (step-marks mark marks)
  (cons mark (continuation-mark-set->list marks (debug-key*))))

(define (break-test source)
  (define b (source-box source))
  (lambda (pos)
    (or (not (eq? debug-mode 'run)) (hash-ref (unbox b) pos #f))))

(define (break-before mark marks)
  (define all (step-marks mark marks))
  (define stx ((mark-source*) mark))
  (define at-breakpoint?
    (and (syntax-position stx)
         (hash-ref (unbox (source-box (syntax-source stx))) (syntax-position stx) #f)))
  (when (or at-breakpoint? (mode-matches? (length all)))
    (debug-pause! all #f))
  #f)

(define (break-after mark marks . vals)
  (define all (step-marks mark marks))
  (when (mode-matches? (length all))
    (debug-pause! all vals))
  (apply values vals))

(define (record-top-level! module-name id getter)
  (when (user-written? id)
    (set! top-level-vars (cons (cons id getter) top-level-vars))))

;; Annotates an expanded module of `source` for stepping; its breakable
;; positions (those within its text) are recorded and its breakpoints set.
(define (debug-annotate expanded source)
  (define-values (annotated positions)
    ((annotate-for-stepping) expanded break-test break-before break-after
                             void record-top-level! source))
  (define key (source-key source))
  (define text (key-text key))
  (define limit (if text (string-length text) +inf.0))
  (hash-set! break-positions key
             (list->vector (sort (remove-duplicates (filter (lambda (p) (and (exact-integer? p) (<= 1 p limit)))
                                                            positions))
                                 <)))
  (apply-breakpoints! key)
  annotated)

(define (read-debug-entries! entries)
  (for ([e (in-list (if (list? entries) entries '()))] #:when (hash? e))
    (define p (hash-ref e 'path #f))
    (when (and (string? p) (positive? (string-length p)))
      (define key (simplify-path* (string->path p)))
      (define text (string-of-source (hash-ref e 'source "")))
      (define offset (let ([o (hash-ref e 'offset 0)])
                       (if (exact-nonnegative-integer? o) (min o (string-length text)) 0)))
      (hash-set! debug-modules key (cons text offset))
      (set-module-offset! key offset (count-line-feeds text offset))
      (define bps (hash-ref e 'breakpoints '()))
      (hash-set! requested-breakpoints key (if (list? bps) (filter exact-nonnegative-integer? bps) '())))))

;; A program that requires another open file is debugged in that file too,
;; with its unsaved text.
(define (debug-loader previous)
  (lambda (path expected)
    (define key (and (path? path) (simplify-path* path)))
    (define entry (and key (hash-ref debug-modules key #f)))
    (define submodule-of-declared?
      (and (pair? expected) (pair? (cdr expected))
           (module-declared? path #f)))
    (cond
      [(and entry expected (not submodule-of-declared?))
       (define in (open-input-string (car entry)))
       (port-count-lines! in)
       (define stx
         (parameterize ([read-accept-compiled #f])
           (with-module-reading-parameterization
            (lambda () (read-syntax path in)))))
       (when (eof-object? stx) (raise (exn:fail module-language-error (current-continuation-marks))))
       (define checked
         (or (with-handlers ([exn:fail? (lambda (e) #f)])
               (check-module-form stx 'ignored (path->string path)))
             stx))
       (define-values (dir name dir?) (split-path path))
       (parameterize ([current-load-relative-directory (if (path? dir) dir (current-load-relative-directory))])
         (eval (debug-annotate (expand checked) path)))]
      [else (previous path expected)])))

;; In the program thread, before the program is read.
(define (debug-setup!)
  (for ([get (in-list (list debug-key* mark-source* mark-bindings* mark-binding-binding*
                            mark-binding-value* annotate-for-stepping))])
    (get))
  (share-with-program! 'gui-debugger/marks)
  (current-load/use-compiled (debug-loader (current-load/use-compiled))))

;; Module programs only; tracing gives way to the debugger and the visualizer.
(define trace-calls? #f)
(define (annotate-program form source-name)
  (cond
    [(eq? instrument-mode 'debug) (debug-annotate (expand form) source-name)]
    [(and trace-calls? (not (eq? instrument-mode 'visualize))) ((trace-annotate!) (expand form))]
    [else form]))

(define (debug-command! cmd)
  (define action (let ([a (hash-ref cmd 'action "continue")]) (if (string? a) a "continue")))
  (if (equal? action "pause")
      (set! debug-mode 'pause)
      (async-channel-put debug-actions action)))

(define (breakpoints-command! cmd)
  (define p (hash-ref cmd 'path #f))
  (define key (if (and (string? p) (positive? (string-length p)))
                  (simplify-path* (string->path p))
                  main-debug-key))
  (define positions (let ([l (hash-ref cmd 'positions '())]) (if (list? l) l '())))
  (when key (request-breakpoints! key positions)))


;; ---------------------------------------------------------------------------
;; Running the program

(define module-language-error
  (string-append "Module Language: only a module expression is allowed, either\n"
                 "    #lang <language-name>\n"
                 " or\n"
                 "    (module <name> <language> ...)\n"))

(define (module-language-syntax-error stx)
  (raise-syntax-error #f (substring module-language-error 0 (sub1 (string-length module-language-error)))
                      stx))

(define run-command #f)
(define run-arrived (make-semaphore 0))
(define repl-namespace #f)
(define program-thread #f)
(define busy? #f)
(define evals (make-async-channel))

(define (option opts key default)
  (define v (hash-ref opts key (json-null)))
  (if (eq? v (json-null)) default v))

(define (count-line-feeds s end)
  (for/sum ([c (in-string s 0 end)]) (if (char=? c #\newline) 1 0)))

(define (module-path-for name) (if (symbol? name) (list 'quote name) name))

(define (teaching-family teaching)
  (define level (and (hash? teaching) (hash-ref teaching 'level #f)))
  (cond
    [(and (string? level) (hash-ref levels level #f))
     => (lambda (info) (if (sdp-level-info? info) 'sdp 'htdp))]
    [(and (string? level) (string-prefix? level "sdp")) 'sdp]
    [else #f]))

(define (configure-teaching! ns teaching)
  (parameterize ([current-namespace ns])
    (case (teaching-family teaching)
      [(htdp)
       (define level (hash-ref levels (hash-ref teaching 'level)))
       ((dynamic-require 'htdp/bsl/runtime 'configure/settings)
        (apply (dynamic-require 'htdp/bsl/runtime 'sl-runtime-settings)
               (htdp-runtime-settings-args level teaching)))]
      [(sdp)
       ((dynamic-require 'deinprogramm/sdp/private/runtime 'configure/settings)
        (apply (dynamic-require 'deinprogramm/sdp/private/runtime 'sdp-runtime-settings)
               (sdp-runtime-settings-args teaching 'explicit)))]
      [else (void)])))

(define (configure-from-info! info)
  (when (vector? info)
    (define get-info ((dynamic-require (vector-ref info 0) (vector-ref info 1)) (vector-ref info 2)))
    (for ([c (in-list (or (get-info 'configure-runtime '()) '()))])
      ((dynamic-require (vector-ref c 0) (vector-ref c 1)) (vector-ref c 2)))))

;; `modpath` is the declared program, or #f when it failed before its
;; declaration; then `info` is the language info its reader gave.
(define (configure-runtime! ns modpath info teaching)
  (parameterize ([current-namespace ns])
    (cond
      [(teaching-family teaching) (configure-teaching! ns teaching)]
      [(not modpath) (configure-from-info! info)]
      [(module-declared? `(submod ,modpath configure-runtime) #t)
       (dynamic-require `(submod ,modpath configure-runtime) #f)]
      [else (configure-from-info! (module->language-info modpath #t))])))

(define (pick-up-markup! ns)
  (define p (namespace-value ns 'simple-tree-text-markup/data 'number-markup?))
  (define n (namespace-value ns 'simple-tree-text-markup/data 'number-markup-number))
  (when (and p n) (set! number-markup? p) (set! number-markup-number n)))

(define (header-language source offset)
  (with-handlers ([exn:fail? (lambda (e) #f)])
    (define end
      (if (positive? offset)
          offset
          (let ([m (regexp-match-positions #rx"(?m:^#lang[^\n]*\n?)" source)])
            (and m (cdar m)))))
    (and end
         (let* ([stx (with-module-reading-parameterization
                      (lambda () (read-syntax 'header (open-input-string (substring source 0 end)))))]
                [form (and (syntax? stx) (syntax->datum stx))])
           (and (list? form) (>= (length form) 3) (eq? (car form) 'module)
                (module-path? (caddr form))
                (cons (caddr form) (syntax-property stx 'module-language)))))))

;; What the REPL's evaluations go through, after a good run and a failed
;; one alike: the language's output configuration, the value printer, number
;; markup and the test engine, whose hook also brings the language's own
;; error messages.
(define (prepare-runtime! ns configure!)
  (configure!)
  (set! fraction-decimal? (not (eq? (pretty-print-exact-as-decimal) #f)))
  (install-printer! ns)
  (pick-up-markup! ns)
  (hook-tests! ns))

(define (run-module! ns source-name source offset images teaching submodules)
  (define modpath (module-path-for source-name))
  (define language #f)
  (define language-info #f)
  (define in (open-source-port source images))
  (port-count-lines! in)
  (define loaded?
    (guarded
     (lambda ()
       (define stx
         (with-module-reading-parameterization
          (lambda () (read-syntax source-name in))))
       (when (eof-object? stx) (raise (exn:fail module-language-error (current-continuation-marks))))
       (set! language-info (syntax-property stx 'module-language))
       (define extra (with-module-reading-parameterization
                      (lambda () (read-syntax source-name in))))
       (unless (eof-object? extra) (module-language-syntax-error extra))
       (define checked
         (with-handlers ([exn:fail? (lambda (e) #f)])
           (check-module-form stx 'ignored (format "~a" source-name))))
       (unless (syntax? checked) (module-language-syntax-error stx))
       (define parts (syntax->list checked))
       (when (and parts (>= (length parts) 3))
         (set! language (syntax->datum (caddr parts))))
       (set! coverage-body-start (module-body-start checked))
       (when (eq? instrument-mode 'coverage) (set! coverage-names (definition-names checked)))
       (define form (annotate-program checked source-name))
       (parameterize ([current-module-declare-name (make-resolved-module-path source-name)])
         (eval (if visualizing? (viz-annotate (expand checked) source-name stx source) form)))
       (prepare-runtime! ns (lambda () (configure-runtime! ns modpath #f teaching)))
       (when visualizing? (viz-start!))
       (if (eq? instrument-mode 'profile)
           (profiled (lambda () (dynamic-require modpath #f)))
           (dynamic-require modpath #f)))))
  ;; Records nothing when the program failed before it started running.
  (when visualizing? (viz-finish! (not loaded?)))
  (when loaded?
    (hook-tests! ns)
    (for ([sub (in-list submodules)])
      (guarded (lambda ()
                 (define p `(submod ,modpath ,sub))
                 (when (module-declared? p #t) (dynamic-require p #f)))))
    (when (eq? instrument-mode 'coverage) (guarded report-coverage!)))
  (or (with-handlers ([exn:fail? (lambda (e) #f)])
        (module->namespace modpath))
      (let* ([header (and (not language) (header-language source offset))]
             [lang (or language (and header (car header)))]
             [info (if language language-info (and header (cdr header)))])
        (unless (and lang (guarded (lambda () (namespace-require lang))))
          (namespace-require 'racket/base))
        (prepare-runtime! ns (lambda () (guarded (lambda () (configure-runtime! ns #f info teaching)))))
        ns)))

(define (run-toplevel! ns source-name source images init)
  (guarded (lambda ()
             (namespace-require init)
             (when (equal? init 'r5rs)
               (with-handlers ([exn:fail? void]) (namespace-require 'r5rs/init)))
             (install-printer! ns)))
  (define in (open-source-port source images))
  (port-count-lines! in)
  (when visualizing? (viz-start!))
  (define ran?
    (guarded
     (lambda ()
       (let loop ()
         (define stx (read-syntax source-name in))
         (unless (eof-object? stx)
           (define form (namespace-syntax-introduce stx))
           (call-with-values (lambda ()
                               (eval (if visualizing?
                                         (viz-annotate-top (expand form) source-name stx source)
                                         form)))
                             (lambda vs (for-each (current-print) vs)))
           (loop))))))
  (when visualizing? (viz-finish! (not ran?)))
  ns)

(define (flush-user-ports!)
  (flush-output (current-output-port))
  (flush-output (current-error-port)))

(define (interaction-loop ns)
  (let loop ()
    (define cmd (parameterize-break #f (async-channel-get evals)))
    (define id (hash-ref cmd 'id (json-null)))
    (define source (string-of-source (hash-ref cmd 'source "")))
    (define before (test-snapshot))
    (set! busy? #t)
    (parameterize ([main-source 'interactions])
      (guarded
       (lambda ()
         (define in (open-input-string source))
         (port-count-lines! in)
         (let read-loop ()
           (define stx (read-syntax 'interactions in))
           (unless (eof-object? stx)
             (call-with-values
              (lambda ()
                (eval (namespace-syntax-introduce
                       (datum->syntax #f (cons '#%top-interaction stx) stx))))
              (lambda vs (for-each (current-print) vs)))
             (read-loop))))))
    (set! busy? #f)
    (rerun-tests-if-changed! before)
    ;; As after the program: a failed report is reported, a Break that lands
    ;; in it is reported as a Break, and the REPL goes on either way.
    (when (eq? instrument-mode 'coverage) (guarded report-coverage!))
    (flush-user-ports!)
    (flush-logs!)
    (emit* (hasheq 'ev "ready" 'id id))
    (loop)))

(define (wrap-error-display handler)
  (lambda (message e)
    (with-handlers ([not-break?
                     (lambda (x)
                       (write-string message (current-error-port))
                       (newline (current-error-port)))])
      (handler message e))))

;; The program's namespace, fresh and empty but for the runner's own
;; instances of racket/pretty and file/convertible, so the language's print
;; settings and the image hooks act on the same parameters and structures
;; (and the runner's `convertible?` is the program's: looking it up through
;; the namespace would expand its contract wrapper, instantiating
;; racket/contract for syntax on every run). Attaching walks both modules'
;; whole graphs, so the spare runner does it while it waits; nothing runs in
;; the namespace before the program.
(define (program-namespace)
  (define ns (make-base-empty-namespace))
  (define own (variable-reference->namespace (#%variable-reference)))
  (namespace-attach-module own 'racket/pretty ns)
  (namespace-attach-module own 'file/convertible ns)
  ns)

(define (run-program! cmd ns)
  (define source (string-of-source (hash-ref cmd 'source "")))
  (define offset (let ([o (hash-ref cmd 'offset 0)])
                   (if (exact-nonnegative-integer? o) (min o (string-length source)) 0)))
  (define source-name (make-source-name (hash-ref cmd 'path #f)))
  (define language (let ([l (hash-ref cmd 'language #f)]) (if (hash? l) l (hasheq))))
  (define opts (let ([o (hash-ref cmd 'options #f)]) (if (hash? o) o (hasheq))))
  (define instrument (string->symbol (format "~a" (option opts 'instrument "errortrace"))))
  (define images (decode-source-images (option opts 'images #f)))
  (define submodules
    (let ([s (option opts 'submodules '("main" "test"))])
      (if (list? s) (map string->symbol (filter string? s)) '(main test))))
  (set! print-width (let ([w (option opts 'print_width 80)]) (if (exact-positive-integer? w) w 80)))
  (define teaching (let ([t (option opts 'teaching #f)]) (and (hash? t) t)))
  (set! note-output? (eq? instrument 'visualize))
  (set! instrument-mode instrument)
  (set! trace-calls? (eq? (option opts 'trace #f) #t))
  (set! program-source source-name)
  (set! program-text source)
  (set! main-debug-key (source-key source-name))
  (when (eq? instrument 'debug)
    (read-debug-entries! (option opts 'debug_modules '()))
    (hash-set! requested-breakpoints main-debug-key
               (let ([b (option opts 'breakpoints '())]) (if (list? b) (filter exact-nonnegative-integer? b) '()))))
  (set! visualizing? (eq? instrument 'visualize))
  (when visualizing?
    (set-viz-emitter! emit*)
    (set-viz-image-encoder! value->image))
  (set-viz-as-ids! (and teaching (eq? (hash-ref teaching 'true_false_empty_as_ids #f) #t)))
  (define kind (let ([k (hash-ref language 'kind (json-null))]) (if (string? k) k "module")))
  (source-offset offset)
  (source-line-offset (count-line-feeds source offset))
  (main-source source-name)
  (define folder
    (if (path? source-name)
        (let-values ([(dir name dir?) (split-path source-name)]) (if (path? dir) dir (current-directory)))
        (current-directory)))
  (set! repl-namespace ns)
  (define out (make-user-port "out"))
  (define err (make-user-port "err"))
  (define super (current-custodian))
  (define cust (make-custodian))
  (set-leave-custodian! cust)
  (start-memory-monitor! cust super (option opts 'memory_limit_mb #f))
  (emit* (hasheq 'ev "started" 'racket_version (version) 'language kind))
  (protocol-drain!)
  (define runner-exit (exit-handler))
  (set! busy? #t)
  (set! program-thread
        ;; The program's subprocesses die with its custodian, which the
        ;; runner's exit shuts down: none outlives the runner.
        (parameterize ([current-custodian cust]
                       [current-subprocess-custodian-mode 'kill]
                       [current-namespace ns]
                       [current-output-port out]
                       [current-error-port err]
                       [current-input-port user-stdin]
                       [current-directory folder]
                       [current-load-relative-directory folder]
                       [current-command-line-arguments (vector)]
                       [error-print-source-location #f]
                       [error-display-handler (wrap-error-display (error-display-handler))]
                       [exit-handler
                        (lambda (code)
                          (flush-output out)
                          (flush-output err)
                          (define c (if (and (exact-integer? code) (<= 0 code 255)) code 0))
                          ;; A recording the exit cuts short still ends, with
                          ;; the output and state it had.
                          (when visualizing? (viz-finish! #f))
                          (emit-written* (hasheq 'ev "exit" 'code c))
                          (runner-exit c))])
          (thread
           (lambda ()
             (parameterize-break
              #t
              (guarded
               (lambda ()
                 (when (memq instrument '(errortrace coverage))
                   (set! errortrace-on? #t)
                   (instrumenting-enabled #t)
                   (when (eq? instrument 'coverage) (coverage-counts-enabled #t))
                   (current-compile (make-errortrace-compile-handler)))
                 (when (eq? instrument 'debug) (debug-setup!))
                 (when (and trace-calls? (equal? kind "module") (not (memq instrument '(debug visualize))))
                   (trace-annotate!))))
              (define repl
                (if (equal? kind "toplevel")
                    (let ([init (hash-ref language 'init "r5rs")])
                      (run-toplevel! ns source-name source images
                                     (if (string? init)
                                         (let ([sym (string->symbol init)])
                                           (if (module-path? sym) sym 'r5rs))
                                         'r5rs)))
                    (run-module! ns source-name source offset images teaching submodules)))
              (set! repl-namespace repl)
              (current-namespace repl)
              (set! busy? #f)
              (flush-user-ports!)
              (flush-logs!)
              (emit* (hasheq 'ev "ready" 'id (json-null)))
              (interaction-loop repl))))))
  (thread-wait program-thread)
  (emit* (hasheq 'ev "error" 'kind "runtime" 'srclocs '() 'stack '()
                 'message "The evaluation thread is no longer running."))
  (emit-written* (hasheq 'ev "exit" 'code 1))
  (exit 1))

;; ---------------------------------------------------------------------------
;; Commands

(define (completions prefix)
  (define ns repl-namespace)
  (define names
    (if ns
        (for/list ([s (in-list (namespace-mapped-symbols ns))]
                   #:when (string-prefix? (symbol->string s) prefix))
          (symbol->string s))
        '()))
  (define sorted (sort (remove-duplicates names) string<?))
  (if (> (length sorted) completion-limit) (take sorted completion-limit) sorted))

(define (dispatch! cmd)
  (case (hash-ref cmd 'cmd #f)
    [("run") (unless run-command (set! run-command cmd) (semaphore-post run-arrived))]
    [("eval") (async-channel-put evals cmd)]
    [("input") (feed-input! (string-of-source (hash-ref cmd 'text "")))]
    [("input-eof") (close-output-port stdin-out)]
    [("break") (when (and program-thread busy?) (break-thread program-thread))]
    [("complete")
     (define prefix (let ([p (hash-ref cmd 'prefix "")]) (if (string? p) p "")))
     (define id (let ([i (hash-ref cmd 'id 0)]) (if (eq? i (json-null)) 0 i)))
     (emit* (hasheq 'ev "completions" 'id id
                    'items (with-handlers ([exn:fail? (lambda (e) '())]) (completions prefix))))]
    [("memory-continue") (memory-continue! (hash-ref cmd 'limit_mb #f))]
    [("debug") (debug-command! cmd)]
    [("breakpoints") (breakpoints-command! cmd)]
    [else (void)]))

(define real-stdin (current-input-port))

(define (main)
  (define ns (program-namespace))
  ;; Loading the profiler takes some 30 ms, which a profiled run would pay
  ;; on top of the program; the spare runner pays it while it waits.
  ;; Without the profile library only a profiled run fails, when it asks.
  (with-handlers ([exn:fail? void])
    (profile-thunk*)
    (profile-accessors))
  ;; Loading the tooling leaves a heap that is due a full collection; taken
  ;; now, while the runner waits, it does not land in the program's first
  ;; stretch of output. Commands wait in the pipe meanwhile.
  (collect-garbage)
  (thread (lambda () (let loop () (sleep 0.025) (submit-send!) (loop))))
  (start-log-forwarder!)
  (thread
   (lambda ()
     (let loop ()
       (define cmd (read-command real-stdin))
       (cond
         [(eof-object? cmd)
          (submit-send!)
          (protocol-drain!)
          (leave-now!)]
         [else
          (with-handlers ([exn:fail? (lambda (e) (eprintf "runner: command failed: ~a\n" (exn-message e)))])
            (dispatch! cmd))
          (loop)]))))
  (semaphore-wait run-arrived)
  (run-program! run-command ns)
  (sync never-evt))

(module+ main (main))
