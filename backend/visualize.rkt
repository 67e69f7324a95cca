#lang racket/base
;; Program visualizer recording. A visualized program is annotated (below,
;; "Annotation") so that its own functions, tests, definitions, bindings and
;; assignments call the hooks of this module while it runs; each hook that
;; makes a step sends one snapshot of the program's state: the shadow call
;; stack, the globals, the heap objects new or changed since they were last
;; sent, the primitive operations since the previous step and the output.
;; "viz-start" and "viz-end" bracket the steps.
(require racket/list
         racket/string
         syntax/kerncase
         json
         "common.rkt")

(provide set-viz-emitter!
         set-viz-image-encoder!
         set-viz-max-steps!
         set-viz-as-ids!
         viz-annotate
         viz-annotate-top
         viz-start!
         viz-finish!
         viz-note-output!
         viz-note-result!)

;; ---------------------------------------------------------------------------
;; Configuration

(define emitter emit-encoded)
(define image-encoder (lambda (v) #f))
(define max-steps 1500)
(define as-ids? #f)

(define (set-viz-emitter! proc) (set! emitter proc))
(define (set-viz-image-encoder! proc) (set! image-encoder proc))
(define (set-viz-max-steps! n) (set! max-steps n))
(define (set-viz-as-ids! on?) (set! as-ids? (and on? #t)))

;; ---------------------------------------------------------------------------
;; Limits

(define frame-limit 64)
(define var-limit 64)
(define arg-limit 64)
(define item-limit 60)
(define name-limit 256)
(define text-limit 256)
(define output-limit 32768)
(define evals-limit 32)
(define done-limit 40)
(define object-budget 600)
(define reference-budget 4096)
(define large-number-bits 2048)
(define decimal-digit-limit 80)
;; The PNG text one step may carry; a larger picture goes as "an image".
(define image-budget (* 8 1048576))

;; ---------------------------------------------------------------------------
;; Recording state

;; A getter pair is (name . thunk reading the variable's current value).
;; `memo` keeps what the frame last encoded to.
(struct frame (name args [locals #:mutable] pos span [replaced? #:mutable] [done #:mutable] memo))

(define stack '())
(define globals '())
;; Getter pairs of the local bindings of the top-level form that runs (a
;; `let` or `shared` outside any call), newest first: shown after the
;; globals while that form runs, dropped when it is done.
(define top-locals '())
(define step-count 0)
(define truncated? #f)
(define pending-evals '())
(define running-prims '())
(define top-done '())
(define pending-output (open-output-string))
(define pending-chars 0)
(define recording? #f)
(define session-active? #f)
(define previous-frames '())
(define globals-memo #f)
(define top-done-memo #f)
;; Steps are taken only on the thread that started the recording: the
;; shadow stack is one thread's.
(define recording-thread #f)

;; Kept for the life of the runner, which serves one run.
(define current-site #f)
(define user-procs (make-weak-hasheq))
(define object-ids (make-weak-hasheq))
(define next-id 1)
(define sent (make-hasheqv))
(define struct-fields (make-hash (list (cons "posn" '("x" "y")))))

(define (active?) (and recording? (eq? (current-thread) recording-thread)))

(define (take-up-to lst n)
  (let loop ([l lst] [n n] [acc '()])
    (if (or (null? l) (zero? n)) (reverse acc) (loop (cdr l) (sub1 n) (cons (car l) acc)))))

;; A name bound again (a loop variable, a redefinition) replaces its entry,
;; so frames and globals stay bounded.
(define (replace-or-add pairs new add)
  (for/fold ([ps pairs]) ([p (in-list new)])
    (if (assoc (car p) ps)
        (map (lambda (q) (if (equal? (car q) (car p)) p q)) ps)
        (add ps p))))

(define (add-globals! getters)
  (set! globals (replace-or-add globals getters (lambda (ps p) (cons p ps)))))

(define (add-top-locals! getters)
  (set! top-locals (replace-or-add top-locals getters (lambda (ps p) (cons p ps)))))

(define (add-locals! f getters)
  (set-frame-locals! f (replace-or-add (frame-locals f) getters (lambda (ps p) (append ps (list p))))))

(define (note-done lst pos span v)
  (cons (vector pos span v)
        (filter (lambda (e) (not (and (equal? (vector-ref e 0) pos) (equal? (vector-ref e 1) span))))
                (take-up-to lst done-limit))))

(define (note-done-at! caller pos span v)
  (if caller
      (set-frame-done! caller (note-done (frame-done caller) pos span v))
      (set! top-done (note-done top-done pos span v))))

;; ---------------------------------------------------------------------------
;; Encoding

;; Messages go to the emitter encoded, byte for byte as `jsexpr->bytes`
;; writes them (keys in order, strings escaped alike), so that a part that
;; did not change since the last step goes out as the bytes it went out as
;; then: at depth 20 a step otherwise spends most of its time re-encoding
;; and comparing frames that are the same as before.
(struct encoded (bytes) #:transparent)

;; An object whose keys are already in order, the way a record written
;; here is made: no hash to build and sort.
(struct ordered (pairs))
(define (obj . kvs)
  (ordered (let loop ([kvs kvs]) (if (null? kvs) '() (cons (cons (car kvs) (cadr kvs)) (loop (cddr kvs)))))))

(define (json-text s) (json-string-bytes (string->bytes/utf-8 s)))

(define key-texts (make-hasheq))
(define (key-text k)
  (or (hash-ref key-texts k #f)
      (let ([b (bytes-append (json-text (symbol->string k)) #":")]) (hash-set! key-texts k b) b)))

(define (write-pairs pairs o)
  (write-bytes #"{" o)
  (for ([p (in-list pairs)] [i (in-naturals)])
    (unless (zero? i) (write-bytes #"," o))
    (write-bytes (key-text (car p)) o)
    (write-jsexpr (cdr p) o))
  (write-bytes #"}" o))

(define (write-jsexpr v o)
  (cond
    [(encoded? v) (write-bytes (encoded-bytes v) o)]
    [(ordered? v) (write-pairs (ordered-pairs v) o)]
    [(string? v) (write-bytes (json-text v) o)]
    [(exact-integer? v) (write-string (number->string v) o)]
    [(eq? v #t) (write-bytes #"true" o)]
    [(eq? v #f) (write-bytes #"false" o)]
    [(eq? v (json-null)) (write-bytes #"null" o)]
    [(list? v)
     (write-bytes #"[" o)
     (unless (null? v)
       (write-jsexpr (car v) o)
       (for ([x (in-list (cdr v))]) (write-bytes #"," o) (write-jsexpr x o)))
     (write-bytes #"]" o)]
    [(hash? v)
     (write-pairs (for/list ([k (in-list (sort (hash-keys v) symbol<?))]) (cons k (hash-ref v k))) o)]
    [(and (inexact-real? v) (rational? v)) (write v o)]
    [else (raise-argument-error 'write-jsexpr "a JSON value" v)]))

(define (encode v)
  (define o (open-output-bytes))
  (write-jsexpr v o)
  (encoded (get-output-bytes o #t)))

(define (same-encoding? a b)
  (or (eq? a b) (bytes=? (encoded-bytes a) (encoded-bytes b))))

(define (send! message) (emitter (encoded-bytes (encode message))))

;; ---------------------------------------------------------------------------
;; Values

;; A primitive's JSON never changes: it is made encoded.
(define (prim k v) (encoded (bytes-append #"{\"k\":" (json-text k) #",\"v\":" (json-text v) #"}")))

(define more (prim "more" "\u2026"))

(define (large-exact? n)
  (for/or ([p (in-list (list (real-part n) (imag-part n)))])
    (or (> (integer-length (numerator p)) large-number-bits)
        (> (integer-length (denominator p)) large-number-bits))))

;; Exact decimals are printed from the exact value: through a float 1/10^7
;; would read 1e-7. A decimal too long to read is shown as the fraction.
(define (exact->display q)
  (define d (let loop ([d (denominator q)])
              (cond [(even? d) (loop (quotient d 2))]
                    [(zero? (remainder d 5)) (loop (quotient d 5))]
                    [else d])))
  (define decimal (and (= d 1) (rational->decimal-string q)))
  (if (and decimal
           (<= (- (string-length decimal) (add1 (or (for/first ([c (in-string decimal)] [i (in-naturals)]
                                                                 #:when (char=? c #\.))
                                                      i)
                                                    0)))
               decimal-digit-limit))
      decimal
      (number->string q)))

(define (number-text n)
  (cond
    [(and (exact? n) (large-exact? n)) "\u2026 [large exact number]"]
    [(exact-integer? n) (number->string n)]
    [(and (exact? n) (real? n)) (exact->display n)]
    [else (string-append "#i" (bounded-format n text-limit 'display))]))

(define (readable-struct? v)
  (and (struct? v)
       (let ([vec (struct->vector v)])
         (not (and (= (vector-length vec) 2) (eq? (vector-ref vec 1) '...))))))

;; Handlers here catch failures only: a Break that lands while a step is
;; made (most often while its send waits for the writer) stops the program.
(define (encoded-image v)
  (with-handlers ([exn:fail? (lambda (e) #f)]) (image-encoder v)))

(define (heap-object? v)
  (or (pair? v) (mpair? v) (vector? v) (box? v) (hash? v) (readable-struct? v) (and (encoded-image v) #t)))

(define (primitive v)
  (cond
    [(number? v) (prim "num" (number-text v))]
    [(string? v) (prim "str" (bounded-format v text-limit 'write))]
    [(symbol? v) (prim "sym" (string-append "'" (bounded-format v text-limit 'display)))]
    [(boolean? v) (prim "bool" (if as-ids? (if v "true" "false") (if v "#true" "#false")))]
    [(char? v) (prim "char" (bounded-format v text-limit 'write))]
    [(null? v) (prim "empty" (if as-ids? "empty" "'()"))]
    [(void? v) (prim "void" "(void)")]
    [(procedure? v) (prim "fn" (let ([n (object-name v)]) (if n (bounded-format n text-limit 'display) "\u03bb")))]
    [(keyword? v) (prim "sym" (bounded-format v text-limit 'write))]
    [(heap-object? v) #f]
    [else (prim "other" (bounded-format v text-limit 'write))]))

;; Per-step budgets and what the step found.
(define refs-left 0)
(define objects-left 0)
(define image-chars-left 0)
(define seen (make-hasheq))
(define new-objects '())
(define step-sent '())

(define (begin-step!)
  (set! refs-left reference-budget)
  (set! objects-left object-budget)
  (set! image-chars-left image-budget)
  (set! seen (make-hasheq))
  (set! new-objects '())
  (set! step-sent '()))

;; One ref per object, so that an unchanged part compares by `eq?`.
(define object-refs (make-hasheqv))
(define (object-ref id)
  (or (hash-ref object-refs id #f)
      (let ([r (encoded (bytes-append #"{\"ref\":" (string->bytes/utf-8 (number->string id)) #"}"))])
        (hash-set! object-refs id r)
        r)))

(define (object-id! v)
  (or (hash-ref object-ids v #f)
      (let ([id next-id])
        (set! next-id (add1 next-id))
        (hash-set! object-ids v id)
        id)))

(define (ref v)
  (set! refs-left (sub1 refs-left))
  (cond
    [(< refs-left 0) more]
    [(primitive v) => values]
    [(hash-ref seen v #f) => object-ref]
    [(<= objects-left 0) more]
    [else
     (set! objects-left (sub1 objects-left))
     (define id (object-id! v))
     (hash-set! seen v id)
     (define content (fit-image (describe v) (hash-ref sent id #f)))
     (unless (equal? content (hash-ref sent id #f))
       (set! step-sent (cons (cons id content) step-sent))
       (set! new-objects (cons (hash-set content 'id id) new-objects)))
     (object-ref id)]))

;; A picture that would take the step past its image budget goes as a
;; placeholder; it is sent whole at a later step that has room.
(define too-big-image (hasheq 'k "other" 'text "an image"))
(define (fit-image content before)
  (cond
    [(or (not (equal? (hash-ref content 'k) "image")) (equal? content before)) content]
    [(> (string-length (hash-ref content 'png)) image-chars-left) too-big-image]
    [else
     (set! image-chars-left (- image-chars-left (string-length (hash-ref content 'png))))
     content]))

(define (struct-name vec)
  (define s (format "~a" (vector-ref vec 0)))
  (truncate-string (if (string-prefix? s "struct:") (substring s 7) s) name-limit))

(define (describe v)
  (define image (encoded-image v))
  (cond
    [image (hasheq 'k "image" 'png (hash-ref image 'png "") 'width (hash-ref image 'width 0)
                   'height (hash-ref image 'height 0))]
    [(pair? v) (let* ([a (ref (car v))] [d (ref (cdr v))]) (hasheq 'k "cons" 'first a 'rest d))]
    ;; Mutable pairs are the pairs of a language that writes them as pairs
    ;; (R5RS turns the braces off); elsewhere they are written (mcons 1 2).
    [(mpair? v)
     (let* ([a (ref (mcar v))] [d (ref (mcdr v))])
       (if (print-mpair-curly-braces)
           (hasheq 'k "cons" 'name "mcons" 'first a 'rest d)
           (hasheq 'k "cons" 'first a 'rest d)))]
    [(vector? v)
     (hasheq 'k "vector"
             'items (for/list ([x (in-vector v 0 (min item-limit (vector-length v)))]) (ref x))
             'len (vector-length v))]
    [(box? v) (hasheq 'k "box" 'items (list (ref (unbox v))))]
    [(hash? v)
     (hasheq 'k "hash"
             'pairs (for/list ([(key x) (in-hash v)] [i (in-range item-limit)])
                      (let* ([kr (ref key)] [xr (ref x)]) (list kr xr)))
             'len (hash-count v))]
    [(readable-struct? v)
     (define vec (struct->vector v))
     (define name (struct-name vec))
     (define known (hash-ref struct-fields name #f))
     (define all (cdr (vector->list vec)))
     ;; Teaching-language structures carry hidden slots after their fields.
     (define shown (if (and known (< (length known) (length all))) (take all (length known)) all))
     (hasheq 'k "struct"
             'name name
             'fields (for/list ([x (in-list (take-up-to shown item-limit))] [i (in-naturals)])
                       (list (if (and known (< i (length known)))
                                 (truncate-string (list-ref known i) name-limit)
                                 (format "field~a" i))
                             (ref x))))]
    [else (hasheq 'k "other" 'text (bounded-format v text-limit 'write))]))

(define (read-getter g)
  (with-handlers ([exn:fail? (lambda (e) (void))]) (g)))

(define (named-json pairs refs)
  (for/list ([p (in-list pairs)] [r (in-list refs)])
    (list (truncate-string (car p) name-limit) r)))

(define (done-json entries refs)
  (for/list ([e (in-list entries)] [r (in-list refs)])
    (obj 'pos (vector-ref e 0) 'span (vector-ref e 1) 'value r)))

;; A value that is the very value it was at the last step, and cannot have
;; changed inside, is shown by the same ref.
(define (unchanging? v)
  (or (number? v) (boolean? v) (null? v) (void? v) (symbol? v) (char? v) (keyword? v)
      (and (procedure? v) (not (struct? v)))
      (and (string? v) (immutable? v))))

;; What a frame, the globals or the top level's answers last encoded to:
;; the values shown, their refs, what else the encoding depended on, and
;; the encoding.
(struct memo ([values #:mutable] [refs #:mutable] [key #:mutable] [out #:mutable]))
(define (new-memo) (memo '() '() #f #f))

;; The refs of `vs`, taken in order as `ref` takes them (the step's budgets
;; and the objects it sends depend on that order), reusing the memo's refs
;; for values that are the same as before.
(define (refs-of m vs)
  (let loop ([vs vs] [ovs (memo-values m)] [ors (memo-refs m)] [acc '()])
    (if (null? vs)
        (reverse acc)
        (let* ([v (car vs)]
               [old? (and (pair? ovs) (eq? v (car ovs)) (not (eq? (car ors) more)) (unchanging? v))]
               [r (if old?
                      (begin (set! refs-left (sub1 refs-left)) (if (< refs-left 0) more (car ors)))
                      (ref v))])
          (loop (cdr vs) (if (pair? ovs) (cdr ovs) '()) (if (pair? ors) (cdr ors) '()) (cons r acc))))))

;; Keys are compared by `eq?`, a vector's items one by one: a user's value
;; is never compared by content.
(define (same-key? a b)
  (if (and (vector? a) (vector? b))
      (and (= (vector-length a) (vector-length b))
           (for/and ([x (in-vector a)] [y (in-vector b)]) (eq? x y)))
      (eq? a b)))

;; The encoding of what `build` makes of the refs of `vs`; the memo's when
;; the key and every ref are the same as last time.
(define (memo-encode! m key vs build)
  (define refs (refs-of m vs))
  (define old-refs (memo-refs m))
  (cond
    [(and (memo-out m) (same-key? key (memo-key m))
          (= (length refs) (length old-refs)) (andmap eq? refs old-refs))
     (set-memo-values! m vs)
     (memo-out m)]
    [else
     (define out (encode (build refs)))
     (set-memo-values! m vs)
     (set-memo-refs! m refs)
     (set-memo-key! m key)
     (set-memo-out! m out)
     out]))

(define (getter-values pairs) (for/list ([p (in-list pairs)]) (read-getter (cdr p))))

;; The globals in definition order, then the running form's locals; a local
;; hides a global of its name.
(define (globals->json m)
  (define hidden (map car top-locals))
  (define shown
    (take-up-to (append (filter (lambda (p) (not (member (car p) hidden))) (reverse globals)) (reverse top-locals))
                var-limit))
  (memo-encode! m (vector globals top-locals) (getter-values shown) (lambda (refs) (named-json shown refs))))

(define (done->json m lst)
  (define entries (reverse lst))
  (memo-encode! m lst (for/list ([e (in-list entries)]) (vector-ref e 2))
                (lambda (refs) (done-json entries refs))))

(define (frame->json f)
  (define args (frame-args f))
  (define vars (take-up-to (append (take-up-to args var-limit) (frame-locals f)) var-limit))
  (define entries (reverse (frame-done f)))
  (define n (length vars))
  (memo-encode! (frame-memo f) (vector (frame-locals f) (frame-done f) (frame-replaced? f))
                (append (getter-values vars) (for/list ([e (in-list entries)]) (vector-ref e 2)))
                (lambda (refs)
                  (obj 'done (done-json entries (drop refs n))
                       'name (truncate-string (frame-name f) name-limit)
                       'nargs (min arg-limit (length args))
                       'pos (frame-pos f)
                       'replaced (frame-replaced? f)
                       'span (frame-span f)
                       'vars (named-json vars (take refs n))))))

(define (eval->json e)
  (define args (vector-ref e 2))
  (define shown (for/list ([a (in-list (take-up-to args arg-limit))]) (ref a)))
  (obj 'args (if (> (length args) arg-limit) (append shown (list more)) shown)
       'pos (vector-ref e 0)
       'span (vector-ref e 1)
       'value (ref (vector-ref e 3))))

(define (common-prefix a b)
  (let loop ([a a] [b b] [n 0])
    (if (and (pair? a) (pair? b) (same-encoding? (car a) (car b))) (loop (cdr a) (cdr b) (add1 n)) n)))

(define (take-output!)
  (define text (get-output-string pending-output))
  (set! pending-output (open-output-string))
  (set! pending-chars 0)
  (truncate-string text output-limit))

(define (stop-recording!)
  (set! truncated? #t)
  (set! recording? #f)
  (set! globals '())
  (set! top-locals '())
  (set! pending-evals '())
  (set! top-done '()))

(define (json-pos p) (or p (json-null)))

;; What the step sent is remembered only once the emitter took it, so a
;; step that could not be sent leaves the next one complete.
(define (record! kind pos span name [extra '()])
  (when recording?
    (cond
      [(or (>= step-count max-steps) (> (length stack) frame-limit)) (stop-recording!)]
      [else
       (begin-step!)
       (define g (globals->json globals-memo))
       (define frames (map frame->json (reverse stack)))
       (define prefix (common-prefix frames previous-frames))
       (define evals (map eval->json (reverse pending-evals)))
       (set! pending-evals '())
       (define output (take-output!))
       (define td (done->json top-done-memo top-done))
       (define base
         (hasheq 'ev "viz-step" 'index step-count 'kind kind 'pos (json-pos pos) 'span (or span 0)
                 'name (if name (truncate-string name name-limit) (json-null))
                 'globals g 'frame_prefix prefix 'frames (drop frames prefix)
                 'evals evals 'top_done td 'output output))
       (define message
         (for/fold ([m base]) ([e (in-list extra)])
           (hash-set m (car e) (if (eq? (car e) 'value) (ref (cdr e)) (cdr e)))))
       (define sent? (with-handlers ([exn:fail? (lambda (e) #f)])
                       (send! (hash-set message 'objects (reverse new-objects)))
                       #t))
       (when sent?
         (for ([p (in-list step-sent)]) (hash-set! sent (car p) (cdr p)))
         (set! previous-frames frames)
         (set! step-count (add1 step-count)))])))

;; ---------------------------------------------------------------------------
;; Runner interface

(define (viz-start!)
  (set! stack '())
  (set! globals '())
  (set! top-locals '())
  (set! pending-evals '())
  (set! running-prims '())
  (set! top-done '())
  (set! previous-frames '())
  (set! pending-output (open-output-string))
  (set! pending-chars 0)
  (set! step-count 0)
  (set! truncated? #f)
  (set! recording? #t)
  (set! session-active? #t)
  (set! recording-thread (current-thread))
  (set! globals-memo (new-memo))
  (set! top-done-memo (new-memo))
  (send! (hasheq 'ev "viz-start" 'max_steps max-steps 'as_ids as-ids?)))

(define (viz-finish! failed?)
  (when session-active?
    ;; Empty already unless the program exits from inside a call, which
    ;; never returns.
    (set! stack '())
    (set! top-locals '())
    (when recording? (record! "end" #f #f #f (list (cons 'failed (and failed? #t)))))
    (set! session-active? #f)
    (set! recording? #f)
    (send! (hasheq 'ev "viz-end" 'steps step-count 'truncated truncated?))))

(define (viz-note-output! text)
  (when recording?
    (define room (- output-limit pending-chars))
    (when (positive? room)
      (define piece (truncate-string text room))
      (write-string piece pending-output)
      (set! pending-chars (+ pending-chars (string-length piece))))))

(define (viz-note-result! v)
  (when (active?)
    (set! top-locals '())
    (record! "result" #f #f #f (list (cons 'value v)))
    (set! top-done '())))

;; ---------------------------------------------------------------------------
;; Hooks the annotated program calls

(define (viz-active?) (active?))

(define (viz-site! pos span tail?)
  (when (active?) (set! current-site (vector pos span tail?))))

(define (viz-register! f)
  (when (active?) (hash-set! user-procs f #t))
  f)

(define (viz-primitive? f)
  (and (active?) (procedure? f) (not (hash-ref user-procs f #f))))

(define (viz-compute pos span f args)
  (define results
    (dynamic-wind
     (lambda () (set! running-prims (cons pos running-prims)))
     (lambda () (call-with-values (lambda () (apply f args)) list))
     (lambda () (when (pair? running-prims) (set! running-prims (cdr running-prims))))))
  (when (and (active?) (= 1 (length results)))
    (set! pending-evals (take-up-to (cons (vector pos span args (car results)) pending-evals) evals-limit))
    (note-done-at! (and (pair? stack) (car stack)) pos span (car results)))
  (apply values results))

(define (viz-call name args captured pos span body)
  (cond
    [(not (active?)) (body)]
    [else
     (define site current-site)
     (set! current-site #f)
     (define site-pos (if site (vector-ref site 0) pos))
     (define site-span (if site (vector-ref site 1) span))
     (define tail? (and site (vector-ref site 2)))
     (define f (frame name args captured site-pos site-span #f '() (new-memo)))
     ;; A function a primitive calls (map's) does not answer its site, and a
     ;; tail call's caller is gone.
     (define answers? (and site (not tail?) (not (and (pair? running-prims) (equal? (car running-prims) site-pos)))))
     (define caller (and (pair? stack) (car stack)))
     (when (and tail? (pair? stack))
       (set! stack (filter (lambda (x) (not (frame-replaced? x))) stack))
       (when (pair? stack) (set-frame-replaced?! (car stack) #t)))
     (set! stack (cons f stack))
     (record! "call" site-pos site-span name)
     (dynamic-wind
      void
      (lambda ()
        (call-with-values
         body
         (lambda results
           (define one? (= 1 (length results)))
           (unless (frame-replaced? f)
             (record! "return" site-pos site-span name (if one? (list (cons 'value (car results))) '())))
           (when (and recording? answers? one?) (note-done-at! caller site-pos site-span (car results)))
           (apply values results))))
      (lambda () (set! stack (remq f stack))))]))

(define (viz-test v pos span)
  (when (active?) (record! "question" pos span #f (list (cons 'value v))))
  v)

(define (viz-define! getters pos span)
  (when (active?)
    (set! top-locals '())
    (add-globals! getters)
    (record! "define" pos span (string-join (map car getters) ", "))
    (set! top-done '())))

(define (viz-bind! getters)
  (when (active?)
    (if (pair? stack) (add-locals! (car stack) getters) (add-top-locals! getters))))

(define (viz-set! name getter pos span)
  (when (active?) (record! "set" pos span name (list (cons 'value (read-getter getter)))))
  (void))

;; ---------------------------------------------------------------------------
;; Annotation

(define code-inspector (variable-reference->module-declaration-inspector (#%variable-reference)))
(define (disarm stx) (syntax-disarm stx code-inspector))

(define ann-source #f)
(define ann-text "")
(define user-locals '())
(define scope (make-parameter '()))

(define (prepare! source text read-form)
  (set! ann-source source)
  (set! ann-text (if (string? text) text ""))
  (set! user-locals '())
  (collect-struct-fields! read-form))

;; The range of the program text a syntax object stands at, when it comes
;; from the program's own file and lies within its text.
(define (user-range stx)
  (define p (syntax-position stx))
  (define s (syntax-span stx))
  (and p s (same-source? (syntax-source stx) ann-source)
       (let ([start (- p 1)])
         (and (<= 0 start (+ start s) (string-length ann-text)) (cons start (+ start s))))))

(define (text-match? stx rx)
  (define r (user-range stx))
  (and r (regexp-match? rx ann-text (car r) (cdr r))))

(define (text-is? stx s)
  (define r (user-range stx))
  (and r (= (- (cdr r) (car r)) (string-length s))
       (string=? (substring ann-text (car r) (cdr r)) s)))

(define (id-name id) (symbol->string (syntax-e id)))

(define (user-id? id)
  (or (text-is? id (id-name id))
      (for/or ([u (in-list user-locals)]) (free-identifier=? id u))))

(define (position stx) (adjust-pos (syntax-source stx) (syntax-position stx)))
(define (span-of stx) (or (syntax-span stx) 0))

(define (rebuild stx datum) (syntax-rearm (datum->syntax stx datum stx stx) stx))

(define (formals->ids formals)
  (let loop ([f formals])
    (cond
      [(identifier? f) (list f)]
      [(syntax? f) (loop (syntax-e f))]
      [(pair? f) (append (loop (car f)) (loop (cdr f)))]
      [else '()])))

(define (getters ids)
  #`(list #,@(for/list ([id (in-list ids)])
               #`(cons '#,(id-name id) (lambda () #,id)))))

(define (hook proc) #`(quote #,proc))

(define (flatten-origin o)
  (cond
    [(pair? o) (append (flatten-origin (car o)) (flatten-origin (cdr o)))]
    [(identifier? o) (list o)]
    [else '()]))

(define (user-function? stx name)
  (or (and name (user-id? name))
      (text-match? stx #px"^[(\\[](lambda|\u03bb)[ \n\t\r]")
      (for/or ([o (in-list (flatten-origin (syntax-property stx 'origin)))])
        (and (memq (syntax-e o) '(lambda λ)) (user-id? o)))))

(define (quote-form? stx)
  (kernel-syntax-case (disarm stx) #f
    [(quote _) #t]
    [_ #f]))

;; A test counts only where its text is its own: a loop's generated test
;; can carry the location of a variable it does not name.
(define (question? t)
  (and (user-range t)
       (not (quote-form? t))
       (if (identifier? t)
           (text-is? t (id-name t))
           (and (text-match? t #rx"^[(]")
                (not (text-match? t #px"^[(](cond|if|and|or|when|unless|define|define-struct|local|let|let[*]|letrec)[ \n\t\r]"))))))

(define (question-site t)
  (cond
    [(question? t) t]
    [else
     (kernel-syntax-case (disarm t) #f
       [(#%plain-app vb q . _)
        (and (identifier? #'vb) (eq? (syntax-e #'vb) 'verify-boolean) (question? #'q) #'q)]
       [_ #f])]))

(define (definition-text? stx)
  (text-match? stx #px"^[(](define|define-struct|define-values|define-syntax|define-syntax-rule|struct|define-record-procedures|define-datatype|check-expect|check-within|check-error|check-random|check-satisfied|check-member-of|check-range)[] \n\t\r)]"))

;; Local definitions the teaching languages renamed, without a location,
;; are recognised by the text around their right-hand sides.
(define (note-user-locals! clauses)
  (for ([c (in-list clauses)])
    (define ids (syntax->list (car c)))
    (define rhs (cadr c))
    (when (and (= 1 (length ids)) (not (syntax-position (car ids))))
      (define id (car ids))
      (define n (regexp-quote (id-name id)))
      (define r (user-range rhs))
      (when r
        (define before (substring ann-text (max 0 (- (car r) 200)) (car r)))
        (when (or (regexp-match? (pregexp (string-append "^[(\\[]define\\s+[(\\[]?" n "[\\s)\\]]"))
                                 ann-text (car r) (cdr r))
                  (regexp-match? (pregexp (string-append "[(\\[]define\\s+" n "\\s+$")) before))
          (set! user-locals (cons id user-locals)))))))

(define (body-identifiers stxs)
  (define table (make-hasheq))
  (let loop ([x stxs])
    (cond
      [(identifier? x) (hash-update! table (syntax-e x) (lambda (l) (cons x l)) '())]
      [(syntax? x) (loop (syntax-e x))]
      [(pair? x) (loop (car x)) (loop (cdr x))]
      [(vector? x) (for ([e (in-vector x)]) (loop e))]
      [(box? x) (loop (unbox x))]
      [else (void)]))
  table)

(define (captured-ids outer body name)
  (define used (body-identifiers body))
  (for/list ([s (in-list (remove-duplicates outer free-identifier=?))]
             #:unless (and name (free-identifier=? s name))
             #:when (for/or ([b (in-list (hash-ref used (syntax-e s) '()))]) (free-identifier=? s b)))
    s))

(define (annotate-body exprs tail?)
  (let loop ([es exprs])
    (cond
      [(null? es) '()]
      [(null? (cdr es)) (list (annotate-expr (car es) #f tail?))]
      [else (cons (annotate-expr (car es) #f #f) (loop (cdr es)))])))

(define (annotate-lambda-clause formals body name whole user?)
  (define ids (formals->ids formals))
  (define outer (scope))
  (define body* (parameterize ([scope (append (filter user-id? ids) outer)])
                  (annotate-body body #t)))
  (cond
    [(and user? (pair? body))
     (define last-expr (last body))
     (define thunk (car (generate-temporaries '(body))))
     ;; The body is bound once: copying it into both branches doubles the
     ;; code at every level of nested functions.
     (list formals
           #`(let-values ([(#,thunk) (lambda () #,@body*)])
               (if (#,(hook viz-active?))
                   (#,(hook viz-call) '#,(if name (id-name name) "\u03bb")
                                      #,(getters ids)
                                      #,(getters (captured-ids outer body name))
                                      '#,(position last-expr) '#,(span-of last-expr)
                                      #,thunk)
                   (#,thunk))))]
    [else (cons formals body*)]))

(define (annotate-bindings ids body tail?)
  (define shown (filter user-id? ids))
  (define body* (parameterize ([scope (append shown (scope))]) (annotate-body body tail?)))
  (if (null? shown)
      body*
      (cons #`(if (#,(hook viz-active?)) (#,(hook viz-bind!) #,(getters shown)) (void)) body*)))

(define (call-site? e)
  (and (text-match? e #rx"^[(]") (not (definition-text? e))))

(define (annotate-app e head parts tail?)
  (define parts* (for/list ([p (in-list parts)]) (annotate-expr p #f #f)))
  (cond
    [(and (pair? parts*) (call-site? e))
     (define temps (generate-temporaries parts*))
     (define pos (position e))
     (define span (span-of e))
     (define call (rebuild e (cons head temps)))
     ;; Off the recording a call pays one test.
     #`(let-values #,(for/list ([t (in-list temps)] [p (in-list parts*)]) #`[(#,t) #,p])
         (if (#,(hook viz-active?))
             (begin
               (#,(hook viz-site!) '#,pos '#,span '#,tail?)
               (if (#,(hook viz-primitive?) #,(car temps))
                   (#,(hook viz-compute) '#,pos '#,span #,(car temps) (list #,@(cdr temps)))
                   #,call))
             #,call))]
    [else (rebuild e (cons head parts*))]))

(define (let-clauses stx) (map syntax->list (syntax->list stx)))

(define (annotate-expr e name tail?)
  (define d (disarm e))
  (kernel-syntax-case d #f
    [id (identifier? #'id) e]
    [(#%plain-lambda formals . body)
     (let* ([user? (user-function? d name)]
            [clause (annotate-lambda-clause #'formals (syntax->list #'body) name d user?)]
            [lam (rebuild e (cons (car (syntax-e d)) clause))]
            [lam (if name (syntax-property lam 'inferred-name (syntax-e name)) lam)])
       (if user? #`(#,(hook viz-register!) #,lam) lam))]
    [(case-lambda clause ...)
     (let ([user? (user-function? d name)])
       (rebuild e (cons (car (syntax-e d))
                        (for/list ([c (in-list (syntax->list #'(clause ...)))])
                          (define parts (syntax->list c))
                          (datum->syntax c (annotate-lambda-clause (car parts) (cdr parts) name d user?) c c)))))]
    [(if t a b)
     (let* ([site (question-site #'t)]
            [t* (annotate-expr #'t #f #f)]
            [t* (if site #`(#,(hook viz-test) #,t* '#,(position site) '#,(span-of site)) t*)])
       (rebuild e (list (car (syntax-e d)) t* (annotate-expr #'a #f tail?) (annotate-expr #'b #f tail?))))]
    [(begin . es) (rebuild e (cons (car (syntax-e d)) (annotate-body (syntax->list #'es) tail?)))]
    [(begin0 . es)
     (let ([es (syntax->list #'es)])
       (rebuild e (cons (car (syntax-e d))
                        (for/list ([x (in-list es)]) (annotate-expr x #f (and tail? (= 1 (length es))))))))]
    [(let-values clauses . body)
     (let* ([cs (let-clauses #'clauses)]
            [_ (note-user-locals! cs)]
            [ids (append-map (lambda (c) (syntax->list (car c))) cs)])
       (rebuild e (list* (car (syntax-e d))
                         (for/list ([c (in-list cs)])
                           (define cids (syntax->list (car c)))
                           (list (car c) (annotate-expr (cadr c) (and (= 1 (length cids)) (car cids)) #f)))
                         (annotate-bindings ids (syntax->list #'body) tail?))))]
    [(letrec-values clauses . body)
     (let* ([cs (let-clauses #'clauses)]
            [_ (note-user-locals! cs)]
            [ids (append-map (lambda (c) (syntax->list (car c))) cs)])
       (rebuild e (list* (car (syntax-e d))
                         (parameterize ([scope (append (filter user-id? ids) (scope))])
                           (for/list ([c (in-list cs)])
                             (define cids (syntax->list (car c)))
                             (list (car c) (annotate-expr (cadr c) (and (= 1 (length cids)) (car cids)) #f))))
                         (annotate-bindings ids (syntax->list #'body) tail?))))]
    [(set! id rhs)
     (let ([assign (rebuild e (list (car (syntax-e d)) #'id (annotate-expr #'rhs #f #f)))])
       (if (user-id? #'id)
           #`(begin #,assign
                    (#,(hook viz-set!) '#,(id-name #'id) (lambda () id) '#,(position e) '#,(span-of e)))
           assign))]
    [(with-continuation-mark k v b)
     (rebuild e (list (car (syntax-e d)) (annotate-expr #'k #f #f) (annotate-expr #'v #f #f)
                      (annotate-expr #'b #f tail?)))]
    [(#%plain-app . parts) (annotate-app e (car (syntax-e d)) (syntax->list #'parts) tail?)]
    [(#%expression x) (rebuild e (list (car (syntax-e d)) (annotate-expr #'x #f tail?)))]
    [_ e]))

;; `#lang racket` prints each module-level expression through this wrapper,
;; located at the expression: only the expression is the program's.
(define (print-wrapper d)
  (kernel-syntax-case d #f
    [(#%plain-app cwv (#%plain-lambda () body) pv)
     (and (identifier? #'cwv) (eq? (syntax-e #'cwv) 'call-with-values)
          (identifier? #'pv) (eq? (syntax-e #'pv) 'print-values))]
    [_ #f]))

(define (annotate-top stx)
  (define d (disarm stx))
  (kernel-syntax-case d #f
    [(define-values (id ...) rhs)
     (let* ([ids (syntax->list #'(id ...))]
            [shown (filter user-id? ids)]
            [def (rebuild stx (list (car (syntax-e d)) #'(id ...)
                                    (annotate-expr #'rhs (and (= 1 (length ids)) (car ids)) #f)))])
       (if (null? shown)
           def
           #`(begin #,def
                    (#,(hook viz-define!) #,(getters shown) '#,(position (car shown)) '#,(span-of (car shown))))))]
    [(begin form ...) (rebuild stx (cons (car (syntax-e d)) (map annotate-top (syntax->list #'(form ...)))))]
    [(define-syntaxes . _) stx]
    [(begin-for-syntax . _) stx]
    [(#%require . _) stx]
    [(#%provide . _) stx]
    [(#%declare . _) stx]
    [(module . _) stx]
    [(module* . _) stx]
    [_
     (if (print-wrapper d)
         (let* ([parts (syntax->list d)]
                [lam (caddr parts)]
                [lam-parts (syntax->list (disarm lam))])
           (rebuild stx (list (car parts) (cadr parts)
                              (rebuild lam (list (car lam-parts) (cadr lam-parts)
                                                 (annotate-expr (caddr lam-parts) #f #f)))
                              (cadddr parts))))
         (annotate-expr stx #f #f))]))

(define (collect-struct-fields! stx)
  (define (name-of x)
    (cond
      [(identifier? x) (id-name x)]
      [(and (syntax? x) (syntax->list x)) => (lambda (l) (and (pair? l) (identifier? (car l)) (id-name (car l))))]
      [else #f]))
  (let scan ([x stx])
    (define l (and (syntax? x) (syntax->list x)))
    (when (and l (pair? l))
      (define head (and (identifier? (car l)) (syntax-e (car l))))
      (cond
        [(and (memq head '(define-struct struct define-record)) (>= (length l) 3)
              (name-of (cadr l)) (syntax->list (caddr l)))
         (hash-set! struct-fields (name-of (cadr l))
                    (filter values (map name-of (syntax->list (caddr l)))))]
        [(memq head '(module #%module-begin begin)) (for-each scan (cdr l))]
        [else (for-each scan l)]))))

(define (viz-annotate expanded source read-form text)
  (prepare! source text read-form)
  (define d (disarm expanded))
  (syntax-case d ()
    [(mod name lang (mb form ...))
     (and (identifier? #'mod) (eq? (syntax-e #'mod) 'module))
     (let* ([mb-stx (list-ref (syntax->list d) 3)]
            [mb-d (disarm mb-stx)]
            [forms (map annotate-top (syntax->list #'(form ...)))])
       (rebuild expanded (list #'mod #'name #'lang (rebuild mb-stx (cons (car (syntax-e mb-d)) forms)))))]
    [_ expanded]))

(define (viz-annotate-top expanded source read-form text)
  (prepare! source text read-form)
  (annotate-top expanded))
