#lang racket/base
;; The server's module graph against a walk of `module->imports` done here
;; by taking each import's module path index apart: same modules, same
;; requires, whatever folder the server runs in.
(require json racket/file racket/list racket/path racket/set racket/string rackunit
         "module_walk.rkt" "server_client.rkt")

(define list-rkt "/usr/share/racket/collects/racket/list.rkt")
(define chatter-rkt "/usr/share/racket/pkgs/htdp-lib/2htdp/uchat/chatter.rkt")

(define s (start-server))

(define (graph id path libs [source ""])
  (server-send! s (hasheq 'id id 'cmd "module-graph" 'path path 'source source 'include_libs libs))
  ;; A walk of chatter.rkt loads hundreds of modules: slow on a busy machine.
  (define r (server-wait s id 900))
  (unless (hash-ref r 'ok #f) (error 'graph "failed reply: ~s" r))
  (hash-ref r 'result))

(define (graph-sets g)
  (define nodes (for/vector ([n (hash-ref g 'nodes)]) (cons (hash-ref n 'path) (hash-ref n 'label))))
  (values (for/set ([n (in-vector nodes)]) n)
          (for/set ([e (hash-ref g 'edges)]) (cons (vector-ref nodes (first e)) (vector-ref nodes (second e))))
          (vector-length nodes)
          (length (hash-ref g 'edges))))

(for ([file (list list-rkt chatter-rkt)] [id (in-naturals 1)])
  (test-case (format "~a with libraries equals the imports walk" (file-name-from-path file))
    (define-values (want-nodes want-edges) (walk (string->path file)))
    (define-values (nodes edges node-count edge-count) (graph-sets (graph id file #t)))
    ;; Each module and each require appears once.
    (check-equal? node-count (set-count nodes))
    (check-equal? edge-count (set-count edges))
    (check-equal? (set-subtract want-nodes nodes) (set))
    (check-equal? (set-subtract nodes want-nodes) (set))
    (check-equal? (set-subtract want-edges edges) (set))
    (check-equal? (set-subtract edges want-edges) (set))))

(define tmp (make-temporary-file "nv-graph-~a" 'directory))

(test-case "a relative require is found beside the module that has it"
  ;; main.rkt requires lib/a.rkt, whose "b.rkt" is lib/b.rkt; the decoy
  ;; b.rkt sits beside main.rkt.
  (make-directory* (build-path tmp "lib"))
  (define main (path->string (build-path tmp "main.rkt")))
  (display-to-file "#lang racket/base\n(require \"lib/a.rkt\")\n" main)
  (display-to-file "#lang racket/base\n(require \"b.rkt\")\n" (build-path tmp "lib" "a.rkt"))
  (display-to-file "#lang racket/base\n" (build-path tmp "lib" "b.rkt"))
  (display-to-file "#lang racket/base\n" (build-path tmp "b.rkt"))
  (define (in-tmp . parts) (path->string (apply build-path tmp parts)))
  (define g (graph 10 main #f))
  (check-equal? (map (lambda (n) (hash-ref n 'path)) (hash-ref g 'nodes))
                (list main (in-tmp "lib" "a.rkt") (in-tmp "lib" "b.rkt")))
  (check-equal? (hash-ref g 'edges) '((0 1) (1 2)))
  ;; The editor's text, not the file on disk, names the requires.
  (define edited (graph 11 main #f "#lang racket/base\n(require \"b.rkt\")\n"))
  (check-equal? (map (lambda (n) (hash-ref n 'path)) (hash-ref edited 'nodes)) (list main (in-tmp "b.rkt"))))

(server-stop! s)
(delete-directory/files tmp)
