#lang racket/base
;; Language server: one long-lived process answering the IDE's requests
;; (Check Syntax, blue boxes, documentation search, completions, macro
;; steps, module graphs, definition look-ups, WXME files). Every request
;; runs in its own thread under its own custodian, so that a slow one never
;; holds up a quick one and any of them can be stopped.
(require json
         racket/async-channel
         racket/class
         racket/list
         racket/match
         racket/port
         racket/pretty
         racket/promise
         racket/string
         syntax/modread
         net/base64
         drracket/check-syntax
         string-constants
         "common.rkt")

(provide main
         run-check-syntax
         identifier-at
         drracket-header-length
         language->module-path)

;; ---------------------------------------------------------------------------
;; Process-wide state

(define active (make-hash))          ; id -> custodian of the running request
(define active-by-path (make-hash))  ; "path" of a running check -> its id
(define active-lock (make-semaphore 1))

(define-syntax-rule (with-active-lock body ...)
  (call-with-semaphore active-lock (lambda () body ...)))

;; What a request's program raises is answered as its failure, whatever
;; the value; a break is never taken for one.
(define (not-break? e) (not (exn:break? e)))

;; A worker runs jobs one at a time on a thread of the main custodian, which
;; no cancellation shuts down. Module instantiation from several threads at
;; once, or a thread killed halfway through one, corrupts the module
;; registry; documentation cross-reference data is not safe for concurrent
;; use either. So each of the two is confined to its own worker.
(define (make-worker)
  (define jobs (make-channel))
  (define worker
    (thread
     (lambda ()
       (let loop ()
         (define job (channel-get jobs))
         (define answer
           (with-handlers ([not-break? (lambda (e) (cons 'raise e))])
             (call-with-values (car job) (lambda vs (cons 'ok vs)))))
         (async-channel-put (cdr job) answer)
         (loop)))))
  (values worker
          (lambda (thunk)
            (if (eq? (current-thread) worker)
                (thunk)
                (let ([reply (make-async-channel)])
                  (channel-put jobs (cons thunk reply))
                  (define answer (async-channel-get reply))
                  (if (eq? (car answer) 'ok)
                      (apply values (cdr answer))
                      (raise (cdr answer))))))))

(define-values (loader-thread on-loader) (make-worker))
(define-values (docs-thread on-docs) (make-worker))

(define lib-ns (make-base-namespace))

(define current-images (make-parameter (hash)))

(define docs-cache (make-hash))     ; source name -> (list source offset entries)
(define hover-cache (make-hasheqv)) ; request id -> (cons request entries)
(define cache-limit 32)

;; Values already loaded are kept, so a look-up in a loop does not queue
;; behind a long job on the loader.
(define lib-values (make-hash))

(define (lib mod name [fail #f])
  (define key (cons mod name))
  (define known (hash-ref lib-values key lib-values))
  (cond
    [(not (eq? known lib-values)) known]
    [else
     (define v (on-loader (lambda ()
                            (if fail
                                (dynamic-require mod name fail)
                                (dynamic-require mod name)))))
     (hash-set! lib-values key v)
     v]))

(define xref-promise
  (delay ((lib 'setup/xref 'make-collections-xref))))
(define index-promise
  (delay ((lib 'scribble/xref 'xref-index) (force xref-promise))))
(define blueboxes-cache
  (delay ((lib 'scribble/blueboxes 'make-blueboxes-cache) #t)))

(define warm-up-modules
  '(drracket/private/syncheck/xref setup/xref scribble/xref scribble/blueboxes
    scribble/manual-struct racket/serialize scribble/core scribble/html-properties
    scribble/latex-properties scribble/render-struct scribble/private/literal-anchor
    scribble/private/manual-class-struct setup/infotab setup/getinfo))

;; ---------------------------------------------------------------------------
;; Start-up and the request loop

(define memory-limit (* 512 1024 1024))

(define (main)
  (custodian-limit-memory (current-custodian) memory-limit)
  (thread
   (lambda ()
     (with-handlers ([exn:fail?
                      (lambda (e) (eprintf "halvex: server warm-up: ~a\n" (exn->message e)))])
       (on-loader (lambda ()
                    (for ([m (in-list warm-up-modules)])
                      (dynamic-require m #f))))
       (on-docs (lambda () (force xref-promise) (force index-promise))))))
  (let loop ()
    (define req (read-command (current-input-port)))
    (unless (eof-object? req)
      (dispatch req)
      (loop)))
  ;; Replies already queued still go out.
  (protocol-drain!)
  (exit 0))

(define (req-ref req key default)
  (define v (hash-ref req key (json-null)))
  (if (eq? v (json-null)) default v))

(define (dispatch req)
  (define id (hash-ref req 'id #f))
  (define cmd (hash-ref req 'cmd #f))
  (cond
    [(equal? cmd "cancel") (cancel! id)]
    [(or (not id) (eq? id (json-null))) (void)]
    [else
     (when (equal? cmd "check-syntax")
       ;; All unsaved documents share the key null.
       (define key (hash-ref req 'path (json-null)))
       (define previous (with-active-lock (hash-ref active-by-path key #f)))
       (when previous (cancel! previous))
       (with-active-lock (hash-set! active-by-path key id)))
     (define cust (make-custodian))
     (with-active-lock (hash-set! active id cust))
     ;; The program being expanded reads an empty port, never the command
     ;; pipe, writes to nothing, and an `exit` in it fails its request
     ;; instead of ending the server.
     (parameterize ([current-custodian cust]
                    [current-input-port (open-input-string "")]
                    [current-output-port (open-output-nowhere)]
                    [exit-handler expansion-exit])
       (thread
        (lambda ()
          (define reply
            (with-handlers ([not-break?
                             (lambda (e) (hasheq 'id id 'ok #f 'error (exn->message e)))])
              (hasheq 'id id 'ok #t 'result (handle cmd req))))
          ;; The request's own thread could be killed by a cancel while
          ;; holding `active-lock`, which would then never be released; the
          ;; finisher, which no cancel reaches, does the locked part.
          (async-channel-put finished (vector id reply cust))
          (sync never-evt))))
     (void)]))

(define finished (make-async-channel))

(define (expansion-exit code)
  (raise (exn:fail (format "exit: the program called ~a while it was being expanded"
                           (if (void? code) "(exit)" (format "(exit ~a)" (bounded-format code 200))))
                   (current-continuation-marks))))

(define finisher
  (thread
   (lambda ()
     (let loop ()
       (define job (async-channel-get finished))
       (define id (vector-ref job 0))
       (with-active-lock
         (hash-remove! active id)
         (for ([k (in-list (for/list ([(k v) (in-hash active-by-path)] #:when (equal? v id)) k))])
           (hash-remove! active-by-path k)))
       (emit (vector-ref job 1))
       (custodian-shutdown-all (vector-ref job 2))
       (loop)))))

(define (cancel! id)
  (define cust (with-active-lock
                 (begin0 (hash-ref active id #f)
                         (hash-remove! active id))))
  (when cust
    (emit (hasheq 'id id 'ok #f 'error "cancelled"))
    (custodian-shutdown-all cust)))

(define (handle cmd req)
  (match cmd
    ["check-syntax" (check-syntax req)]
    ["bluebox" (bluebox req)]
    ["bluebox-cached"
     (define entry (hash-ref hover-cache (req-ref req 'cache_id #f) #f))
     (unless entry (error 'bluebox "cache-miss"))
     (bluebox (hash-set* (car entry)
                         'pos (hash-ref req 'pos (json-null))
                         'name (json-null)
                         'cached_docs (cdr entry)))]
    ["docs-search" (docs-search req)]
    ["completions" (on-loader (lambda () (completions req)))]
    ["macro-steps" (macro-steps req)]
    ["module-graph" (module-graph req)]
    ["jump-target" (jump-target req)]
    ["wxme-read" (on-loader (lambda () (wxme-read req)))]
    ["wxme-write" (on-loader (lambda () (wxme-write req)))]
    [_ (error (format "server: unknown command: ~a" (~a* cmd)))]))

(define (~a* v) (format "~a" v))

;; ---------------------------------------------------------------------------
;; Namespaces and programs

;; Only paths that mean the same on every thread: a relative path would be
;; resolved against the loader's folder, not the program's.
(define (shareable-module-path? lang)
  (and (module-path? lang)
       (or (symbol? lang)
           (and (pair? lang) (memq (car lang) '(lib planet quote))))))

(define (fresh-namespace-for lang)
  (define ns (make-base-namespace))
  (when (and lang (shareable-module-path? lang))
    (with-handlers ([exn:fail? void])
      (on-loader (lambda ()
                   (parameterize ([current-namespace lib-ns])
                     (dynamic-require lang (void))
                     (namespace-attach-module lib-ns lang ns))))))
  ns)

(define (module-language stx)
  (syntax-case stx ()
    [(module name lang . body)
     (let ([l (syntax->datum #'lang)])
       (and (eq? (syntax-e #'module) 'module)
            (module-path? l)
            l))]
    [_ #f]))

(define (directory-of name)
  (if (path? name)
      (let-values ([(dir file must-be-dir?) (split-path name)])
        (if (path? dir) dir (current-directory)))
      (current-directory)))

(define (read-program source name)
  (define in (open-source-port source (current-images)))
  (port-count-lines! in)
  (with-module-reading-parameterization
    (lambda () (read-syntax name in))))

(define (with-program req proc)
  (define source (string-of-source (hash-ref req 'source #f)))
  (define raw-offset (hash-ref req 'offset 0))
  (define offset (if (exact-nonnegative-integer? raw-offset)
                     (min raw-offset (string-length source))
                     0))
  (define name (make-source-name (hash-ref req 'path #f)))
  (parameterize ([main-source name]
                 [current-images (decode-source-images (hash-ref req 'images #f))]
                 [source-offset offset]
                 [source-line-offset (for/sum ([c (in-string source 0 offset)])
                                       (if (char=? c #\newline) 1 0))])
    (proc source name offset)))

;; ---------------------------------------------------------------------------
;; Check Syntax

(define (->text v) (cond [(path? v) (path->string v)]
                         [(string? v) v]
                         [else (json-null)]))

(define zero-varrefs (string-constant cs-zero-varrefs))

;; The names a fully expanded module exports: every symbol under one of its
;; `#%provide` forms (a renamed export names its local binding too).
(define (provided-names expanded)
  (define names (make-hash))
  (let walk ([d (syntax->datum expanded)])
    (when (pair? d)
      (cond
        [(eq? (car d) '#%provide)
         (let collect ([x (cdr d)])
           (cond [(symbol? x) (hash-set! names (symbol->string x) #t)]
                 [(pair? x) (collect (car x)) (collect (cdr x))]))]
        [else (for ([x (in-list (if (list? d) d (list (car d) (cdr d))))]) (walk x))])))
  (hash-keys names))

(define collector%
  (class (annotations-mixin object%)
    (init-field src offset)
    (define arrows '())
    (define tooltips '())
    (define colors '())
    (define unused '())
    (define docs '())
    (define jumps '())
    (define definitions '())
    (define opens '())
    (define unreferenced '())

    (define (adj p) (max 0 (- p offset)))
    (define (range a b) (list (adj a) (adj b)))
    (define (mine? x) (eq? x src))

    (define/override (syncheck:find-source-object stx)
      (and (same-source? (syntax-source stx) src) src))

    (define/override (syncheck:add-arrow/name-dup/pxpy start-text start-left start-right _spx _spy
                                                       end-text end-left end-right _epx _epy
                                                       actual? level require-arrow? name-dup?)
      ;; Zero-width ends are implicit forms such as #%app.
      (when (and (mine? start-text) (mine? end-text) (eqv? level 0)
                 (< start-left start-right) (< end-left end-right))
        (set! arrows (cons (hasheq 'from (range start-left start-right)
                                   'to (range end-left end-right)
                                   'kind (if require-arrow? "imported" "lexical")
                                   'actual (and actual? #t))
                           arrows))))

    (define/override (syncheck:add-tail-arrow from-text from-pos to-text to-pos)
      (when (and (mine? from-text) (mine? to-text))
        (set! arrows (cons (hasheq 'from (range from-pos (add1 from-pos))
                                   'to (range to-pos (add1 to-pos))
                                   'kind "tail"
                                   'actual #t)
                           arrows))))

    (define/override (syncheck:add-mouse-over-status text start end str)
      ;; Racket 8.7 colours no unused binder; its count of bound
      ;; occurrences, zero for one, is what tells them.
      (when (and (mine? text) (equal? str zero-varrefs))
        (set! unreferenced (cons (list (adj start) (adj end)) unreferenced)))
      (when (and (mine? text) (< start end))
        (set! tooltips (cons (hasheq 'start (adj start) 'end (adj end) 'text (~a* str)) tooltips))))

    (define/override (syncheck:color-range source start end style)
      (when (and (mine? source) (< start end))
        (define name (~a* style))
        (define m (regexp-match #rx"^drracket:check-syntax:(.*)$" name))
        (set! colors (cons (hasheq 'start (adj start) 'end (adj end) 'style (if m (cadr m) name))
                           colors))))

    (define/override (syncheck:add-unused-require source start end)
      (when (mine? source)
        (set! unused (cons (range start end) unused))))

    (define/override (syncheck:add-docs-menu text start end key label path definition-tag tag)
      (when (and (mine? text) (< start end))
        (set! docs (cons (hasheq 'start (adj start) 'end (adj end)
                                 'label (~a* label)
                                 'path (->text path)
                                 'anchor (if tag (~a* tag) (json-null))
                                 'tag definition-tag)
                         docs))))

    (define/override (syncheck:add-jump-to-definition text start end id filename submods)
      (when (and (mine? text) (< start end))
        (set! jumps (cons (hasheq 'start (adj start) 'end (adj end)
                                  'path (->text filename) 'id (~a* id))
                          jumps))))

    (define/override (syncheck:add-definition-target source start end id mods)
      (when (mine? source)
        (set! definitions (cons (hasheq 'start (adj start) 'end (adj end) 'name (~a* id))
                                definitions))))

    (define/override (syncheck:add-require-open-menu text start end file)
      (when (mine? text)
        (set! opens (cons (hasheq 'start (adj start) 'end (adj end) 'path (->text file)) opens))))

    ;; The documentation entries, then one entry marked 'local for each name
    ;; bound in the file (an end of a lexical arrow, a definition, a binder
    ;; nothing refers to): such a name has no library's documentation,
    ;; whatever a library of the same spelling exports.
    (define/public (doc-entries)
      (define (local r) (hasheq 'start (car r) 'end (cadr r) 'local #t))
      (append (reverse docs)
              (remove-duplicates
               (append (for*/list ([a (in-list (reverse arrows))]
                                   #:when (equal? (hash-ref a 'kind) "lexical")
                                   [r (in-list (list (hash-ref a 'from) (hash-ref a 'to)))])
                         (local r))
                       (for/list ([d (in-list (reverse definitions))])
                         (local (list (hash-ref d 'start) (hash-ref d 'end))))
                       (map local (reverse unreferenced))))))

    ;; A binder nothing refers to, unless it is a top-level definition the
    ;; module exports.
    (define exported '())
    (define/public (set-exported! names) (set! exported names))
    (define (unused-binders)
      (define defined (for/hash ([d (in-list definitions)])
                        (values (list (hash-ref d 'start) (hash-ref d 'end)) (hash-ref d 'name))))
      (for/list ([r (in-list (remove-duplicates (reverse unreferenced)))]
                 #:unless (member (hash-ref defined r #f) exported))
        (hasheq 'start (car r) 'end (cadr r) 'style "unused-identifier")))

    (define/public (result errors)
      (hasheq 'arrows (reverse arrows)
              'tooltips (reverse tooltips)
              'colors (append (reverse colors) (unused-binders))
              'unused_requires (reverse unused)
              'docs (for/list ([d (in-list (reverse docs))]) (hash-remove d 'tag))
              'jumps (reverse jumps)
              'definitions (reverse definitions)
              'require_opens (reverse opens)
              'errors errors))
    (super-new)))

(define (error->jsexpr e)
  (define located (if (exn:srclocs? e) ((exn:srclocs-accessor e) e) '()))
  (hasheq 'message (editor-message (exn->message e) located (exn:fail:read? e))
          'srclocs (map srcloc->jsexpr located)))

(define (run-check-syntax source name offset)
  (define collector (new collector% [src name] [offset offset]))
  (define dir (directory-of name))
  (define errors
    (with-handlers ([not-break? (lambda (e) (list (located-error e source offset)))])
      (define stx (parameterize ([current-load-relative-directory dir])
                    (read-program source name)))
      (when (eof-object? stx)
        (error 'check-syntax "the program is empty"))
      (define ns (fresh-namespace-for (module-language stx)))
      (parameterize ([current-annotations collector]
                     [current-namespace ns]
                     [current-load-relative-directory dir]
                     [current-directory dir]
                     [error-print-source-location #f]
                     [current-output-port (open-output-nowhere)])
        (define-values (expanded-expression expansion-completed) (make-traversal ns dir))
        (define expanded (expand stx))
        (send collector set-exported! (provided-names expanded))
        (expanded-expression expanded)
        (expansion-completed))
      '()))
  (values collector errors))

;; An error that names no place (a `#lang` whose reader is missing, an
;; `exit` during expansion) is put on the program's first line, so that it
;; shows in the editor like any other.
(define (located-error e source offset)
  (define j (error->jsexpr e))
  (define n (string-length source))
  (define start (let loop ([i offset])
                  (if (and (< i n) (char-whitespace? (string-ref source i))) (loop (add1 i)) i)))
  (cond
    [(or (pair? (hash-ref j 'srclocs)) (= start n)) j]
    [else
     (define end (let loop ([i start])
                   (if (and (< i n) (not (memv (string-ref source i) '(#\newline #\return))))
                       (loop (add1 i))
                       i)))
     (define line (+ 1 (for/sum ([c (in-string source 0 start)]) (if (char=? c #\newline) 1 0))))
     (hash-set j 'srclocs
               (list (srcloc->jsexpr (srcloc (main-source) line 0 (add1 (index->position source start))
                                             (max 1 (- (index->position source end) (index->position source start)))))))]))

(define (evict-when-full! h)
  (when (>= (hash-count h) cache-limit) (hash-clear! h)))

(define (cache-docs! name source offset entries)
  (evict-when-full! docs-cache)
  (hash-set! docs-cache name (list source offset entries)))

(define (cached-docs name source offset)
  (match (hash-ref docs-cache name #f)
    [(list (== source) (== offset) entries) entries]
    [_ #f]))

;; Built on first use the blue-box cache costs the first hover about a
;; second; a first check starts building it, on the docs worker, while no
;; documentation search is likely to wait behind it.
(define main-custodian (current-custodian))
(define blueboxes-warming? #f)

(define (warm-blueboxes!)
  (unless blueboxes-warming?
    (set! blueboxes-warming? #t)
    (parameterize ([current-custodian main-custodian])
      (thread (lambda ()
                (with-handlers ([exn:fail? void])
                  (on-docs (lambda () (force blueboxes-cache)))))))))

(define (check-syntax req)
  (warm-blueboxes!)
  (with-program req
    (lambda (source name offset)
      (define-values (collector errors) (run-check-syntax source name offset))
      (define entries (send collector doc-entries))
      (cache-docs! name source offset entries)
      (define id (hash-ref req 'id #f))
      (when (exact-integer? id)
        (evict-when-full! hover-cache)
        (hash-set! hover-cache id (cons req entries)))
      (hash-set (send collector result errors) 'cache_id (or id (json-null))))))

;; ---------------------------------------------------------------------------
;; Documentation look-ups and blue boxes

(define (tag->doc tag)
  (define tag->path+anchor (lib 'scribble/xref 'xref-tag->path+anchor))
  (on-docs
   (lambda ()
     (define-values (path anchor) (tag->path+anchor (force xref-promise) tag))
     (if path
         (hasheq 'path (->text path) 'anchor (if anchor (~a* anchor) (json-null)))
         (json-null)))))

(define (bluebox-for-tag tag)
  (define fetch (lib 'scribble/blueboxes 'fetch-blueboxes-strs))
  (define strs (on-docs (lambda () (fetch tag #:blueboxes-cache (force blueboxes-cache)))))
  (and (pair? strs)
       (hasheq 'lines (for/list ([s (in-list (cdr strs))]) (string-replace s "\u00A0" " "))
               'kind (~a* (car strs))
               'doc (tag->doc tag))))

(define identifier-delimiters (string->list " \t\n\r\f\v()[]{}\",'`;"))

(define (delimiter? c)
  (or (char-whitespace? c) (memv c identifier-delimiters)))

(define (identifier-at text pos)
  (define n (string-length text))
  (and (exact-integer? pos) (<= 0 pos n)
       (let* ([start (let loop ([i pos])
                       (if (and (> i 0) (not (delimiter? (string-ref text (sub1 i)))))
                           (loop (sub1 i))
                           i))]
              [end (let loop ([i pos])
                     (if (and (< i n) (not (delimiter? (string-ref text i))))
                         (loop (add1 i))
                         i))])
         (and (< start end) (substring text start end)))))

(define name-namespaces (make-hash)) ; language -> namespace that required it

;; Names are looked up in a namespace of their own per language, the
;; language required at its top level. Requiring a language attached from
;; `lib-ns` at the top level fails in Racket 8.7 ("instantiate-linklet:
;; mismatch") although expanding modules in such a namespace works, so these
;; namespaces load the language themselves, once.
(define (name-namespace lang)
  (on-loader
   (lambda ()
     (hash-ref! name-namespaces lang
                (lambda ()
                  (define ns (make-base-namespace))
                  (parameterize ([current-namespace ns]) (namespace-require lang))
                  ns)))))

(define (tag-for-name name lang)
  (define binding
    (with-handlers ([exn:fail? (lambda (e) #f)])
      (define ns (name-namespace lang))
      (parameterize ([current-namespace ns])
        (identifier-binding (namespace-symbol->identifier (string->symbol name))))))
  (and (list? binding)
       (let ([binding->tag (lib 'scribble/xref 'xref-binding->definition-tag)])
         ;; Primitives are documented under the module that exports them
         ;; (string-append under #%kernel, defined in #%runtime), so the
         ;; nominal source is asked when the defining one has no tag.
         (on-docs (lambda ()
                    (define xref (force xref-promise))
                    (or (binding->tag xref (take binding 2) #f)
                        (and (>= (length binding) 4)
                             (binding->tag xref (list (caddr binding) (cadddr binding)) #f))))))))

(define (lookup-bluebox-by-name name source source-name)
  (define lang
    (or (with-handlers ([not-break? (lambda (e) #f)])
          (define stx (parameterize ([current-load-relative-directory (directory-of source-name)])
                        (read-program source source-name)))
          (and (syntax? stx)
               (let ([l (module-language stx)])
                 (and (shareable-module-path? l) l))))
        'racket))
  (define tag (tag-for-name name lang))
  (and tag (bluebox-for-tag tag)))

(define (bluebox req)
  (with-program req
    (lambda (source name offset)
      (define pos (hash-ref req 'pos #f))
      ;; An empty name names nothing: the request is by position.
      (define id-name (let ([n (hash-ref req 'name #f)])
                        (and (string? n) (positive? (string-length n)) n)))
      (cond
        [(and (exact-nonnegative-integer? pos) (not (string? id-name)))
         (define entries
           (or (hash-ref req 'cached_docs #f)
               (cached-docs name source offset)
               (let-values ([(collector errors) (run-check-syntax source name offset)])
                 (define entries (send collector doc-entries))
                 (cache-docs! name source offset entries)
                 entries)))
         (define (at-pos? e) (<= (hash-ref e 'start) pos (sub1 (hash-ref e 'end))))
         (define hit (for/first ([e (in-list entries)]
                                 #:when (and (at-pos? e) (not (hash-ref e 'local #f))))
                       e))
         (define bound-here? (for/or ([e (in-list entries)]) (and (hash-ref e 'local #f) (at-pos? e))))
         (or (and hit (hash-ref hit 'tag #f) (bluebox-for-tag (hash-ref hit 'tag)))
             ;; The look-up by name is for what Check Syntax does not cover.
             (and (not bound-here?)
                  (let* ([text (substring source offset)]
                         [word (identifier-at text (position->index text pos))])
                    (and word (lookup-bluebox-by-name word source name))))
             (json-null))]
        [(string? id-name)
         (or (lookup-bluebox-by-name id-name source name) (json-null))]
        [else (json-null)]))))

;; ---------------------------------------------------------------------------
;; Documentation search

(define (desc-kind d)
  (define (pred name) (lib 'scribble/manual-struct name (lambda () (lambda (x) #f))))
  (define star? (pred 'exported-index-desc*?))
  (define extras (lib 'scribble/manual-struct 'exported-index-desc*-extras (lambda () #f)))
  (define from-extras
    (and (star? d) extras
         (let ([h (extras d)])
           (and (hash? h) (string? (hash-ref h 'kind #f)) (hash-ref h 'kind)))))
  (or from-extras
      (for/first ([p (in-list '(procedure-index-desc? form-index-desc? struct-index-desc?
                                thing-index-desc? module-path-index-desc? class-index-desc?))]
                  [k (in-list '("procedure" "syntax" "struct" "value" "module" "class"))]
                  #:when ((pred p) d))
        k)
      "other"))

(define (docs-search req)
  (define query (string-downcase (string-trim (~a* (req-ref req 'query "")))))
  (define raw-limit (req-ref req 'limit 50))
  (define limit (if (exact-positive-integer? raw-limit) raw-limit 50))
  (cond
    [(string=? query "") '()]
    [else
     (define entry-words (lib 'scribble/xref 'entry-words))
     (define entry-tag (lib 'scribble/xref 'entry-tag))
     (define entry-desc (lib 'scribble/xref 'entry-desc))
     (define exported? (lib 'scribble/manual-struct 'exported-index-desc?))
     (define desc-name (lib 'scribble/manual-struct 'exported-index-desc-name))
     (define desc-libs (lib 'scribble/manual-struct 'exported-index-desc-from-libs))
     (define index (on-docs (lambda () (force index-promise))))
     (define matches
       (for*/list ([(entry i) (in-indexed (in-list index))]
                   [desc (in-value (entry-desc entry))]
                   [name (in-value (if (exported? desc)
                                       (~a* (desc-name desc))
                                       (string-join (map ~a* (entry-words entry)) " ")))]
                   [lower (in-value (string-downcase name))]
                   [score (in-value (cond [(string=? lower query) 0]
                                          [(string-prefix? lower query) 1]
                                          [(string-contains? lower query) 2]
                                          [else #f]))]
                   #:when score)
         (define core? (and (exported? desc)
                            (for/or ([l (in-list (desc-libs desc))])
                              (memq l '(racket/base racket)))
                            #t))
         (vector (+ (* 2 score) (if core? 0 1)) (string-length name) i name entry desc)))
     (define ranked
       (sort matches (lambda (a b)
                       (or (< (vector-ref a 0) (vector-ref b 0))
                           (and (= (vector-ref a 0) (vector-ref b 0))
                                (< (vector-ref a 1) (vector-ref b 1)))))))
     (for/list ([m (in-list (take ranked (min limit (length ranked))))])
       (define desc (vector-ref m 5))
       (define doc (tag->doc (entry-tag (vector-ref m 4))))
       (hasheq 'name (vector-ref m 3)
               'libs (if (exported? desc)
                         (for/list ([l (in-list (desc-libs desc))]) (format "~s" l))
                         '())
               'kind (desc-kind desc)
               'path (if (hash? doc) (hash-ref doc 'path) (json-null))
               'anchor (if (hash? doc) (hash-ref doc 'anchor) (json-null))))]))

;; ---------------------------------------------------------------------------
;; Completions (on the loader)

(define (language->module-path v)
  (cond
    [(not (string? v)) 'racket]
    [else
     (define d (with-handlers ([exn:fail? (lambda (e) #f)])
                 (parameterize ([read-accept-reader #f] [read-accept-lang #f])
                   (read (open-input-string v)))))
     (if (module-path? d) d 'racket)]))

(define (completions req)
  (define mod (language->module-path (req-ref req 'language "racket")))
  (parameterize ([current-namespace lib-ns])
    (dynamic-require mod (void))
    (define-values (vars stxs) (module->exports mod))
    (define names
      (for*/list ([group (in-list (list vars stxs))]
                  [phase+exports (in-list group)]
                  #:when (eqv? (car phase+exports) 0)
                  [export (in-list (cdr phase+exports))])
        (symbol->string (car export))))
    (sort (remove-duplicates names) string<?)))

;; ---------------------------------------------------------------------------
;; Macro steps

;; The macro debugger records only exceptions as a step's failure: a
;; transformer that raises anything else (`(raise 42)`) fails as a run says it.
(define (raising-exceptions expand)
  (lambda (stx)
    (with-handlers ([(lambda (v) (not (exn? v)))
                     (lambda (v) (raise (exn:fail (uncaught-message v 32768) (current-continuation-marks))))])
      (expand stx))))

(define (render-term stx foci width)
  (define focus-set (for/hasheq ([f (in-list foci)]) (values f #t)))
  (define table (make-hasheq))
  (define (mark v) (hash-set! table v #t) v)
  (define (walk v)
    (define focused? (and (syntax? v) (hash-ref focus-set v #f)))
    (define inner (if (syntax? v) (syntax-e v) v))
    (define d
      (cond
        [(pair? inner) (cons (walk (car inner)) (walk (cdr inner)))]
        [(syntax? inner) (walk inner)]
        [(vector? inner) (for/vector ([x (in-vector inner)]) (walk x))]
        [(box? inner) (box (walk (unbox inner)))]
        [else inner]))
    (cond
      [(not focused?) d]
      [(pair? d) (mark d)]
      [else
       (define placeholder (string->uninterned-symbol "-placeholder"))
       (hash-set! table placeholder (list d))
       placeholder]))
  (pretty-with-highlights (walk stx) table width))

(define (macro-steps req)
  (with-program req
    (lambda (source name offset)
      (define trace* (lib 'macro-debugger/model/trace 'trace*))
      (define reductions (lib 'macro-debugger/model/reductions 'reductions))
      (define macro-policy (lib 'macro-debugger/model/reductions-config 'macro-policy))
      (define policy->predicate (lib 'macro-debugger/model/hiding-policies 'policy->predicate))
      (define (steps name) (lib 'macro-debugger/model/steps name))
      (define step? (steps 'step?))
      (define misstep? (steps 'misstep?))
      (define protostep-type (steps 'protostep-type))
      (define protostep-s1 (steps 'protostep-s1))
      (define step-s2 (steps 'step-s2))
      (define state-foci (steps 'state-foci))
      (define step-term1 (steps 'step-term1))
      (define step-term2 (steps 'step-term2))
      (define misstep-exn (steps 'misstep-exn))
      (define misstep-term1 (steps 'misstep-term1))
      (define step-type->string (steps 'step-type->string))
      (define raw-width (req-ref req 'width 80))
      (define width (if (exact-positive-integer? raw-width) raw-width 80))
      (define all? (equal? (hash-ref req 'policy #f) "all"))
      (define dir (directory-of name))
      (define stx (parameterize ([current-load-relative-directory dir])
                    (read-program source name)))
      (when (eof-object? stx) (error 'macro-steps "the program is empty"))
      (define ns (fresh-namespace-for (module-language stx)))
      (define deriv
        (parameterize ([current-namespace ns]
                       [current-load-relative-directory dir]
                       [current-directory dir]
                       [current-output-port (open-output-nowhere)])
          (define-values (result events derivp)
            (trace* stx (raising-exceptions (lib 'macro-debugger/model/trace 'expand/compile-time-evals))))
          (force derivp)))
      (define all-steps
        (parameterize ([macro-policy (if all? (lambda (id) #t) (policy->predicate 'standard))])
          (reductions deriv)))
      (define kept
        (for/list ([s (in-list all-steps)]
                   #:when (or (misstep? s)
                              (and (step? s) (not (eq? (protostep-type s) 'resolve-variable)))))
          s))
      (for/list ([s (in-list (take kept (min 400 (length kept))))])
        (define-values (before foci-before)
          (render-term (if (misstep? s) (misstep-term1 s) (step-term1 s))
                       (state-foci (protostep-s1 s)) width))
        (cond
          [(misstep? s)
           (hasheq 'type "error" 'name (exn->message (misstep-exn s))
                   'before before 'foci_before foci-before 'after "" 'foci_after '())]
          [else
           (define-values (after foci-after)
             (render-term (step-term2 s) (state-foci (step-s2 s)) width))
           (hasheq 'type (~a* (protostep-type s)) 'name (step-type->string (protostep-type s))
                   'before before 'foci_before foci-before
                   'after after 'foci_after foci-after)])))))

;; ---------------------------------------------------------------------------
;; Module graph

(define library-roots
  (for*/list ([f (in-list '(find-collects-dir find-pkgs-dir find-user-pkgs-dir))]
              [d (in-value ((dynamic-require 'setup/dirs f)))]
              #:when (path? d))
    (path->string (simplify-path d))))

(define (resolved-base r) (if (pair? r) (car r) r))

(define (library-module? r)
  (define base (resolved-base r))
  (or (and (symbol? base) (not (eq? base 'unsaved-editor)))
      (and (path? base)
           (let ([s (path->string base)])
             (for/or ([root (in-list library-roots)]) (string-prefix? s root))))))

(define (resolved->node r)
  (define base (resolved-base r))
  (define subs (if (pair? r) (cdr r) '()))
  (hasheq 'path (if (path? base) (path->string base) (json-null))
          'label (if (path? base)
                     (string-join (cons (let-values ([(d f _) (split-path base)]) (path->string f))
                                        (map ~a* subs))
                                  " ")
                     (~a* r))
          'lib (library-module? r)))

(define (resolved->module-path r)
  (match r
    [(? path?) r]
    [(? symbol?) `(quote ,r)]
    [(cons (? path? p) subs) `(submod ,p ,@subs)]
    [(cons (? symbol? s) subs) `(submod (quote ,s) ,@subs)]))

(define node-limit 2000)

(define (module-graph req)
  (with-program req
    (lambda (source name offset)
      (define ns (make-base-namespace))
      (define include-libs? (eq? (hash-ref req 'include_libs #f) #t))
      (define dir (directory-of name))
      (parameterize ([current-namespace ns]
                     [current-load-relative-directory dir]
                     [current-directory dir]
                     [current-output-port (open-output-nowhere)])
        (define root
          (cond
            [(string=? source "")
             (unless (path? name) (error 'module-graph "no file"))
             (module-declared? name #t)
             name]
            [else
             (define stx (read-program source name))
             (when (eof-object? stx) (error 'module-graph "the program is empty"))
             (define checked (check-module-form stx 'ignored (and (path? name) name)))
             (parameterize ([current-module-declare-name
                             (make-resolved-module-path (if (path? name) name 'unsaved-editor))])
               (eval checked))
             (if (path? name) name ''unsaved-editor)]))
        (define ids (make-hash))
        (define nodes '())
        (define edges '())
        (define edge-set (make-hash))
        (define (id-of r)
          (hash-ref ids r
                    (lambda ()
                      (define n (hash-count ids))
                      (hash-set! ids r n)
                      (set! nodes (cons (resolved->node r) nodes))
                      n)))
        ;; An import is relative to the module that imports it, never to
        ;; the current folder: "b.rkt" in lib/a.rkt is lib/b.rkt, and a
        ;; submodule's (submod "..") is its enclosing module. The index is
        ;; taken apart and joined again onto the importer's resolved name,
        ;; innermost base first. Paths are simplified, so
        ;; "private/../x.rkt" and "x.rkt" are one node.
        (define (resolve mpi self)
          (define-values (name base) (module-path-index-split mpi))
          (cond
            [(and (not name) (not base)) self]
            [else
             (define b (if (module-path-index? base)
                           (make-resolved-module-path (resolve base self))
                           base))
             (define r (resolved-module-path-name
                        (module-path-index-resolve (module-path-index-join name b))))
             (cond [(path? r) (simplify-path r)]
                   [(and (pair? r) (path? (car r))) (cons (simplify-path (car r)) (cdr r))]
                   [else r])]))
        (define (visit r)
          (define from (id-of r))
          (when (< (hash-count ids) node-limit)
            (define mp (resolved->module-path r))
            (define imports
              (with-handlers ([exn:fail? (lambda (e) '())])
                ;; `module->imports` raises for a module not declared yet.
                (if (module-declared? mp #t) (module->imports mp) '())))
            (for* ([phase+mods (in-list imports)]
                   [mpi (in-list (cdr phase+mods))])
              (define target (with-handlers ([exn:fail? (lambda (e) #f)]) (resolve mpi r)))
              (when (and target (or include-libs? (not (library-module? target))))
                (define new? (not (hash-has-key? ids target)))
                (define to (id-of target))
                (unless (hash-has-key? edge-set (cons from to))
                  (hash-set! edge-set (cons from to) #t)
                  (set! edges (cons (list from to) edges)))
                (when new? (visit target))))))
        (visit (if (path? root) root 'unsaved-editor))
        (hasheq 'nodes (reverse nodes) 'edges (reverse edges))))))

;; ---------------------------------------------------------------------------
;; Jump target

(define (drracket-header-length text)
  (define m (regexp-match #rx"^;;[^\n]*\n;;[^\n]*\n#reader[^\n]*\n" text))
  (if m (string-length (car m)) 0))

(define (jump-target req)
  (define path (hash-ref req 'path #f))
  (define id (~a* (req-ref req 'name "")))
  (unless (and (string? path) (file-exists? path))
    (error 'jump-target (format "no such file: ~a" path)))
  (define text (call-with-input-file path port->string))
  (define header (drracket-header-length text))
  (define name (make-source-name path))
  (define-values (collector errors)
    (parameterize ([main-source name]
                   [source-offset header]
                   [source-line-offset (if (zero? header) 0 3)])
      (run-check-syntax text name header)))
  (define def (for/first ([d (in-list (hash-ref (send collector result errors) 'definitions))]
                          #:when (equal? (hash-ref d 'name) id))
                d))
  (cond
    [def
     (define pos (hash-ref def 'start))
     (define stop (min (string-length text) (+ header pos)))
     (hasheq 'pos pos
             'header_length header
             'line (add1 (for/sum ([c (in-string text header stop)])
                           (if (char=? c #\newline) 1 0))))]
    [else (json-null)]))

;; ---------------------------------------------------------------------------
;; WXME files (on the loader)

(struct comment-box-text (text))
(struct readable-snip (snip))

(define (png-bytes-of-image snip)
  (with-handlers ([exn:fail? (lambda (e) #f)])
    (define bm (send snip get-bitmap))
    (and bm
         (let ([out (open-output-bytes)])
           (and (send bm save-file out 'png)
                (let ([b (get-output-bytes out)])
                  (and (positive? (bytes-length b)) b)))))))

;; The WXME reader trusts the counts a file announces: with a damaged count
;; it goes on reading past the end, each read an end of file, for as many
;; items as the count says (billions, for hours). A sound file's reading
;; meets its end once or twice; past that, the file is said to be damaged
;; as the reader's own errors say it.
(define wxme-end-reads-allowed 64)

(define (end-guarded in)
  (define ends 0)
  (make-input-port
   (object-name in)
   (lambda (bs)
     (define n (read-bytes-avail!* bs in))
     (cond
       [(eof-object? n)
        (set! ends (add1 ends))
        (when (> ends wxme-end-reads-allowed)
          ;; Not exn:fail:read: the reader takes that for a bad datum and reads on.
          (raise (exn:fail
                  (format "read-bytes: WXME format problem: the file ends before the data it announces from port: ~a"
                          (object-name in))
                  (current-continuation-marks))))
        n]
       [(eqv? n 0) (wrap-evt in (lambda (_) 0))]
       [else n]))
   #f
   void))

;; Nothing in a WXME file runs: the file is decoded, never read as code,
;; and the few readable snips asked for their value (number snips) read
;; with the reader extensions off, so a box holding "#reader(...)" names a
;; file that is never loaded.
(define (wxme-read req)
  (define path (hash-ref req 'path #f))
  (unless (string? path) (error 'wxme-read "no path"))
  (define wxme-port->port (dynamic-require 'wxme 'wxme-port->port))
  (define readable<%> (dynamic-require 'wxme 'readable<%>))
  (define comment-editor% (dynamic-require 'wxme/comment 'comment-editor%))
  (define image-snip% (dynamic-require 'racket/snip 'image-snip%))
  (parameterize ([read-accept-reader #f]
                 [read-accept-lang #f])
    (call-with-input-file path
      (lambda (file)
        (define (filter s)
          (cond
            [(is-a? s comment-editor%)
             (comment-box-text (port->string (send s get-content-port)))]
            ;; Wrapped so the port does not ask it for its value itself.
            [(is-a? s readable<%>) (readable-snip s)]
            [else s]))
        (define in (wxme-port->port (end-guarded file) #t filter))
        (define out (open-output-string))
        (define images (make-hash))
        (define unsupported '())
        (define comments 0)
        (define next-image #xF0000)
        (define (unsupported! what)
          (unless (member what unsupported)
            (set! unsupported (cons what unsupported))))
        (let loop ([pos 0])
          (define v (read-char-or-special in))
          (cond
            [(eof-object? v) (void)]
            [(char? v) (write-char v out) (loop (add1 pos))]
            [else
             (cond
               [(comment-box-text? v)
                (set! comments (add1 comments))
                (write-string (string-append "#| "
                                             (string-replace (comment-box-text-text v) "|#" "| #")
                                             " |#")
                              out)]
               [(is-a? v image-snip%)
                (define png (png-bytes-of-image v))
                (cond
                  [(and png (<= next-image #xFFFFD))
                   (write-char (integer->char next-image) out)
                   (hash-set! images (string->symbol (number->string next-image))
                              (bytes->string/latin-1 (base64-encode png #"")))
                   (set! next-image (add1 next-image))]
                  [else (unsupported! "image")])]
               [(readable-snip? v)
                (define snip (readable-snip-snip v))
                (define value
                  (with-handlers ([not-break? (lambda (e) e)])
                    (send snip read-special path #f #f pos)))
                (if (number? value)
                    (write-string (number->string value) out)
                    (unsupported! (~a* (object-name snip))))]
               [else (unsupported! (~a* v))])
             (loop (add1 pos))]))
        (hasheq 'text (get-output-string out)
                'images (for/hasheq ([(k v) (in-hash images)]) (values k v))
                'comments comments
                'unsupported (reverse unsupported))))))

(define (wxme-write req)
  (define path (hash-ref req 'path #f))
  (unless (string? path) (error 'wxme-write "no path"))
  (define text (let ([t (hash-ref req 'text #f)]) (if (string? t) t "")))
  (define images (decode-source-images (hash-ref req 'images #f)))
  (define text% (dynamic-require 'racket/gui/base 'text%))
  (define image-snip% (dynamic-require 'racket/gui/base 'image-snip%))
  (define read-bitmap (dynamic-require 'racket/draw 'read-bitmap))
  (define editor (new text%))
  (define (insert-text s) (send editor insert s (send editor last-position)))
  (define n (string-length text))
  (let loop ([cut 0] [i 0])
    (cond
      [(= i n) (insert-text (substring text cut n))]
      [(and (image-char? (string-ref text i)) (hash-ref images (string-ref text i) #f))
       => (lambda (png)
            (insert-text (substring text cut i))
            (send editor insert
                  (make-object image-snip% (read-bitmap (open-input-bytes png) 'png))
                  (send editor last-position))
            (loop (add1 i) (add1 i)))]
      [else (loop cut (add1 i))]))
  (unless (send editor save-file path 'standard #t)
    (error 'wxme-write (format "could not save ~a" path)))
  (hasheq 'saved #t))

(module+ main
  (main))
