#lang racket/base
;; WXME files through the language server: the distribution's files read,
;; written and read again; images, comment boxes, and a Racket box whose
;; reader line must never run. Writing needs a display (run under Xvfb).
(require json net/base64 racket/class racket/file racket/list racket/path racket/gui/base racket/string rackunit
         framework
         "server_client.rkt")

(define s (start-server))
(define tmp (make-temporary-file "nv-wxme-~a" 'directory))
(define next-id 0)

(define (ask cmd . fields)
  (set! next-id (add1 next-id))
  (apply server-ask s next-id cmd fields))

(define (result r)
  (unless (hash-ref r 'ok #f) (error 'result "failed reply: ~s" r))
  (hash-ref r 'result))

(define (wxme-read path) (result (ask "wxme-read" 'path (path->string path))))

(define (pixels png)
  (define bm (read-bitmap (open-input-bytes png) 'png/alpha))
  (define w (send bm get-width))
  (define h (send bm get-height))
  (define buf (make-bytes (* 4 w h)))
  (send bm get-argb-pixels 0 0 w h buf)
  (list w h buf))

(define (image-pixels file)
  (for/hash ([(k v) (in-hash (hash-ref file 'images))])
    (values k (pixels (base64-decode (string->bytes/latin-1 v))))))

(define distribution
  (for/list ([name '("ufo-source.rkt" "new-ufo-source.rkt")])
    (simplify-path (build-path "/usr/share/racket/pkgs/realm/chapter5" name))))

(test-case "the distribution's WXME files read, write and read back alike"
  (for ([original (in-list distribution)])
    (define first-read (wxme-read original))
    (check-equal? (hash-count (hash-ref first-read 'images)) 1 (path->string original))
    (check-true (string-contains? (hash-ref first-read 'text) (string (integer->char #xF0000))))
    (check-true (string-contains? (hash-ref first-read 'text) "big-bang"))
    (check-equal? (hash-ref first-read 'unsupported) '())
    (define copy (build-path tmp (file-name-from-path original)))
    (check-equal? (result (ask "wxme-write" 'path (path->string copy)
                               'text (hash-ref first-read 'text)
                               'images (hash-ref first-read 'images)))
                  (hasheq 'saved #t))
    (check-true (regexp-match? #rx#"^#reader[(]lib\"read.ss\"\"wxme\"[)]WXME01" (file->bytes copy)))
    (define again (wxme-read copy))
    (check-equal? (hash-ref again 'text) (hash-ref first-read 'text))
    (check-equal? (image-pixels again) (image-pixels first-read))))

(define red (let ([bm (make-bitmap 3 2)])
              (define dc (new bitmap-dc% [bitmap bm]))
              (send dc set-brush "red" 'solid)
              (send dc draw-rectangle 0 0 3 2)
              bm))
(define (png-of bm)
  (define out (open-output-bytes))
  (send bm save-file out 'png)
  (get-output-bytes out))

(test-case "two images become U+F0000 and U+F0001; image characters without data stay text"
  (define png (png-of red))
  (define b64 (bytes->string/latin-1 (base64-encode png #"")))
  (define f (build-path tmp "two.rkt"))
  (define a (string (integer->char #xF0005)))
  (define b (string (integer->char #xF0009)))
  (result (ask "wxme-write" 'path (path->string f)
               'text (string-append "#lang racket\n(list " a " " b " " (string (integer->char #xF0007)) ")\n")
               'images (hasheq (string->symbol (number->string #xF0005)) b64
                               (string->symbol (number->string #xF0009)) b64)))
  (define back (wxme-read f))
  (check-equal? (hash-ref back 'text)
                (string-append "#lang racket\n(list \U0F0000 \U0F0001 " (string (integer->char #xF0007)) ")\n"))
  (check-equal? (sort (map symbol->string (hash-keys (hash-ref back 'images))) string<?)
                '("983040" "983041"))
  (check-equal? (pixels (base64-decode (string->bytes/latin-1 (hash-ref (hash-ref back 'images) '|983041|))))
                (pixels png)))

(define (save-editor! t path)
  (check-true (send t save-file path 'standard #t)))

(test-case "a comment box is a block comment, its |# broken up"
  (define t (new text%))
  (send t insert "(define x 1)\n")
  (define box (new comment-box:snip%))
  (send (send box get-editor) insert "keep |# this")
  (send t insert box (send t last-position))
  (send t insert "\nx\n" (send t last-position))
  (define f (build-path tmp "comment.rkt"))
  (save-editor! t f)
  (define back (wxme-read f))
  (check-equal? (hash-ref back 'comments) 1)
  (check-equal? (hash-ref back 'text) "(define x 1)\n#| keep | # this |#\nx\n")
  (check-equal? (hash-ref back 'unsupported) '()))

;; A Racket box under the class name that the wxme library decodes as one
;; (its reader asks the box content for a datum with `read`).
(define racket-box-class
  (let ([c (new (class snip-class% (super-new)))])
    (send c set-classname "drscheme:scheme-snip")
    (send c set-version 1)
    (send (get-the-snip-class-list) add c)
    c))
(define racket-box%
  (class editor-snip%
    (inherit set-snipclass get-editor)
    (define/override (write f)
      (send f put 1)
      (send (get-editor) write-to-file f))
    (super-new)
    (set-snipclass racket-box-class)))

(test-case "a Racket box naming a reader file is unsupported and never runs it"
  (define marker (build-path tmp "ran"))
  (define evil (build-path tmp "evil.rkt"))
  (with-output-to-file evil
    (lambda ()
      (printf "#lang racket/base\n(with-output-to-file ~s void #:exists 'replace)\n" (path->string marker))
      (printf "(provide read read-syntax)\n")))
  (define t (new text%))
  (send t insert "#lang racket\n")
  (define box (new racket-box%))
  (send (send box get-editor) insert (format "#reader(file ~s) 1" (path->string evil)))
  (send t insert box (send t last-position))
  (define f (build-path tmp "racket-box.rkt"))
  (save-editor! t f)
  (define back (wxme-read f))
  (check-equal? (hash-ref back 'text) "#lang racket\n")
  (check-equal? (length (hash-ref back 'unsupported)) 1)
  (check-false (file-exists? marker)))

(test-case "a file that cannot be saved fails the request"
  (define r (ask "wxme-write" 'path (path->string (build-path tmp "no" "such" "dir.rkt"))
                 'text "x" 'images (hasheq)))
  (check-false (hash-ref r 'ok))
  (check-false (hash-ref (ask "wxme-read" 'path "/no/such/file.rkt") 'ok)))

(test-case "a damaged count gives the reader's kind of error, not a read that never ends"
  ;; The style-list id's digit becomes a count of two billion header
  ;; extensions: the reader would read past the end that many times.
  (define original (file->bytes (first distribution)))
  (define at (cdr (first (regexp-match-positions (byte-regexp (bytes-append (regexp-quote #"wxloc\\0\"\n") #" *"))
                                                   original))))
  (define damaged (build-path tmp "damaged-count.rkt"))
  (call-with-output-file damaged
    (lambda (o) (write-bytes (bytes-append (subbytes original 0 at) #"1999999999"
                                           (subbytes original (add1 at)))
                             o)))
  (define r (ask "wxme-read" 'path (path->string damaged)))
  (check-false (hash-ref r 'ok))
  (check-regexp-match #rx"^read-bytes: WXME format problem: the file ends before the data it announces"
                      (hash-ref r 'error)))

(server-stop! s)
(delete-directory/files tmp)
