#lang racket/base
(define (f x) x)
(define (area width height)
  (let ([w (abs width)]
        [h (abs height)])
    (* w h)))
(f (area 2 3))
