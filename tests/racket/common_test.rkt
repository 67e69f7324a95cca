#lang racket/base
;; The backend common layer: protocol writer, command reading, positions,
;; printing helpers, program text with images, the DeinProgramm reader fix.
(require json net/base64 racket/list racket/port racket/runtime-path racket/string rackunit
         "../../backend/common.rkt")

(define-runtime-path common-path "../../backend/common.rkt")

;; A fresh instance of the module whose protocol output is `port`.
(define (fresh-common port)
  (define ns (make-base-namespace))
  (parameterize ([current-output-port port] [current-namespace ns])
    (dynamic-require common-path #f))
  (lambda (name) (parameterize ([current-namespace ns]) (dynamic-require common-path name))))

;; Everything the messages produce on the protocol stream, as lines.
(define (written-lines . messages)
  (define out (open-output-bytes))
  (define get (fresh-common out))
  (for ([m (in-list messages)]) ((get 'emit) m))
  ((get 'protocol-drain!))
  (string-split (bytes->string/utf-8 (get-output-bytes out)) "\n" #:trim? #t))

;; A message whose JSON encoding is exactly n bytes.
(define (message-of-size n)
  (define overhead (bytes-length (jsexpr->bytes (hasheq 'ev "output" 'text ""))))
  (hasheq 'ev "output" 'text (make-string (- n overhead) #\a)))

(define (joined-chunks lines)
  (apply bytes-append
         (for/list ([l (in-list lines)])
           (base64-decode (string->bytes/latin-1 (hash-ref (string->jsexpr l) 'chunk))))))

(test-case "a message of exactly 1 MiB is one line, one byte more is five chunks"
  (define at (message-of-size 1048576))
  (check-equal? (written-lines at) (list (jsexpr->string at)))
  (define over (message-of-size 1048577))
  (define lines (written-lines over))
  (check-equal? (length lines) 5)
  (check-equal? (map (lambda (l) (hash-ref (string->jsexpr l) 'last)) lines) '(#f #f #f #f #t))
  (check-equal? (bytes-length (base64-decode (string->bytes/latin-1
                                              (hash-ref (string->jsexpr (list-ref lines 4)) 'chunk))))
                1)
  (check-equal? (joined-chunks lines) (jsexpr->bytes over)))

(test-case "messages above 64 MiB are replaced by a failed reply or an error event"
  ;; One shared 1 MiB string, 65 times: past 64 MiB by the strings' lengths
  ;; alone, so refused without encoding (some 20 s of work for json).
  (define big (make-list 65 (make-string 1048576 #\b)))
  (define lines (written-lines (hasheq 'id 7 'ok #t 'result big) (hasheq 'ev "value" 'items big)))
  (check-equal? (map string->jsexpr lines)
                (list (hasheq 'id 7 'ok #f 'error "Racket response exceeded the 64 MiB analysis limit")
                      (hasheq 'ev "error" 'kind "runtime"
                              'message "Racket result exceeded the 64 MiB display limit"
                              'srclocs '() 'stack '()))))

(test-case "json-string-bytes writes what write-json writes for the decoded text"
  (define (expected b) (jsexpr->bytes (bytes->string/utf-8 b #\uFFFD)))
  (for ([b (list #""
                 (apply bytes (range 256))                 ; every byte, bad sequences among them
                 #"\"\\\b\t\n\f\r\0\37\177/"
                 (string->bytes/utf-8 "é€😀 plain")
                 #"a\355\240\200b"                         ; an encoded surrogate is bad UTF-8
                 #"tail cut \360\237\230")]
        [i (in-naturals)])
    (check-equal? (json-string-bytes b) (expected b) (format "sample ~a" i)))
  ;; Only the bytes before `end` count.
  (check-equal? (json-string-bytes #"ab\ncd\377" 3) #"\"ab\\n\"")
  (check-equal? (json-string-bytes (bytes 65 #xC3 #xA9 66) 2) (expected (bytes 65 #xC3))))

(test-case "an encoded event goes out under the same size limits"
  (define out (open-output-bytes))
  (define get (fresh-common out))
  (define (lines-of thunk)
    (thunk)
    ((get 'protocol-drain!))
    (begin0 (string-split (bytes->string/utf-8 (get-output-bytes out #t)) "\n" #:trim? #t)))
  (define small (jsexpr->bytes (hasheq 'ev "output" 'stream "out" 'text "x")))
  (check-equal? (lines-of (lambda () ((get 'emit-encoded) small))) (list (bytes->string/utf-8 small)))
  (define big (jsexpr->bytes (hasheq 'ev "output" 'stream "out" 'text (make-string 2000000 #\y))))
  (check-equal? (joined-chunks (lines-of (lambda () ((get 'emit-encoded) big)))) big)
  (define huge (make-bytes 67108865 32))
  (check-equal? (map string->jsexpr (lines-of (lambda () ((get 'emit-encoded) huge))))
                (list (hasheq 'ev "error" 'kind "runtime"
                              'message "Racket result exceeded the 64 MiB display limit"
                              'srclocs '() 'stack '()))))

(test-case "a message the json library cannot encode still gets an answer"
  (define err (open-output-string))
  (define lines (parameterize ([current-error-port err])
                  (written-lines (hasheq 'id 3 'ok #t 'result (vector 1)) (hasheq 'ev "ready" 'id 4))))
  (check-equal? (length lines) 2)
  (define reply (string->jsexpr (car lines)))
  (check-equal? (hash-ref reply 'id) 3)
  (check-false (hash-ref reply 'ok))
  (check-equal? (string->jsexpr (cadr lines)) (hasheq 'ev "ready" 'id 4))
  (check-true (string-prefix? (get-output-string err) "halvex: unencodable message: ")))

(test-case "a producer killed while blocked on the full queue does not stop the writer"
  (define-values (in out) (make-pipe 4096))
  (define get (fresh-common out))
  (define emit* (get 'emit))
  (define producer
    (thread (lambda () (for ([i 100]) (emit* (hasheq 'ev "output" 'text (make-string 1000 #\c)))))))
  (sleep 0.2)
  (check-false (thread-dead? producer))   ; blocked: the pipe and the queue are full
  (kill-thread producer)
  (define reader (thread (lambda () (let loop () (unless (eof-object? (read-line in)) (loop))))))
  (emit* (hasheq 'ev "ready" 'id 99))
  (define drained (thread (lambda () ((get 'protocol-drain!)))))
  (check-not-false (sync/timeout 10 drained))
  ;; From the writer thread itself the drain runs inline.
  (define inline (make-semaphore 0))
  ((get 'protocol-submit) (lambda () ((get 'protocol-drain!)) (semaphore-post inline)))
  (check-not-false (sync/timeout 10 inline))
  (kill-thread reader))

(test-case "read-command skips blank, non-object and malformed lines"
  (define err (open-output-string))
  (define in (open-input-string "\n   \r\n[1,2]\n{bad\r{\"cmd\":\"go\"}\n"))
  (parameterize ([current-error-port err])
    (check-equal? (read-command in) (hasheq 'cmd "go"))
    (check-true (eof-object? (read-command in))))
  (define lines (string-split (get-output-string err) "\n"))
  (check-equal? (length lines) 1)
  (check-true (string-prefix? (car lines) "halvex: bad command \"{bad\": ")))

(test-case "bounded-format stops at the limit"
  (define s (bounded-format (make-string 10000 #\x) 80))
  (check-equal? s (string-append "\"" (make-string 79 #\x) "..."))
  (check-equal? (bounded-format "short" 80 'display) "short")
  ;; A cyclic value costs no more than the limit.
  (define cyc (make-vector 1 #f))
  (vector-set! cyc 0 cyc)
  (check-true (<= (bytes-length (string->bytes/utf-8 (parameterize ([print-graph #f]) (bounded-format cyc 50))))
                  53))
  ;; A cut through a character decodes as "?".
  (check-equal? (bounded-format "\u00e9\u00e9" 2 'display) "\u00e9...")
  (check-equal? (bounded-format "\u00e9\u00e9" 3 'display) "\u00e9?..."))

(test-case "truncate-string and exn->message"
  (check-equal? (truncate-string "abcdef" 4) "abc\u2026")
  (check-equal? (truncate-string "abc" 4) "abc")
  (check-equal? (truncate-string "abc" 0) "\u2026")
  (check-equal? (exn->message (make-exn:fail "boom" (current-continuation-marks))) "boom")
  (check-equal? (exn->message 'oops) "oops"))

(test-case "positions and lines in the coordinates of the visible text"
  (define main (string->path "/tmp/prog/main.rkt"))
  (define other (string->path "/tmp/prog/other.rkt"))
  (set-module-offset! "/tmp/prog/lib.rkt" 40 3)
  (parameterize ([main-source main] [source-offset 57] [source-line-offset 3])
    (check-equal? (adjust-pos main 1) 0)
    (check-equal? (adjust-pos (string->path "/tmp/prog/./main.rkt") 70) 12)
    (check-equal? (adjust-pos other 120) 119)
    (check-equal? (adjust-pos (string->path "/tmp/prog/lib.rkt") 45) 4)
    (check-equal? (adjust-pos main #f) (json-null))
    (check-equal? (srcloc->jsexpr (srcloc main 2 5 10 4))
                  (hasheq 'path "/tmp/prog/main.rkt" 'line 1 'col 5 'pos 0 'span 4))
    (check-equal? (srcloc->jsexpr (srcloc other 7 0 120 #f))
                  (hasheq 'path "/tmp/prog/other.rkt" 'line 7 'col 0 'pos 119 'span (json-null)))
    (check-equal? (srcloc->jsexpr (srcloc (string->path "/tmp/prog/lib.rkt") 5 1 50 2))
                  (hasheq 'path "/tmp/prog/lib.rkt" 'line 2 'col 1 'pos 9 'span 2))))

(test-case "a program read under unsaved-editor reports null paths"
  (define src (make-source-name 'null))
  (check-equal? src 'unsaved-editor)
  (check-equal? (make-source-name "") 'unsaved-editor)
  (check-true (complete-path? (make-source-name "a/b.rkt")))
  (define in (open-input-string "(define x 1)\n(+ x y)"))
  (port-count-lines! in)
  (define forms (read-all-syntax in src))
  (check-equal? (length forms) 2)
  (parameterize ([main-source src])
    (check-equal? (syntax->srcloc-jsexpr (cadr forms))
                  (hasheq 'path (json-null) 'line 2 'col 0 'pos 13 'span 7))))

(test-case "source names"
  (check-equal? (path->jsexpr (string->path "/a/b")) "/a/b")
  (check-equal? (path->jsexpr "x") "x")
  (check-equal? (path->jsexpr 'sym) (json-null))
  (check-equal? (string-of-source 'sym) "")
  (check-equal? (simplify-path* 'sym) 'sym)
  (check-true (same-source? (string->path "/a/./b") (string->path "/a/b")))
  (check-false (same-source? 'a 'b)))

(test-case "repeating decimals"
  (check-equal? (rational->decimal-string 1/8) "0.125")
  (check-equal? (rational->decimal-string -7/2) "-3.5")
  (check-equal? (rational->decimal-string 1/7)
                (apply string-append "0." (for/list ([d "142857"]) (string d #\u0305))))
  (check-equal? (rational->decimal-string 1/6) "0.16\u0305")
  (check-equal? (rational->decimal-string -4/3) "-1.3\u0305")
  (check-false (rational->decimal-string 1/97)))

(test-case "pretty-with-highlights"
  (define two (gensym 'two))
  (define-values (text ranges) (pretty-with-highlights (list '+ 1 two) (hasheq two (list 2)) 80))
  (check-equal? text "(+ 1 2)")
  (check-equal? ranges '((5 6)))
  ;; Nested terms, line breaks at the width, sorted by start.
  (define body (list '+ 'x 1))
  (define head (list 'f 'x))
  (define-values (t2 r2) (pretty-with-highlights (list 'define head body) (hasheq body #t head #t) 10))
  (check-equal? t2 "(define (f x)\n  (+ x 1))")
  (check-equal? r2 '((8 13) (16 23)))
  (check-equal? (substring t2 16 23) "(+ x 1)")
  ;; A placeholder for a string keeps its written form.
  (define s (gensym))
  (define-values (t3 r3) (pretty-with-highlights (list 'f s) (hasheq s (list "hi")) 80))
  (check-equal? t3 "(f \"hi\")")
  (check-equal? r3 '((3 7))))

(define png-1x1
  (base64-decode
   #"iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=="))

(test-case "program text with images"
  (check-true (image-char? (integer->char #xF0000)))
  (check-true (image-char? (integer->char #xFFFFD)))
  (check-false (image-char? (integer->char #xFFFFE)))
  (define img (integer->char #xF0001))
  (define table (decode-source-images (hasheq '983041 (bytes->string/latin-1 (base64-encode png-1x1 #""))
                                              'x "AAAA" '55296 "AAAA" '5 12)))
  (check-equal? (hash-keys table) (list img))
  (check-equal? (hash-ref table img) png-1x1)
  (check-equal? (decode-source-images (json-null)) (hash))
  ;; A character without its PNG reads back as itself.
  (define plain (open-source-port (string #\a (integer->char #xF0000) #\b) table))
  (check-equal? (port->string plain) (string #\a (integer->char #xF0000) #\b))
  ;; A character with its PNG is an image value, one position wide.
  (define in (open-source-port (string #\( #\f #\space img #\) #\space #\z) table))
  (port-count-lines! in)
  (define forms (read-all-syntax in 'unsaved-editor))
  (define arg (cadr (syntax-e (car forms))))
  (check-not-false (image-value->png (syntax-e arg)))
  (check-eq? (png->image-value png-1x1) (png->image-value (bytes-copy png-1x1)))
  (check-equal? (syntax-position (cadr forms)) 7)
  (check-false (image-value->png 42)))

(test-case "the DeinProgramm advanced header reads"
  (define header
    (string-append
     ";; Die ersten drei Zeilen dieser Datei wurden von DrRacket eingef\u00fcgt. Sie enthalten Metadaten\n"
     ";; \u00fcber die Sprachebene dieser Datei in einer Form, die DrRacket verarbeiten kann.\n"
     "#reader(lib \"advanced-reader.rkt\" \"deinprogramm\" \"sdp\")((modname x) (read-case-sensitive #f)"
     " (teachpacks ()) (deinprogramm-settings #(#f write repeating-decimal #f #t none datum #f ())))\n"
     "(define x 1)\n"))
  (define stx (parameterize ([read-accept-reader #t] [read-accept-lang #t])
                (read-syntax 'x.rkt (open-input-string header))))
  (check-true (syntax? stx))
  (check-equal? (car (syntax->datum stx)) 'module)
  (define guard (current-reader-guard))
  (check-equal? (guard '(lib "vanilla-reader.rkt" "deinprogramm" "sdp"))
                '(lib "vanilla-reader.rkt" "deinprogramm" "sdp"))
  (check-equal? (guard '(lib "htdp-beginner-reader.ss" "lang")) '(lib "htdp-beginner-reader.ss" "lang")))
