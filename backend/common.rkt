#lang racket/base
;; Shared layer of every backend process: the one writer of the JSON-lines
;; protocol, command reading, source positions shifted past the hidden
;; metadata header, program text holding images, and printing helpers.
(require racket/async-channel
         json
         racket/class
         net/base64
         racket/port
         racket/pretty
         racket/string
         racket/unsafe/ops
         (only-in ffi/unsafe get-ffi-obj _fun _int _void))

(provide protocol-out
         leave-now!
         set-leave-custodian!
         protocol-submit
         protocol-drain!
         emit
         emit-encoded
         json-string-bytes
         bounded-format
         read-command
         source-offset
         source-line-offset
         main-source
         set-module-offset!
         simplify-path*
         same-source?
         srcloc->jsexpr
         syntax->srcloc-jsexpr
         adjust-pos
         index->position
         position->index
         editor-message
         path->jsexpr
         string-of-source
         make-source-name
         read-all-syntax
         truncate-string
         pretty-with-highlights
         exn->message
         uncaught-message
         not-break?
         rational->decimal-string
         image-char?
         decode-source-images
         open-source-port
         png->image-value
         image-value->png)

;; ---------------------------------------------------------------------------
;; Protocol writer

;; Captured before any user program can redirect the current output port.
(define protocol-out (current-output-port))

(define logical-limit 67108864)
(define chunk-threshold 1048576)
(define chunk-size 262144)

;; Sixteen waiting writes at most: a producer faster than the pipe blocks
;; here instead of buffering without end.
(define protocol-queue (make-async-channel 16))

;; ---------------------------------------------------------------------------
;; Leaving when the IDE is gone

