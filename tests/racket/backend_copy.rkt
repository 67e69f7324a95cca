#lang racket/base
;; A scratch copy of the backend scripts, compiled once. Loaded from source,
;; every racket child a test starts would expand the scripts again, seconds
;; each on a loaded machine; a test can also put a script of its own in the
;; place of one of them.
(require compiler/cm racket/file racket/runtime-path)

(provide compiled-backend-copy)

(define-runtime-path backend-dir "../../backend")

;; Copies every backend script into a new folder, `replace` (file name to
;; text) taking the place of the named ones, and compiles `main` there.
;; Returns the folder; the caller deletes it.
(define (compiled-backend-copy main #:replace [replace (hash)])
  (define folder (make-temporary-file "nv-backend-~a" 'directory))
  (for ([f (in-list (directory-list backend-dir))] #:when (regexp-match? #rx"[.]rkt$" f))
    (copy-file (build-path backend-dir f) (build-path folder f)))
  (for ([(name text) (in-hash replace)])
    (call-with-output-file (build-path folder name) (lambda (o) (write-string text o)) #:exists 'truncate))
  (with-handlers ([(lambda (e) #t) (lambda (e) (delete-directory/files folder) (raise e))])
    (parameterize ([current-namespace (make-base-namespace)])
      (managed-compile-zo (build-path folder main))))
  folder)
