#lang racket/base
;; Check Syntax names lines as the editor numbers them, where the editor
;; hides a teaching language's three-line header.
(require racket/file racket/list rackunit "server_client.rkt")

(define header
  (string-append
   ";; The first three lines of this file were inserted by DrRacket. They record metadata\n"
   ";; about the language level of this file in a form that our tools can easily process.\n"
   "#reader(lib \"htdp-beginner-reader.ss\" \"lang\")((modname pets) (read-case-sensitive #t)"
   " (teachpacks ()) (htdp-settings #(#t constructor repeating-decimal #f #t none #f () #t)))\n"))
(define body "(define (f x)\n  (+ x 1))\n\n(define (g y\n  (* y 2))\n\n(f 1)\n")

(test-case "a read error's message and place use the editor's lines"
  (define dir (make-temporary-file "nv-lines-~a" 'directory))
  (define path (path->string (build-path dir "pets.rkt")))
  (display-to-file (string-append header body) path)
  (define s (start-server))
  (define reply (server-ask s 1 "check-syntax" 'path path 'source (string-append header body)
                            'offset (string-length header)))
  (check-true (hash-ref reply 'ok) (format "~s" reply))
  (define e (first (hash-ref (hash-ref reply 'result) 'errors)))
  (define message (hash-ref e 'message))
  (check-equal? (hash-ref (first (hash-ref e 'srclocs)) 'line) 4)
  (check-regexp-match #rx"pets[.]rkt:4:0: read-syntax" message)
  (check-regexp-match #rx"before line 7" message)
  (server-stop! s)
  (delete-directory/files dir))
