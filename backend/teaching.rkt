#lang racket/base
;; What the runner and the stepper share about the teaching languages: the
;; levels with their language module and reading and printing
;; configuration, the `#lang` teaching names, and the argument lists of the
;; languages' own runtime-settings constructors built from the output
;; settings the IDE sends (a hash with symbol keys).
(require json)

(provide (struct-out level-info)
         (struct-out sdp-level-info)
         levels
         lang-line-level
         htdp-runtime-settings-args
         sdp-runtime-settings-args)

(struct level-info (module accept-quasiquote? abbreviate? function-output? output-function?
                     lambdas? sharing? [family #:auto])
  #:auto-value 'htdp
  #:transparent)

;; A DeinProgramm level; told apart by its structure type, not by `family`.
(struct sdp-level-info level-info (sdp-level writing-style) #:transparent)

(define levels
  (hash "beginner"
        (level-info '(lib "htdp-beginner.ss" "lang") #f #f #f #t #f #f)
        "beginner-abbr"
        (level-info '(lib "htdp-beginner-abbr.ss" "lang") #t #t #f #t #f #f)
        "intermediate"
        (level-info '(lib "htdp-intermediate.ss" "lang") #t #t #t #t #f #f)
        "intermediate-lambda"
        (level-info '(lib "htdp-intermediate-lambda.ss" "lang") #t #t #t #f #t #f)
        "advanced"
        (level-info '(lib "htdp-advanced.ss" "lang") #t #t #t #f #t #t)
        "sdp-beginner"
        (sdp-level-info '(lib "deinprogramm/sdp/beginner.rkt") #t #t #f #f #f #f 'beginner "explicit")
        "sdp-vanilla"
        (sdp-level-info '(lib "deinprogramm/sdp/vanilla.rkt") #t #t #f #f #f #f 'vanilla "explicit")))

(define lang-names
  '(("htdp/bsl" . "beginner")
    ("htdp/bsl+" . "beginner-abbr")
    ("htdp/isl" . "intermediate")
    ("htdp/isl+" . "intermediate-lambda")
    ("htdp/asl" . "advanced")))

;; Leading line comments are passed over; block comments are not.
(define lang-line-rx (pregexp "^\\s*(?:;[^\n]*\n\\s*)*(?:#lang\\s+|#!(?![/ ]))(\\S+)"))

(define (lang-line-level source)
  (define m (and (string? source) (regexp-match lang-line-rx source)))
  (and m (let ([entry (assoc (cadr m) lang-names)]) (and entry (cdr entry)))))

;; A setting, or the default when it is absent or JSON null.
(define (setting settings key default)
  (define v (if (hash? settings) (hash-ref settings key (json-null)) (json-null)))
  (if (eq? v (json-null)) default v))

(define (setting-symbol settings key default)
  (define v (setting settings key default))
  (if (string? v) (string->symbol v) v))

;; The arguments of `sl-runtime-settings` (htdp/bsl/runtime). Racket 8.7's
;; structure has eight fields, so the level's `output-function?` is not
;; among them. Tracing stays off: the runner traces calls itself.
(define (htdp-runtime-settings-args level settings)
  (list (setting-symbol settings 'printing_style "constructor")
        (setting-symbol settings 'fraction_style "repeating-decimal")
        (setting settings 'show_sharing (level-info-sharing? level))
        (setting settings 'insert_newlines #t)
        #f
        (setting settings 'true_false_empty_as_ids #f)
        (level-info-abbreviate? level)
        (level-info-function-output? level)))

;; The arguments of DeinProgramm's `sdp-runtime-settings`.
(define (sdp-runtime-settings-args settings default-writing-style)
  (list (setting-symbol settings 'printing_style "write")
        (setting-symbol settings 'writing_style default-writing-style)
        (setting-symbol settings 'fraction_style "repeating-decimal")
        (setting settings 'show_sharing #f)
        (setting settings 'insert_newlines #t)
        #f))