;; Once the IDE's end of the pipes has closed, nobody reads what the script
;; writes and no command will come: the script ends at once, taking the
;; program's processes with it. `exit` is no way out here: it flushes the
;; protocol port, and a flush to a closed pipe raises and cancels the exit.
(define libc-exit (get-ffi-obj "_exit" #f (_fun _int -> _void) (lambda () #f)))
(define libc-kill (get-ffi-obj "kill" #f (_fun _int _int -> _int) (lambda () #f)))
(define libc-getpid (get-ffi-obj "getpid" #f (_fun -> _int) (lambda () #f)))
(define libc-getpgrp (get-ffi-obj "getpgrp" #f (_fun -> _int) (lambda () #f)))
(define sigkill 9)
(define root-custodian (current-custodian))

;; The custodian of the program's own processes, shut down on the way out:
;; its subprocesses end with it even when they left the process group.
(define leave-custodian #f)
(define (set-leave-custodian! c) (set! leave-custodian c))

(define (leave-now!)
  (when leave-custodian
    (with-handlers ([(lambda (e) #t) void]) (custodian-shutdown-all leave-custodian)))
  ;; A script started as the leader of its own process group (as the IDE
  ;; starts every one) ends the whole group: the program's children too.
  (when (and libc-kill libc-getpid libc-getpgrp (eq? (system-type 'os) 'unix))
    (define pid (libc-getpid))
    (when (= (libc-getpgrp) pid) (libc-kill (- pid) sigkill)))
  (if libc-exit (libc-exit 0) (exit 0)))

;; An `exit` whose flush meets the closed pipe ends the script all the same.
(let ([exit-normally (exit-handler)])
  (exit-handler
   (lambda (code)
     (with-handlers ([pipe-closed? (lambda (e) (leave-now!))])
       (exit-normally code)))))

;; The script's own orderly end after its command pipe closes gets this
;; long; a program that keeps it busy (a loop, a paused stepper) does not
;; keep it alive.
(define leave-grace-seconds 2)
(define leave-armed? #f)
(define (leave-soon!)
  (unless leave-armed?
    (set! leave-armed? #t)
    (parameterize ([current-custodian root-custodian])
      (thread (lambda () (sleep leave-grace-seconds) (leave-now!))))))

(define (pipe-closed? e)
  (and (exn:fail:filesystem:errno? e) (equal? (exn:fail:filesystem:errno-errno e) '(32 . posix))))

;; The writer owns nothing a producer holds, so producers may be suspended
;; or killed at any moment without stopping it. A failing write is reported
;; and the writer goes on, unless the pipe has closed.
(define protocol-writer
  (thread
   (lambda ()
     (let loop ()
       (define thunk (async-channel-get protocol-queue))
       (with-handlers ([pipe-closed? (lambda (e) (leave-now!))]
                       [(lambda (e) #t)
                        (lambda (e)
                          (with-handlers ([(lambda (e) #t) void])
                            (eprintf "halvex: protocol writer: ~a\n" (exn->message e))))])
         (thunk))
       (loop)))))

(define (protocol-submit thunk)
  (if (eq? (current-thread) protocol-writer)
      (thunk)
      (async-channel-put protocol-queue thunk)))

(define (protocol-drain!)
  (define done (make-semaphore 0))
  (protocol-submit (lambda () (semaphore-post done)))
  (semaphore-wait done))

(define (emit message)
  (protocol-submit (lambda () (write-message message))))

(define (write-line-bytes b)
  (write-bytes b protocol-out)
  (write-bytes #"\n" protocol-out)
  (flush-output protocol-out))

(define (reply? message)
  (and (hash? message) (hash-has-key? message 'id)))

;; What goes out in place of a message that cannot be sent, so that the IDE
;; always gets an answer: a failed reply for the server, an error event for
;; the runner and stepper.
(define (replacement message reply-text event-text)
  (if (reply? message)
      (hasheq 'id (hash-ref message 'id) 'ok #f 'error reply-text)
      (hasheq 'ev "error" 'kind "runtime" 'message event-text 'srclocs '() 'stack '())))

;; A floor under the length of `v`'s JSON encoding, counted only until it
;; passes `limit`: a string is at least its UTF-8 bytes and two quotes, any
;; other value at least one byte. json's encoder manages a few megabytes a
;; second, so a message already past the limit by this count is refused
;; without twenty seconds of encoding first.
(define (encoding-floor v limit)
  (let count ([v v] [n 0])
    (cond
      [(> n limit) n]
      [(string? v) (+ n 2 (string-utf-8-length v))]
      [(and (pair? v) (list? v))
       (for/fold ([n (+ n 2)]) ([x (in-list v)]) #:break (> n limit) (count x n))]
      [(hash? v)
       (for/fold ([n (+ n 2)]) ([x (in-hash-values v)]) #:break (> n limit) (count x (+ n 3)))]
      [else (+ n 1)])))

(define (write-message message)
  (define encoded
    (with-handlers ([exn:fail? (lambda (e) e)])
      (if (> (encoding-floor message logical-limit) logical-limit)
          'too-large
          (jsexpr->bytes message))))
  (cond
    [(eq? encoded 'too-large) (write-encoded message #f)]
    [(exn? encoded)
     (define why (exn-message encoded))
     (eprintf "halvex: unencodable message: ~a\n" why)
     (write-message (replacement message
                                 (format "Racket response could not be encoded: ~a" why)
                                 (format "Racket result could not be encoded: ~a" why)))]
    [else (write-encoded message encoded)]))

;; An event already encoded as one JSON object, bound by the same limits as
;; any message.
(define (emit-encoded encoded)
  (protocol-submit (lambda () (write-encoded (hasheq) encoded))))

;; `message` only chooses the replacement when `encoded` is too large (#f:
;; known to be so before encoding).
(define (write-encoded message encoded)
  (cond
    [(or (not encoded) (> (bytes-length encoded) logical-limit))
     (write-message (replacement message
                                 "Racket response exceeded the 64 MiB analysis limit"
                                 "Racket result exceeded the 64 MiB display limit"))]
    [(> (bytes-length encoded) chunk-threshold)
     (define n (bytes-length encoded))
     (let loop ([start 0])
       (when (< start n)
         (define end (min (+ start chunk-size) n))
         ;; Base64 needs no JSON escaping, so the line is put together directly.
         (write-bytes #"{\"chunk\":\"" protocol-out)
         (write-bytes (base64-encode (subbytes encoded start end) #"") protocol-out)
         (write-line-bytes (if (= end n) #"\",\"last\":true}" #"\",\"last\":false}"))
         (loop end)))]
    [else (write-line-bytes encoded)]))

;; The JSON string literal, quotes included, of the text that the UTF-8 bytes
;; of `b` up to `end` decode to (bad sequences as U+FFFD), escaped as
;; `write-json` escapes it. `write-json` runs a regexp callback and makes a
;; string for every escaped character, which for output of many short lines
;; costs far more than the program that printed them.
(define (json-string-bytes b [end (bytes-length b)])
  ;; `bytes-utf-8-length` checks `end`; the loops below stay inside `src` and
  ;; `out` by construction, so they use unchecked operations.
  (define src (if (bytes-utf-8-length b #f 0 end)
                  b
                  (string->bytes/utf-8 (bytes->string/utf-8 b #\uFFFD 0 end))))
  (define n (if (eq? src b) end (bytes-length src)))
  (define size
    (let loop ([i 0] [k 2])
      (if (unsafe-fx= i n)
          k
          (loop (unsafe-fx+ i 1) (unsafe-fx+ k (unsafe-bytes-ref escaped-length (unsafe-bytes-ref src i)))))))
  (define out (make-bytes size 34))
  (let loop ([i 0] [j 1])
    (when (unsafe-fx< i n)
      (define c (unsafe-bytes-ref src i))
      (define len (unsafe-bytes-ref escaped-length c))
      (cond
        [(unsafe-fx= len 1)
         (unsafe-bytes-set! out j c)
         (loop (unsafe-fx+ i 1) (unsafe-fx+ j 1))]
        [(unsafe-fx= len 2)
         (unsafe-bytes-set! out j 92)
         (unsafe-bytes-set! out (unsafe-fx+ j 1) (unsafe-bytes-ref short-escape c))
         (loop (unsafe-fx+ i 1) (unsafe-fx+ j 2))]
        [else
         (bytes-copy! out j #"\\u00")
         (bytes-set! out (+ j 4) (bytes-ref hex-digits (quotient c 16)))
         (bytes-set! out (+ j 5) (bytes-ref hex-digits (remainder c 16)))
         (loop (add1 i) (+ j 6))])))
  out)

(define hex-digits #"0123456789abcdef")

;; Bytes each byte takes in a JSON string: control characters, DEL, quote
;; and backslash are escaped, with the short forms where JSON has them.
(define escaped-length
  (apply bytes (for/list ([c (in-range 256)])
                 (cond
                   [(memv c '(34 92 8 9 10 12 13)) 2]
                   [(or (< c 32) (= c 127)) 6]
                   [else 1]))))

(define short-escape
  (apply bytes (for/list ([c (in-range 256)])
                 (case c [(8) 98] [(9) 116] [(10) 110] [(12) 102] [(13) 114] [else c]))))

;; ---------------------------------------------------------------------------
;; Bounded printing

(define (bounded-format v [limit 4096] [mode 'write])
  (define buffer (open-output-bytes))
  (define used 0)
  (let/ec escape
    (define port
      (make-output-port
       'bounded
       always-evt
       (lambda (bs start end non-blocking? breakable?)
         (define n (- end start))
         (cond
           [(<= (+ used n) limit)
            (write-bytes bs buffer start end)
            (set! used (+ used n))]
           [else
            (write-bytes bs buffer start (+ start (- limit used)))
            (write-bytes #"..." buffer)
            (set! used limit)
            (escape (void))])
         n)
       void))
    (if (eq? mode 'display) (display v port) (write v port))
    (flush-output port))
  (bytes->string/utf-8 (get-output-bytes buffer) #\?))

;; ---------------------------------------------------------------------------
;; Commands

(define (read-command in)
  (let loop ()
    (define line (read-line in 'any))
    (cond
      [(eof-object? line) (leave-soon!) line]
      [(string=? (string-trim line) "") (loop)]
      [else
       (define v
         (with-handlers ([exn:fail? (lambda (e)
                                      (eprintf "halvex: bad command ~s: ~a\n" line (exn-message e))
                                      (void))])
           (string->jsexpr line)))
       (if (hash? v) v (loop))])))

;; ---------------------------------------------------------------------------
;; Positions

(define source-offset (make-parameter 0))
(define source-line-offset (make-parameter 0))
(define main-source (make-parameter #f))

;; simplified path -> (cons character-offset line-offset)
(define module-offsets (make-hash))

(define (simplify-path* p)
  (with-handlers ([exn:fail? (lambda (e) p)])
    (normal-case-path (simplify-path (path->complete-path p)))))

(define (set-module-offset! path chars lines)
  (hash-set! module-offsets (simplify-path* path) (cons chars lines)))

(define (module-offset source)
  (and (or (path? source) (string? source))
       (hash-ref module-offsets (simplify-path* source) #f)))

(define (same-source? a b)
  (if (and (path? a) (path? b))
      (or (equal? a b) (equal? (simplify-path* a) (simplify-path* b)))
      (equal? a b)))

(define (main? source) (same-source? source (main-source)))

(define (path->jsexpr source)
  (cond
    [(path? source) (path->string source)]
    [(string? source) source]
    [else (json-null)]))

(define (adjust-pos source pos)
  (cond
    [(not pos) (json-null)]
    [(main? source) (max 0 (- pos 1 (source-offset)))]
    [(module-offset source) => (lambda (o) (max 0 (- pos 1 (car o))))]
    [else (- pos 1)]))

;; A port that counts lines counts a CR LF as one position; a string index
;; counts it as two. Between a string index of `text` and that 0-based count:
(define (crlf-at? text k)
  (and (< (add1 k) (string-length text))
       (char=? (string-ref text k) #\return)
       (char=? (string-ref text (add1 k)) #\newline)))

(define (index->position text i)
  (- i (for/sum ([k (in-range 0 (min i (string-length text)))]) (if (crlf-at? text k) 1 0))))

(define (position->index text pos)
  (let loop ([i 0] [p 0])
    (cond
      [(or (>= p pos) (>= i (string-length text))) i]
      [(crlf-at? text i) (loop (+ i 2) (add1 p))]
      [else (loop (add1 i) (add1 p))])))

(define (adjust-line source line)
  (cond
    [(not line) (json-null)]
    [(main? source) (max 1 (- line (source-line-offset)))]
    [(module-offset source) => (lambda (o) (max 1 (- line (cdr o))))]
    [else line]))

;; Lines of a document above what the editor shows (its hidden header).
(define (hidden-lines source)
  (cond
    [(main? source) (source-line-offset)]
    [(module-offset source) => cdr]
    [else 0]))

;; `message` with the places it names in a document in that document's
;; editor lines: every "source:line:column" of `srclocs`, and in a reader's
;; message (`reader?`) every "line N" too, which the reader says of the
;; source of its first srcloc. Elsewhere a "line N" may be the program's own
;; text and stays.
(define (editor-message message srclocs reader?)
  (define located (filter (lambda (s) (and (srcloc? s) (srcloc-line s) (positive? (hidden-lines (srcloc-source s)))))
                          srclocs))
  (define with-places
    (for/fold ([m message]) ([s (in-list located)])
      (define from (srcloc->string s))
      (define to (srcloc->string (struct-copy srcloc s [line (adjust-line (srcloc-source s) (srcloc-line s))])))
      (if (and from to) (string-replace m from to) m)))
  (define first (and (pair? srclocs) (srcloc? (car srclocs)) (car srclocs)))
  (define hidden (if (and reader? first) (hidden-lines (srcloc-source first)) 0))
  (if (positive? hidden)
      (regexp-replace* #px"\\bline ([0-9]+)" with-places
                       (lambda (all n)
                         (define k (string->number n))
                         (if (> k hidden) (format "line ~a" (- k hidden)) all)))
      with-places))

(define (location->jsexpr source line col pos span)
  (hasheq 'path (if (main? source)
                    (let ([m (main-source)]) (if (path? m) (path->string m) (json-null)))
                    (path->jsexpr source))
          'line (adjust-line source line)
          'col (or col (json-null))
          'pos (adjust-pos source pos)
          'span (or span (json-null))))

(define (srcloc->jsexpr s)
  (location->jsexpr (srcloc-source s) (srcloc-line s) (srcloc-column s)
                    (srcloc-position s) (srcloc-span s)))

(define (syntax->srcloc-jsexpr stx)
  (location->jsexpr (syntax-source stx) (syntax-line stx) (syntax-column stx)
                    (syntax-position stx) (syntax-span stx)))

(define (string-of-source v) (if (string? v) v ""))

(define (make-source-name p)
  (if (and (string? p) (positive? (string-length p)))
      (simplify-path (path->complete-path p))
      'unsaved-editor))

(define (read-all-syntax port source)
  (let loop ([forms '()])
    (define stx (read-syntax source port))
    (if (eof-object? stx)
        (reverse forms)
        (loop (cons stx forms)))))

;; ---------------------------------------------------------------------------
;; Texts

(define (truncate-string s n)
  (if (> (string-length s) n)
      (string-append (substring s 0 (max 0 (- n 1))) "\u2026")
      s))

(define (exn->message v)
  (if (exn? v) (exn-message v) (format "~a" v)))

;; A raised value that is not an exception, as a run reports it.
(define (uncaught-message v limit)
  (string-append "uncaught exception: " (bounded-format v limit)))

;; Whatever user code raises, but a Break: for handlers around the program's
;; own procedures (an image's conversion, a value's printer), whose failure
;; must not disturb the caller while Break still stops the program.
(define (not-break? v) (not (exn:break? v)))

;; ---------------------------------------------------------------------------
;; Pretty-printing with the extents of chosen sub-terms

(define (pretty-with-highlights datum table width
                                #:size-hook [size-hook (pretty-print-size-hook)]
                                #:print-hook [print-hook (pretty-print-print-hook)]
                                #:write? [write? #t])
  (define keys (for/hasheq ([(k v) (in-hash table)]) (values k v)))
  (define (placeholder-atom v)
    (define entry (hash-ref keys v #f))
    (and (pair? entry) (null? (cdr entry)) (box (car entry))))
  (define sink (open-output-string))
  ;; Accepts no special values, so that language print hooks fall back to
  ;; text and every printed character is counted.
  (define port
    (make-output-port
     'highlights
     always-evt
     (lambda (bs start end non-blocking? breakable?)
       (write-bytes bs sink start end)
       (- end start))
     void))
  (port-count-lines! port)
  (define (position)
    (define-values (line col pos) (port-next-location port))
    (- pos 1))
  (define starts '())
  (define ranges '())
  (parameterize ([pretty-print-columns (max 20 width)]
                 [pretty-print-size-hook
                  (lambda (v display? p)
                    (define atom (placeholder-atom v))
                    (if atom
                        (or (size-hook (unbox atom) display? p)
                            (string-length (format "~s" (unbox atom))))
                        (size-hook v display? p)))]
                 [pretty-print-print-hook
                  (lambda (v display? p)
                    (define atom (placeholder-atom v))
                    (cond
                      [(not atom) (print-hook v display? p)]
                      [(size-hook (unbox atom) display? p) (print-hook (unbox atom) display? p)]
                      [else (write-string (format "~s" (unbox atom)) p)]))]
                 [pretty-print-pre-print-hook
                  (lambda (v p)
                    (when (hash-ref keys v #f)
                      (flush-output port)
                      (set! starts (cons (position) starts))))]
                 [pretty-print-post-print-hook
                  (lambda (v p)
                    (when (and (hash-ref keys v #f) (pair? starts))
                      (flush-output port)
                      (set! ranges (cons (list (car starts) (position)) ranges))
                      (set! starts (cdr starts))))])
    (if write? (pretty-write datum port) (pretty-print datum port))
    (flush-output port))
  (define out (get-output-string sink))
  (define text
    (if (and (positive? (string-length out))
             (char=? (string-ref out (sub1 (string-length out))) #\newline))
        (substring out 0 (sub1 (string-length out)))
        out))
  (define len (string-length text))
  (values text
          (sort (for/list ([r (in-list ranges)] #:when (< (car r) (cadr r)))
                  (list (car r) (min (cadr r) len)))
                < #:key car)))

;; ---------------------------------------------------------------------------
;; Repeating decimals

(define max-decimal-digits 80)

(define (rational->decimal-string q)
  (define a (abs q))
  (define int (floor a))
  (define den (denominator a))
  (let loop ([r (- (numerator a) (* int den))] [digits '()] [seen (hash)] [i 0])
    (define (finish repeat-from)
      (define ds (reverse digits))
      (define-values (plain repeating)
        (if repeat-from
            (values (take-digits ds repeat-from) (drop-digits ds repeat-from))
            (values ds '())))
      (string-append
       (if (negative? q) "-" "")
       (number->string int)
       "."
       (apply string-append (map number->string plain))
       (apply string-append (map (lambda (d) (string-append (number->string d) "\u0305")) repeating))))
    (cond
      [(zero? r) (finish #f)]
      [(hash-ref seen r #f) => finish]
      [(> i max-decimal-digits) #f]
      [else (loop (modulo (* 10 r) den)
                  (cons (quotient (* 10 r) den) digits)
                  (hash-set seen r i)
                  (add1 i))])))

(define (take-digits l n) (if (zero? n) '() (cons (car l) (take-digits (cdr l) (sub1 n)))))
(define (drop-digits l n) (if (zero? n) l (drop-digits (cdr l) (sub1 n))))

;; ---------------------------------------------------------------------------
;; Program text with images: one character from U+F0000 to U+FFFFD stands
;; for each image, its PNG travelling beside the text.

(define (image-char? c)
  (<= #xF0000 (char->integer c) #xFFFFD))

(define (decode-source-images h)
  (if (hash? h)
      (for*/hash ([(k v) (in-hash h)]
                  #:when (string? v)
                  [n (in-value (string->number (format "~a" k)))]
                  #:when (and (exact-nonnegative-integer? n)
                              (or (< n #xD800) (< #xDFFF n #x110000)))
                  [png (in-value (with-handlers ([exn:fail? (lambda (e) #f)])
                                   (base64-decode (string->bytes/latin-1 v))))]
                  #:when png)
        (values (integer->char n) png))
      (hash)))

;; PNG bytes (by content) -> image value.
(define image-cache (make-hash))

(define (png->image-value png)
  (hash-ref! image-cache png
             (lambda ()
               (define read-bitmap (dynamic-require 'racket/draw 'read-bitmap))
               (define image-snip% (dynamic-require 'racket/snip 'image-snip%))
               (make-object image-snip% (read-bitmap (open-input-bytes png) 'png)))))

(define (image-value->png v)
  (with-handlers ([not-break? (lambda (e) #f)])
    (define convertible? (dynamic-require 'file/convertible 'convertible?))
    (define convert (dynamic-require 'file/convertible 'convert))
    (and (convertible? v)
         (let ([b (convert v 'png-bytes)])
           (and (bytes? b) b)))))

;; Images arrive as values in place of their characters, as DrRacket's
;; editor ports deliver image snips; positions still count one per
;; character.
(define (open-source-port text images)
  (if (or (zero? (hash-count images)) (not (for/or ([c (in-string text)]) (image-char? c))))
      (open-input-string text)
      (let-values ([(in out) (make-pipe-with-specials)])
        (define n (string-length text))
        (let loop ([start 0] [i 0])
          (cond
            [(= i n) (write-string text out start n)]
            [(image-char? (string-ref text i))
             (write-string text out start i)
             (define png (hash-ref images (string-ref text i) #f))
             (if png
                 (write-special (png->image-value png) out)
                 (write-char (string-ref text i) out))
             (loop (add1 i) (add1 i))]
            [else (loop start (add1 i))]))
        (close-output-port out)
        in)))

;; ---------------------------------------------------------------------------
;; Racket 8.7 ships the DeinProgramm advanced reader misspelt
;; ("avanced-reader.rkt"), so the header DrRacket writes for that level
;; names a file that is not there. Exactly that reader spec is redirected,
;; and only while the correctly named file is missing.

(define sdp-advanced-reader '(lib "advanced-reader.rkt" "deinprogramm" "sdp"))
(define sdp-advanced-misspelt '(lib "avanced-reader.rkt" "deinprogramm" "sdp"))

(define (sdp-reader-exists? file)
  (define p (collection-file-path file "deinprogramm" "sdp" #:fail (lambda (why) #f)))
  (and p (file-exists? p)))

(define redirect-sdp-advanced?
  (let ([decided 'unknown])
    (lambda ()
      (when (eq? decided 'unknown)
        (set! decided (and (not (sdp-reader-exists? "advanced-reader.rkt"))
                           (sdp-reader-exists? "avanced-reader.rkt"))))
      decided)))

(let ([guard (current-reader-guard)])
  (current-reader-guard
   (lambda (spec)
     (guard (if (and (equal? spec sdp-advanced-reader) (redirect-sdp-advanced?))
                sdp-advanced-misspelt
                spec)))))
