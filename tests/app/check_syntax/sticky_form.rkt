#lang racket/base
;; A long top-level form, for the sticky header.
(define (describe n)
  (cond
    [(= n 0) "zero"]
    [(= n 1) "one"]
    [(= n 2) "two"]
    [(= n 3) "three"]
    [(= n 4) "four"]
    [(= n 5) "five"]
    [(= n 6) "six"]
    [(= n 7) "seven"]
    [(= n 8) "eight"]
    [(= n 9) "nine"]
    [(= n 10) "ten"]
    [(= n 11) "eleven"]
    [(= n 12) "twelve"]
    [(= n 13) "thirteen"]
    [(= n 14) "fourteen"]
    [(= n 15) "fifteen"]
    [(= n 16) "sixteen"]
    [(= n 17) "seventeen"]
    [(= n 18) "eighteen"]
    [(= n 19) "nineteen"]
    [(= n 20) "twenty"]
    [(= n 21) "twenty-one"]
    [(= n 22) "twenty-two"]
    [(= n 23) "twenty-three"]
    [(= n 24) "twenty-four"]
    [(= n 25) "twenty-five"]
    [(= n 26) "twenty-six"]
    [(= n 27) "twenty-seven"]
    [(= n 28) "twenty-eight"]
    [(= n 29) "twenty-nine"]
    [else (number->string n)]))
(define total (for/sum ([i 10]) i))
(describe total)
