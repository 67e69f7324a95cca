#lang racket/base
;; The teaching runtime table and the settings argument lists, checked
;; against Racket's own teaching-language modules and constructors.
(require json rackunit
         (only-in htdp/bsl/runtime sl-runtime-settings sl-runtime-settings?)
         (only-in deinprogramm/sdp/private/runtime sdp-runtime-settings sdp-runtime-settings?)
         "../../backend/teaching.rkt")

(test-case "the #lang teaching name of a source"
  (check-equal? (lang-line-level "; one\n  ;; two\n#lang htdp/isl+\n(define x 1)") "intermediate-lambda")
  (check-equal? (lang-line-level "  #lang htdp/bsl") "beginner")
  (check-equal? (lang-line-level "#!htdp/bsl\n(+ 1 2)") "beginner")
  (check-false (lang-line-level "#!/usr/bin/env racket\n"))
  (check-false (lang-line-level "#lang racket\n"))
  (check-false (lang-line-level "#| block |#\n#lang htdp/bsl\n"))
  (check-false (lang-line-level "#lang deinprogramm/sdp/beginner\n"))
  (check-false (lang-line-level "(define x 1)\n#lang htdp/bsl\n")))

(test-case "HtDP arguments"
  (define advanced (hash-ref levels "advanced"))
  (check-equal? (htdp-runtime-settings-args advanced (hasheq))
                '(constructor repeating-decimal #t #t #f #f #t #t))
  (check-equal? (htdp-runtime-settings-args
                 (hash-ref levels "beginner")
                 (hasheq 'printing_style "quasiquote" 'fraction_style "mixed-fraction"
                         'show_sharing #t 'insert_newlines #f 'true_false_empty_as_ids #t
                         'tracing #t 'writing_style "datum"))
                '(quasiquote mixed-fraction #t #f #f #t #f #f))
  (check-equal? (htdp-runtime-settings-args advanced (hasheq 'show_sharing (json-null)))
                '(constructor repeating-decimal #t #t #f #f #t #t)))

(test-case "DeinProgramm arguments"
  (check-equal? (sdp-runtime-settings-args (hasheq) "explicit")
                '(write explicit repeating-decimal #f #t #f))
  (check-equal? (sdp-runtime-settings-args (hasheq 'printing_style (json-null)) "datum")
                '(write datum repeating-decimal #f #t #f))
  (check-equal? (sdp-runtime-settings-args (hasheq 'writing_style "explicit" 'show_sharing #t) "datum")
                '(write explicit repeating-decimal #t #t #f)))

(test-case "every level's module is declared and its arguments fit its constructor"
  (check-equal? (sort (hash-keys levels) string<?)
                '("advanced" "beginner" "beginner-abbr" "intermediate" "intermediate-lambda"
                  "sdp-beginner" "sdp-vanilla"))
  (for ([(id level) (in-hash levels)])
    (check-true (module-declared? (level-info-module level) #t) id)
    (check-eq? (level-info-family level) 'htdp)
    (if (sdp-level-info? level)
        (check-true (sdp-runtime-settings?
                     (apply sdp-runtime-settings
                            (sdp-runtime-settings-args (hasheq) (sdp-level-info-writing-style level))))
                    id)
        (check-true (sl-runtime-settings?
                     (apply sl-runtime-settings (htdp-runtime-settings-args level (hasheq))))
                    id)))
  (check-equal? (sdp-level-info-sdp-level (hash-ref levels "sdp-vanilla")) 'vanilla))
