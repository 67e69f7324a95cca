#lang racket/base
;; A file's modules and requires found by walking `module->imports`, each
;; import's module path index taken apart and joined again onto its
;; importer: what the server's module graph must equal. Run with a file, it
;; prints them as JSON: {"nodes": [[path, label] ...], "edges": [[from, to] ...]}
;; with each end a [path, label] pair.
(require json racket/path racket/set racket/string)
(provide walk)

;; A module as (path-or-null . label): a file by its path and name, a
;; submodule with its names after the file's, a primitive by its name.
(define (key->node k)
  (cond [(path? k) (cons (path->string k) (path->string (file-name-from-path k)))]
        [(symbol? k) (cons (json-null) (format "~a" k))]
        [else (cons (path->string (car k))
                    (string-join (cons (path->string (file-name-from-path (car k))) (map symbol->string (cdr k)))
                                 " "))]))
(define (key->mp k)
  (cond [(path? k) k]
        [(symbol? k) `(quote ,k)]
        [else `(submod ,(if (symbol? (car k)) `(quote ,(car k)) (car k)) ,@(cdr k))]))
(define (simple k)
  (cond [(path? k) (simplify-path k)]
        [(and (pair? k) (path? (car k))) (cons (simplify-path (car k)) (cdr k))]
        [else k]))

;; An import's module: its index taken apart and joined again onto the
;; importer's resolved name, innermost base first.
(define (resolve mpi self)
  (define-values (name base) (module-path-index-split mpi))
  (cond
    [(and (not name) (not base)) self]
    [else
     (define b (cond [(module-path-index? base) (make-resolved-module-path (resolve base self))]
                     [else base]))
     (resolved-module-path-name (module-path-index-resolve (module-path-index-join name b)))]))

(define (walk root)
  (define seen (mutable-set))
  (define edges (mutable-set))
  (parameterize ([current-namespace (make-base-namespace)])
    (let loop ([k root])
      (set-add! seen k)
      (define mp (key->mp k))
      (for* ([pm (if (module-declared? mp #t) (module->imports mp) '())]
             [mpi (in-list (cdr pm))])
        (define t (simple (resolve mpi k)))
        (set-add! edges (cons (key->node k) (key->node t)))
        (unless (set-member? seen t) (loop t)))))
  (values (for/set ([k (in-set seen)]) (key->node k)) (for/set ([e (in-set edges)]) e)))

(module+ main
  (define (pair n) (list (car n) (cdr n)))
  (define-values (nodes edges) (walk (string->path (vector-ref (current-command-line-arguments) 0))))
  (write-json (hasheq 'nodes (for/list ([n (in-set nodes)]) (pair n))
                      'edges (for/list ([e (in-set edges)]) (list (pair (car e)) (pair (cdr e))))))
  (newline))
