#lang racket/base
;; The algebraic stepper: runs the teaching languages' stepper model on one
;; program at a time and streams every reduction as a JSON event, pausing
;; after each batch of 500 steps until the IDE asks for more.
(require json
         racket/match
         racket/async-channel
         racket/port
         racket/pretty
         racket/list
         racket/string
         racket/class
         mzlib/pconvert
         stepper/private/model
         stepper/private/model-settings
         stepper/private/shared-typed
         stepper/private/syntax-hider
         stepper/private/syntax-property
         lang/run-teaching-program
         htdp/bsl/runtime
         (only-in test-engine/racket-tests test-execute)
         (only-in test-engine/test-engine initialize-test-object!)
         net/base64
         "common.rkt"
         "teaching.rkt")

(provide main)

(define batch-size 500)
(define default-width 72)

(define teaching-only-message
  "The stepper only works with the teaching languages (How to Design Programs and DeinProgramm).")

;; ---------------------------------------------------------------------------
;; Commands

(define command-queue (make-async-channel))
(define more-semaphore (make-semaphore 0))

(define (start-reader!)
  (thread
   (lambda ()
     (let loop ()
       (define cmd (read-command (current-input-port)))
       (cond
         [(eof-object? cmd) (async-channel-put command-queue cmd)]
         [else
          (match (hash-ref cmd 'cmd #f)
            ["step" (async-channel-put command-queue cmd)]
            ["more" (semaphore-post more-semaphore)]
            [_ (void)])
          (loop)])))))

;; A setting, or its default when absent or JSON null.
(define (setting settings key default)
  (define v (hash-ref settings key (json-null)))
  (if (eq? v (json-null)) default v))

(define (command-width cmd)
  (define w (hash-ref cmd 'width #f))
  (if (exact-positive-integer? w) w default-width))

(define (command-teachpacks cmd)
  (define l (hash-ref cmd 'teachpacks '()))
  (if (list? l)
      (for/list ([t (in-list l)] #:when (string? t))
        (define v (with-handlers ([exn:fail? (lambda (e) eof)])
                    (read (open-input-string t))))
        (if (eof-object? v) (string->symbol t) v))
      '()))

;; Where the `#lang` (or `#!name`) line that the reader takes starts, or #f: past white
;; space, line comments, nested block comments and script lines ("#!/..." or
;; "#! ...", continued by a final backslash), which run up to LF as for the reader.
(define (lang-line-start s)
  (define n (string-length s))
  (define (at? i prefix)
    (and (<= (+ i (string-length prefix)) n)
         (string=? (substring s i (+ i (string-length prefix))) prefix)))
  (define (line-end i)
    (let loop ([i i])
      (if (or (>= i n) (char=? (string-ref s i) #\newline)) i (loop (add1 i)))))
  (define (script-end i)
    (define e (line-end i))
    (if (and (< e n) (> e i) (char=? (string-ref s (sub1 e)) #\\)) (script-end (add1 e)) e))
  (define (block-end i)
    (let loop ([i i] [depth 0])
      (cond
        [(>= (add1 i) n) #f]
        [(at? i "#|") (loop (+ i 2) (add1 depth))]
        [(at? i "|#") (if (= depth 1) (+ i 2) (loop (+ i 2) (sub1 depth)))]
        [else (loop (add1 i) depth)])))
  (let loop ([i 0])
    (cond
      [(>= i n) #f]
      [(char-whitespace? (string-ref s i)) (loop (add1 i))]
      [(char=? (string-ref s i) #\;) (loop (line-end i))]
      [(or (at? i "#!/") (at? i "#! ")) (loop (script-end i))]
      [(at? i "#|") (let ([e (block-end i)]) (and e (loop e)))]
      [(or (at? i "#lang") (at? i "#!")) i]
      [else #f])))

;; The `#lang` (or `#!name`) line's name is blanked, keeping every position
;; in place.
(define (blank-lang-line source at)
  (define m (regexp-match-positions #px"^(?:#lang\\s+|#!)\\S+" source at))
  (if m
      (string-append (substring source 0 (caar m))
                     (make-string (- (cdar m) (caar m)) #\space)
                     (substring source (cdar m)))
      source))

;; ---------------------------------------------------------------------------
;; One command

(define (step-command cmd)
  (define source0 (string-of-source (hash-ref cmd 'source #f)))
  (define requested (let ([l (hash-ref cmd 'level "beginner")]) (if (string? l) l "beginner")))
  (define module? (equal? requested "module"))
  (define lang-at (and module? (lang-line-start source0)))
  (define level-id (if module? (and lang-at (lang-line-level (substring source0 lang-at))) requested))
  (define source (if (and module? level-id) (blank-lang-line source0 lang-at) source0))
  (define level (and level-id (hash-ref levels level-id #f)))
  (define settings (let ([s (hash-ref cmd 'settings #f)]) (if (hash? s) s (hasheq))))
  (cond
    [(not level)
     (emit (hasheq 'ev "error"
                   'message (if module?
                                teaching-only-message
                                (format "The stepper does not support the language level ~s." requested))))
     (emit (hasheq 'ev "finished" 'count 0))]
    [else
     (define custodian (make-custodian))
     (define s (new-session level settings (command-width cmd)
                            (decode-source-images (hash-ref cmd 'images #f)) custodian))
     (define monitor (start-memory-monitor! s (command-memory-limit cmd)))
     (define stepping
       (parameterize ([current-custodian custodian])
         (thread
          (lambda ()
            (step-program s source (hash-ref cmd 'path #f) (hash-ref cmd 'name #f)
                          (command-teachpacks cmd))))))
     (thread-wait stepping)
     (kill-thread monitor)
     (custodian-shutdown-all custodian)
     (end-stopped-session! s)]))

;; A stepping thread that ended without its "finished" (the memory limit
;; shut it down, the program exited from another thread, or it died of a
;; raised non-exception) still says why, after the steps it held back.
(define (end-stopped-session! s)
  (unless (session-finished? s)
    (define p (session-parameterization s))
    (when p
      (with-handlers ([exn:fail? void])
        (call-with-parameterization p (lambda () (flush-held! s)))))
    (emit-error! s (or (session-stop-message s) "The stepper stopped."))
    (emit-finished! s)))

;; ---------------------------------------------------------------------------
;; Memory limit: the stepping is stopped, as a run is, when the program's
;; use stays over the limit after a full collection. Use is counted from
;; after the first form is expanded, so the language's loading does not count.

(define mib (* 1024 1024))

(define (command-memory-limit cmd)
  (define v (hash-ref cmd 'memory_limit_mb #f))
  (and (exact-positive-integer? v) (* v mib)))

(define (size-text mb)
  (cond
    [(< mb 1024) (format "~a MB" mb)]
    [else
     (define x (/ mb 1024.0))
     (define r (round x))
     (if (< (abs (- x r)) 0.05)
         (format "~a GB" (inexact->exact r))
         (format "~a GB" (/ (round (* x 10)) 10.0)))]))

(define (start-memory-monitor! s limit)
  (define (use) (max 0 (- (current-memory-use) (or (session-baseline s) 0))))
  (thread
   (lambda ()
     (when limit
       (let loop ()
         (sleep 0.025)
         (cond
           [(and (session-baseline s) (> (use) limit) (begin (collect-garbage) (> (use) limit)))
            (set-session-stop-message!
             s (format "The stepper stopped: the program was using ~a of memory, over its ~a limit."
                       (size-text (quotient (+ (use) mib -1) mib)) (size-text (quotient limit mib))))
            (custodian-shutdown-all (session-custodian s))]
           [else (loop)]))))))

;; ---------------------------------------------------------------------------
;; A stepping session: what is sent, what is held back, and the images of
;; the step being rendered.

(struct session (level settings width images custodian
                         [count #:mutable]
                         [held #:mutable]        ; held-back steps, newest first
                         [finished? #:mutable]
                         [error-sent? #:mutable]
                         [context-names #:mutable]
                         [selection? #:mutable]
                         [size-hook #:mutable]
                         [print-hook #:mutable]
                         [image-table #:mutable]  ; PNG bytes -> character
                         [parameterization #:mutable] ; the stepping thread's, for rendering
                         [stop-message #:mutable]
                         [baseline #:mutable])    ; memory use as the program starts
  #:constructor-name make-session)

(define (new-session level settings width images custodian)
  (make-session level settings width images custodian 0 '() #f #f '() #f
                (pretty-print-size-hook) (pretty-print-print-hook) (make-hash) #f #f #f))

;; A step as the model gave it, before rendering.
(struct raw-step (before after kind before-src after-src))

(define (emit-error! s message)
  (set-session-error-sent?! s #t)
  (emit (hasheq 'ev "error" 'message message)))

(define (emit-finished! s)
  (unless (session-finished? s)
    (set-session-finished?! s #t)
    (emit (hasheq 'ev "finished" 'count (session-count s)))))

(define (step-program s source path name teachpacks)
  (define level (session-level s))
  (define settings (session-settings s))
  (define source-name (program-source-name path name))
  (define folder
    (if (path? source-name)
        (let-values ([(base name dir?) (split-path source-name)])
          (if (path? base) base (current-directory)))
        (current-directory)))
  (define ns (make-base-namespace))
  (define own (current-namespace))
  ;; The program's structures carry their printing as properties keyed by
  ;; mzlib/pconvert's instance, and the language's print settings live in
  ;; htdp/bsl/runtime's: the program must share the script's instances, or
  ;; the script's printer sees a structure with no constructor style (its
  ;; hidden field shows, and an unchanged value counts as a step).
  (for ([m (in-list '(racket/class test-engine/racket-tests mzlib/pconvert htdp/bsl/runtime))])
    (namespace-attach-module own m ns))
  (parameterize ([current-namespace ns])
    (namespace-require 'test-engine/racket-tests))
  ;; The test engine is the script's, shared by every command: a program
  ;; starts with no tests of the one before.
  (initialize-test-object!)
  (define sdp? (sdp-level-info? level))
  (parameterize ([current-namespace ns]
                 [current-directory folder]
                 [current-directory-for-user folder]
                 [current-load-relative-directory folder]
                 [current-output-port (open-output-nowhere)]
                 [current-input-port (open-input-string "")]
                 [exit-handler (lambda (v) (program-exit! s v))]
                 [main-source source-name]
                 [read-case-sensitive (setting settings 'case_sensitive (not sdp?))]
                 [read-accept-quasiquote (level-info-accept-quasiquote? level)]
                 [read-decimal-as-inexact #f]
                 [print-as-expression #f])
    (set-session-parameterization! s (current-parameterization))
    (define setup
      (with-handlers ([exn:fail? values])
        (prepare s source source-name teachpacks)))
    (cond
      [(expander? setup)
       (run-model s setup)]
      [else
       (emit-error! s (exn->message setup))
       (set-session-finished?! s #t)
       (emit (hasheq 'ev "finished" 'count 0))])))

;; Messages name the program as Racket does: a saved file by its path (shown
;; relative to its folder), an untitled one by the name its tab shows.
(define (program-source-name path name)
  (define p (make-source-name path))
  (if (and (symbol? p) (string? name) (positive? (string-length name)))
      (string->symbol name)
      p))

;; A program that exits ends its stepping: the steps so far stay, the exit
;; is said, and nothing after it runs (no tests, no later forms).
(define (program-exit! s v)
  (unless (session-finished? s)
    (set-session-stop-message!
     s (format "Program exited with code ~a." (if (and (exact-integer? v) (<= 1 v 255)) v 0)))
    (end-stopped-session! s))
  (custodian-shutdown-all (session-custodian s)))

(struct expander (thunk render-settings))

;; Everything before the model runs: the reader, the language's printing,
;; the render settings and the expansion of the program. A failure here is
;; the stepper's own error, with no step sent.
(define (prepare s source source-name teachpacks)
  (define level (session-level s))
  (define settings (session-settings s))
  (define port (open-source-port source (session-images s)))
  (port-count-lines! port)
  (define selection (setting settings 'selection #f))
  (define reader
    (cond
      [selection
       (define-values (rd names) (selection-reader source selection (session-images s) source-name))
       (set-session-context-names! s names)
       (set-session-selection?! s #t)
       rd]
      [else (lambda (name in) (read-syntax source-name in))]))
  (define render-value
    (cond
      [(sdp-level-info? level)
       (define runtime 'deinprogramm/sdp/private/runtime)
       ((dynamic-require runtime 'configure/settings)
        (apply (dynamic-require runtime 'sdp-runtime-settings)
               (sdp-runtime-settings-args settings (sdp-level-info-writing-style level))))
       (dynamic-require runtime 'sdp-render-value/format)]
      [else
       (configure/settings (apply sl-runtime-settings (htdp-runtime-settings-args level settings)))
       sl-render-value/format]))
  (set-session-size-hook! s (pretty-print-size-hook))
  (set-session-print-hook! s (pretty-print-print-hook))
  (define (to-string v)
    (define o (open-output-string))
    (render-value v o 'infinity)
    (get-output-string o))
  (define (to-datum v)
    (parameterize ([abbreviate-cons-as-list (abbreviate-cons-as-list)])
      (cond
        [(procedure? v) (or (object-name v) (print-convert v))]
        [(image-value? v) v]
        [else (print-convert v)])))
  (define render-settings
    (get-render-settings to-string to-datum #t #t (level-info-lambdas? level)))
  (test-execute (setting settings 'include_tests #t))
  (expander (expand-teaching-program port reader (level-info-module level) teachpacks)
            (cons render-value render-settings)))

(define (plain-value? v)
  (or (number? v) (symbol? v) (string? v) (boolean? v) (null? v) (char? v) (keyword? v)))

(define (image-value? v)
  (and (not (plain-value? v)) (not (pair? v)) (image-value->png v) #t))

;; Runs the model. An error the program raises reaches the model's error
;; display handler, which reports it, and then aborts to the default
;; prompt: the steps held back and "finished" follow either way.
;; The first form's expansion instantiates the language and the stepper's
;; own libraries (some 30 MB in a fresh process): the program's memory is
;; counted from what stays after it, so a limit measures the program alone.
(define (counting-from-first-form s next)
  (lambda ()
    (define v (next))
    (unless (session-baseline s)
      (collect-garbage)
      (set-session-baseline! s (current-memory-use)))
    v))

(define (run-model s ex)
  (define render-value (car (expander-render-settings ex)))
  (define render-settings (cdr (expander-render-settings ex)))
  (define next (counting-from-first-form s (expander-thunk ex)))
  (define width (session-width s))
  (call-with-continuation-prompt
   (lambda ()
     (go (lambda (init iter)
           (init)
           (error-value->string-handler
            (lambda (v n)
              (define o (open-output-string))
              (render-value v o 'infinity)
              (truncate-string (get-output-string o) n)))
           (current-print void)
           (let loop ()
             (iter (next) loop)))
         void
         (lambda (result) (receive s result))
         render-settings))
   (default-continuation-prompt-tag)
   (lambda args (void)))
  (flush-held! s)
  (emit-finished! s))

;; The model's results. A failure here is reported as an error, and the
;; stepping goes on to its end.
(define (receive s result)
  (with-handlers ([exn:fail? (lambda (e) (emit-error! s (exn-message e)))])
    (match result
      [(Before-After-Result before after kind before-src after-src)
       (take-step s (raw-step (map sstx-s before) (map sstx-s after) kind before-src after-src))]
      [(Before-Error-Result before message before-src)
       (flush-held! s)
       (define exps (render-exps s (map sstx-s before)))
       (emit (hasheq 'ev "step-error"
                     'index (session-count s)
                     'images (images-json s)
                     'before exps
                     'message message
                     'before_src (src-json before-src)))
       (set-session-count! s (add1 (session-count s)))]
      [(Error-Result message)
       (flush-held! s)
       (emit-error! s message)]
      ['finished-stepping
       (flush-held! s)
       (emit-finished! s)]
      [_ (void)])))

;; ---------------------------------------------------------------------------
;; Selection and functional focus

(define (define-of-context? s stx)
  (define names (session-context-names s))
  (define d (syntax->datum stx))
  (and (pair? d) (memq (car d) '(define define-struct))
       (pair? (cdr d))
       (let ([n (cadr d)])
         (member (format "~a" (if (pair? n) (car n) n)) names))
       #t))

(define (has-highlight? stx)
  (let loop ([v stx])
    (cond
      [(syntax? v) (or (and (stepper-syntax-property v 'stepper-highlight) #t) (loop (syntax-e v)))]
      [(pair? v) (or (loop (car v)) (loop (cdr v)))]
      [else #f])))

(define (take-step s step)
  (define names (session-context-names s))
  (define (visible l) (if (null? names) l (filter (lambda (e) (not (define-of-context? s e))) l)))
  (define before (visible (raw-step-before step)))
  (define after (visible (raw-step-after step)))
  (define dropped?
    (and (session-selection? s)
         (or (and (null? before) (null? after))
             (for/or ([e (in-list (raw-step-before step))])
               (and (define-of-context? s e) (has-highlight? e))))))
  (unless dropped?
    (define shown (struct-copy raw-step step [before before] [after after]))
    (if (setting (session-settings s) 'functional_focus #f)
        (focus-step s shown)
        (send-step s shown))))

(define (datums l) (map syntax->datum l))

(define (focus-step s step)
  (define held (session-held s))
  (when (and (pair? held)
             (not (equal? (datums (raw-step-before step)) (datums (raw-step-after (car held))))))
    (flush-held! s))
  (define held* (session-held s))
  (cond
    [(eq? (raw-step-kind step) 'user-application)
     (when (pair? held*)
       (define oldest (last held*))
       (send-step s (raw-step (raw-step-before oldest) (raw-step-before step) 'user-application
                              (raw-step-before-src oldest) (raw-step-before-src step))))
     (set-session-held! s (list step))]
    [(pair? held*)
     (set-session-held! s (cons step held*))
     (when (>= (length held*) (sub1 batch-size)) (flush-held! s))]
    [else (send-step s step)]))

(define (flush-held! s)
  (define held (reverse (session-held s)))
  (set-session-held! s '())
  (for ([step (in-list held)]) (send-step s step)))

(define (send-step s step)
  (define before (render-exps s (raw-step-before step)))
  (define after (render-exps s (raw-step-after step) #:keep-images? #t))
  (emit (hasheq 'ev "step"
                'index (session-count s)
                'kind (format "~a" (raw-step-kind step))
                'images (images-json s)
                'before before
                'after after
                'before_src (src-json (raw-step-before-src step))
                'after_src (src-json (raw-step-after-src step))))
  (set-session-count! s (add1 (session-count s)))
  (when (zero? (modulo (session-count s) batch-size))
    (emit (hasheq 'ev "paused" 'count (session-count s)))
    (semaphore-wait more-semaphore)))

;; ---------------------------------------------------------------------------
;; Rendering

(define (src-json info)
  (cond
    [(and (Posn-Info? info) (exact-positive-integer? (Posn-Info-posn info)))
     (define pos (sub1 (Posn-Info-posn info)))
     (define span (let ([n (Posn-Info-span info)]) (if (exact-nonnegative-integer? n) n 0)))
     (define len (string-length (current-source-text)))
     ;; Positions inside library code (`local` reports some) are not ours.
     (if (<= (+ pos span) len)
         (hasheq 'pos pos 'span span)
         (json-null))]
    [else (json-null)]))

(define current-source-text (make-parameter ""))

(define (images-json s)
  (for/hasheq ([(png ch) (in-hash (session-image-table s))])
    (values (string->symbol (number->string (char->integer ch)))
            (bytes->string/latin-1 (base64-encode png #"")))))

(define (image-symbol s v)
  (define png (image-value->png v))
  (and png
       (let* ([table (session-image-table s)]
              [ch (hash-ref! table png (lambda () (integer->char (+ #xF0000 (hash-count table)))))])
         (string->symbol (string ch)))))

;; The step's expressions as {text, highlights}; the image table starts
;; empty for each step.
(define (render-exps s exps #:keep-images? [keep? #f])
  (unless keep? (set-session-image-table! s (make-hash)))
  (for/list ([e (in-list exps)])
    (define table (make-hasheq))
    (define datum (strip s e table))
    (define-values (text highlights)
      (parameterize ([pretty-print-show-inexactness #t]
                     [print-boolean-long-form #t]
                     [read-case-sensitive #t])
        (pretty-with-highlights datum table (session-width s)
                                #:size-hook (session-size-hook s)
                                #:print-hook (session-print-hook s))))
    (hasheq 'text text 'highlights highlights)))

(define (strip s stx table)
  (let loop ([v stx])
    (cond
      [(syntax? v)
       (define d (loop (syntax-e v)))
       (if (stepper-syntax-property v 'stepper-highlight)
           (cond
             [(pair? d) (hash-set! table d #t) d]
             [else
              (define placeholder (string->uninterned-symbol "highlight"))
              (hash-set! table placeholder (list d))
              placeholder])
           d)]
      [(pair? v) (cons (loop (car v)) (loop (cdr v)))]
      [(plain-value? v) v]
      [(image-symbol s v) => values]
      [else v])))

;; ---------------------------------------------------------------------------
;; Stepping a selection: the selected forms with the definitions around
;; them as context.

(define (stepper-error message) (raise (exn:fail (format "stepper: ~a" message) (current-continuation-marks))))

(define (selection-reader source selection images source-name)
  (define n (string-length source))
  (unless (and (list? selection) (= (length selection) 2)
               (exact-nonnegative-integer? (first selection))
               (exact-nonnegative-integer? (second selection))
               (< (first selection) (second selection))
               (<= (second selection) n))
    (stepper-error "Select a nonempty range of complete expressions."))
  (define start (first selection))
  (define end (second selection))
  (define whole
    (parameterize ([read-accept-reader #f] [read-accept-lang #f])
      (let ([in (open-source-port source images)])
        (port-count-lines! in)
        (read-all-syntax in source-name))))
  (define selected
    (let ([in (open-source-port (substring source start end)
                                images)])
      (port-count-lines! in)
      (set-port-next-location! in 1 0 (add1 start))
      (with-handlers ([exn:fail:read? (lambda (e)
                                        (stepper-error "Select complete expressions, without cutting through a token or comment."))])
        (read-all-syntax in source-name))))
  (when (null? selected) (stepper-error "The selection contains no expressions."))
  (define extents (make-hash))
  (let walk ([v whole])
    (cond
      [(syntax? v)
       (hash-set! extents (cons (syntax-position v) (syntax-span v)) #t)
       (walk (syntax-e v))]
      [(pair? v) (walk (car v)) (walk (cdr v))]
      [(vector? v) (for ([x (in-vector v)]) (walk x))]
      [else (void)]))
  (for ([f (in-list selected)])
    (unless (hash-ref extents (cons (syntax-position f) (syntax-span f)) #f)
      (stepper-error "Select complete expressions, without cutting through a token or comment.")))
  (define (inside? f)
    (and (>= (sub1 (syntax-position f)) start)
         (<= (+ (sub1 (syntax-position f)) (syntax-span f)) end)))
  (define (head f)
    (define d (syntax-e f))
    (and (pair? d) (syntax? (car d)) (symbol? (syntax-e (car d))) (syntax-e (car d))))
  (define context
    (for/list ([f (in-list whole)]
               #:when (memq (head f) '(define define-struct require :))
               #:unless (inside? f))
      f))
  (define names
    (for*/list ([f (in-list context)]
                [d (in-value (syntax->datum f))]
                #:when (and (memq (car d) '(define define-struct)) (pair? (cdr d)))
                [n (in-value (let ([x (cadr d)]) (if (pair? x) (car x) x)))]
                #:when (symbol? n))
      (symbol->string n)))
  (define forms (sort (append context selected) < #:key syntax-position))
  (define pending forms)
  (values (lambda (name in)
            (if (null? pending)
                eof
                (begin0 (car pending) (set! pending (cdr pending)))))
          names))

;; ---------------------------------------------------------------------------

(define (main)
  (start-reader!)
  (let loop ()
    (define cmd (async-channel-get command-queue))
    (unless (eof-object? cmd)
      (parameterize ([current-source-text (string-of-source (hash-ref cmd 'source #f))])
        (step-command cmd))
      (loop)))
  (protocol-drain!))

(module+ main (main))
